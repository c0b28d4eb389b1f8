// The address book's CSV import: a chosen file or pasted text, previewed
// (user/address_book_csv.js: what is imported, which lines are skipped),
// then posted as the classic form "loadadrbook" (the personal book; with
// "Replace my entries" the old ones are deleted first, after asking).
import { useState } from "preact/hooks";
import { confirmAction } from "../kit/dialog.js";
import { html } from "../kit/html.js";
import { errorText, postFormData } from "../kit/server.js";
import { textsOf } from "../kit/texts.js";
import { Upload } from "../kit/upload.js";
import { previewBook } from "./address_book_csv.js";

const t = textsOf("user.address_book_import");

export default function BookImport({ onDone }) {
  const [text, setText] = useState("");
  const [clear, setClear] = useState(false);
  const [message, setMessage] = useState(null);
  const preview = previewBook(text);
  const send = async (e) => {
    e.preventDefault();
    if (!preview.entries.length) return setMessage({ text: t("nothing"), error: true });
    if (clear && !(await confirmAction({ title: t("replace_title"), confirm: t("replace") }))) return;
    const form = new FormData();
    form.append("loadadrbook", "1");
    form.append("mode", "user");
    form.append("clear", clear ? "true" : "false");
    form.append("csv", text);
    try {
      await postFormData("usr_classic.htm", form);
      setMessage({ text: t("imported", { n: preview.entries.length }) });
      setText("");
      onDone();
    } catch (error) {
      setMessage({ text: errorText(error), error: true });
    }
  };
  return html`<form class="form book-import" onSubmit=${send}>
    <fieldset class="group"><legend>${t("legend")}</legend>
      <p class="note">${t("columns")}</p>
      <${Upload} label=${t("file")} accept=".csv,text/csv,text/plain" maxBytes=${2 * 1024 * 1024}
        onFile=${(file) => file.text().then(setText)} />
      <div class="field"><label for="book-csv">${t("text")}</label>
        <textarea id="book-csv" rows="4" value=${text} spellcheck="false" onInput=${(e) => setText(e.currentTarget.value)}></textarea></div>
      <div class="field field-switch"><label for="book-clear">${t("clear")}</label>
        <input id="book-clear" type="checkbox" checked=${clear} onChange=${(e) => setClear(e.currentTarget.checked)} /></div>
      ${text && html`<p role="status">${t("preview", { n: preview.entries.length })}${preview.skipped.length
        ? " " + t("skipped", { lines: preview.skipped.join(", ") }) : ""}</p>`}
    </fieldset>
    <div class="form-end">
      <button type="submit" class="primary">${t("import")}</button>
      <p class=${message?.error ? "message error" : "message"} role="status">${message?.text ?? ""}</p>
    </div>
  </form>`;
}
