// The system's plug-and-play parameters (/rest/system/parameters), the
// defaults under every domain's values.
import { html } from "../kit/html.js";
import { textsOf } from "../kit/texts.js";
import { Parameters } from "../shared/pnp_parameters.js";

const t = textsOf("shared.pnp_parameters");

export default function SystemParameters() {
  return html`<section data-screen="system-parameters"><h1>${t("title")}</h1>
    <${Parameters} base="/rest/system/parameters" system /></section>`;
}
