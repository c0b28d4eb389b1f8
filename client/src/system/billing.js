// The billing configurations (/rest/system/billing, read whole): each
// plan's name, its text for the billing script and its rate table, made,
// changed (only the changed members), deleted after asking; and for a
// domain the "Test run" (POST test=DOMAIN, which keeps the month's usage)
// and the "Invoice run" (GET domain=DOMAIN, answered by the billing
// script), which asks first and is never fetched ahead.
import { useEffect, useState } from "preact/hooks";
import { confirmAction } from "../kit/dialog.js";
import { Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { errorText, get, post, query, remove } from "../kit/server.js";
import { textsOf } from "../kit/texts.js";
import { domainNames } from "../shell/domain_switcher.js";

const t = textsOf("system.billing");
const url = "/rest/system/billing";

function Runs({ domains }) {
  const [domain, setDomain] = useState("");
  const [message, setMessage] = useState(null);
  const chosen = domain || domains[0] || "";
  const testRun = async () => {
    try {
      await post(url + query({ test: chosen }), {});
      setMessage({ text: t("test_done", { domain: chosen }) });
    } catch (e) {
      setMessage({ text: errorText(e), error: true });
    }
  };
  const invoiceRun = async () => {
    if (!(await confirmAction({ title: t("invoice_title", { domain: chosen }), text: t("invoice_text"), confirm: t("invoice") })))
      return;
    try {
      await get(url + query({ domain: chosen }), { as: "text" });
      setMessage({ text: t("invoice_done", { domain: chosen }) });
    } catch (e) {
      setMessage({ text: e?.status === 404 ? t("no_plan") : errorText(e), error: true });
    }
  };
  return html`<fieldset class="group"><legend>${t("runs")}</legend>
    <div class="field"><label for="billing-domain">${t("domain")}</label>
      <select id="billing-domain" value=${chosen} onChange=${(e) => setDomain(e.currentTarget.value)}>
        ${domains.map((d) => html`<option value=${d}>${d}</option>`)}</select></div>
    <div class="form-end">
      <button type="button" onClick=${testRun} disabled=${!chosen}>${t("test")}</button>
      <button type="button" class="danger" onClick=${invoiceRun} disabled=${!chosen}>${t("invoice")}</button>
      <p class=${message?.error ? "message error" : "message"} role="status">${message?.text ?? ""}</p>
    </div>
  </fieldset>`;
}

export default function Billing() {
  const [rows, setRows] = useState(null);
  const [domains, setDomains] = useState([]);
  const [open, setOpen] = useState(null);
  const [stored, setStored] = useState(null);
  const [outcome, setOutcome] = useState("");
  const read = () => get(url).then(setRows).catch((e) => setOutcome(errorText(e)));
  useEffect(() => {
    read();
    get("/rest/system/domains").then((a) => setDomains(domainNames(a))).catch(() => {});
  }, []);
  useEffect(() => {
    setStored(null);
    if (open === "new") setStored({});
    else if (open) get(url + query({ id: open })).then(setStored).catch((e) => setOutcome(errorText(e)));
  }, [open]);
  const fields = [
    { name: "name", kind: "text", label: t("name"), required: true },
    { name: "data", kind: "lines", label: t("data"), rows: 8 },
    { name: "rates", kind: "lines", label: t("rates"), rows: 8 },
  ];
  const save = async (changes) => {
    const id = await post(url + query({ id: open === "new" ? undefined : open }), changes);
    await read();
    const text = t("saved", { name: changes.name ?? stored.name });
    setOutcome(text);
    if (open === "new") setOpen(String(id));
    return text;
  };
  const deleteOpen = async () => {
    if (!(await confirmAction({ title: t("delete_title", { name: stored.name }), confirm: t("delete") }))) return;
    try {
      await remove(url + query({ id: open }));
      setOutcome(t("deleted", { name: stored.name }));
      setOpen(null);
    } catch (e) {
      setOutcome(errorText(e));
    }
    read();
  };
  const columns = [{ key: "name", label: t("name") }, { key: "id", label: t("id") }];
  return html`<section data-screen="billing"><h1>${t("title")}</h1>
    ${rows && html`<${List} label=${t("list")} rows=${rows} rowKey=${(r) => r.id} columns=${columns}
      onOpen=${(r) => setOpen(String(r.id))}
      actions=${() => html`<button type="button" onClick=${() => setOpen("new")}>${t("new")}</button>`} />`}
    <p class="message" role="status">${outcome}</p>
    ${stored && html`<div key=${open}>
      <${Form} groups=${[{ legend: open === "new" ? t("new") : t("change", { name: stored.name }), fields }]} stored=${stored}
        onSave=${save} />
      ${open !== "new" && html`<div class="form-end">
        <button type="button" class="danger" onClick=${deleteOpen}>${t("delete")}</button></div>`}
    </div>`}
    <${Runs} domains=${domains} />
  </section>`;
}
