// The sign-in page (welcome.htm): the REST session login with the MD5
// proof of the password, the second factor, the forgotten password, the
// one-time link ("#token=T") and the language before login; then the
// shell page of the session's kind.
//
// The page first reads GET /rest/system/session: "secure" names the HTTPS
// port when the page came over plain HTTP for a domain whose pages go
// over HTTPS (the page moves there before anything is typed), "pwreset"
// offers the forgotten password, and a session that is still signed in
// goes straight to its page.
import { render } from "preact";
import { useState } from "preact/hooks";
import { html } from "../kit/html.js";
import { md5hex } from "../kit/md5.js";
import { errorText, get, post } from "../kit/server.js";
import { language } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";
import { startPage } from "./kinds.js";
import { browserLanguage, languageAfterSignIn, loadLanguages, preferredLanguage, storeLanguage, storedLanguage, useLanguage } from "./language.js";
import { returnAddress } from "./session_end.js";

const t = textsOf("shell.signin");

// The HTTPS address to move to, or "" to stay.
export function secureAddress(location, securePort) {
  if (!securePort || location.protocol === "https:") return "";
  const port = securePort === "443" ? "" : ":" + securePort;
  return "https://" + location.hostname + port + location.pathname + location.search + location.hash;
}

// What the "auth" answer means: a session id, a second factor to ask, or
// a refusal.
export function loginOutcome(answer) {
  if (typeof answer === "string" && answer.length > 0) return { signedIn: true };
  if (answer && typeof answer === "object" && typeof answer["2fac"] === "string")
    return { channels: answer["2fac"].split(" ").filter((c) => c === "email" || c === "sms") };
  return { refused: true };
}

// Into the shell page of the session's kind, in the language the session
// should have (languageAfterSignIn).
async function enter(about) {
  let session = await get("/rest/system/session");
  const lang = languageAfterSignIn(storedLanguage(), browserLanguage(about.offered, navigator.languages), session?.lang,
    about.lang || "en");
  if (lang && (await post("/rest/system/session", { name: "lang", value: lang }).catch(() => false)) === true)
    session = { ...session, lang };
  location.replace(returnAddress(session?.type) || startPage(session?.type));
}

function LanguagePicker({ offered, onChoose }) {
  if (offered.length < 2) return null;
  return html`<label class="language">${t("language")}
    <select value=${language.value} onChange=${(e) => onChoose(e.currentTarget.value)}>
      ${offered.map((l) => html`<option value=${l.code} lang=${l.code}>${l.name}</option>`)}
    </select></label>`;
}

