// The current domain and account of an administrator's session: a system
// administrator picks the domain to work in (/rest/system/domains, POST
// "domain" to the session), an administrator the account of the domain to
// work on (POST "id").  The server keeps both in the session, so they stay
// after a reload; the frame names them at all times.
import { signal } from "@preact/signals";
import { useEffect, useState } from "preact/hooks";
import { html } from "../kit/html.js";
import { Problem, runAction, toastReport, useRead } from "../kit/read.js";
import { get, post } from "../kit/server.js";
import { account, domain } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";
import { refreshSession } from "./session.js";

const t = textsOf("shell.frame");

// The domain names of the /rest/system/domains answer, sorted.
export function domainNames(answer) {
  return Object.values(answer ?? {}).map((d) => d.name).filter(Boolean).sort();
}

async function setInSession(name, value) {
  return (await post("/rest/system/session", { name, value })) === true;
}

// Bumped by a screen that made or deleted domains: the switcher reads its
// list again.
export const domainsChanged = signal(0);

// Works in the domain `name` ("" leaves it), as the switcher does; the
// screens' "Work in this domain" use it too.
export function workIn(name) {
  return runAction({ work: async () => {
    if (!(await setInSession("domain", name)) && name !== domain.value) throw new Error(t("switch_failed"));
    await refreshSession();
  }, done: name ? t("switched", { domain: name }) : t("left_domain") }, toastReport);
}

export function DomainSwitcher() {
  // The list is read, which is no action of the person's (its messages stay).
  const read = useRead(() => get("/rest/system/domains").then(domainNames), [domainsChanged.value]);
  const names = read.data ?? [];
  const [chosen, setChosen] = useState(domain.value);
  useEffect(() => setChosen(domain.value), [domain.value]);
  return html`<form class="switcher" onSubmit=${(e) => { e.preventDefault(); if (chosen !== domain.value) workIn(chosen); }}>
    <label for="switch-domain">${t("switch_domain")}</label>
    <select id="switch-domain" value=${chosen} onChange=${(e) => setChosen(e.currentTarget.value)}>
      <option value="">${t("no_domain")}</option>
      ${names.map((n) => html`<option value=${n}>${n}</option>`)}
    </select>
    <button type="submit">${t("switch")}</button>
    ${domain.value && html`<button type="button" onClick=${() => workIn("")}>${t("leave_domain")}</button>`}
    <${Problem} text=${read.problem} />
  </form>`;
}

export function WorkOnAccount() {
  const [name, setName] = useState(account.value);
  useEffect(() => setName(account.value), [account.value]);
  const choose = (value) => runAction({ work: async () => {
    if (!(await setInSession("id", value))) throw new Error(t("account_unknown", { account: value }));
    await refreshSession();
  }, done: value ? t("account_set", { account: value }) : t("account_cleared") }, toastReport);
  return html`<form class="switcher" onSubmit=${(e) => { e.preventDefault(); choose(name.trim()); }}>
    <label for="work-account">${t("work_on_account")}</label>
    <input id="work-account" value=${name} onInput=${(e) => setName(e.currentTarget.value)} />
    <button type="submit">${t("switch")}</button>
    ${account.value && html`<button type="button" onClick=${() => choose("")}>${t("leave_account")}</button>`}
  </form>`;
}
