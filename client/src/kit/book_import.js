// The CSV import of an address book (a user's, the domain's): a chosen
// file (and, with `textLabel`, text pasted or the file's text shown to
// change), "empty the book first" (asked again before anything is sent),
// and the screen's `send(text, clear)`, whose answer is the message shown.
// `summary(text)` says what the text will import (shown as it changes);
// `ready(text)` false shows `empty` instead of sending.  The screen's
// send posts the classic form "loadadrbook" as its book takes it.
//
//   html`<${BookImport} legend=${t("legend")} fileLabel=${t("file")} clearLabel=${t("clear")}
//          clearQuestion=${{ title: t("clear_title") }} empty=${t("nothing")} submitLabel=${t("send")}
//          send=${(text, clear) => ...} />`
import { useState } from "preact/hooks";
import { confirmAction } from "./dialog.js";
import { FieldProblem, Form } from "./form.js";
import { html } from "./html.js";

// Whether there is anything to send: the screen's rule, or any text.
export function importReady(text, ready) {
  return ready ? ready(text) : text !== "";
}

export function BookImport({ legend, note, fileLabel, textLabel, clearLabel, clearQuestion, empty, submitLabel,
  maxBytes = 4 * 1024 * 1024, summary, ready, send, className = "form" }) {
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
    if (!importReady(text, ready)) throw new FieldProblem(textLabel ? "text" : "file", empty);
    const clear = values.clear === "true";
    if (clear && !(await confirmAction(clearQuestion))) return false;
    const answer = await send(text, clear);
    if (textLabel) setText("");
    return answer;
  };
  const shown = summary && text ? summary(text) : "";
  return html`<${Form} sends="all" resets=${!!textLabel} className=${className} groups=${[{ legend, note, fields }]}
    submitLabel=${submitLabel} onSave=${submit} onValues=${changed}>
    ${shown && html`<p role="status">${shown}</p>`}
  <//>`;
}
