// The account list as CSV: the import (a file or pasted text, with a
// preview of the columns the server uses and those it ignores, "Create"
// or "Update" through /rest/domain/{d}/addacc), whose refused lines are
// shown with their text and a translated reason, and the export, built
// in the browser from the extension list in the import's columns and
// without secrets, so that importing it again as an update changes
// nothing.  The export has no spreadsheet guard: a leading "'" would be
// imported as part of the value.
import { useMemo, useState } from "preact/hooks";
import { readCsv, readTable, writeCsv } from "../kit/csv.js";
import { loadDescriptors } from "../kit/descriptors.js";
import { Dialog } from "../kit/dialog.js";
import { saveFile } from "../kit/download.js";
import { Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { useAction, useRead } from "../kit/read.js";
import { path, post } from "../kit/server.js";
import { domain } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";
import { toast } from "../kit/toast.js";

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
  const [refused, setRefused] = useState(null);
  const descriptors = useRead(() => loadDescriptors().catch(() => ({})), []).data ?? {};
  const preview = useMemo(() => columnUse(readTable(source).columns, descriptors), [source, descriptors]);
  const fields = [
    { name: "file", kind: "file", label: t("file"), accept: ".csv,.txt,text/csv", maxBytes: 4 * 1024 * 1024, sent: false,
      fill: ([file]) => (file && file.size <= 4 * 1024 * 1024 ? file.text().then((csv) => ({ csv })) : {}) },
    { name: "csv", kind: "lines", rows: 6, label: t("text"), required: true },
  ];
  const send = (update) => async ({ csv }) => {
    setRefused(null);
    try {
      const answer = await post(path`/rest/domain/${d}/addacc`, update ? { type: "modify", csv1: csv } : { type: "", csv });
      const lines = refusedLines(csv, answer?.errors);
      setRefused(lines);
      if (lines.length) throw new Error(t("some_refused", { n: lines.length }));
      return update ? t("updated") : t("created");
    } finally {
      onDone();
    }
  };
  return html`<button type="button" onClick=${() => { setOpen(true); setRefused(null); setSource(""); }}>${t("import")}</button>
    <${Dialog} open=${open} title=${t("import_title")} onClose=${() => setOpen(false)} className="dialog wide">
      ${open && html`<${Form} sends="all" groups=${[{ fields }]} submitLabel=${t("create")} onSave=${send(false)}
        more=${[{ label: t("update"), run: send(true) }]} onCancel=${() => setOpen(false)} cancelLabel=${t("close")}
        onValues=${(v) => setSource(v.csv ?? "")}>
        ${source && html`<p>${t("used", { columns: preview.used.join(", ") || t("none") })}</p>
          <p>${t("ignored", { columns: preview.ignored.join(", ") || t("none") })}</p>`}
      <//>`}
      ${refused?.length > 0 && html`<${List} label=${t("refused")} rows=${refused} rowKey=${(r) => r.line} searchable=${false}
        counted=${false} columns=${[
          { key: "line", label: t("line"), sort: false, value: (r) => t("line_n", { n: r.line }) },
          { key: "text", label: t("line_text"), sort: false },
          { key: "reason", label: t("reason"), sort: false, value: (r) => (reasons.has(r.reason) ? t("reason_" + r.reason) : t("reason_other")) },
        ]} />`}
    <//>`;
}

export function CsvExport({ rows }) {
  const d = domain.value;
  const action = useAction({ toasts: true });
  const run = () => action.run({ work: () => saveFile(`${d}-extensions.csv`, extensionCsv(rows), "text/csv"),
    done: t("exported", { n: rows.length }) });
  return html`<button type="button" onClick=${run}>${t("export")}</button>`;
}
