// The domain administrators' live calls: the calls of the domain worked
// in, followed as they change, each with "Hang up".
import { html } from "../kit/html.js";
import { LiveCalls } from "../shared/live_calls.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("domain.live_calls");

export default function DomainLiveCalls() {
  return html`<section data-screen="live-calls">
    <h1>${t("title")}</h1>
    <${LiveCalls} scope="domain" />
  </section>`;
}
