// One agent group's queue for its agents and managers: the callers in the
// group now (/rest/user/{address}/acdcalls?acd=G) with their state and
// time, and the estimated wait where the server has one
// (acdinfo?info=wait&group=G).  A manager's
// screen follows the group's queue events ("user-calls" {"user":G}; each
// "user-change" {"acds":G} reads again, at most once a second); an agent
// who is no manager reads every 5 s while the panel is shown.  `actions(row)`
// gives a column of the screen's actions on a call.
import { useEffect } from "preact/hooks";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { partyText } from "../kit/name_addr.js";
import { Problem, useRead } from "../kit/read.js";
import { get, path, query } from "../kit/server.js";
import { socket } from "../kit/socket.js";
import { elapsedColumn, elapsedText } from "../kit/spans.js";
import { ownAddress } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("panels.queue");
export const agentPollMs = 5000;
export const managerGapMs = 1000;
const states = new Set(["waiting", "ringing", "connected", "init", "next"]);

// The rows of an acdcalls answer, with the seconds since each call came.
export function queueRows(answer) {
  const now = Number(answer?.now) || 0;
  return (Array.isArray(answer?.calls) ? answer.calls : []).map((c) => ({
    key: String(c.id),
    caller: partyText(c.from ?? ""),
    state: String(c.state ?? ""),
    seconds: now && Number(c.start) ? Math.max(0, Math.floor(now - Number(c.start))) : 0,
    agent: c.extension ?? "",
  }));
}

// A reader that never runs closer than `gap` ms: a call within the gap
// runs once at its end.
export function spaced(read, gap, timers = globalThis) {
  let last = 0;
  let waiting = null;
  return () => {
    if (waiting) return;
    const due = last + gap - Date.now();
    const run = () => { waiting = null; last = Date.now(); read(); };
    if (due <= 0) run();
    else waiting = timers.setTimeout(run, due);
  };
}

// What the queue's line above the list says: how many callers wait and,
// when the server has an estimate (seconds above 0), the estimated wait;
// a group without one (no calls answered yet to learn from) names none
// rather than a wait of nothing.  `tr` gives the texts (the panel's own).
export function waitText(wait, tr = t) {
  const n = Number(wait?.waiting) || 0;
  const seconds = Number(wait?.waittime) || 0;
  return seconds > 0 ? tr("wait", { n, time: elapsedText(seconds) }) : tr("wait_unknown", { n });
}

export function Queue({ group, manager, actions }) {
  const user = ownAddress.value;
  // An agent reads the queue every agentPollMs; a manager follows the
  // group's events, read at most every managerGapMs.
  const read = useRead(() => Promise.all([
    get(path`/rest/user/${user}/acdcalls` + query({ acd: group })),
    get(path`/rest/user/${user}/acdinfo` + query({ info: "wait", group })),
  ]).then(([calls, info]) => ({ rows: queueRows(calls), wait: info })), [group, manager], { every: manager ? undefined : agentPollMs });
  useEffect(() => {
    if (!manager) return undefined;
    const ws = socket();
    const stop = ws.listen((m) => m?.action === "user-change" && m.acds === group, spaced(read.reload, managerGapMs));
    const end = ws.subscribe({ action: "user-calls", user: group, subscribe: true }, { action: "user-calls", user: group, subscribe: false });
    return () => { stop(); end(); };
  }, [group, manager]);
  const rows = read.problem ? null : read.data?.rows;
  const wait = read.data?.wait;
  const problem = read.problem;
  const columns = [
    { key: "caller", label: t("caller") },
    { key: "state", label: t("state"), value: (r) => t(states.has(r.state) ? "state_" + r.state : "state_other") },
    elapsedColumn("seconds", t("seconds"), (r) => r.seconds),
    { key: "agent", label: t("agent") },
    ...(actions ? [{ key: "actions", label: t("action"), sort: false, search: false, render: actions }] : []),
  ];
  return html`<div class="queue">
    <h3>${t("title")}</h3>
    ${wait && html`<p>${waitText(wait)}</p>`}
    ${problem ? html`<${Problem} text=${problem} />`
      : !rows ? html`<p class="message" role="status">${t("waiting")}</p>`
      : html`<${List} label=${t("calls_of", { group })} rows=${rows} rowKey=${(r) => r.key} columns=${columns}
          empty=${t("none")} searchable=${false} />`}
  </div>`;
}
