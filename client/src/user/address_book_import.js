// The address book's CSV import: the kit's book import (kit/book_import.js)
// with a chosen file or pasted text, previewed (user/address_book_csv.js:
// what is imported, which lines are skipped), then posted as the classic
// form "loadadrbook" (the personal book; with "Replace my entries" the old
// ones are deleted first, after asking).
import { BookImport as KitBookImport } from "../kit/book_import.js";
import { html } from "../kit/html.js";
import { postFormData } from "../kit/server.js";
import { textsOf } from "../kit/texts.js";
import { previewBook } from "./address_book_csv.js";

const t = textsOf("user.address_book_import");

export default function BookImport({ onDone }) {
  const summary = (text) => {
    const preview = previewBook(text);
    return t("preview", { n: preview.entries.length }) + (preview.skipped.length ? " " + t("skipped", { lines: preview.skipped.join(", ") }) : "");
  };
  const send = async (text, clear) => {
    const form = new FormData();
    form.append("loadadrbook", "1");
    form.append("mode", "user");
    form.append("clear", clear ? "true" : "false");
    form.append("csv", text);
    await postFormData("usr_classic.htm", form);
    onDone();
    return t("imported", { n: previewBook(text).entries.length });
  };
  return html`<${KitBookImport} legend=${t("legend")} note=${t("columns")} fileLabel=${t("file")}
    textLabel=${t("text")} clearLabel=${t("clear")} clearQuestion=${{ title: t("replace_title"), confirm: t("replace") }}
    empty=${t("nothing")} submitLabel=${t("import")} maxBytes=${2 * 1024 * 1024} summary=${summary}
    ready=${(text) => previewBook(text).entries.length > 0} send=${send} />`;
}
