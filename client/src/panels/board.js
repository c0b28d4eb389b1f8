// A wallboard as the server builds it (acd_wallboard_json: {"acds",
// "agents","current","history"}) for the groups asked: per group the
// day's calls, those completed and answered, the average waiting and
// talking times, the callers given up; the agents with their login,
// do-not-disturb, answered and missed calls; the calls in progress.  It
// is read every 10 s while shown (the server keeps a board 9 s).
import { Facts } from "../kit/facts.js";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { partyText } from "../kit/name_addr.js";
import { Problem, useRead } from "../kit/read.js";
import { get } from "../kit/server.js";
import { elapsedText } from "../kit/spans.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("panels.board");
export const boardPollMs = 10000;

// A day as the server's records name it ("%04d%02d%02d"), from a Date.
export function dayText(date) {
  const two = (n) => String(n).padStart(2, "0");
  return `${date.getFullYear()}${two(date.getMonth() + 1)}${two(date.getDate())}`;
}

// The figures of one group of a board; "answered" counts the calls the
// board's agents talked on (of every group shown).  The server gives the
// durations in whole seconds.
export function groupFigures(board, name) {
  const g = board?.acds?.[name] ?? {};
  const agents = Array.isArray(board?.agents) ? board.agents : [];
  const seconds = (s) => Number(s) || 0;
  return {
    calls: Number(g.calls?.count) || 0,
    completed: Number(g.calls?.completed) || 0,
    answered: agents.reduce((sum, a) => sum + (Number(a.calls) || 0), 0),
    wait: seconds(g.duration?.average?.ivr),
    talk: seconds(g.duration?.average?.talk),
    gaveUp: (Number(g.hangup?.waiting) || 0) + (Number(g.hangup?.ringing) || 0),
  };
}

export function Board({ board }) {
  const names = Object.keys(board?.acds ?? {});
  const agents = Array.isArray(board?.agents) ? board.agents : [];
  const current = Array.isArray(board?.current) ? board.current : [];
  return html`<div class="board">
    ${names.map((name) => {
      const f = groupFigures(board, name);
      return html`<section key=${name} class="board-group" aria-label=${t("group", { name })}>
        <h2>${t("group", { name })}</h2>
        <${Facts} label=${t("figures_of", { name })} facts=${[
          [t("calls"), f.calls], [t("answered"), f.answered], [t("completed"), f.completed],
          [t("gave_up"), f.gaveUp], [t("wait"), elapsedText(f.wait)], [t("talk"), elapsedText(f.talk)]]} />
      </section>`;
    })}
    <h2>${t("agents")}</h2>
    <${List} label=${t("agents")} rows=${agents} rowKey=${(a) => a.account} searchable=${false} counted=${false} sortedBy="account"
      pageSize=${agents.length || 1} columns=${[
        { key: "account", label: t("agent"), sort: false, data: true, value: (a) => (a.name && a.name !== a.account ? `${a.name} (${a.account})` : a.account) },
        { key: "state", label: t("state"), sort: false, value: (a) => (a.dnd ? t("dnd") : a.login ? t("in") : t("out")) },
        { key: "calls", label: t("answered"), sort: false, value: (a) => Number(a.calls) || 0 },
        { key: "missed", label: t("missed"), sort: false, value: (a) => Number(a.missed) || 0 },
      ]} />
    <h2>${t("current")}</h2>
    ${current.length ? html`<ul class="board-calls">${current.map((c, n) => html`<li key=${n}>
        ${t("current_call", { from: partyText(c.from ?? ""), group: c.acd ?? "", agent: c.agent || t("nobody") })}</li>`)}</ul>`
      : html`<p class="empty">${t("no_current")}</p>`}
  </div>`;
}

// A board read from `url` every 10 s while shown.
export function LiveBoard({ url }) {
  const read = useRead(() => get(url), [url], { every: boardPollMs });
  const board = read.data;
  if (read.problem) return html`<${Problem} text=${read.problem} />`;
  if (!board) return html`<p class="message" role="status">${t("reading")}</p>`;
  return html`<${Board} board=${board} />`;
}
