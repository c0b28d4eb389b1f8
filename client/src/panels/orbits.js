// The operator's park orbits: /rest/user/{address}/orbits (the orbits the
// user may watch, with the calls parked there and the seconds each has
// been parked when read), read again on every "user-change" event of the
// "orbit-calls" subscription; the seconds count on between reads.  "Park the
// current call" parks the browser phone's call on the first free orbit
// (phone/park.js); "Retrieve" dials the retrieve code and the orbit.
import { signal } from "@preact/signals";
import { useEffect, useState } from "preact/hooks";
import { html } from "../kit/html.js";
import { partyOf, partyText } from "../kit/name_addr.js";
import { Problem, useAction, useRead } from "../kit/read.js";
import { get, path } from "../kit/server.js";
import { socket } from "../kit/socket.js";
import { elapsedText } from "../kit/spans.js";
import { ownAddress } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";
import { park } from "../phone/park.js";
import { dialCode, talkingCall } from "./dialling.js";

const t = textsOf("panels.orbits");

// The seconds a call has been parked: those the server counted when the
// list was read (at `readAt`, ms) and those since.
export function parkedSeconds(call, readAt, now) {
  return (Number(call?.duration) || 0) + Math.max(0, Math.floor((now - readAt) / 1000));
}

// Where each parked caller is parked, as the orbits panel last read it:
// the caller's number -> the orbit's name as shown.  The busy lamps
// (panels/lamps.js) say it on the caller's lamp.
export const parkedOn = signal(new Map());

// The orbit shown by its display name and number, or its number.
const orbitName = (o) => (o.display ? `${o.display} (${o.name})` : o.name);

// The callers' numbers and the orbits they are parked on.
export function parkedCallers(orbits) {
  return new Map((orbits ?? []).flatMap((o) => (o.calls ?? []).map((c) => [partyOf(c.callerid || c.from).number, orbitName(o)])
    .filter(([number]) => number)));
}

export function Orbits() {
  const list = useRead(() => get(path`/rest/user/${ownAddress.value}/orbits`)
    .then((l) => ({ orbits: Array.isArray(l) ? l : [], at: Date.now() })), []);
  const orbits = list.data?.orbits;
  const problem = list.problem;
  useEffect(() => {
    parkedOn.value = parkedCallers(orbits);
  }, [orbits]);
  useEffect(() => () => { parkedOn.value = new Map(); }, []);
  const [now, setNow] = useState(Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, []);
  useEffect(() => {
    const ws = socket();
    const undo = [
      ws.listen((m) => m?.action === "user-change", list.reload),
      ws.subscribe({ action: "orbit-calls", subscribe: true }, { action: "orbit-calls", subscribe: false }),
    ];
    return () => undo.forEach((u) => u());
  }, []);
  const current = talkingCall();
  const action = useAction({ toasts: true });
  const parkCurrent = () => action.run({ work: async () => {
    const orbit = await park(current.id);
    if (!orbit) throw new Error(t("no_free_orbit"));
    return orbit;
  }, done: (orbit) => t("parked_on", { orbit }) });
  const retrieve = (orbit) => action.run({ work: async () => {
    const r = await dialCode("code_retrieve", orbit.name);
    if (r.refused) throw new Error(r.refused);
    if (r.missing) throw new Error(t("no_code"));
  } });
  return html`<section class="orbits" aria-labelledby="orbits-title">
    <h2 id="orbits-title">${t("title")}</h2>
    ${current && html`<p><button type="button" class="primary" onClick=${parkCurrent}>${t("park")}</button></p>`}
    ${problem ? html`<${Problem} text=${problem} />`
      : !orbits ? html`<p class="message" role="status">${t("waiting")}</p>`
      : !orbits.length ? html`<p class="empty">${t("none")}</p>`
      : html`<ul class="orbit-list">${orbits.map((o) => html`<li key=${o.name}>
          <strong>${orbitName(o)}</strong>
          ${o.calls?.length ? o.calls.map((c, n) => html`<span key=${n} class="orbit-call">
              ${t("parked", { party: partyText(partyOf(c.callerid || c.from)), time: elapsedText(parkedSeconds(c, list.data.at, now)) })}</span>`)
            : html`<span class="orbit-call">${t("free")}</span>`}
          ${o.calls?.length > 0 && html`<button type="button" aria-label=${t("retrieve_from", { orbit: o.name })}
            onClick=${() => retrieve(o)}>${t("retrieve")}</button>`}
        </li>`)}</ul>`}
  </section>`;
}
