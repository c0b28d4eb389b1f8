// A screen's figures as a definition list: label and value pairs, the
// values shown as text; a value given as { data } is the server's data,
// shown as written and never translated (translate=${false}).
//
//   html`<${Facts} label=${t("system")} facts=${[[t("version"), { data: status.version }], [t("state"), t("up")]]} />`
import { html } from "./html.js";

export function Facts({ label, facts }) {
  return html`<dl class="facts" aria-label=${label}>
    ${facts.map(([name, value]) => html`<div key=${name}><dt>${name}</dt>${value !== null && typeof value === "object"
      ? html`<dd translate=${false}>${String(value.data ?? "")}</dd>` : html`<dd>${String(value ?? "")}</dd>`}</div>`)}
  </dl>`;
}
