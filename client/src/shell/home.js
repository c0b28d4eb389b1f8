// The start screen of every kind: who is signed in (a user by its whole
// name, as the domain's list of accounts gives it), where they work, the number of calls in the domain
// now (for its administrators, followed live over the WebSocket), and the
// menu's screens as links, in the menu's parts and sections.  The areas' own start screens replace it by an
// entry marked `home` for their role.
import { useWholeName } from "../kit/domain_lists.js";
import { html } from "../kit/html.js";
import { useCallCount } from "../shared/live_calls.js";
import { link } from "../kit/route.js";
import { account, domain, session } from "../kit/state.js";
import { text, textsOf } from "../kit/texts.js";
import { rolesOf } from "./kinds.js";
import { menuParts } from "./registry.js";
import { allowedMenu } from "./session.js";

const t = textsOf("shell.home");
const tm = textsOf("shell.menu");

function CallsNow() {
  const calls = useCallCount();
  return html`<p class="calls-now" role="status">${calls === null ? "" : calls === 0 ? t("no_calls") : t("calls", { n: calls })}</p>`;
}

// The user's whole name, as the domain's list of accounts gives it.
function DisplayName() {
  const name = useWholeName(domain.value, account.value);
  return name ? html`<p class="display-name">${t("display_name", { name })}</p>` : null;
}

export default function Home() {
  const s = session.value;
  const roles = rolesOf(s);
  const parts = menuParts(allowedMenu().filter((e) => e.route !== "home"), roles);
  // A section's heading is one level below its part's, where parts are shown.
  const Heading = parts.length > 1 ? "h4" : "h3";
  return html`<section class="home" data-screen="home">
    <h1>${text(`shell.page.${s.type}`)}</h1>
    <p>${t("signed_in", { name: s.luser || s.cuser || t("administrator") })}</p>
    ${s.type === "user" && account.value && html`<${DisplayName} />`}
    ${domain.value && html`<p>${t("working_in", { domain: domain.value })}</p>`}
    ${account.value && html`<p>${t("working_on", { account: account.value })}</p>`}
    ${roles.has("domain") && html`<${CallsNow} />`}
    <h2>${t("screens")}</h2>
    ${parts.map((p) => html`<section key=${p.role} class="screens" aria-label=${tm(p.role)}>
      ${parts.length > 1 && html`<h3>${tm(p.role)}</h3>`}
      <div class="screen-sections">${p.sections.map((sec) => html`<div key=${sec.id}>
        ${sec.id !== "start" && html`<${Heading}>${tm("section_" + sec.id)}<//>`}
        <ul>${sec.entries.map((e) => html`<li key=${e.route + e.roles}><a href=${e.href ?? link(e.route)}>${text(e.label)}</a></li>`)}</ul>
      </div>`)}</div>
    </section>`)}
  </section>`;
}
