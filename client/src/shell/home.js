// The start screen of every kind: who is signed in, where they work, and
// the menu's screens as links.  The areas' own start screens replace it
// by an entry marked `home` for their role.
import { html } from "../kit/html.js";
import { link } from "../kit/route.js";
import { account, domain, session } from "../kit/state.js";
import { text, textsOf } from "../kit/texts.js";
import { allowedMenu } from "./session.js";

const t = textsOf("shell.home");

export default function Home() {
  const s = session.value;
  const others = allowedMenu().filter((e) => e.route !== "home");
  return html`<section class="home" data-screen="home">
    <h1>${text(`shell.page.${s.type}`)}</h1>
    <p>${t("signed_in", { name: s.luser || s.cuser || t("administrator") })}</p>
    ${domain.value && html`<p>${t("working_in", { domain: domain.value })}</p>`}
    ${account.value && html`<p>${t("working_on", { account: account.value })}</p>`}
    <h2>${t("screens")}</h2>
    <ul class="screens">${others.map((e) => html`<li key=${e.route + e.roles}>
      <a href=${e.href ?? link(e.route)}>${text(e.label)}</a></li>`)}</ul>
  </section>`;
}
