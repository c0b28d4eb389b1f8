// The calls going on now, of the domain worked in or of every domain: the
// list follows the server's call-state snapshots over the WebSocket
// ("domain-calls" or "system-calls" {"subscribe":true}; each snapshot
// replaces the list, leaving sends {"subscribe":false}, a reconnection
// subscribes again).  A domain's list starts from its REST list until the
// first snapshot comes.  Each row shows the parties, the extensions and
// trunks on the call, its state, the running duration, whether an ad-hoc
// recording runs (the snapshot's "rec", the recording mode of the call's
// first leg, which an automatic recording leaves "none"; the REST list
// does not say) and the client matter code, and "Hang up" ("clear-call"
// after asking).  The server answers a hang-up with nothing: when the call
// is still listed `hangUpMs` later, the screen says it was not ended.
//
//   html`<${LiveCalls} scope="system" />`
//
// `useCallCount` follows only the number of the domain's calls (null
// until the first snapshot).
//
// A user's view (the operator console) leaves out the REST list, which is
// the administrators' (`listed={false}`), gives its own actions per call
// (`actions(row)` in place of "Hang up") and, since the server sends no
// snapshot to a user without the right to see the calls, says `silent`
// when none has come `silentMs` after subscribing.
import { useEffect, useRef, useState } from "preact/hooks";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { partyOf, partyText } from "../kit/name_addr.js";
import { useAction } from "../kit/read.js";
import { errorText, get, path } from "../kit/server.js";
import { socket } from "../kit/socket.js";
import { elapsedText } from "../kit/spans.js";
import { domain } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("shared.live_calls");

const hangUpMs = 3000;
const commands = { domain: "domain-calls", system: "system-calls" };
const states = new Set(["idle", "alerting", "connected"]);

// The names of a snapshot's legs, without the mark of the primary leg.
function names(list) {
  return [...new Set((Array.isArray(list) ? list : []).map((n) => String(n).replace(/\*$/, "")))];
}

// The rows of a call-state snapshot.
export function snapshotRows(calls) {
  return (Array.isArray(calls) ? calls : []).map((c) => ({
    key: String(c.id),
    domain: c.domain ?? "",
    from: { name: c["from-name"] ?? "", number: c["from-number"] ?? "" },
    to: { name: c["to-name"] ?? "", number: c["to-number"] ?? "" },
    extensions: names(c.extension),
    trunks: names(c.trunk),
    state: c.state ?? "",
    start: Number(c.start) || 0,
    recording: Boolean(c.rec) && c.rec !== "none",
    cmc: c.cmc ?? "",
  }));
}

// The rows of the domain's REST list (/rest/domain/D/calls), keyed by
// Call-ID (which "clear-call" takes as well).
export function listedRows(calls) {
  return (Array.isArray(calls) ? calls : []).map((c) => ({
    key: String(c.id), domain: "", from: partyOf(c.from), to: partyOf(c.to), extensions: [], trunks: [],
    state: c.state ?? "", start: Number(c.start) || 0, recording: undefined, cmc: c.cmc ?? "",
  }));
}

// Seconds since `start` (both Unix seconds) on a clock (kit/spans.js).
export function durationText(start, now) {
  return start ? elapsedText(now - start) : "";
}

export function stateText(state, tr = t) {
  return tr(states.has(state) ? `state_${state}` : "state_other");
}

export function useCallCount() {
  const [calls, setCalls] = useState(null);
  useEffect(() => {
    const ws = socket();
    const stop = ws.listen((m) => m.action === "call-state", (m) => setCalls(Array.isArray(m.calls) ? m.calls.length : 0));
    const end = ws.subscribe({ action: commands.domain, subscribe: true }, { action: commands.domain, subscribe: false });
    return () => {
      end();
      stop();
    };
  }, [domain.value]);
  return calls;
}

export function LiveCalls({ scope, listed = true, actions, silent, silentMs = 5000 }) {
  const [rows, setRows] = useState(null);
  const [problem, setProblem] = useState("");
  const [now, setNow] = useState(Date.now() / 1000);
  const shown = useRef([]);
  shown.current = rows || [];

  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now() / 1000), 1000);
    return () => clearInterval(timer);
  }, []);
  useEffect(() => {
    let snapshot = false;
    setRows(null);
    setProblem("");
    if (scope === "domain" && listed) {
      get(path`/rest/domain/${domain.value}/calls`).then(
        (calls) => { if (!snapshot) setRows(listedRows(calls)); },
        (e) => setProblem(errorText(e)));
    }
    const ws = socket();
    const stop = ws.listen((m) => m?.action === "call-state", (m) => {
      snapshot = true;
      setRows(snapshotRows(m.calls));
    });
    const command = commands[scope];
    const end = ws.subscribe({ action: command, subscribe: true }, { action: command, subscribe: false });
    const quiet = silent ? setTimeout(() => { if (!snapshot) setRows(false); }, silentMs) : null;
    return () => {
      clearTimeout(quiet);
      end();
      stop();
    };
  }, [scope, domain.value]);

  const action = useAction({ toasts: true });
  const hangUp = (row) => {
    const call = t("call", { from: partyText(row.from), to: partyText(row.to) });
    return action.run({ ask: { title: t("hang_up_title"), text: call, confirm: t("hang_up") }, work: async () => {
      socket().send({ action: "clear-call", id: row.key });
      await new Promise((resolve) => setTimeout(resolve, hangUpMs));
      if (shown.current.some((r) => r.key === row.key)) throw new Error(t("not_ended", { call }));
    } });
  };

  const columns = [
    ...(scope === "system" ? [{ key: "domain", label: t("domain") }] : []),
    { key: "caller", label: t("caller"), data: true, value: (r) => partyText(r.from) },
    { key: "called", label: t("called"), data: true, value: (r) => partyText(r.to) },
    { key: "extensions", label: t("extensions"), data: true, value: (r) => r.extensions.join(", ") },
    { key: "trunks", label: t("trunks"), data: true, value: (r) => r.trunks.join(", ") },
    { key: "state", label: t("state"), value: (r) => stateText(r.state) },
    { key: "duration", label: t("duration"), value: (r) => durationText(r.start, now), search: false },
    { key: "recording", label: t("recording"), value: (r) => (r.recording === undefined ? "" : r.recording ? t("yes") : t("no")) },
    { key: "cmc", label: t("cmc") },
    { key: "actions", label: t("action"), sort: false, search: false,
      render: (r) => actions ? actions(r) : html`<button type="button" class="danger"
        aria-label=${t("hang_up_call", { call: t("call", { from: partyText(r.from), to: partyText(r.to) }) })}
        onClick=${() => hangUp(r)}>${t("hang_up")}</button>` },
  ];
  if (problem) return html`<p class="message error">${problem}</p>`;
  if (rows === false) return html`<p class="message" role="status">${silent}</p>`;
  if (!rows) return html`<p class="message" role="status">${t("waiting")}</p>`;
  return html`<${List} label=${t("calls")} rows=${rows} rowKey=${(r) => r.key} columns=${columns} empty=${t("none")} />`;
}
