// The operator's park orbits: /rest/user/{address}/orbits (the orbits the
// user may watch, with the calls parked there), read again on every
// "user-change" event of the "orbit-calls" subscription.  "Park the
// current call" parks the browser phone's call on the first free orbit
// (phone/park.js); "Retrieve" dials the retrieve code and the orbit.
import { useEffect, useState } from "preact/hooks";
import { html } from "../kit/html.js";
import { partyOf, partyText } from "../kit/name_addr.js";
import { errorText, get, path } from "../kit/server.js";
import { socket } from "../kit/socket.js";
import { ownAddress } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";
import { toast } from "../kit/toast.js";
import { park } from "../phone/park.js";
import { dialCode, talkingCall } from "./dialling.js";

const t = textsOf("panels.orbits");

export function Orbits() {
  const [orbits, setOrbits] = useState(null);
  const [problem, setProblem] = useState("");
  useEffect(() => {
    const ws = socket();
    let live = true;
    const read = () => get(path`/rest/user/${ownAddress.value}/orbits`).then(
      (list) => live && setOrbits(Array.isArray(list) ? list : []), (e) => live && setProblem(errorText(e)));
    const undo = [
      ws.listen((m) => m?.action === "user-change", read),
      ws.subscribe({ action: "orbit-calls", subscribe: true }, { action: "orbit-calls", subscribe: false }),
    ];
    read();
    return () => {
      live = false;
      undo.forEach((u) => u());
    };
  }, []);
  const current = talkingCall();
  const parkCurrent = async () => {
    try {
      const orbit = await park(current.id);
      toast(orbit ? t("parked_on", { orbit }) : t("no_free_orbit"), orbit ? "info" : "error");
    } catch (error) {
      toast(errorText(error), "error");
    }
  };
  const retrieve = async (orbit) => {
    const r = await dialCode("code_retrieve", orbit.name);
    if (r.refused) toast(r.refused, "error");
    else if (r.missing) toast(t("no_code"), "error");
  };
  return html`<section class="orbits" aria-labelledby="orbits-title">
    <h2 id="orbits-title">${t("title")}</h2>
    ${current && html`<p><button type="button" class="primary" onClick=${parkCurrent}>${t("park")}</button></p>`}
    ${problem ? html`<p class="message error">${problem}</p>`
      : !orbits ? html`<p class="message" role="status">${t("waiting")}</p>`
      : !orbits.length ? html`<p class="empty">${t("none")}</p>`
      : html`<ul class="orbit-list">${orbits.map((o) => html`<li key=${o.name}>
          <strong>${o.display ? `${o.display} (${o.name})` : o.name}</strong>
          ${o.calls?.length ? o.calls.map((c, n) => html`<span key=${n} class="orbit-call">
              ${t("parked", { party: partyText(partyOf(c.callerid || c.from)), seconds: c.duration ?? 0 })}</span>`)
            : html`<span class="orbit-call">${t("free")}</span>`}
          ${o.calls?.length > 0 && html`<button type="button" aria-label=${t("retrieve_from", { orbit: o.name })}
            onClick=${() => retrieve(o)}>${t("retrieve")}</button>`}
        </li>`)}</ul>`}
  </section>`;
}
