// The frame of the three shell pages (reg_index.htm, dom_index.htm,
// usr_index.htm): the logo, the current domain and account always named,
// help, the language, sign-out and the connection mark; the menu of the
// session's roles (shell/registry.js); the screen of the route.  A
// session of another kind goes to its own page; an address outside its
// menu says "This page is not available to you".  On a narrow window
// (kit/state.js narrow) the top bar keeps the logo, the domain and
// account and the connection mark, and the rest of it (the language, help,
// sign-out, the domain switcher and the account worked on) goes into the
// menu, so that a screen starts near the top.
import { effect } from "@preact/signals";
import { render } from "preact";
import { useEffect, useState } from "preact/hooks";
import { DialogHost } from "../kit/dialog.js";
import { html } from "../kit/html.js";
import { link, route, watchRoute } from "../kit/route.js";
import { errorText, get, path, post, query, remove } from "../kit/server.js";
import { socket } from "../kit/socket.js";
import { account, domain, hiddenClasses, language, narrow, offersRead, session } from "../kit/state.js";
import { text, textsOf } from "../kit/texts.js";
import { ToastHost } from "../kit/toast.js";
import { watchOffers } from "../panels/offers.js";
import { PhonePanel } from "../phone/panel.js";
import { DomainSwitcher, WorkOnAccount } from "./domain_switcher.js";
import { Help } from "./help.js";
import { TextPanel } from "./edit_texts.js";
import { pageKind, rolesOf, startPage } from "./kinds.js";
import { loadLanguages, storeLanguage, useLanguage } from "./language.js";
import { entryOf, loadScreen, menuParts } from "./registry.js";
import { hiddenClassesOf } from "./rules.js";
import { allowedMenu, refreshSession } from "./session.js";
import { checkSessionEnd, watchSessionEnd } from "./session_end.js";

const t = textsOf("shell.frame");
const tm = textsOf("shell.menu");

// The classes the server's style sheet hides, from the page's own link
// to it (read once, not fetched again).
function readHiddenClasses() {
  for (const sheet of document.styleSheets) {
    if (!sheet.href?.endsWith("/rest/system/css")) continue;
    try {
      return hiddenClassesOf([...sheet.cssRules].map((r) => r.cssText).join("\n"));
    } catch {
      return new Set();
    }
  }
  return new Set();
}

function Connection() {
  const state = socket().state.value;
  return html`<span class=${"connection " + state} role="status" aria-label=${t("connection")}>
    <span class="dot" aria-hidden="true"></span>${t(state)}</span>`;
}

function Languages({ offered }) {
  if (offered.length < 2) return null;
  const choose = async (lang) => {
    await post("/rest/system/session", { name: "lang", value: lang });
    storeLanguage(lang);
    await useLanguage(lang);
    session.value = { ...session.value, lang };
  };
  return html`<label class="language">${t("language")}
    <select value=${language.value} onChange=${(e) => choose(e.currentTarget.value)}>
      ${offered.map((l) => html`<option value=${l.code} lang=${l.code}>${l.name}</option>`)}
    </select></label>`;
}

function signOut() {
  remove("/rest/system/session").catch(() => {}).finally(() => location.replace("welcome.htm"));
}

function MenuLinks({ entries, current, onPick }) {
  return html`<ul>${entries.map((e) => html`<li key=${e.route + e.roles}>${e.href
    ? html`<a href=${e.href}>${text(e.label)}</a>`
    : html`<a href=${link(e.route)} aria-current=${current === e.route ? "page" : undefined}
        onClick=${onPick}>${text(e.label)}</a>`}</li>`)}</ul>`;
}

// The menu in parts (the account worked on, its domain, the system), each
// in sections (shell/registry.js menuParts), after the frame's tools it
// holds on a narrow window (`tools`).
function Menu({ list, tools }) {
  const [open, setOpen] = useState(false);
  const current = route.value.name || entryOf(list, "")?.route;
  const parts = menuParts(list, rolesOf(session.value));
  const pick = () => setOpen(false);
  return html`<nav class=${open ? "menu open" : "menu"} aria-label=${t("menu")} aria-busy=${offersRead.value ? undefined : "true"}>
    <button type="button" class="menu-toggle" aria-expanded=${open ? "true" : "false"} aria-controls="menu-list"
      onClick=${() => setOpen(!open)}>${t("menu")}</button>
    <div id="menu-list">
      ${tools && html`<div class="menu-tools">${tools}</div>`}
      ${parts.map((p) => html`<section key=${p.role} class="menu-part"><h2>${tm(p.role)}</h2>
        ${p.sections.map((s) => (s.id === "start" ? html`<${MenuLinks} key=${s.id} entries=${s.entries} current=${current} onPick=${pick} />`
          : html`<section key=${s.id} class="menu-section"><h3>${tm("section_" + s.id)}</h3>
            <${MenuLinks} entries=${s.entries} current=${current} onPick=${pick} /></section>`))}
      </section>`)}
    </div>
  </nav>`;
}

