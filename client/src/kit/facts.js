// A screen's figures as a definition list: label and value pairs, the
// values shown as text.
//
//   html`<${Facts} label=${t("system")} facts=${[[t("version"), status.version]]} />`
import { html } from "./html.js";

export function Facts({ label, facts }) {
  return html`<dl class="facts" aria-label=${label}>
    ${facts.map(([name, value]) => html`<div key=${name}><dt>${name}</dt><dd>${String(value ?? "")}</dd></div>`)}
  </dl>`;
}
