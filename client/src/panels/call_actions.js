// The operator's actions on a call of the domain: "Actions" reads the call
// (/rest/user/{address}/calls?id=N) for the dial strings the user's rights
// and the domain's star codes give (barge, listen, teach, pick up,
// connect) and whether the user may hang it up; a dial string is called
// through the phone's dialling, "Hang up" asks first and sends DELETE
// ?id=N (the answer says whether it ended).
import { useState } from "preact/hooks";
import { html } from "../kit/html.js";
import { partyText } from "../kit/name_addr.js";
import { useAction } from "../kit/read.js";
import { get, path, query, remove } from "../kit/server.js";
import { ownAddress } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";
import { callNumber } from "./dialling.js";

const t = textsOf("panels.call_actions");
export const dialWords = ["barge", "listen", "teach", "pickup", "connect"];

// The dial strings offered, in their order, from a call's "permissions".
export function offeredActions(call) {
  const p = call?.permissions ?? {};
  return dialWords.filter((w) => typeof p[w] === "string" && p[w] !== "").map((w) => ({ word: w, number: p[w] }));
}

export function CallActions({ row }) {
  const [call, setCall] = useState(null);
  const url = path`/rest/user/${ownAddress.value}/calls` + query({ id: row.key });
  const what = t("call", { from: partyText(row.from), to: partyText(row.to) });
  const action = useAction({ toasts: true });
  const read = () => action.run({ work: async () => setCall(await get(url)) });
  const dial = (number) => action.run({ work: async () => {
    const r = await callNumber(number);
    if (r.refused) throw new Error(r.refused);
  } });
  const hangUp = () => action.run({ ask: { title: t("hang_up_title"), text: what, confirm: t("hang_up") }, work: async () => {
    if ((await remove(url).catch(() => false)) !== true) throw new Error(t("not_ended"));
  }, done: t("ended") });
  if (!call) return html`<button type="button" aria-label=${t("actions_of", { call: what })} onClick=${read}>
    ${t("actions")}</button>`;
  const offered = offeredActions(call);
  return html`<span class="row-actions">
    ${offered.map((a) => html`<button type="button" aria-label=${t(a.word + "_call", { call: what })}
      onClick=${() => dial(a.number)}>${t(a.word)}</button>`)}
    ${call.permissions?.hangup === true && html`<button type="button" class="danger"
      aria-label=${t("hang_up_call", { call: what })} onClick=${hangUp}>${t("hang_up")}</button>`}
    ${!offered.length && call.permissions?.hangup !== true && html`<span>${t("nothing")}</span>`}
  </span>`;
}
