// The operator's busy-lamp panel: the extensions of the domain state
// ("get-users", the extensions the user may watch), searched and paged in
// the browser, with the kit's lamp (kit/lamps.js) for each extension of
// the page shown: ringing with the caller (when the user's rights show
// callers), talking, held, do-not-disturb with its reason and waiting
// voicemail (with "mwi"), a parked call where it is parked (the orbits
// panel's `parkedOn`), and here whether a phone of the extension is
// registered (the domain state's "registered") and its chat presence,
// each named as what it is.  On a lamp: Call,
// Pick up a ringing call (the pickup code and the extension), and while
// the browser phone talks, Transfer the call there or Consult (the call
// is held and the extension called; the phone panel connects the two).
import { useEffect, useMemo, useState } from "preact/hooks";
import { html } from "../kit/html.js";
import { Lamp, lampOf, useLamps } from "../kit/lamps.js";
import { pageOf } from "../kit/rows.js";
import { SearchBox } from "../kit/search_box.js";
import { socket } from "../kit/socket.js";
import { useAction } from "../kit/read.js";
import { account } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";
import { pagePhoneIfAny } from "../phone/page_phone.js";
import { callNumber, dialCode, talkingCall } from "./dialling.js";
import { parkedOn } from "./orbits.js";

const t = textsOf("panels.lamps");
export const lampsPerPage = 24;

// What a dial came to, in words; a refusal is thrown.
async function dialled(result) {
  const r = await result;
  if (r.refused) throw new Error(r.refused);
  if (r.missing) throw new Error(t("no_code"));
  return t(r.where === "browser" ? "calling" : "phones_ring");
}

function LampCard({ extension, state }) {
  const action = useAction({ toasts: true });
  const onCall = (dial) => action.run({ work: () => dialled(dial()), done: (text) => text });
  const lamp = lampOf(state);
  const parked = parkedOn.value.get(extension.account);
  const phone = pagePhoneIfAny();
  const current = phone ? talkingCall() : undefined;
  const name = extension.name && extension.name !== extension.account ? `${extension.name} (${extension.account})`
    : extension.account;
  const transfer = () => action.run({ work: async () => {
    if (phone.transfer(current.id, extension.account)) throw new Error(t("not_transferred"));
  } });
  const consult = () => onCall(async () => {
    await phone.hold(current.id, true);
    return callNumber(extension.account);
  });
  return html`<li class="lamp-card">
    <p class="lamp-name">${name}</p>
    <${Lamp} state=${state} text=${parked && (lamp.kind === "talking" || lamp.kind === "held") ? t("parked_on", { orbit: parked }) : undefined} />
    <p class="lamp-more">${extension.registered ? t("registered") : t("not_registered")}</p>
    <p class="lamp-more">${(state?.chat ?? extension.chatstatus === "online") ? t("chat_online") : t("chat_offline")}</p>
    <div class="row-actions">
      <button type="button" aria-label=${t("call_to", { name })} onClick=${() => onCall(() => callNumber(extension.account))}>
        ${t("call")}</button>
      ${lamp.kind === "ringing" && lamp.pickup !== "" && html`<button type="button" class="primary"
        aria-label=${t("pick_up_at", { name })} onClick=${() => onCall(() => dialCode("code_pickup", extension.account))}>
        ${t("pick_up")}</button>`}
      ${current && html`<button type="button" aria-label=${t("transfer_to", { name })} onClick=${transfer}>
        ${t("transfer")}</button>
        <button type="button" aria-label=${t("consult_with", { name })} onClick=${consult}>${t("consult")}</button>`}
    </div>
  </li>`;
}

export function Lamps() {
  const [extensions, setExtensions] = useState(null);
  const [search, setSearch] = useState("");
  const [page, setPage] = useState(1);
  useEffect(() => {
    const ws = socket();
    const undo = [
      ws.listen((m) => m?.action === "domain-state", (m) => setExtensions((Array.isArray(m.accounts) ? m.accounts : [])
        .filter((a) => a?.type === "extensions" && a.account !== account.value))),
      ws.subscribe({ action: "get-users" }),
    ];
    return () => undo.forEach((u) => u());
  }, []);
  const found = useMemo(() => {
    const words = search.toLowerCase();
    return (extensions ?? []).filter((e) => !words || `${e.account} ${e.name ?? ""}`.toLowerCase().includes(words));
  }, [extensions, search]);
  const current = pageOf(found, page, lampsPerPage);
  const states = useLamps(current.rows.map((e) => e.account));
  if (!extensions) return html`<p class="message" role="status">${t("waiting")}</p>`;
  return html`<section class="lamps" aria-labelledby="lamps-title">
    <h2 id="lamps-title">${t("title")}</h2>
    <div class="list-tools">
      <${SearchBox} label=${t("search")} submitLabel=${t("find")} live onSearch=${(text) => { setSearch(text); setPage(1); }} />
      <span class="count">${t("count", { n: found.length })}</span>
    </div>
    ${found.length ? html`<ul class="lamp-grid">
      ${current.rows.map((e) => html`<${LampCard} key=${e.account} extension=${e} state=${states[e.account]} />`)}
    </ul>` : html`<p class="empty">${t("none")}</p>`}
    ${current.pages > 1 && html`<div class="pages">
      <button type="button" disabled=${current.page <= 1} onClick=${() => setPage(current.page - 1)}>${t("previous")}</button>
      <span>${t("page", { page: current.page, pages: current.pages })}</span>
      <button type="button" disabled=${current.page >= current.pages} onClick=${() => setPage(current.page + 1)}>${t("next")}</button>
    </div>`}
  </section>`;
}