function SignIn({ about, offered, initialMessage }) {
  const [name, setName] = useState("");
  const [password, setPassword] = useState("");
  const [message, setMessage] = useState(initialMessage ?? "");
  const [hint, setHint] = useState("");
  const [channels, setChannels] = useState(null);
  const [code, setCode] = useState("");
  const [resetting, setResetting] = useState(false);
  const [busy, setBusy] = useState(false);

  const proof = () => md5hex(password);
  const choose = async (lang) => {
    storeLanguage(lang);
    await useLanguage(lang, { handOn: true });
    document.title = t("heading");
  };
  const attempt = async (secret) => {
    setBusy(true);
    try {
      const body = { name: "auth", value: name.trim() + " " + proof() };
      if (secret !== undefined) body.secret = secret;
      const outcome = loginOutcome(await post("/rest/system/session", body));
      if (outcome.signedIn) return await enter(about);
      if (outcome.channels && secret === undefined) {
        setChannels(outcome.channels);
        setMessage(outcome.channels.length ? t("second_factor") : t("no_channel"));
        return;
      }
      setMessage(secret !== undefined ? t("code_wrong") : t("wrong"));
      setHint(secret === undefined && !name.includes("@") ? t("hint") : "");
    } catch (error) {
      setMessage(errorText(error));
    } finally {
      setBusy(false);
    }
  };
  const sendCode = async (method) => {
    const ok = await post("/rest/system/session", { name: "2fac", value: name.trim(), method, hash: proof() }).catch(() => false);
    setMessage(ok === true ? t(method === "sms" ? "code_sent_sms" : "code_sent_email") : t("code_not_sent"));
  };
  const reset = async (event) => {
    event.preventDefault();
    await post("/rest/system/session", { name: "reset", value: name.trim() }).catch(() => {});
    setResetting(false);
    setMessage(t("reset_sent"));
  };

  if (resetting)
    return html`<form class="signin" onSubmit=${reset}>
      <h1>${t("reset_heading")}</h1>
      <p>${t("reset_intro")}</p>
      <label for="name">${t("name")}</label>
      <input id="name" autocomplete="username" value=${name} onInput=${(e) => setName(e.currentTarget.value)} required />
      <div class="buttons"><button type="submit" class="primary">${t("reset_send")}</button>
        <button type="button" onClick=${() => setResetting(false)}>${t("back")}</button></div>
    </form>`;

  return html`<form class="signin" onSubmit=${(e) => { e.preventDefault(); attempt(channels ? code.trim() : undefined); }}>
    <img class="logo" src="/rest/system/image?category=logo" alt=${t("logo")} />
    <h1>${t("heading")}</h1>
    <${LanguagePicker} offered=${offered} onChoose=${choose} />
    <label for="name">${t("name")}</label>
    <input id="name" autocomplete="username" value=${name} disabled=${!!channels}
      onInput=${(e) => setName(e.currentTarget.value)} required aria-describedby="status" />
    <label for="password">${t("password")}</label>
    <input id="password" type="password" autocomplete="current-password" value=${password} disabled=${!!channels}
      onInput=${(e) => setPassword(e.currentTarget.value)} required />
    ${channels && html`<fieldset class="second-factor"><legend>${t("code_legend")}</legend>
      <div class="buttons">${channels.map((c) => html`<button type="button" onClick=${() => sendCode(c)}>
        ${t(c === "sms" ? "send_sms" : "send_email")}</button>`)}</div>
      <label for="code">${t("code")}</label>
      <input id="code" inputmode="numeric" autocomplete="one-time-code" value=${code}
        onInput=${(e) => setCode(e.currentTarget.value)} />
    </fieldset>`}
    <div class="buttons">
      <button id="signin" type="submit" class="primary" disabled=${busy || (channels && !code.trim())}>${t("sign_in")}</button>
      ${about.pwreset === true && !channels && html`<button type="button" class="link" onClick=${() => { setMessage(""); setResetting(true); }}>
        ${t("forgot")}</button>`}
    </div>
    <p id="status" role="status" class="message">${message}${hint && html`<br /><span class="hint">${hint}</span>`}</p>
  </form>`;
}

function Expired() {
  return html`<div class="signin"><h1>${t("heading")}</h1><p role="alert">${t("link_expired")}</p>
    <p><a href="welcome.htm">${t("to_sign_in")}</a></p></div>`;
}

async function start() {
  const about = await get("/rest/system/session");
  const secure = secureAddress(location, about?.secure);
  if (secure) return location.replace(secure);
  if (about?.type) return location.replace(startPage(about.type));
  const offered = await loadLanguages(about?.lang || "en").catch(() => []);
  const lang = preferredLanguage(offered, storedLanguage(), navigator.languages, about?.lang || "en");
  await useLanguage(lang, { handOn: true });
  document.title = t("heading");
  const root = document.getElementById("app");
  const token = new URLSearchParams(location.hash.slice(1)).get("token");
  if (token) {
    history.replaceState(null, "", location.pathname);
    if ((await post("/rest/system/session", { name: "session", value: token }).catch(() => false)) === true) return enter({ ...about, offered });
    return render(html`<${Expired} />`, root);
  }
  const ended = location.hash === "#ended";
  render(html`<${SignIn} about=${{ ...about, offered }} offered=${offered} initialMessage=${ended ? textsOf("shell.frame")("session_ended") : ""} />`, root);
}

if (typeof document !== "undefined") start();
