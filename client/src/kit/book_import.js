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
import { html } from "./html.js";
import { errorText } from "./server.js";
import { Upload } from "./upload.js";

let importCount = 0;

// Whether there is anything to send: the screen's rule, or any text.
export function importReady(text, ready) {
  return ready ? ready(text) : text !== "";
}

export function BookImport({ legend, note, fileLabel, textLabel, clearLabel, clearQuestion, empty, submitLabel,
  maxBytes = 4 * 1024 * 1024, summary, ready, send, className = "form" }) {
  const [id] = useState(() => `book-import-${++importCount}`);
  const [text, setText] = useState("");
  const [clear, setClear] = useState(false);
  const [message, setMessage] = useState(null);
  const shown = summary && text ? summary(text) : "";
  const submit = async (e) => {
    e.preventDefault();
    if (!importReady(text, ready)) return setMessage({ text: empty, error: true });
    if (clear && !(await confirmAction(clearQuestion))) return;
    try {
      setMessage({ text: await send(text, clear) });
      if (textLabel) setText("");
    } catch (error) {
      setMessage({ text: errorText(error), error: true });
    }
  };
  return html`<form class=${className} onSubmit=${submit} noValidate>
    <fieldset class="group"><legend>${legend}</legend>
      ${note && html`<p class="note">${note}</p>`}
      <${Upload} label=${fileLabel} accept=".csv,text/csv,text/plain" maxBytes=${maxBytes} onFile=${(file) => file.text().then(setText)} />
      ${textLabel && html`<div class="field"><label for=${id + "-text"}>${textLabel}</label>
        <textarea id=${id + "-text"} rows="4" value=${text} spellcheck="false" onInput=${(e) => setText(e.currentTarget.value)}></textarea></div>`}
      <div class="field field-switch"><label for=${id + "-clear"}>${clearLabel}</label>
        <input id=${id + "-clear"} type="checkbox" checked=${clear} onChange=${(e) => setClear(e.currentTarget.checked)} /></div>
      ${shown && html`<p role="status">${shown}</p>`}
    </fieldset>
    <div class="form-end">
      <button type="submit" class="primary">${submitLabel}</button>
      <p class=${message?.error ? "message error" : "message"} role="status">${message?.text ?? ""}</p>
    </div>
  </form>`;
}
