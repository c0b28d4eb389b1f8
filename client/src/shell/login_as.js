// Login as: a system administrator signs this browser in as the super
// administrator, as a domain's administrators or as an extension, or
// makes a link that does so once within 30 s for another browser.  Both
// ask the server for a one-time token (POST "3rd" to the session); this
// browser then spends it (POST "session"), the link carries it
// ("welcome.htm#token=T").
import { useState } from "preact/hooks";
import { confirmAction } from "../kit/dialog.js";
import { html } from "../kit/html.js";
import { errorText, get, post } from "../kit/server.js";
import { domain } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";
import { startPage } from "./kinds.js";

const t = textsOf("shell.login_as");

// The body of the token request and the name shown for it.
export function tokenRequest(kind, domainName, user) {
  if (kind === "admin") return { body: { name: "3rd", admin: true, domain: domainName }, who: "admin" };
  if (kind === "domain") return { body: { name: "3rd", domain: domainName }, who: `[${domainName}]` };
  return { body: { name: "3rd", domain: domainName, username: user }, who: `${user}@${domainName}` };
}

export function linkFor(origin, token) {
  return `${origin}/welcome.htm#token=${encodeURIComponent(token)}`;
}

export default function LoginAs() {
  const [kind, setKind] = useState("user");
  const [domainName, setDomainName] = useState(domain.value);
  const [user, setUser] = useState("");
  const [message, setMessage] = useState(null);
  const [copied, setCopied] = useState("");

  const request = () => tokenRequest(kind, domainName.trim(), user.trim());
  const token = async () => {
    const answer = await post("/rest/system/session", request().body);
    if (typeof answer !== "string" || !answer) throw new Error(t("no_token"));
    return answer;
  };
  const who = () => (kind === "domain" ? t("domain_admins", { domain: domainName.trim() }) : request().who);
  const problem = () => (kind !== "admin" && !domainName.trim() ? t("need_domain") : kind === "user" && !user.trim() ? t("need_user") : "");

  const signIn = async (e) => {
    e.preventDefault();
    if (problem()) return setMessage({ text: problem(), error: true });
    if (!(await confirmAction({ title: t("confirm_title"), text: t("confirm", { who: who() }), confirm: t("sign_in"), danger: false }))) return;
    try {
      const made = await token();
      if ((await post("/rest/system/session", { name: "session", value: made })) !== true) throw new Error(t("no_token"));
      const s = await get("/rest/system/session");
      location.replace(startPage(s.type));
    } catch (error) {
      setMessage({ text: error.reason ? (error.status === 404 ? t("nobody") : errorText(error)) : error.message, error: true });
    }
  };
  const copyLink = async () => {
    if (problem()) return setMessage({ text: problem(), error: true });
    try {
      const made = linkFor(location.origin, await token());
      setCopied(made);
      await navigator.clipboard?.writeText(made).catch(() => {});
      setMessage({ text: t("copied") });
    } catch (error) {
      setMessage({ text: error.reason ? (error.status === 404 ? t("nobody") : errorText(error)) : error.message, error: true });
    }
  };

  return html`<section data-screen="login-as">
    <h1>${t("title")}</h1>
    <p>${t("intro")}</p>
    <form class="form" onSubmit=${signIn}>
      <div class="field"><label for="login-kind">${t("kind")}</label>
        <select id="login-kind" value=${kind} onChange=${(e) => setKind(e.currentTarget.value)}>
          <option value="user">${t("kind_user")}</option>
          <option value="domain">${t("kind_domain")}</option>
          <option value="admin">${t("kind_admin")}</option>
        </select></div>
      ${kind !== "admin" && html`<div class="field"><label for="login-domain">${t("domain")}</label>
        <input id="login-domain" value=${domainName} onInput=${(e) => setDomainName(e.currentTarget.value)} /></div>`}
      ${kind === "user" && html`<div class="field"><label for="login-user">${t("user")}</label>
        <input id="login-user" value=${user} onInput=${(e) => setUser(e.currentTarget.value)} /></div>`}
      <div class="form-end">
        <button type="submit" class="primary">${t("sign_in")}</button>
        <button type="button" onClick=${copyLink}>${t("copy")}</button>
      </div>
      <p class=${message?.error ? "message error" : "message"} role="status">${message?.text ?? ""}</p>
      ${copied && html`<p><label for="login-link">${t("link")}</label>
        <input id="login-link" class="wide" readOnly value=${copied} /></p>`}
    </form>
  </section>`;
}
