// The domain's desk phones (#/phones): every phone by MAC address
// (/rest/domain/{d}/macs, read whole) with its extensions, key template,
// vendor, model, firmware and the makers' redirection text ("rps"); one
// phone's texts changed, its provisioning password renewed, or the phone
// removed (which drops its password); a MAC bound to an extension
// (/rest/system/prov_phones, which opens the extension for plug-and-play);
// and the actions that reach the phones themselves: "Resync all" and
// "Restart all" (/rest/domain/{d}/check-sync) and telling the makers'
// services every MAC again (/rest/domain/{d}/syncrpc).  Those run only
// from their buttons, after asking, and are never fetched ahead.
import { useEffect, useState } from "preact/hooks";
import { Dialog, confirmAction } from "../kit/dialog.js";
import { Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { errorText, get, path, post, query } from "../kit/server.js";
import { domain } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";
import { toast } from "../kit/toast.js";

const t = textsOf("domain.phones");

// A typed MAC address as the server stores it (twelve upper-case hex
// digits, separators ":", "-", "." and blanks left out), or "" when it is
// none.
export function macOf(typed) {
  const bare = String(typed ?? "").trim().replace(/[-:.\s]/g, "");
  return /^[0-9a-fA-F]{12}$/.test(bare) ? bare.toUpperCase() : "";
}

// The texts of a phone an administrator changes (the columns of its row
// that POST writes by name).
const phoneTexts = ["vendor", "model", "version", "rps"];

function PhoneDialog({ phone, base, onClose, onChanged }) {
  const [message, setMessage] = useState("");
  const fields = phoneTexts.map((name) => ({ name, kind: "text", label: t(name), maxLength: 200 }));
  const save = async (changes) => {
    if ((await post(base + "/macs", { mac: phone.address, ...changes })) !== true) throw new Error(t("not_changed"));
    onChanged();
    return t("saved", { mac: phone.address });
  };
  const act = async (ask, body, done) => {
    if (!(await confirmAction(ask))) return;
    try {
      const answer = await post(base + "/macs", { mac: phone.address, ...body });
      if (answer !== true) return setMessage(t("not_changed"));
      if (body.password === false) toast(done);
      else setMessage(done);
      onChanged(body.password === false);
    } catch (error) {
      setMessage(errorText(error));
    }
  };
  return html`<${Dialog} open title=${t("phone_title", { mac: phone.address })} onClose=${onClose}>
    <${Form} groups=${[{ legend: t("texts"), fields }]} stored=${phone} onSave=${save} />
    <div class="form-end">
      <button type="button" onClick=${() => act({ title: t("renew_title", { mac: phone.address }), text: t("renew_text"),
        confirm: t("renew") }, { password: true }, t("renewed", { mac: phone.address }))}>${t("renew")}</button>
      <button type="button" class="danger" onClick=${() => act({ title: t("remove_title", { mac: phone.address }),
        text: t("remove_text"), confirm: t("remove") }, { password: false }, t("removed", { mac: phone.address }))}>${t("remove")}</button>
      <button type="button" onClick=${onClose}>${t("close")}</button>
      <p class="message" role="status">${message}</p>
    </div>
  <//>`;
}

// Binds a MAC to an extension of `d`, or, given `domains`, of the domain
// chosen among them (the system's seen phones).  `onBound(domain)` reads
// the domain's phones again and answers them.
export function Bind({ d, domains, onBound }) {
  const [mac, setMac] = useState("");
  const [extension, setExtension] = useState("");
  const [chosen, setChosen] = useState("");
  const [message, setMessage] = useState(null);
  const target = domains ? chosen || domains[0] || "" : d;
  const bind = async (e) => {
    e.preventDefault();
    const address = macOf(mac);
    if (!address) return setMessage({ text: t("mac_wrong"), error: true });
    const name = extension.trim();
    if (!name || !target) return setMessage({ text: t("extension_missing"), error: true });
    try {
      await post("/rest/system/prov_phones", { mac: address, extension: name, domain: target });
      // The server answers true also for an extension it does not know:
      // the phone list says whether the binding was made.
      const phones = await onBound(target);
      const bound = phones.some((p) => p.address === address && (p.extensions ?? []).includes(name));
      setMessage(bound ? { text: t("bound", { mac: address, name }) } : { text: t("not_bound", { mac: address, name }), error: true });
    } catch (error) {
      setMessage({ text: errorText(error), error: true });
    }
  };
  return html`<form class="form" onSubmit=${bind} noValidate>
    <fieldset class="group"><legend>${t("bind")}</legend>
      <div class="field"><label for="bind-mac">${t("mac")}</label>
        <input id="bind-mac" value=${mac} autocomplete="off" spellcheck="false" onInput=${(e) => setMac(e.currentTarget.value)} /></div>
      ${domains && html`<div class="field"><label for="bind-domain">${t("domain")}</label>
        <select id="bind-domain" value=${target} onChange=${(e) => setChosen(e.currentTarget.value)}>
          ${domains.map((x) => html`<option value=${x}>${x}</option>`)}</select></div>`}
      <div class="field"><label for="bind-extension">${t("extension")}</label>
        <input id="bind-extension" value=${extension} autocomplete="off" onInput=${(e) => setExtension(e.currentTarget.value)} /></div>
    </fieldset>
    <div class="form-end">
      <button type="submit" class="primary">${t("bind_button")}</button>
      <p class=${message?.error ? "message error" : "message"} role="status">${message?.text ?? ""}</p>
    </div>
  </form>`;
}

export default function Phones() {
  const d = domain.value;
  const base = path`/rest/domain/${d}`;
  const [rows, setRows] = useState(null);
  const [open, setOpen] = useState(null);
  const [message, setMessage] = useState(null);
  const read = async () => {
    try {
      const list = await get(base + "/macs");
      const phones = Array.isArray(list) ? list : [];
      setRows(phones);
      return phones;
    } catch (error) {
      setRows([]);
      setMessage({ text: errorText(error), error: true });
      return [];
    }
  };
  useEffect(() => { read(); }, [d]);
  const reach = async (ask, work, done) => {
    if (!(await confirmAction({ ...ask, danger: false }))) return;
    try {
      await work();
      setMessage({ text: done });
    } catch (error) {
      setMessage({ text: errorText(error), error: true });
    }
  };
  if (!rows) return html`<section class="phones" data-screen="phones"><p role="status">${t("loading")}</p></section>`;
  const shown = open && rows.find((r) => r.address === open);
  return html`<section class="phones" data-screen="phones">
    <h1>${t("title")}</h1>
    <${List} label=${t("title")} rows=${rows} rowKey=${(r) => r.address} empty=${t("none")}
      onOpen=${(r) => setOpen(r.address)}
      columns=${[
        { key: "address", label: t("mac") },
        { key: "extensions", label: t("extensions"), value: (r) => (r.extensions ?? []).join(", ") },
        { key: "template", label: t("template") },
        { key: "vendor", label: t("vendor") },
        { key: "model", label: t("model") },
        { key: "version", label: t("version") },
        { key: "rps", label: t("rps") },
      ]} />
    <div class="form-end">
      <button type="button" onClick=${() => reach({ title: t("resync_title"), text: t("resync_text"), confirm: t("resync") },
        () => get(base + "/check-sync"), t("resync_sent"))}>${t("resync")}</button>
      <button type="button" onClick=${() => reach({ title: t("restart_title"), text: t("restart_text"), confirm: t("restart") },
        () => get(base + "/check-sync" + query({ reboot: "true" })), t("restart_sent"))}>${t("restart")}</button>
      <button type="button" onClick=${() => reach({ title: t("syncrpc_title"), text: t("syncrpc_text"), confirm: t("syncrpc") },
        () => post(base + "/syncrpc", {}), t("syncrpc_sent"))}>${t("syncrpc")}</button>
      <p class=${message?.error ? "message error" : "message"} role="status">${message?.text ?? ""}</p>
    </div>
    <${Bind} d=${d} onBound=${read} />
    ${shown && html`<${PhoneDialog} key=${shown.address} phone=${shown} base=${base} onClose=${() => setOpen(null)}
      onChanged=${(gone) => { if (gone) setOpen(null); read(); }} />`}
  </section>`;
}
