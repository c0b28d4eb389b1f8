// The account list as CSV: the import (a file or pasted text, with a
// preview of the columns the server uses and those it ignores, "Create"
// or "Update" through /rest/domain/{d}/addacc), whose refused lines are
// shown with their text and a translated reason, and the export, built
// in the browser from the extension list in the import's columns and
// without secrets, so that importing it again as an update changes
// nothing.  The export has no spreadsheet guard: a leading "'" would be
// imported as part of the value.
import { useEffect, useMemo, useState } from "preact/hooks";
import { readCsv, readTable, writeCsv } from "../kit/csv.js";
import { loadDescriptors } from "../kit/descriptors.js";
import { Dialog } from "../kit/dialog.js";
import { saveFile } from "../kit/download.js";
import { html } from "../kit/html.js";
import { errorText, path, post } from "../kit/server.js";
import { domain } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";
import { toast } from "../kit/toast.js";
import { Upload } from "../kit/upload.js";

const t = textsOf("domain.accounts_csv");

// The dial plan is left out: an empty plan would be imported as "0".
export const exportColumns = ["type", "alias", "first_name", "display_name", "email_address"];
const reasons = new Set(["invalid_user_type", "no_username", "user_exists", "user_not_found", "limit_reached"]);

// The header's columns split into those the server uses ("type",
// "alias", any users column or column of an account table) and those it
// ignores; secret columns are used too (they are written).
export function columnUse(columns, descriptors) {
  const known = new Set(["type", "alias"]);
  for (const list of Object.values(descriptors.tables ?? {})) for (const d of list) known.add(d.name);
  return { used: columns.filter((c) => known.has(c)), ignored: columns.filter((c) => c && !known.has(c)) };
}

// The server's refused lines with the text of each.
export function refusedLines(text, errors) {
  const records = new Map(readCsv(text).map((r) => [r.line, r.fields.join(" | ")]));
  return (errors ?? []).map((e) => ({ line: e.line, text: records.get(e.line) ?? "", reason: e.error }));
}

// The export of extension rows.
export function extensionCsv(rows) {
  const lines = rows.map((r) => [
    "extensions", (r.alias?.length ? r.alias : [r.name]).join(" "), r.first_name ?? "", r.display_name ?? "",
    r.email_address ?? ""]);
  return writeCsv([exportColumns, ...lines]);
}

export function CsvImport({ onDone }) {
  const d = domain.value;
  const [open, setOpen] = useState(false);
  const [source, setSource] = useState("");
  const [descriptors, setDescriptors] = useState({});
  const [refused, setRefused] = useState(null);
  const [message, setMessage] = useState("");
  useEffect(() => { loadDescriptors().then(setDescriptors, () => {}); }, []);
  const preview = useMemo(() => columnUse(readTable(source).columns, descriptors), [source, descriptors]);
  const send = async (update) => {
    setMessage("");
    try {
      const answer = await post(path`/rest/domain/${d}/addacc`, update ? { type: "modify", csv1: source } : { type: "", csv: source });
      const lines = refusedLines(source, answer?.errors);
      setRefused(lines);
      setMessage(lines.length ? t("some_refused", { n: lines.length }) : update ? t("updated") : t("created"));
    } catch (error) {
      setMessage(errorText(error));
    }
    onDone();
  };
  return html`<button type="button" onClick=${() => { setOpen(true); setRefused(null); setMessage(""); }}>${t("import")}</button>
    <${Dialog} open=${open} title=${t("import_title")} onClose=${() => setOpen(false)} className="dialog wide">
      <${Upload} label=${t("file")} accept=".csv,.txt,text/csv" maxBytes=${4 * 1024 * 1024}
        onFile=${(file) => file.text().then(setSource)} />
      <div class="field"><label for="csv-text">${t("text")}</label>
        <textarea id="csv-text" rows="6" value=${source} onInput=${(e) => setSource(e.currentTarget.value)}></textarea></div>
      ${source && html`<p>${t("used", { columns: preview.used.join(", ") || t("none") })}</p>
        <p>${t("ignored", { columns: preview.ignored.join(", ") || t("none") })}</p>`}
      <div class="dialog-buttons">
        <button type="button" class="primary" disabled=${!source} onClick=${() => send(false)}>${t("create")}</button>
        <button type="button" disabled=${!source} onClick=${() => send(true)}>${t("update")}</button>
        <button type="button" onClick=${() => setOpen(false)}>${t("close")}</button>
      </div>
      <p class="message" role="status">${message}</p>
      ${refused?.length > 0 && html`<table class="csv-refused"><caption>${t("refused")}</caption>
        <thead><tr><th scope="col">${t("line")}</th><th scope="col">${t("line_text")}</th><th scope="col">${t("reason")}</th></tr></thead>
        <tbody>${refused.map((r) => html`<tr key=${r.line}><td>${t("line_n", { n: r.line })}</td><td>${r.text}</td>
          <td>${reasons.has(r.reason) ? t("reason_" + r.reason) : t("reason_other")}</td></tr>`)}</tbody></table>`}
    <//>`;
}

export function CsvExport({ rows }) {
  const d = domain.value;
  const run = () => {
    saveFile(`${d}-extensions.csv`, extensionCsv(rows), "text/csv");
    toast(t("exported", { n: rows.length }));
  };
  return html`<button type="button" onClick=${run}>${t("export")}</button>`;
}
