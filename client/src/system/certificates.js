// The system's certificates (/rest/system/certs): every row (subject and
// type), a type's certificates with issuer, names and end of validity, the
// upload of a chain and its key as PEM files, "Reload" (the table into the
// server's store again), "Renew" (while an ACME directory is set), the
// public chain of a row by its id, and deletion after asking.  No answer
// holds a private key; a refused upload answers 404.
import { Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { Problem, useAction, useRead } from "../kit/read.js";
import { errorText, get, post, query, remove } from "../kit/server.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("system.certificates");
const url = "/rest/system/certs";

// The roles an uploaded row may have, as the store names them; the
// server adds the built-in elliptic-curve certificate as "default_dsa".
export const types = ["domain", "default", "server", "client", "ss-domain", "ss-default"];
const named = new Set([...types, "default_dsa"]);

// A row's role in words; a word the client does not know is shown as it is.
export function typeText(type, tr = t) {
  return named.has(type) ? tr("type_" + type.replace("-", "_")) : String(type ?? "");
}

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
  const fields = [
    { name: "type", kind: "choice", label: t("type"), default: "domain",
      choices: types.map((v) => ({ value: v, label: typeText(v) })) },
    { name: "chain", kind: "file", label: t("chain"), accept: ".pem,.crt,.cer", maxBytes: 256 * 1024, required: true,
      missing: "system.certificates.choose_both" },
    { name: "key", kind: "file", label: t("key"), accept: ".pem,.key", maxBytes: 64 * 1024, required: true,
      missing: "system.certificates.choose_both" },
    { name: "url", kind: "text", label: t("url") },
  ];
  const upload = async ({ type, chain: [chain], key: [key], url: link }) => {
    try {
      await post(url, { type, public: await chain.text(), private: await key.text(), url: link });
    } catch (error) {
      throw new Error(uploadError(error));
    }
    onDone();
    return t("uploaded");
  };
  return html`<${Form} sends="all" resets groups=${[{ legend: t("upload"), fields }]} submitLabel=${t("upload_button")} onSave=${upload} />`;
}

export default function Certificates() {
  const action = useAction({ toasts: true });
  const acme = useRead(() => get("/rest/system/config?name=acme_url").catch(() => ""), []).data || "";
  const read = useRead(async () => {
    const list = await get(url);
    const kinds = [...new Set(list.map((r) => r.type))];
    const byType = await Promise.all(kinds.map((k) => get(url + query({ type: k }))));
    return { rows: list, details: new Map(byType.flat().map((d) => [d.id, d])) };
  }, []);
  const act = (body, done) => action.run({ work: () => post(url, body), done, after: read.reload });
  const deleteRow = (row) => action.run({ ask: { title: t("delete_title", { subject: row.subject }), confirm: t("delete") },
    work: () => remove(url + query({ id: row.id })), done: t("deleted", { subject: row.subject }), after: read.reload });
  const details = read.data?.details ?? new Map();
  const columns = [
    { key: "subject", label: t("subject") },
    { key: "type", label: t("type"), value: (r) => typeText(r.type),
      render: (r) => (named.has(r.type) ? typeText(r.type) : html`<span translate=${false}>${r.type}</span>`) },
    { key: "issuer", label: t("issuer"), data: true, value: (r) => details.get(r.id)?.issuer ?? "" },
    { key: "until", label: t("until"), value: (r) => dayOf(details.get(r.id)?.until) },
    { key: "actions", label: t("actions"), sort: false, search: false, render: (r) => html`<span class="row-actions">
      <a href=${url + query({ id: r.id })} download=${`${r.subject || "certificate"}.pem`}>${t("download")}</a>
      ${acme && html`<button type="button" onClick=${() => act({ type: "renew", id: r.id }, t("renewing", { subject: r.subject }))}>
        ${t("renew")}</button>`}
      <button type="button" class="danger" onClick=${() => deleteRow(r)}>${t("delete")}</button></span>` },
  ];
  return html`<section data-screen="certificates"><h1>${t("title")}</h1>
    <${Problem} text=${read.problem} />
    ${read.data && html`<${List} label=${t("title")} rows=${read.data.rows} rowKey=${(r) => r.id} columns=${columns}
      actions=${() => html`<button type="button" onClick=${() => act({ type: "reload" }, t("reloaded"))}>${t("reload")}</button>`} />`}
    <${UploadForm} onDone=${read.reload} />
  </section>`;
}
