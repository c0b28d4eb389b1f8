// Every inbound number of the system (#/system-numbers, /rest/system/did):
// number, domain, account, caller ID and trunk; a number is added for any
// domain (on one of its trunks, for an account of its picker, optionally
// as its caller ID) and deleted after asking.  "Report emergency numbers
// now" (/rest/system/location?sync, a GET that acts) runs only from its
// button, after asking.
import { useEffect, useState } from "preact/hooks";
import { AccountPicker } from "../kit/account_picker.js";
import { confirmAction } from "../kit/dialog.js";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { errorText, get, path, post, query } from "../kit/server.js";
import { textsOf } from "../kit/texts.js";
import { trunkRows } from "./trunks.js";

const t = textsOf("system.numbers");

function AddNumber({ domains, trunks, onAdd }) {
  const [number, setNumber] = useState("");
  const [dom, setDom] = useState("");
  const [trunk, setTrunk] = useState("");
  const [accounts, setAccounts] = useState([]);
  const [picked, setPicked] = useState([]);
  const [asCallerId, setAsCallerId] = useState(false);
  const [problem, setProblem] = useState("");
  useEffect(() => {
    setPicked([]);
    setTrunk("");
    if (!dom) return setAccounts([]);
    get(path`/rest/domain/${domains[dom].name}/users`).then((u) => setAccounts(Array.isArray(u) ? u : []), () => setAccounts([]));
  }, [dom]);
  const submit = async (e) => {
    e.preventDefault();
    if (!number.trim()) return setProblem(t("number_empty"));
    if (!dom) return setProblem(t("pick_domain"));
    if (!picked.length) return setProblem(t("pick_account"));
    setProblem("");
    const user = String(accounts.find((a) => a.name === picked[0])?.id ?? "");
    if (await onAdd({ cmd: "add", did: number.trim(), dom, user, trunk, outbound: asCallerId ? "true" : "" })) setNumber("");
  };
  return html`<form class="form" onSubmit=${submit} noValidate>
    <fieldset class="group"><legend>${t("add_title")}</legend>
      <div class="field"><label for="sys-did-number">${t("number")}</label>
        <input id="sys-did-number" value=${number} inputmode="tel" onInput=${(e) => setNumber(e.currentTarget.value)} /></div>
      <div class="field"><label for="sys-did-domain">${t("domain")}</label>
        <select id="sys-did-domain" value=${dom} onChange=${(e) => setDom(e.currentTarget.value)}>
          <option value="">${t("choose_domain")}</option>
          ${Object.entries(domains).map(([id, x]) => html`<option value=${id}>${x.name}</option>`)}</select></div>
      <div class="field"><label for="sys-did-trunk">${t("trunk")}</label>
        <select id="sys-did-trunk" value=${trunk} onChange=${(e) => setTrunk(e.currentTarget.value)}>
          <option value="">${t("no_trunk")}</option>
          ${trunks.filter((x) => String(x.domain) === dom).map((x) => html`<option value=${x.id}>${x.name}</option>`)}</select></div>
      <${AccountPicker} label=${t("account")} accounts=${accounts} value=${picked} onChange=${setPicked} single />
      <div class="field field-switch"><label for="sys-did-ani">${t("as_caller_id")}</label>
        <input id="sys-did-ani" type="checkbox" checked=${asCallerId} onChange=${(e) => setAsCallerId(e.currentTarget.checked)} /></div>
    </fieldset>
    <div class="form-end"><button type="submit" class="primary">${t("add")}</button>
      <p class=${problem ? "message error" : "message"} role="status">${problem}</p></div>
  </form>`;
}

export default function SystemNumbers() {
  const [rows, setRows] = useState(null);
  const [domains, setDomains] = useState({});
  const [trunks, setTrunks] = useState([]);
  const [message, setMessage] = useState("");
  const read = async () => {
    try {
      const [numbers, doms, list] = await Promise.all([get("/rest/system/did"), get("/rest/system/domains"), get("/rest/system/trunks")]);
      setDomains(doms ?? {});
      setTrunks(trunkRows(list, doms));
      setRows(Array.isArray(numbers) ? numbers : []);
      return Array.isArray(numbers) ? numbers : [];
    } catch (error) {
      setMessage(errorText(error));
      setRows((r) => r ?? []);
      return [];
    }
  };
  useEffect(() => { read(); }, []);
  const command = async (body, done) => {
    try {
      await post("/rest/system/did", body);
      const numbers = await read();
      setMessage(done(numbers));
      return true;
    } catch (error) {
      setMessage(error?.status === 404 ? t("not_found") : errorText(error));
      return false;
    }
  };
  const add = (body) => command(body, (numbers) =>
    numbers.some((n) => n.name === body.did || n.did === body.did) ? t("added", { number: body.did }) : t("not_added", { number: body.did }));
  const drop = async (r) => {
    if (!(await confirmAction({ title: t("delete_title", { number: r.name || r.did }), confirm: t("delete") }))) return;
    command({ cmd: "delete", did: r.did }, () => t("deleted", { number: r.name || r.did }));
  };
  const report = async () => {
    if (!(await confirmAction({ title: t("report_title"), text: t("report_text"), confirm: t("report"), danger: false }))) return;
    try {
      await get("/rest/system/location" + query({ sync: "true" }));
      setMessage(t("reported"));
    } catch (error) {
      setMessage(errorText(error));
    }
  };
  if (!rows) return html`<section data-screen="system-numbers"><p role="status">${t("loading")}</p></section>`;
  const columns = [
    { key: "name", label: t("number"), value: (r) => r.name || r.did },
    { key: "dom", label: t("domain"), value: (r) => domains[String(r.dom)]?.name ?? r.dom },
    { key: "user", label: t("account_id"), value: (r) => r.user },
    { key: "ani", label: t("caller_id") },
    { key: "trunk", label: t("trunk"), value: (r) => trunks.find((x) => x.id === String(r.trunk))?.name ?? "" },
    { key: "actions", label: t("actions"), sort: false, search: false,
      render: (r) => html`<button type="button" class="danger" onClick=${() => drop(r)}>${t("delete_named", { number: r.name || r.did })}</button>` },
  ];
  return html`<section class="system-numbers" data-screen="system-numbers">
    <h1>${t("title")}</h1>
    <p class="message" role="status">${message}</p>
    <${List} label=${t("title")} rows=${rows} rowKey=${(r) => r.did} columns=${columns} empty=${t("none")}
      actions=${() => html`<button type="button" onClick=${report}>${t("report")}</button>`} />
    <${AddNumber} domains=${domains} trunks=${trunks} onAdd=${add} />
  </section>`;
}
