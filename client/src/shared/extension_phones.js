// An extension's phones and registrations, the extension editor's
// "Phones" tab and the user portal's devices (it takes { domain, account }
// and uses only the account's own resources):
//   - the desk phones bound by MAC with their key template and keys
//     (/rest/user/{address}/buttons; the templates of
//     /rest/user/{address}/button_templates?id=names);
//   - the registrations and subscriptions (/rest/user/{address}/registration):
//     a contact that never expires added by hand, one deleted after asking;
//   - "Resync" and "Restart" of every phone or of one registration
//     (/rest/user/{address}/check-sync[?id=]) and telling the makers'
//     services again (/rest/user/{address}/syncrpc), each after asking and
//     never fetched ahead;
//   - how long of the last day it was registered
//     (/rest/user/{address}/reghist?format=summary: "registered" all of it,
//     the "total" seconds and their "percent"), a phone registered now
//     said so also where the history lacks it (kept in memory only).
import { jsonShape, withKept } from "../kit/fields.js";
import { FieldProblem, Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { Outcome, Problem, useAction, useRead } from "../kit/read.js";
import { get, path, post, query, remove } from "../kit/server.js";
import { elapsedText, spanText } from "../kit/spans.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("shared.extension_phones");
export const summarySeconds = 86400;

// What is wrong with a contact typed by hand (a text key, "" when
// nothing): the server takes sip:, sips:, http: and https: addresses of
// at most 512 bytes without control bytes.
export function contactProblem(typed) {
  const text = String(typed ?? "").trim();
  if (!text) return "empty";
  if (new TextEncoder().encode(text).length > 512 || /[\u0000-\u001f\u007f]/.test(text)) return "contact_wrong";
  return /^(sips?|https?):\S+$/i.test(text) ? "" : "contact_wrong";
}

// What is wrong with a phone's keys as typed: empty, or one JSON object.
export function keysProblem(typed) {
  return ["empty", "object"].includes(jsonShape(typed)) ? "" : "keys_wrong";
}

function PhoneKeys({ phone, templates, base, onSaved }) {
  const model = [phone.vendor, phone.model, phone.version].filter(Boolean).join(" ");
  const fields = [
    { name: "template", kind: "choice", label: t("template"),
      choices: withKept([{ value: "", label: t("no_template") }, ...templates.map((x) => ({ value: String(x.id), label: x.name, data: true }))],
        String(phone.template ?? "")) },
    { name: "buttons", kind: "lines", rows: 4, label: t("keys"), check: (v) => keysProblem(v) && "shared.extension_phones.keys_wrong" },
  ];
  const save = async ({ template, buttons }) => {
    await post(base + "/buttons", { mac: phone.mac, template, buttons: buttons.trim() });
    const stored = (await onSaved()).find((p) => p.mac === phone.mac);
    if (!stored || String(stored.template ?? "") !== template) throw new Error(t("keys_not_saved", { mac: phone.mac }));
    return t("keys_saved", { mac: phone.mac });
  };
  return html`<${Form} sends="all" className="form phone-keys" groups=${[{ legend: t("phone", { mac: phone.mac }) + (model && " · " + model), fields }]}
    stored=${{ template: String(phone.template ?? ""), buttons: phone.buttons ?? "" }} submitLabel=${t("keys_save", { mac: phone.mac })}
    onSave=${save} />`;
}

// The words of a registration summary; `now` whether a phone is
// registered at the moment.
export function summaryText(summary, now, tr = t, span = spanText) {
  const total = Number(summary?.total) || 0;
  if (summary?.registered) return tr("summary_all");
  if (!total) return tr(now ? "summary_now" : "summary_none");
  const percent = Number(summary.percent) || 0;
  return tr("summary", { time: span(total), percent: percent < 1 ? "< 1" : percent });
}

function expiryText(seconds) {
  const n = Number(seconds);
  if (seconds === "" || seconds === undefined || !Number.isFinite(n)) return t("permanent");
  return t("time_left", { time: elapsedText(n) });
}

export default function ExtensionPhones({ domain, account }) {
  const base = path`/rest/user/${account + "@" + domain}`;
  const action = useAction();
  const phonesRead = useRead(() => get(base + "/buttons").then((l) => (Array.isArray(l) ? l : []), () => []), [base]);
  const registrationsRead = useRead(() => get(base + "/registration").then((r) => (Array.isArray(r) ? r : [])), [base]);
  const templates = useRead(() => get(base + "/button_templates" + query({ id: "names" })).then((x) => (Array.isArray(x) ? x : []), () => []),
    [base]).data ?? [];
  const summary = useRead(() => get(base + "/reghist" + query({ format: "summary", duration: summarySeconds })).catch(() => null),
    [base]).data;
  const phones = phonesRead.data;
  const registrations = registrationsRead.data ?? (registrationsRead.problem ? [] : undefined);
  const readPhones = async () => (await phonesRead.reload()) ?? [];
  const readRegistrations = registrationsRead.reload;
  const act = (ask, work, done, after) => action.run({ ask, work, done, after });
  const add = async ({ contact }) => {
    const adr = contact.trim();
    if ((await post(base + "/registration", { adr })) !== true) throw new FieldProblem("contact", t("contact_refused"));
    readRegistrations();
    return t("contact_added", { adr });
  };
  const resync = (reboot, id, who) => act(
    { title: t(reboot ? "restart_title" : "resync_title", { who }), text: t(reboot ? "restart_text" : "resync_text"),
      confirm: t(reboot ? "restart" : "resync"), danger: reboot },
    () => get(base + "/check-sync" + query({ ...(id ? { id } : {}), ...(reboot ? { reboot: "true" } : {}) })),
    t(reboot ? "restart_sent" : "resync_sent", { who }));
  const drop = (row) => act({ title: t("delete_title", { contact: row.contact }), confirm: t("delete") },
    () => remove(base + "/registration" + query({ id: row.id, ...(row.event === "wakeup" ? { event: "wakeup" } : {}) })),
    t("deleted", { contact: row.contact }), readRegistrations);
  if (!phones || !registrations) return html`<p role="status">${t("loading")}</p>`;
  return html`<div class="extension-phones">
    ${summary && html`<p class="note">${summaryText(summary, registrations.some((r) => r.event === "REGISTER" && r.duration !== ""))}</p>`}
    <div class="form-end">
      <button type="button" onClick=${() => resync(false, null, account)}>${t("resync")}</button>
      <button type="button" onClick=${() => resync(true, null, account)}>${t("restart")}</button>
      <button type="button" onClick=${() => act({ title: t("syncrpc_title"), text: t("syncrpc_text"), confirm: t("syncrpc"), danger: false },
        () => post(base + "/syncrpc", {}), t("syncrpc_sent"))}>${t("syncrpc")}</button>
      <${Outcome} of=${action} />
    </div>
    <${Problem} text=${registrationsRead.problem} />
    <h2>${t("phones")}</h2>
    ${phones.length === 0 && html`<p class="empty">${t("no_phones")}</p>`}
    ${phones.map((p) => html`<${PhoneKeys} key=${p.mac} phone=${p} templates=${templates} base=${base} onSaved=${readPhones} />`)}
    <h2>${t("registrations")}</h2>
    <${List} label=${t("registrations")} rows=${registrations} rowKey=${(r) => `${r.event}-${r.id}`} empty=${t("no_registrations")}
      columns=${[
        { key: "contact", label: t("contact") },
        { key: "event", label: t("event") },
        { key: "user-agent", label: t("user_agent") },
        { key: "adr", label: t("address") },
        { key: "duration", label: t("expires"), value: (r) => Number(r.duration), render: (r) => expiryText(r.duration) },
        { key: "actions", label: t("actions"), sort: false, search: false, render: (r) => html`<span class="row-actions">
          ${r.event === "REGISTER" && html`<button type="button" aria-label=${t("resync_one", { contact: r.contact })}
            onClick=${() => resync(false, r.id, r.contact)}>${t("resync")}</button>`}
          <button type="button" class="danger" aria-label=${t("delete_one", { contact: r.contact })} onClick=${() => drop(r)}>${t("delete")}</button></span>` },
      ]} />
    <${Form} sends="all" resets groups=${[{ legend: t("add_legend"), fields: [{ name: "contact", kind: "text", label: t("contact"), required: true, missing: "shared.extension_phones.empty",
      spellcheck: "false", autocomplete: "off", placeholder: "sip:desk@192.0.2.10:5060",
      check: (v) => { const p = contactProblem(v); return p && "shared.extension_phones." + p; } }] }]}
      submitLabel=${t("add")} onSave=${add} />
  </div>`;
}
