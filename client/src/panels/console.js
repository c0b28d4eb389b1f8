// The operator console: the busy lamps of the extensions the user may
// watch, the park orbits, and the calls of the domain as the "call-state"
// snapshots of "domain-calls" give them (for "viewcalls" or an
// administrator; without that right the server sends none, and the
// console says so), each with the actions the user's rights allow.
import { html } from "../kit/html.js";
import { LiveCalls } from "../shared/live_calls.js";
import { textsOf } from "../kit/texts.js";
import { CallActions } from "./call_actions.js";
import { Lamps } from "./lamps.js";
import { Orbits } from "./orbits.js";

const t = textsOf("panels.console");

export default function Console() {
  return html`<section data-screen="operator-console" class="console">
    <h1>${t("title")}</h1>
    <${Lamps} />
    <${Orbits} />
    <section aria-labelledby="domain-calls-title">
      <h2 id="domain-calls-title">${t("calls")}</h2>
      <${LiveCalls} scope="domain" listed=${false} silent=${t("no_calls_right")}
        actions=${(row) => html`<${CallActions} key=${row.key} row=${row} />`} />
    </section>
  </section>`;
}
