// The domain's plug-and-play parameters (#/pnp-parameters,
// /rest/domain/{d}/parameters): the shared piece (shared/pnp_parameters.js)
// on the domain's resource.
import { html } from "../kit/html.js";
import { path } from "../kit/server.js";
import { domain } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";
import { Parameters } from "../shared/pnp_parameters.js";

const t = textsOf("shared.pnp_parameters");

export default function DomainParameters() {
  return html`<section data-screen="pnp-parameters"><h1>${t("title")}</h1>
    <${Parameters} base=${path`/rest/domain/${domain.value}/parameters`} /></section>`;
}
