// The domain's billing data (#/domain-billing), which the billing script
// keeps: "retrieve" (GET /rest/domain/{d}/billing) shown as figures, and
// an action with a JSON body handed to the script (POST ?action=, "update"
// by default).  Without a billing script the server answers 501: "Billing
// is not set up".
import { Facts } from "../kit/facts.js";
import { Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { failureText, Problem, useRead } from "../kit/read.js";
import { get, path, post, query } from "../kit/server.js";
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
  const read = useRead(() => get(url, { as: "response" }).then(async (answer) => (answer.status === 204
    ? { notSetUp: true } : { data: await answer.json() })), [d]);
  const state = read.data?.notSetUp ? "not_set_up" : read.data ? "shown" : read.problem ? "failed" : "loading";
  const fields = [
    { name: "action", kind: "text", label: t("action"), default: "update", required: true,
      check: (v) => (/^[A-Za-z0-9_-]{1,40}$/.test(v.trim()) ? "" : "domain.domain_billing.action_wrong") },
    { name: "body", kind: "lines", rows: 5, label: t("body"), check: (v) => bodyProblem(v) && "domain.domain_billing.body_wrong" },
  ];
  const send = async ({ action, body }) => {
    try {
      await post(url + query({ action: action.trim() }), body.trim() || "{}", { type: "application/json" });
    } catch (error) {
      throw new Error(notSetUp(error) ? t("not_set_up") : failureText(error));
    }
    read.reload();
    return t("sent", { action: action.trim() });
  };
  return html`<section class="domain-billing" data-screen="domain-billing">
    <h1>${t("title")}</h1>
    ${state === "loading" && html`<p role="status">${t("loading")}</p>`}
    ${state === "not_set_up" && html`<p class="message" role="status">${t("not_set_up")}</p>`}
    <${Problem} text=${read.problem} />
    ${state === "shown" && html`<${Facts} label=${t("title")} facts=${billingFacts(read.data.data)} />`}
    ${state !== "not_set_up" && state !== "loading" && html`<${Form} sends="all" groups=${[{ legend: t("to_script"), fields }]}
      submitLabel=${t("send")} onSave=${send} />`}
  </section>`;
}
