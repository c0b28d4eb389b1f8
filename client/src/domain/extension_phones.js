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
//   - the share of the last day it was registered
//     (/rest/user/{address}/reghist?format=summary).
import { useEffect, useState } from "preact/hooks";
import { confirmAction } from "../kit/dialog.js";
import { jsonShape } from "../kit/fields.js";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { errorText, get, path, post, query, remove } from "../kit/server.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("domain.extension_phones");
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
  const [template, setTemplate] = useState(String(phone.template ?? ""));
  const [keys, setKeys] = useState(phone.buttons ?? "");
  const [message, setMessage] = useState(null);
  const id = `keys-${phone.mac}`;
  const save = async (e) => {
    e.preventDefault();
    if (keysProblem(keys)) return setMessage({ text: t("keys_wrong"), error: true });
    try {
      await post(base + "/buttons", { mac: phone.mac, template, buttons: keys.trim() });
      const again = await onSaved();
      const stored = again.find((p) => p.mac === phone.mac);
      setMessage(stored && String(stored.template ?? "") === template ? { text: t("keys_saved", { mac: phone.mac }) }
        : { text: t("keys_not_saved", { mac: phone.mac }), error: true });
    } catch (error) {
      setMessage({ text: errorText(error), error: true });
    }
  };
  const model = [phone.vendor, phone.model, phone.version].filter(Boolean).join(" ");
  return html`<form class="form phone-keys" onSubmit=${save} noValidate>
    <fieldset class="group"><legend>${t("phone", { mac: phone.mac })}${model && " · " + model}</legend>
      <div class="field"><label for=${id + "-template"}>${t("template")}</label>
        <select id=${id + "-template"} value=${template} onChange=${(e) => setTemplate(e.currentTarget.value)}>
          <option value="">${t("no_template")}</option>
          ${templates.map((x) => html`<option value=${String(x.id)}>${x.name}</option>`)}
        </select></div>
      <div class="field field-lines"><label for=${id + "-keys"}>${t("keys")}</label>
        <textarea id=${id + "-keys"} rows="4" spellcheck="false" value=${keys} onInput=${(e) => setKeys(e.currentTarget.value)}></textarea></div>
    </fieldset>
    <div class="form-end">
      <button type="submit" class="primary">${t("keys_save", { mac: phone.mac })}</button>
      <p class=${message?.error ? "message error" : "message"} role="status">${message?.text ?? ""}</p>
    </div>
  </form>`;
}

function durationText(seconds) {
  const n = Number(seconds);
  if (seconds === "" || seconds === undefined || !Number.isFinite(n)) return t("permanent");
  return t("seconds_left", { n });
}

export default function ExtensionPhones({ domain, account }) {
  const base = path`/rest/user/${account + "@" + domain}`;
  const [phones, setPhones] = useState(null);
  const [templates, setTemplates] = useState([]);
  const [registrations, setRegistrations] = useState(null);
  const [summary, setSummary] = useState(null);
  const [contact, setContact] = useState("");
  const [message, setMessage] = useState(null);
  const readPhones = async () => {
    const list = await get(base + "/buttons").catch(() => []);
    const shown = Array.isArray(list) ? list : [];
    setPhones(shown);
    return shown;
  };
  const readRegistrations = () =>
    get(base + "/registration").then((r) => setRegistrations(Array.isArray(r) ? r : []), (e) => {
      setRegistrations([]);
      setMessage({ text: errorText(e), error: true });
    });
  useEffect(() => {
    readPhones();
    readRegistrations();
    get(base + "/button_templates" + query({ id: "names" })).then((x) => setTemplates(Array.isArray(x) ? x : []), () => {});
    get(base + "/reghist" + query({ format: "summary", duration: summarySeconds })).then(setSummary, () => {});
  }, [domain, account]);
  const act = async (ask, work, done, after) => {
    if (ask && !(await confirmAction(ask))) return;
    try {
      await work();
      setMessage({ text: done });
    } catch (error) {
      setMessage({ text: errorText(error), error: true });
    }
    after?.();
  };
  const add = (e) => {
    e.preventDefault();
    const problem = contactProblem(contact);
    if (problem) return setMessage({ text: t(problem), error: true });
    const adr = contact.trim();
    act(null, async () => {
      if ((await post(base + "/registration", { adr })) !== true) throw new Error(t("contact_refused"));
      setContact("");
    }, t("contact_added", { adr }), readRegistrations);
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
    ${summary && html`<p class="note">${t(summary.registered ? "summary_all" : "summary", { percent: summary.percent ?? 0 })}</p>`}
    <div class="form-end">
      <button type="button" onClick=${() => resync(false, null, account)}>${t("resync")}</button>
      <button type="button" onClick=${() => resync(true, null, account)}>${t("restart")}</button>
      <button type="button" onClick=${() => act({ title: t("syncrpc_title"), text: t("syncrpc_text"), confirm: t("syncrpc"), danger: false },
        () => post(base + "/syncrpc", {}), t("syncrpc_sent"))}>${t("syncrpc")}</button>
      <p class=${message?.error ? "message error" : "message"} role="status">${message?.text ?? ""}</p>
    </div>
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
        { key: "duration", label: t("expires"), value: (r) => durationText(r.duration) },
        { key: "actions", label: t("actions"), sort: false, search: false, render: (r) => html`<span class="row-actions">
          ${r.event === "REGISTER" && html`<button type="button" onClick=${() => resync(false, r.id, r.contact)}>${t("resync_one", { contact: r.contact })}</button>`}
          <button type="button" class="danger" onClick=${() => drop(r)}>${t("delete_one", { contact: r.contact })}</button></span>` },
      ]} />
    <form class="form" onSubmit=${add} noValidate>
      <fieldset class="group"><legend>${t("add_legend")}</legend>
        <div class="field"><label for="permanent-contact">${t("contact")}</label>
          <input id="permanent-contact" value=${contact} spellcheck="false" autocomplete="off" placeholder="sip:desk@192.0.2.10:5060"
            onInput=${(e) => setContact(e.currentTarget.value)} /></div>
      </fieldset>
      <div class="form-end"><button type="submit" class="primary">${t("add")}</button></div>
    </form>
  </div>`;
}
