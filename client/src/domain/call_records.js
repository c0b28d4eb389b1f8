// The domain administrators' call records: the kit's call-record search
// on /rest/domain/{d}/cdrs with the extensions named, a record's whole
// document in a dialog (/rest/domain/{d}/cdr?id=), deleting the selected
// records, the CSV export, and the day's report sent by e-mail now
// (/rest/domain/{d}/email after asking).
import { useEffect, useState } from "preact/hooks";
import { CallRecords } from "../kit/call_records.js";
import { Dialog, confirmAction } from "../kit/dialog.js";
import { html } from "../kit/html.js";
import { errorText, get, path, post, query } from "../kit/server.js";
import { domain } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";
import { toastOutcome } from "../kit/toast.js";

const t = textsOf("domain.call_records");
const forms = ["body", "html", "txt"];

function RecordDocument({ record, onClose }) {
  const [doc, setDoc] = useState(null);
  const [problem, setProblem] = useState("");
  useEffect(() => {
    get(path`/rest/domain/${domain.value}/cdr` + query({ id: record.id }))
      .then((d) => setDoc(JSON.stringify(d, null, 2)), (e) => setProblem(errorText(e)));
  }, [record.id]);
  return html`<${Dialog} open=${true} title=${t("document_title", { id: record.id })} onClose=${onClose} className="dialog wide">
    ${problem ? html`<p class="message error" role="alert">${problem}</p>`
      : doc === null ? html`<p role="status">${t("reading")}</p>`
      : html`<pre class="document" tabindex="0" aria-label=${t("document")}>${doc}</pre>`}
    <div class="dialog-buttons"><button type="button" onClick=${onClose}>${t("close")}</button></div>
  <//>`;
}

function EmailReport() {
  const [open, setOpen] = useState(false);
  const [to, setTo] = useState("");
  const [form, setForm] = useState("body");
  const send = async (e) => {
    e.preventDefault();
    const recipients = to.split(/[;,\s]+/).filter(Boolean).join(";");
    if (!recipients) return;
    if (!(await confirmAction({ title: t("email_confirm"), text: recipients, confirm: t("email_send"), danger: false }))) return;
    const sent = () => post(path`/rest/domain/${domain.value}/email`, { email_cdr: recipients, cdr_as_att: form === "body" ? "" : form });
    if (await toastOutcome(sent, t("email_sent", { to: recipients }))) setOpen(false);
  };
  return html`<button type="button" onClick=${() => setOpen(true)}>${t("email")}</button>
    <${Dialog} open=${open} title=${t("email_title")} onClose=${() => setOpen(false)}>
      <form onSubmit=${send}>
        <label class="field">${t("email_to")}
          <input type="text" value=${to} required onInput=${(e) => setTo(e.currentTarget.value)} /></label>
        <label class="field">${t("email_form")}
          <select value=${form} onChange=${(e) => setForm(e.currentTarget.value)}>
            ${forms.map((f) => html`<option value=${f}>${t(`form_${f}`)}</option>`)}
          </select></label>
        <div class="dialog-buttons">
          <button type="button" onClick=${() => setOpen(false)}>${t("cancel")}</button>
          <button type="submit" class="primary">${t("email_send")}</button>
        </div>
      </form>
    <//>`;
}

export default function DomainCallRecords() {
  const d = domain.value;
  const [accounts, setAccounts] = useState(null);
  const [opened, setOpened] = useState(null);
  useEffect(() => {
    get(path`/rest/domain/${d}/users`).then(
      (users) => setAccounts(new Map((Array.isArray(users) ? users : []).map((u) => [String(u.id), u.name]))),
      () => setAccounts(new Map()));
  }, [d]);
  return html`<section data-screen="call-records">
    <h1>${t("title")}</h1>
    ${accounts && html`<${CallRecords} url=${path`/rest/domain/${d}/cdrs`} names=${{ accounts }} canDelete
      exportName=${d} onOpen=${setOpened} tools=${() => html`<${EmailReport} />`} />`}
    ${opened && html`<${RecordDocument} record=${opened} onClose=${() => setOpened(null)} />`}
  </section>`;
}
