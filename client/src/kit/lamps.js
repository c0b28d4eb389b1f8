// Busy lamps: the state of other extensions as the server's "blf" events
// tell it, for any screen that shows extensions (the user's contacts, an
// operator's console).
//
// `useLamps(names)` watches the named extensions while the screen shows
// them ("blf" {"add": names}, {"sub": names} on leaving or when the names
// change; sent again after a reconnection) and answers their states by
// name; `Lamp` draws one: a coloured mark and its words (ringing with the
// caller, on a call, on hold, do not disturb with the reason, idle) and,
// apart, message waiting.  The events come one member at a time
// ({"user","calls"}, {"user","dnd","reason"}, {"user","mwi"},
// {"user","chat"}); `withEvent` folds one into the states, `lampOf` reads
// what a state shows.  What a call element carries depends on the
// watcher's rights (the state word alone, or also name and number).
//
//   const lamps = useLamps(rows.map((r) => r.name));
//   html`<${Lamp} state=${lamps[row.name]} />`
import { useEffect, useState } from "preact/hooks";
import { html } from "./html.js";
import { partyText } from "./name_addr.js";
import { socket } from "./socket.js";
import { textsOf } from "./texts.js";

const t = textsOf("kit.lamps");

// The states with one event folded in; an event of another kind, or for
// an extension not watched, leaves them as they are.
export function withEvent(states, event, watched) {
  if (event?.action !== "blf" || typeof event.user !== "string" || !watched.has(event.user)) return states;
  const before = states[event.user] ?? {};
  const now = { ...before };
  if (Array.isArray(event.calls)) now.calls = event.calls.filter((c) => c && typeof c === "object");
  if (typeof event.dnd === "boolean") {
    now.dnd = event.dnd;
    now.reason = event.dnd ? String(event.reason ?? "") : "";
  }
  if (typeof event.mwi === "boolean") now.mwi = event.mwi;
  if (typeof event.chat === "boolean") now.chat = event.chat;
  return { ...states, [event.user]: now };
}

// The other party of a call element as it is shown ("Carl (112)").
export function partyOfCall(call) {
  return partyText({ name: String(call?.name ?? "").trim(), number: String(call?.number ?? "").trim() });
}

// What a state shows: `kind` ("ringing", "talking", "held", "dnd", "idle"
// or "unknown" before the first event) and its words' parameters.  A call
// counts before do-not-disturb; of several calls a ringing one first.
export function lampOf(state) {
  if (!state) return { kind: "unknown" };
  const calls = state.calls ?? [];
  const ringing = calls.find((c) => c.state === "early" || c.state === "trying");
  if (ringing) return { kind: "ringing", party: partyOfCall(ringing), pickup: ringing.pickup ?? "" };
  const talking = calls.find((c) => c.state === "confirmed");
  if (talking) return { kind: "talking", party: partyOfCall(talking) };
  const held = calls.find((c) => c.state === "hold");
  if (held) return { kind: "held", party: partyOfCall(held) };
  if (state.dnd) return { kind: "dnd", reason: state.reason ?? "" };
  return { kind: state.calls || state.dnd === false ? "idle" : "unknown" };
}

// The words of a lamp.
export function lampText(lamp) {
  if (lamp.kind === "dnd") return lamp.reason ? t("dnd_reason", { reason: lamp.reason }) : t("dnd");
  if (lamp.party) return t(lamp.kind + "_with", { party: lamp.party });
  return t(lamp.kind);
}

export function useLamps(names) {
  const key = [...new Set(names)].sort().join(" ");
  const [states, setStates] = useState({});
  useEffect(() => {
    const list = key ? key.split(" ") : [];
    if (!list.length) return undefined;
    const watched = new Set(list);
    const stopListening = socket().listen((m) => m?.action === "blf", (m) => setStates((s) => withEvent(s, m, watched)));
    const unsubscribe = socket().subscribe({ action: "blf", add: list }, { action: "blf", sub: list });
    return () => {
      unsubscribe();
      stopListening();
    };
  }, [key]);
  return states;
}

// The lamp of a state; `text`, where given, says what the screen knows
// better (a parked call's orbit).
export function Lamp({ state, text }) {
  const lamp = lampOf(state);
  return html`<span class=${"lamp lamp-" + lamp.kind}>
    <span class="lamp-mark" aria-hidden="true"></span><span class="lamp-text">${text ?? lampText(lamp)}</span>
    ${state?.mwi && html`<span class="lamp-mwi">${t("mwi")}</span>`}
  </span>`;
}
