// The system's certificates (/rest/system/certs): every row (subject and
// type), a type's certificates with issuer, names and end of validity, the
// upload of a chain and its key as PEM files, "Reload" (the table into the
// server's store again), "Renew" (while an ACME directory is set), the
// public chain of a row by its id, and deletion after asking.  No answer
// holds a private key; a refused upload answers 404.
import { useEffect, useState } from "preact/hooks";
import { confirmAction } from "../kit/dialog.js";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { errorText, get, post, query, remove } from "../kit/server.js";
import { textsOf } from "../kit/texts.js";
import { toastOutcome } from "../kit/toast.js";
import { Upload } from "../kit/upload.js";

const t = textsOf("system.certificates");
const url = "/rest/system/certs";

// The roles a row may have, as the store names them.
export const types = ["domain", "default", "server", "client", "ss-domain", "ss-default"];

// "2027-03-01" of an end of validity in seconds; "" for none.
export function dayOf(seconds) {
  return seconds > 0 ? new Date(seconds * 1000).toISOString().slice(0, 10) : "";
}

// The message of an upload's refusal: a 404 means the key did not match or
// the chain named no CN or OU.
export function uploadError(error) {
  return error?.status === 404 ? t("refused") : errorText(error);
}

function UploadForm({ onDone }) {
  const [type, setType] = useState("domain");
  const [chain, setChain] = useState(null);
  const [key, setKey] = useState(null);
  const [link, setLink] = useState("");
  const [message, setMessage] = useState(null);
  const submit = async (e) => {
    e.preventDefault();
    if (!chain || !key) return setMessage({ text: t("choose_both"), error: true });
    try {
      await post(url, { type, public: await chain.text(), private: await key.text(), url: link });
      setMessage({ text: t("uploaded") });
      onDone();
    } catch (error) {
      setMessage({ text: uploadError(error), error: true });
    }
  };
  return html`<form class="form" onSubmit=${submit}>
    <fieldset class="group"><legend>${t("upload")}</legend>
      <div class="field"><label for="cert-type">${t("type")}</label>
        <select id="cert-type" value=${type} onChange=${(e) => setType(e.currentTarget.value)}>
          ${types.map((v) => html`<option value=${v}>${t("type_" + v.replace("-", "_"))}</option>`)}
        </select></div>
      <${Upload} label=${t("chain")} accept=".pem,.crt,.cer" maxBytes=${256 * 1024} onFile=${setChain} />
      <${Upload} label=${t("key")} accept=".pem,.key" maxBytes=${64 * 1024} onFile=${setKey} />
      <div class="field"><label for="cert-url">${t("url")}</label>
        <input id="cert-url" value=${link} onInput=${(e) => setLink(e.currentTarget.value)} /></div>
    </fieldset>
    <div class="form-end">
      <button type="submit" class="primary">${t("upload_button")}</button>
      <p class=${message?.error ? "message error" : "message"} role="status">${message?.text ?? ""}</p>
    </div>
  </form>`;
}

export default function Certificates() {
  const [rows, setRows] = useState(null);
  const [details, setDetails] = useState(new Map());
  const [acme, setAcme] = useState("");
  const [problem, setProblem] = useState("");
  const read = async () => {
    try {
      const list = await get(url);
      const kinds = [...new Set(list.map((r) => r.type))];
      const byType = await Promise.all(kinds.map((k) => get(url + query({ type: k }))));
      setDetails(new Map(byType.flat().map((d) => [d.id, d])));
      setRows(list);
    } catch (e) {
      setProblem(errorText(e));
    }
  };
  useEffect(() => {
    read();
    get("/rest/system/config?name=acme_url").then((v) => setAcme(v || "")).catch(() => {});
  }, []);
  const act = async (body, done) => {
    if (await toastOutcome(() => post(url, body), done)) read();
  };
  const deleteRow = async (row) => {
    if (!(await confirmAction({ title: t("delete_title", { subject: row.subject }), confirm: t("delete") }))) return;
    await toastOutcome(() => remove(url + query({ id: row.id })), t("deleted", { subject: row.subject }));
    read();
  };
  const columns = [
    { key: "subject", label: t("subject") },
    { key: "type", label: t("type"), value: (r) => t("type_" + r.type.replace("-", "_")) },
    { key: "issuer", label: t("issuer"), value: (r) => details.get(r.id)?.issuer ?? "" },
    { key: "until", label: t("until"), value: (r) => dayOf(details.get(r.id)?.until) },
    { key: "actions", label: t("actions"), sort: false, search: false, render: (r) => html`<span class="row-actions">
      <a href=${url + query({ id: r.id })} download=${`${r.subject || "certificate"}.pem`}>${t("download")}</a>
      ${acme && html`<button type="button" onClick=${() => act({ type: "renew", id: r.id }, t("renewing", { subject: r.subject }))}>
        ${t("renew")}</button>`}
      <button type="button" class="danger" onClick=${() => deleteRow(r)}>${t("delete")}</button></span>` },
  ];
  return html`<section data-screen="certificates"><h1>${t("title")}</h1>
    ${problem && html`<p class="problem" role="alert">${problem}</p>`}
    ${rows && html`<${List} label=${t("title")} rows=${rows} rowKey=${(r) => r.id} columns=${columns}
      actions=${() => html`<button type="button" onClick=${() => act({ type: "reload" }, t("reloaded"))}>${t("reload")}</button>`} />`}
    <${UploadForm} onDone=${read} />
  </section>`;
}
