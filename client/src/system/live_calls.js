// The system administrators' live calls: the calls of every domain, with
// the domain beside each, followed as they change, each with "Hang up".
import { html } from "../kit/html.js";
import { LiveCalls } from "../shared/live_calls.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("system.live_calls");

export default function SystemLiveCalls() {
  return html`<section data-screen="system-calls">
    <h1>${t("title")}</h1>
    <${LiveCalls} scope="system" />
  </section>`;
}
