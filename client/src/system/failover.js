// The standby failover of this server (/rest/system/failover): how often
// the primary's health check is asked, after how many failed checks in a
// row the reference host is asked, the two addresses, the request sent at
// take-over (the action URL), and the monitor's state.  While the
// interval is above 0 and the primary has not been taken over, this
// server stands by and writes no table row and no setting, so switching
// the monitor on asks first.
//
// The resource replaces only the members it is sent (the action URL as a
// whole), answers "true" whatever it kept, and is read back after a save.
import { useMemo } from "preact/hooks";
import { isWebAddress } from "../kit/addresses.js";
import { confirmAction } from "../kit/dialog.js";
import { Facts } from "../kit/facts.js";
import { checkStored } from "../kit/fields.js";
import { Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { Problem, useRead } from "../kit/read.js";
import { get, post } from "../kit/server.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("system.failover");
const url = "/rest/system/failover";

// The action URL's members the form shows, by field name.
const actionMembers = { action_url: "url", action_method: "method", action_type: "content-type", action_body: "body" };

const optionalWebAddress = (v) => (v === "" || isWebAddress(v) ? "" : "system.failover.not_web_address");

// The resource's answer as the form's values.
export function formValues(status) {
  const values = { interval: String(status.interval), failures: String(status.failures), primary: status.primary,
    validate: status.validate };
  for (const [field, member] of Object.entries(actionMembers)) values[field] = String(status.actionurl?.[member] ?? "");
  return values;
}

// The body of a save: the changed members; the action URL whole (the
// stored one with the changed members) when one of its fields changed.
export function saveBody(changes, status) {
  const body = {};
  let action = null;
  for (const [name, value] of Object.entries(changes)) {
    if (!actionMembers[name]) body[name] = value;
    else (action ??= Object.fromEntries(Object.entries(status.actionurl ?? {}).map(([k, v]) => [k, String(v)])))[actionMembers[name]] = value;
  }
  if (action) body.actionurl = action;
  return body;
}

export default function Failover() {
  const monitor = useRead(() => get(url), []);
  const status = monitor.data;
  const problem = monitor.problem;
  const read = monitor.readBack;
  const fields = [
    { name: "interval", kind: "number", label: t("interval"), required: true, min: 0, max: 86400 },
    { name: "failures", kind: "number", label: t("failures"), required: true, min: 0, max: 1000 },
    { name: "primary", kind: "text", label: t("primary"), check: optionalWebAddress },
    { name: "validate", kind: "text", label: t("validate"), check: optionalWebAddress },
  ];
  const action = [
    { name: "action_url", kind: "text", label: t("action_url"), check: optionalWebAddress },
    { name: "action_method", kind: "choice", label: t("action_method"),
      choices: ["", "GET", "POST", "PUT"].map((m) => ({ value: m, label: m || t("method_default") })) },
    { name: "action_type", kind: "text", label: t("action_type") },
    { name: "action_body", kind: "lines", label: t("action_body") },
  ];
  const save = async (changes) => {
    if (status.interval <= 0 && Number(changes.interval ?? 0) > 0 &&
        !(await confirmAction({ title: t("standby_title"), text: t("standby_text"), confirm: t("standby_confirm"), danger: false })))
      return t("not_saved");
    await post(url, saveBody(changes, status));
    const now = await read();
    checkStored(changes, formValues(now), [...fields, ...action], (names) => t("not_stored", { names }), (n) => t(n));
    return t("saved");
  };
  const stored = useMemo(() => status && formValues(status), [status]);
  const standing = status && status.interval > 0 && status.state !== "failover";
  return html`<section data-screen="failover"><h1>${t("title")}</h1>
    <p>${t("intro")}</p>
    <${Problem} text=${problem} />
    ${status && html`<${Facts} label=${t("monitor")} facts=${[
      [t("state"), status.interval > 0 ? t("state_" + status.state) : t("off")],
      [t("role"), standing ? t("standing_by") : t("serving")],
    ]} />
    <${Form} groups=${[{ legend: t("checks"), fields }, { legend: t("take_over"), fields: action }]}
      stored=${stored} onSave=${save} />`}
  </section>`;
}
