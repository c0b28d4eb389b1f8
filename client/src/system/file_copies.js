// The system's modified copies of the served files (/rest/system/webtempl),
// under every domain's; the server keeps the copies of files it runs to
// the super administrator.
import { html } from "../kit/html.js";
import { textsOf } from "../kit/texts.js";
import { FileCopies } from "../shared/file_copies.js";

const t = textsOf("shared.file_copies");

export default function SystemFileCopies() {
  return html`<section data-screen="system-file-copies"><h1>${t("title")}</h1>
    <${FileCopies} base="/rest/system/webtempl" /></section>`;
}
