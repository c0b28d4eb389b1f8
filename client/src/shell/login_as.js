// Login as: a system administrator signs this browser in as the super
// administrator, as a domain's administrators or as an extension, or
// makes a link that does so once within 30 s for another browser.  Both
// ask the server for a one-time token (POST "3rd" to the session); this
// browser then spends it (POST "session"), the link carries it
// ("welcome.htm#token=T").
import { useState } from "preact/hooks";
import { confirmAction } from "../kit/dialog.js";
import { useAccounts } from "../kit/domain_lists.js";
import { withKept } from "../kit/fields.js";
import { Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { useRead } from "../kit/read.js";
import { errorText, get, post } from "../kit/server.js";
import { domain } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";
import { domainNames } from "./domain_switcher.js";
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

// A refusal of the token: 404 names nobody of that name.
const failed = (error) => new Error(error.reason ? (error.status === 404 ? t("nobody") : errorText(error)) : error.message);

export default function LoginAs() {
  const [copied, setCopied] = useState("");
  // The domains to choose from, and the extensions of the one chosen.
  const domains = useRead(() => get("/rest/system/domains").then(domainNames), []).data ?? [];
  const [chosen, setChosen] = useState(domain.value);
  const extensions = useAccounts(chosen, ["extensions"]).accounts;
  const groups = (v) => {
    const kind = v.kind ?? "user";
    return [{ fields: [
      { name: "kind", kind: "choice", label: t("kind"), default: "user",
        choices: ["user", "domain", "admin"].map((k) => ({ value: k, label: t("kind_" + k) })) },
      ...(kind !== "admin" ? [{ name: "domain", kind: "choice", label: t("domain"), default: domain.value, required: true,
        missing: "shell.login_as.need_domain",
        choices: withKept([{ value: "", label: t("choose_domain") }, ...domains.map((n) => ({ value: n, label: n, data: true }))], domain.value) }] : []),
      ...(kind === "user" ? [{ name: "user", kind: "account", accounts: extensions, label: t("user"), required: true,
        missing: "shell.login_as.need_user" }] : []),
    ] }];
  };
  const request = (v) => tokenRequest(v.kind, (v.domain ?? "").trim(), (v.user ?? "").trim());
  const token = async (v) => {
    let answer;
    try {
      answer = await post("/rest/system/session", request(v).body);
    } catch (error) {
      throw failed(error);
    }
    if (typeof answer !== "string" || !answer) throw new Error(t("no_token"));
    return answer;
  };
  const signIn = async (v) => {
    const who = v.kind === "domain" ? t("domain_admins", { domain: v.domain.trim() }) : request(v).who;
    if (!(await confirmAction({ title: t("confirm_title"), text: t("confirm", { who }), confirm: t("sign_in"), danger: false }))) return false;
    const made = await token(v);
    if ((await post("/rest/system/session", { name: "session", value: made })) !== true) throw new Error(t("no_token"));
    const s = await get("/rest/system/session");
    location.replace(startPage(s.type));
    return false;
  };
  const copyLink = async (v) => {
    const made = linkFor(location.origin, await token(v));
    setCopied(made);
    await navigator.clipboard?.writeText(made).catch(() => {});
    return t("copied");
  };

  return html`<section data-screen="login-as">
    <h1>${t("title")}</h1>
    <p>${t("intro")}</p>
    <${Form} sends="all" groups=${groups} submitLabel=${t("sign_in")} onSave=${signIn} onValues=${(v) => setChosen(v.domain ?? "")}
      more=${[{ label: t("copy"), run: copyLink }]} />
    ${copied && html`<p><label for="login-link">${t("link")}</label>
      <input id="login-link" class="wide" readOnly value=${copied} /></p>`}
  </section>`;
}