function NotAvailable() {
  return html`<div class="not-available"><h1>${t("not_available")}</h1><p><a href="#/">${t("to_start")}</a></p></div>`;
}

function Screen({ list }) {
  const entry = entryOf(list, route.value.name);
  const [loaded, setLoaded] = useState({ module: null, component: null, failed: false });
  useEffect(() => {
    if (!entry || loaded.module === entry.module) return;
    let current = true;
    loadScreen(entry)
      .then((m) => current && setLoaded({ module: entry.module, component: m.default, failed: false }))
      .catch(() => current && setLoaded({ module: entry.module, component: null, failed: true }));
    return () => (current = false);
  }, [entry?.module]);
  if (!entry) return html`<${NotAvailable} />`;
  if (loaded.module !== entry.module) return html`<p class="loading" role="status">${t("loading")}</p>`;
  if (loaded.failed) return html`<p class="problem" role="alert">${t("screen_failed")}</p>`;
  const Component = loaded.component;
  return html`<${Component} route=${route.value} entry=${entry} />`;
}

function Frame({ offered }) {
  const list = allowedMenu();
  const s = session.value;
  const logo = domain.value ? path`/rest/domain/${domain.value}/image` + query({ category: "logo" })
    : "/rest/system/image?category=logo";
  // The skip link moves the focus only: its "#main" must not become the
  // route of the screen shown.
  const skip = (e) => {
    e.preventDefault();
    document.getElementById("main")?.focus();
  };
  const folded = narrow.value;
  const tools = html`<div class="tools">
    <${Languages} offered=${offered} />
    <${Help} />
    ${!folded && html`<${Connection} />`}
    <button type="button" class="sign-out" onClick=${signOut}>${t("sign_out")}</button>
  </div>`;
  const workPlace = (s.type === "admin" || (s.type !== "user" && domain.value)) && html`<section class="work-place"
    aria-label=${t("work_place")}>
    ${s.type === "admin" && html`<${DomainSwitcher} />`}
    ${s.type !== "user" && domain.value && html`<${WorkOnAccount} />`}
  </section>`;
  return html`<a class="skip" href="#main" onClick=${skip}>${t("skip")}</a>
    <header class="top">
      <img class="logo" src=${logo} alt=${t("logo")} />
      <dl class="where">
        <div><dt>${t("domain")}</dt><dd class="current-domain">${domain.value || t("no_domain")}</dd></div>
        <div><dt>${t("account")}</dt><dd class="current-account">${account.value || s.luser || t("no_account")}</dd></div>
      </dl>
      ${folded ? html`<${Connection} />` : tools}
    </header>
    ${!folded && workPlace}
    <div class="body">
      <${Menu} list=${list} tools=${folded && html`${workPlace}${tools}`} />
      <main id="main" tabIndex="-1"><${Screen} list=${list} /><${TextPanel} /></main>
      ${s.type === "user" && html`<${PhonePanel} />`}
    </div>
    <${DialogHost} /><${ToastHost} />`;
}

async function start() {
  const s = await get("/rest/system/session").catch(() => null);
  if (!s?.type) return location.replace("welcome.htm");
  if (pageKind(location.pathname) !== s.type) return location.replace(startPage(s.type) + location.hash);
  watchSessionEnd();
  watchRoute();
  await useLanguage(s.lang || "en");
  const [offered] = await Promise.all([loadLanguages(s.lang || "en").catch(() => []), refreshSession()]);
  hiddenClasses.value = readHiddenClasses();
  // The page's title follows the language chosen in the frame.
  effect(() => { document.title = text(`shell.page.${s.type}`); });
  const ws = socket(checkSessionEnd);
  ws.open();
  watchOffers(ws);
  document.addEventListener("visibilitychange", () => document.visibilityState === "visible" && ws.shown());
  render(html`<${Frame} offered=${offered} />`, document.getElementById("app"));
}

start().catch((error) => {
  document.getElementById("app").textContent = errorText(error);
});
