// The billing configurations (/rest/system/billing, read whole): each
// plan's name, its text for the billing script and its rate table, made,
// changed (only the changed members), deleted after asking; and for a
// domain the "Test run" (POST test=DOMAIN, which keeps the month's usage)
// and the "Invoice run" (GET domain=DOMAIN, answered by the billing
// script), which asks first and is never fetched ahead.
import { useState } from "preact/hooks";
import { confirmAction } from "../kit/dialog.js";
import { Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { Outcome, Problem, useAction, useRead } from "../kit/read.js";
import { get, post, query, remove } from "../kit/server.js";
import { textsOf } from "../kit/texts.js";
import { domainNames } from "../shell/domain_switcher.js";

const t = textsOf("system.billing");
const url = "/rest/system/billing";

function Runs({ domains }) {
  const fields = [{ name: "domain", kind: "choice", label: t("domain"), default: domains[0] ?? "", required: true,
    choices: domains.map((d) => ({ value: d, label: d, data: true })) }];
  const testRun = async ({ domain }) => {
    await post(url + query({ test: domain }), {});
    return t("test_done", { domain });
  };
  const invoiceRun = async ({ domain }) => {
    if (!(await confirmAction({ title: t("invoice_title", { domain }), text: t("invoice_text"), confirm: t("invoice") }))) return false;
    try {
      await get(url + query({ domain }), { as: "text" });
    } catch (e) {
      throw e?.status === 404 ? new Error(t("no_plan")) : e;
    }
    return t("invoice_done", { domain });
  };
  return html`<${Form} sends="all" groups=${[{ legend: t("runs"), fields }]} submitLabel=${t("test")} submitClass="" onSave=${testRun}
    more=${[{ label: t("invoice"), className: "danger", run: invoiceRun }]} />`;
}

export default function Billing() {
  const [open, setOpen] = useState(null);
  const action = useAction();
  const list = useRead(() => get(url), []);
  const rows = list.data;
  const read = () => list.reload();
  const domains = useRead(() => get("/rest/system/domains").then(domainNames, () => []), []).data ?? [];
  const plan = useRead(() => (open === "new" ? Promise.resolve({}) : open ? get(url + query({ id: open })) : Promise.resolve(null)), [open]);
  const stored = plan.data;
  const fields = [
    { name: "name", kind: "text", label: t("name"), required: true },
    { name: "data", kind: "lines", label: t("data"), rows: 8 },
    { name: "rates", kind: "lines", label: t("rates"), rows: 8 },
  ];
  const save = async (changes) => {
    const id = await post(url + query({ id: open === "new" ? undefined : open }), changes);
    await read();
    const text = t("saved", { name: changes.name ?? stored.name });
    action.setOutcome({ text });
    if (open === "new") setOpen(String(id));
    return text;
  };
  const deleteOpen = () => action.run({ ask: { title: t("delete_title", { name: stored.name }), confirm: t("delete") }, work: async () => {
    await remove(url + query({ id: open }));
    setOpen(null);
  }, done: t("deleted", { name: stored.name }), after: read });
  const columns = [{ key: "name", label: t("name") }, { key: "id", label: t("id") }];
  return html`<section data-screen="billing"><h1>${t("title")}</h1>
    ${rows && html`<${List} label=${t("list")} rows=${rows} rowKey=${(r) => r.id} columns=${columns}
      onOpen=${(r) => setOpen(String(r.id))}
      actions=${() => html`<button type="button" onClick=${() => setOpen("new")}>${t("new")}</button>`} />`}
    <${Problem} text=${list.problem || plan.problem} />
    <${Outcome} of=${action} />
    ${stored && html`<div key=${open}>
      <${Form} groups=${[{ legend: open === "new" ? t("new") : t("change", { name: stored.name }), fields }]} stored=${stored}
        onSave=${save} />
      ${open !== "new" && html`<div class="form-end">
        <button type="button" class="danger" onClick=${deleteOpen}>${t("delete")}</button></div>`}
    </div>`}
    <${Runs} domains=${domains} />
  </section>`;
}
