// The domain's desk phones (#/phones): every phone by MAC address
// (/rest/domain/{d}/macs, read whole) with its extensions, key template,
// vendor, model, firmware and the makers' redirection text ("rps"); one
// phone's texts changed, its provisioning password renewed, or the phone
// removed (which drops its password); a MAC bound to an extension
// (shared/phone_bind.js);
// and the actions that reach the phones themselves: "Resync all" and
// "Restart all" (/rest/domain/{d}/check-sync) and telling the makers'
// services every MAC again (/rest/domain/{d}/syncrpc).  Those run only
// from their buttons, after asking, and are never fetched ahead.
import { useState } from "preact/hooks";
import { Dialog } from "../kit/dialog.js";
import { Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { Outcome, Problem, useAction, useRead } from "../kit/read.js";
import { get, path, post, query } from "../kit/server.js";
import { domain } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";
import { toast } from "../kit/toast.js";
import { Bind } from "../shared/phone_bind.js";

const t = textsOf("domain.phones");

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
        { key: "extensions", label: t("extensions"), data: true, value: (r) => (r.extensions ?? []).join(", ") },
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
