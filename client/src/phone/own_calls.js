// The calls of the user's extension on every phone (the desk phone, an
// app, this browser), from /rest/user/{address}/calls, read again on each
// "user-change" event of the "own-calls" subscription.  A call ringing at
// the user is answered there ("accept-call"), a call in progress held
// ("hold-call"), any call hung up ("clear-call"); each by the call's
// number.  While calls are listed they are also read every 5 s: a call
// that ends without an event leaves the list then, and one that the
// mailbox or an announcement answered says so.
import { signal } from "@preact/signals";
import { useEffect, useRef, useState } from "preact/hooks";
import { html } from "../kit/html.js";
import { partyText } from "../kit/name_addr.js";
import { poller } from "../kit/poll.js";
import { get, path } from "../kit/server.js";
import { socket } from "../kit/socket.js";
import { ownAddress } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("phone.own_calls");

// "inbound" is the direction of the user's leg as the server sees it: a
// call the user's phone placed came in to the server.

// What the user may do with a call, by the user's leg's state.
export function actionsOf(call) {
  const ringing = call.inbound !== true && call.state === "alerting";
  return {
    answer: ringing,
    hold: call.state === "connected" || call.state === "holding",
    hangUp: true,
  };
}

// The party a call is with: whom the user called, else the caller.
export const otherParty = (call) => partyText(call.inbound === true ? call.to : call.from);

// The calls of the user's extension as last read (the panel's browser
// calls look up theirs by Call-ID).
export const ownCalls = signal([]);

// What answered a call in place of a person, by the call's application
// ("type"): the mailbox, an IVR node's announcement; the text key of what
// the call's line says then, "" for any other ("attendant" rings
// extensions as well as answering as an auto attendant, so it says
// nothing of who answered).
const answeringApps = ["mailbox", "ivrnode"];
export const answeredBy = (type) => (answeringApps.includes(type) ? "answered_" + type : "");

// The application that answered the browser call `id`, "" while none did.
export function answeringAppOf(id) {
  const type = ownCalls.value.find((c) => c.id === id)?.type;
  return answeredBy(type) ? type : "";
}

// The state shown: the texts know the leg states, anything else is "in progress".
const stateText = (call) => t(["alerting", "ringback", "connected", "holding", "onhold"].includes(call.state)
  ? "state_" + call.state : "state_other");

export const ownCallsPollMs = 5000;

export function OwnCalls() {
  const [calls, setCalls] = useState([]);
  const read = useRef(() => Promise.resolve());
  useEffect(() => {
    const ws = socket();
    const user = ownAddress.value;
    let live = true;
    const keep = (list) => {
      if (!live) return;
      setCalls(list);
      ownCalls.value = list;
    };
    read.current = () => get(path`/rest/user/${user}/calls`)
      .then((list) => keep(Array.isArray(list) ? list : []))
      .catch(() => keep([]));
    const undo = [
      ws.listen((m) => m?.action === "user-change", () => read.current()),
      ws.subscribe({ action: "own-calls", subscribe: true }, { action: "own-calls", subscribe: false }),
    ];
    read.current();
    return () => {
      live = false;
      undo.forEach((u) => u());
    };
  }, []);
  const listed = calls.length > 0;
  useEffect(() => (listed ? poller(() => read.current(), ownCallsPollMs) : undefined), [listed]);
  if (!calls.length) return null;
  const send = (action, call) => socket().send({ action, id: String(call.id) });
  return html`<section class="own-calls" aria-labelledby="own-calls-title">
    <h3 id="own-calls-title">${t("title")}</h3>
    <ul>
      ${calls.map((call) => {
        const can = actionsOf(call);
        return html`<li key=${call.id}>
          <span>${answeredBy(call.type) ? t(answeredBy(call.type), { party: otherParty(call) })
            : html`${otherParty(call)} · ${stateText(call)}`}</span>
          ${can.answer && html`<button type="button" onClick=${() => send("accept-call", call)}>${t("answer")}</button>`}
          ${can.hold && html`<button type="button" onClick=${() => send("hold-call", call)}>
            ${t(call.state === "holding" ? "resume" : "hold")}</button>`}
          <button type="button" class="danger" onClick=${() => send("clear-call", call)}>${t("hang_up")}</button>
        </li>`;
      })}
    </ul>
  </section>`;
}
