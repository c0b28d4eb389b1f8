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
import { useState } from "preact/hooks";
import { Dialog } from "../kit/dialog.js";
import { FieldProblem, Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { Outcome, Problem, useAction, useRead } from "../kit/read.js";
import { get, path, post, query } from "../kit/server.js";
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
  const action = useAction();
  const fields = phoneTexts.map((name) => ({ name, kind: "text", label: t(name), maxLength: 200 }));
  const save = async (changes) => {
    if ((await post(base + "/macs", { mac: phone.address, ...changes })) !== true) throw new Error(t("not_changed"));
    onChanged();
    return t("saved", { mac: phone.address });
  };
  const act = (ask, body, done) => action.run({ ask, done: body.password === false ? undefined : done, work: async () => {
    if ((await post(base + "/macs", { mac: phone.address, ...body })) !== true) throw new Error(t("not_changed"));
    if (body.password === false) toast(done);
    onChanged(body.password === false);
  } });
  return html`<${Dialog} open title=${t("phone_title", { mac: phone.address })} onClose=${onClose}>
    <${Form} groups=${[{ legend: t("texts"), fields }]} stored=${phone} onSave=${save} />
    <div class="form-end">
      <button type="button" onClick=${() => act({ title: t("renew_title", { mac: phone.address }), text: t("renew_text"),
        confirm: t("renew") }, { password: true }, t("renewed", { mac: phone.address }))}>${t("renew")}</button>
      <button type="button" class="danger" onClick=${() => act({ title: t("remove_title", { mac: phone.address }),
        text: t("remove_text"), confirm: t("remove") }, { password: false }, t("removed", { mac: phone.address }))}>${t("remove")}</button>
      <button type="button" onClick=${onClose}>${t("close")}</button>
      <${Outcome} of=${action} />
    </div>
  <//>`;
}

// Binds a MAC to an extension of `d`, or, given `domains`, of the domain
// chosen among them (the system's seen phones).  `onBound(domain)` reads
// the domain's phones again and answers them.
export function Bind({ d, domains, onBound }) {
  const fields = [
    { name: "mac", kind: "text", label: t("mac"), autocomplete: "off", spellcheck: "false", required: true, missing: "domain.phones.mac_wrong",
      check: (v) => (macOf(v) ? "" : "domain.phones.mac_wrong") },
    ...(domains ? [{ name: "domain", kind: "choice", label: t("domain"), default: domains[0] ?? "",
      choices: domains.map((x) => ({ value: x, label: x, data: true })) }] : []),
    { name: "extension", kind: "text", label: t("extension"), autocomplete: "off", required: true,
      missing: "domain.phones.extension_missing" },
  ];
  const bind = async (values) => {
    const address = macOf(values.mac);
    const name = values.extension.trim();
    const target = domains ? values.domain : d;
    await post("/rest/system/prov_phones", { mac: address, extension: name, domain: target });
    // The server answers true also for an extension it does not know:
    // the phone list says whether the binding was made.
    const phones = await onBound(target);
    if (!phones.some((p) => p.address === address && (p.extensions ?? []).includes(name)))
      throw new FieldProblem("extension", t("not_bound", { mac: address, name }));
    return t("bound", { mac: address, name });
  };
  return html`<${Form} sends="all" groups=${[{ legend: t("bind"), fields }]} submitLabel=${t("bind_button")} onSave=${bind} />`;
}

export default function Phones() {
  const d = domain.value;
  const base = path`/rest/domain/${d}`;
  const [open, setOpen] = useState(null);
  const action = useAction();
  const read = useRead(() => get(base + "/macs").then((l) => (Array.isArray(l) ? l : [])), [d]);
  const reread = async () => (await read.reload()) ?? [];
  const reach = (ask, work, done) => action.run({ ask: { ...ask, danger: false }, work, done });
  const rows = read.data ?? (read.problem ? [] : null);
  if (!rows) return html`<section class="phones" data-screen="phones"><p role="status">${t("loading")}</p></section>`;
  const shown = open && rows.find((r) => r.address === open);
  return html`<section class="phones" data-screen="phones">
    <h1>${t("title")}</h1>
    <${Problem} text=${read.problem} />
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
      <${Outcome} of=${action} />
    </div>
    <${Bind} d=${d} onBound=${reread} />
    ${shown && html`<${PhoneDialog} key=${shown.address} phone=${shown} base=${base} onClose=${() => setOpen(null)}
      onChanged=${(gone) => { if (gone) setOpen(null); read.reload(); }} />`}
  </section>`;
}
