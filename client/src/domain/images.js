// The domain's images (#/images, /rest/domain/{d}/image): the shared images
// piece (shared/images.js) on the domain's resource.
import { html } from "../kit/html.js";
import { path } from "../kit/server.js";
import { domain } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";
import { Images } from "../shared/images.js";

const t = textsOf("shared.images");

export default function DomainImages() {
  return html`<section data-screen="images"><h1>${t("title")}</h1><${Images} base=${path`/rest/domain/${domain.value}/image`} /></section>`;
}
