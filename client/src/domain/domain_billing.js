// The domain's billing data (#/domain-billing), which the billing script
// keeps: "retrieve" (GET /rest/domain/{d}/billing) shown as figures, and
// an action with a JSON body handed to the script (POST ?action=, "update"
// by default).  Without a billing script the server answers 501: "Billing
// is not set up".
import { useEffect, useState } from "preact/hooks";
import { Facts } from "../kit/facts.js";
import { html } from "../kit/html.js";
import { errorText, get, path, post, query } from "../kit/server.js";
import { domain } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("domain.domain_billing");

// The figures of the script's answer: one [name, value] pair per member
// (nested values as JSON text), or the answer itself.
export function billingFacts(answer) {
  if (answer && typeof answer === "object" && !Array.isArray(answer))
    return Object.entries(answer).map(([name, value]) => [name, typeof value === "object" ? JSON.stringify(value) : String(value)]);
  return answer === null || answer === undefined ? [] : [[t("answer"), typeof answer === "string" ? answer : JSON.stringify(answer)]];
}

// What is wrong with the body typed for the script ("" when nothing).
export function bodyProblem(typed) {
  if (!typed.trim()) return "";
  try {
    JSON.parse(typed);
    return "";
  } catch {
    return "body_wrong";
  }
}

const notSetUp = (error) => error?.status === 501;

export default function DomainBilling() {
  const d = domain.value;
  const url = path`/rest/domain/${d}/billing`;
  const [data, setData] = useState(null);
  const [state, setState] = useState("loading");
  const [action, setAction] = useState("update");
  const [body, setBody] = useState("");
  const [message, setMessage] = useState(null);
  const read = () => get(url).then((a) => { setData(a); setState("shown"); },
    (e) => { setState(notSetUp(e) ? "not_set_up" : "failed"); setMessage(notSetUp(e) ? null : { text: errorText(e), error: true }); });
  useEffect(() => { read(); }, [d]);
  const send = async (e) => {
    e.preventDefault();
    if (!/^[A-Za-z0-9_-]{1,40}$/.test(action.trim())) return setMessage({ text: t("action_wrong"), error: true });
    if (bodyProblem(body)) return setMessage({ text: t("body_wrong"), error: true });
    try {
      await post(url + query({ action: action.trim() }), body.trim() || "{}", { type: "application/json" });
      setMessage({ text: t("sent", { action: action.trim() }) });
      read();
    } catch (error) {
      setMessage({ text: notSetUp(error) ? t("not_set_up") : errorText(error), error: true });
    }
  };
  return html`<section class="domain-billing" data-screen="domain-billing">
    <h1>${t("title")}</h1>
    ${state === "loading" && html`<p role="status">${t("loading")}</p>`}
    ${state === "not_set_up" && html`<p class="message" role="status">${t("not_set_up")}</p>`}
    ${state === "shown" && html`<${Facts} label=${t("title")} facts=${billingFacts(data)} />`}
    ${state !== "not_set_up" && state !== "loading" && html`<form class="form" onSubmit=${send} noValidate>
      <fieldset class="group"><legend>${t("to_script")}</legend>
        <div class="field"><label for="billing-action">${t("action")}</label>
          <input id="billing-action" value=${action} onInput=${(e) => setAction(e.currentTarget.value)} /></div>
        <div class="field field-lines"><label for="billing-body">${t("body")}</label>
          <textarea id="billing-body" rows="5" spellcheck="false" value=${body} onInput=${(e) => setBody(e.currentTarget.value)}></textarea></div>
      </fieldset>
      <div class="form-end"><button type="submit" class="primary">${t("send")}</button></div>
    </form>`}
    <p class=${message?.error ? "message error" : "message"} role="status">${message?.text ?? ""}</p>
  </section>`;
}
