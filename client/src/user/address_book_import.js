// The address book's CSV import: the kit's book import (kit/book_import.js)
// with a chosen file or pasted text, previewed, then posted as the classic
// form "loadadrbook" (the personal book: each record first name, last
// name, number, speed-dial code, client matter code; with "Replace my
// entries" the old ones are deleted first, after asking).
import { BookImport as KitBookImport, previewBook } from "../kit/book_import.js";
import { html } from "../kit/html.js";
import { postFormData } from "../kit/server.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("user.address_book_import");
export const csvColumns = ["first", "last", "number", "speed", "cmc"];

export default function BookImport({ onDone }) {
  const send = async (text, clear) => {
    const form = new FormData();
    form.append("loadadrbook", "1");
    form.append("mode", "user");
    form.append("clear", clear ? "true" : "false");
    form.append("csv", text);
    await postFormData("usr_classic.htm", form);
    onDone();
    return t("imported", { n: previewBook(text, csvColumns).entries.length });
  };
  return html`<${KitBookImport} legend=${t("legend")} note=${t("columns")} fileLabel=${t("file")}
    textLabel=${t("text")} clearLabel=${t("clear")} clearQuestion=${{ title: t("replace_title"), confirm: t("replace") }}
    submitLabel=${t("import")} maxBytes=${2 * 1024 * 1024} columns=${csvColumns} send=${send} />`;
}
