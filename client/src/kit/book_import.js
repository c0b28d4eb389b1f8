// The CSV import of an address book (a user's, the domain's): a chosen
// file (and, with `textLabel`, text pasted or the file's text shown to
// change), "empty the book first" (asked again before anything is sent),
// and the screen's `send(text, clear)`, whose answer is the message shown.
// The text is previewed as it changes by the book's CSV `columns` (each
// record in that order, no header; the server takes a record with a name,
// first or last, and a number, and a speed-dial code only with its leading
// "*"): how many entries are imported, which lines are left out and which
// speed-dial codes are not taken.  With no entry nothing is sent (and the
// field says so).  The
// screen's send posts the classic form "loadadrbook" as its book takes it.
//
//   html`<${BookImport} legend=${t("legend")} fileLabel=${t("file")} clearLabel=${t("clear")} columns=${columns}
//          clearQuestion=${{ title: t("clear_title") }} submitLabel=${t("send")}
//          send=${(text, clear) => ...} />`
import { useState } from "preact/hooks";
import { readCsv } from "./csv.js";
import { confirmAction } from "./dialog.js";
import { FieldProblem, Form } from "./form.js";
import { html } from "./html.js";
import { textsOf } from "./texts.js";

const t = textsOf("kit.book_import");

// What the server imports of the text: { entries: [{ line, ...columns }],
// skipped: [line] (no name or no number), speedless: [{ line, speed }] (a
// speed-dial code without its leading "*", which is not stored) }.
export function previewBook(text, columns) {
  const entries = [];
  const skipped = [];
  const speedless = [];
  for (const { line, fields } of readCsv(text)) {
    const entry = Object.fromEntries(columns.map((c, i) => [c, (fields[i] ?? "").trim()]));
    if (!((entry.first || entry.last) && /\d/.test(entry.number))) {
      skipped.push(line);
      continue;
    }
    entries.push({ line, ...entry });
    if (entry.speed && !entry.speed.startsWith("*")) speedless.push({ line, speed: entry.speed });
  }
  return { entries, skipped, speedless };
}

// The preview in words.
export function previewText({ entries, skipped, speedless }, tr = t) {
  return [tr("preview", { n: entries.length }), skipped.length && tr("skipped", { lines: skipped.join(", ") }),
    ...speedless.map((s) => tr("speedless", { line: s.line, speed: s.speed }))].filter(Boolean).join(" ");
}

export function BookImport({ legend, note, fileLabel, textLabel, clearLabel, clearQuestion, submitLabel, columns,
  maxBytes = 4 * 1024 * 1024, send, className = "form" }) {
  // The text to import: the file's (read once chosen) or, with a text
  // field, what that field holds (the file's text put there to change).
  const [text, setText] = useState("");
  const fileText = (files) => {
    const [file] = files;
    return file && file.size <= maxBytes ? file.text() : Promise.resolve("");
  };
  const fields = [
    { name: "file", kind: "file", label: fileLabel, accept: ".csv,text/csv,text/plain", maxBytes, sent: false,
      fill: textLabel ? (files) => fileText(files).then((typed) => ({ text: typed })) : undefined },
    ...(textLabel ? [{ name: "text", kind: "lines", rows: 4, label: textLabel }] : []),
    { name: "clear", kind: "switch", label: clearLabel, default: "false" },
  ];
  const changed = (values, name) => {
    if (name === "text") setText(values.text);
    else if (name === "file") fileText(values.file).then(setText);
  };
  const submit = async (values) => {
    if (!previewBook(text, columns).entries.length) throw new FieldProblem(textLabel ? "text" : "file", t("nothing"));
    const clear = values.clear === "true";
    if (clear && !(await confirmAction(clearQuestion))) return false;
    const answer = await send(text, clear);
    if (textLabel) setText("");
    return answer;
  };
  const shown = text ? previewText(previewBook(text, columns)) : "";
  return html`<${Form} sends="all" resets=${!!textLabel} className=${className} groups=${[{ legend, note, fields }]}
    submitLabel=${submitLabel} onSave=${submit} onValues=${changed}>
    ${shown && html`<p role="status">${shown}</p>`}
  <//>`;
}
