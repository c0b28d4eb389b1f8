// The sound prompts of a call object, each a resource of its own
// (/rest/attendant/{a}/wave/{n}, ...), each the kit's stored sound
// (kit/stored_sound.js: play, upload, delete).
import { html } from "../kit/html.js";
import { StoredSound } from "../kit/stored_sound.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("domain.prompts");

// The stored sound was this module's before it joined the kit.
export { StoredSound };

// `prompts`: [{ url, name }].
export function Prompts({ prompts }) {
  return html`<section class="prompts"><h2>${t("title")}</h2>
    ${prompts.map((p) => html`<${StoredSound} key=${p.url} url=${p.url} name=${p.name} />`)}</section>`;
}
