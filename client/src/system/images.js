// The system's images (/rest/system/image): the logo and pictures under
// every domain's.
import { html } from "../kit/html.js";
import { textsOf } from "../kit/texts.js";
import { Images } from "../shared/images.js";

const t = textsOf("shared.images");

export default function SystemImages() {
  return html`<section data-screen="system-images"><h1>${t("title")}</h1><${Images} base="/rest/system/image" /></section>`;
}
