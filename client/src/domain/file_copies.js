// The domain's modified copies of the served files (#/file-copies,
// /rest/domain/{d}/webtempl, with its accounts' copies): the shared piece
// (shared/file_copies.js) on the domain's resource.
import { html } from "../kit/html.js";
import { path } from "../kit/server.js";
import { domain } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";
import { FileCopies } from "../shared/file_copies.js";

const t = textsOf("shared.file_copies");

export default function DomainFileCopies() {
  return html`<section data-screen="file-copies"><h1>${t("title")}</h1>
    <${FileCopies} base=${path`/rest/domain/${domain.value}/webtempl`} showUser /></section>`;
}
