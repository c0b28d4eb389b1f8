// The domain administrators' call records: the kit's call-record search
// on /rest/domain/{d}/cdrs with the extensions and trunks named (the
// domain's trunks, /rest/domain/{d}/domain_trunks), a record's whole
// document labelled in a dialog (/rest/domain/{d}/cdr?id=, kit
// RecordView), deleting the selected records, the CSV export, and the
// day's report sent by e-mail now (/rest/domain/{d}/email after asking).
import { useMemo, useState } from "preact/hooks";
import { CallRecords, RecordView } from "../shared/call_records.js";
import { confirmAction, Dialog } from "../kit/dialog.js";
import { useAccounts } from "../kit/domain_lists.js";
import { Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { Problem, useRead } from "../kit/read.js";
import { get, path, post, query } from "../kit/server.js";
import { domain } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";
import { toast } from "../kit/toast.js";

const t = textsOf("domain.call_records");
const forms = ["body", "html", "txt"];

function RecordDocument({ record, onClose }) {
  const read = useRead(() => get(path`/rest/domain/${domain.value}/cdr` + query({ id: record.id })), [record.id]);
  return html`<${Dialog} open=${true} title=${t("document_title", { id: record.id })} onClose=${onClose} className="dialog wide">
    ${read.problem ? html`<${Problem} text=${read.problem} />`
      : read.data === undefined ? html`<p role="status">${t("reading")}</p>`
      : html`<${RecordView} doc=${read.data} />`}
    <div class="dialog-buttons"><button type="button" onClick=${onClose}>${t("close")}</button></div>
  <//>`;
}

// The trunks' names by id, from a trunk list ([{ id, name }]).
export function trunkNames(list) {
  return new Map((Array.isArray(list) ? list : []).map((x) => [String(x.id), x.name || String(x.id)]));
}

function EmailReport() {
  const [open, setOpen] = useState(false);
  const fields = [
    { name: "to", kind: "text", label: t("email_to"), required: true },
    { name: "form", kind: "choice", label: t("email_form"), default: "body", choices: forms.map((f) => ({ value: f, label: t(`form_${f}`) })) },
  ];
  const send = async ({ to, form }) => {
    const recipients = to.split(/[;,\s]+/).filter(Boolean).join(";");
    if (!(await confirmAction({ title: t("email_confirm"), text: recipients, confirm: t("email_send"), danger: false }))) return false;
    await post(path`/rest/domain/${domain.value}/email`, { email_cdr: recipients, cdr_as_att: form === "body" ? "" : form });
    toast(t("email_sent", { to: recipients }));
    setOpen(false);
  };
  return html`<button type="button" onClick=${() => setOpen(true)}>${t("email")}</button>
    <${Dialog} open=${open} title=${t("email_title")} onClose=${() => setOpen(false)}>
      ${open && html`<${Form} sends="all" groups=${[{ fields }]} submitLabel=${t("email_send")} onSave=${send}
        onCancel=${() => setOpen(false)} cancelLabel=${t("cancel")} />`}
    <//>`;
}

export default function DomainCallRecords() {
  const d = domain.value;
  const [opened, setOpened] = useState(null);
  const accounts = useAccounts(d);
  const trunks = useRead(() => get(path`/rest/domain/${d}/domain_trunks`).then((list) => trunkNames(list), () => new Map()), [d]).data;
  const ready = (accounts.loaded || !!accounts.problem) && trunks;
  const names = useMemo(() => (ready ? { accounts: new Map(accounts.accounts.map((u) => [String(u.id), u.name])), trunks } : null),
    [ready, accounts.accounts, trunks]);
  return html`<section data-screen="call-records">
    <h1>${t("title")}</h1>
    ${names && html`<${CallRecords} url=${path`/rest/domain/${d}/cdrs`} names=${names} canDelete
      exportName=${d} onOpen=${setOpened} tools=${() => html`<${EmailReport} />`} />`}
    ${opened && html`<${RecordDocument} record=${opened} onClose=${() => setOpened(null)} />`}
  </section>`;
}
