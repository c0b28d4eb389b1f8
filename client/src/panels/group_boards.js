// The domain administrators' agent-group figures: per group (the
// domain's agent groups of /rest/domain/{d}/users) its wallboard
// (/rest/acd/{a}/wallboard, read every 10 s while shown), its call
// records by pages of 30, newest first (/rest/acd/{a}/cdr?page&size), and
// the per-agent statistics over days ending with a date, idle times
// counted below a limit (/rest/acd/{a}/stat?days&date&idle).
import { useState } from "preact/hooks";
import { useAccounts } from "../kit/domain_lists.js";
import { Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { partyText } from "../kit/name_addr.js";
import { localTime } from "../kit/record_query.js";
import { Problem, useRead } from "../kit/read.js";
import { get, path, query } from "../kit/server.js";
import { domain } from "../kit/state.js";
import { Tabs } from "../kit/tabs.js";
import { textsOf } from "../kit/texts.js";
import { dayText, LiveBoard } from "./board.js";

const t = textsOf("panels.group_boards");
export const recordsPerPage = 30;

// The agents' rows of a stat answer: the sums in whole seconds, the average
// idle time in milliseconds (shown in seconds).
export function statRows(answer) {
  return (Array.isArray(answer?.agents) ? answer.agents : []).map((a) => ({
    agent: String(a.agent ?? ""), calls: Number(a.calls) || 0, missed: Number(a.missed) || 0,
    talk: Number(a.talk) || 0, hold: Number(a.hold) || 0, idle: Math.round((Number(a.idle?.duration) || 0) / 1000),
  }));
}

function Records({ address }) {
  const [page, setPage] = useState(1);
  const read = useRead(() => get(path`/rest/acd/${address}/cdr` + query({ page, size: recordsPerPage }))
    .then((r) => (Array.isArray(r) ? r : []).map((x, n) => ({ ...x, key: `${page}-${n}` }))), [address, page]);
  const rows = read.data;
  if (read.problem) return html`<${Problem} text=${read.problem} />`;
  if (!rows) return html`<p role="status">${t("reading")}</p>`;
  const columns = [
    { key: "start", label: t("start"), value: (r) => localTime(r.start) },
    { key: "caller", label: t("caller"), data: true, value: (r) => partyText(r.from ?? "") },
    { key: "agent", label: t("agent"), data: true, value: (r) => partyText(r.agent ?? "") },
    { key: "ring", label: t("ring"), value: (r) => r.duration?.ring ?? 0 },
    { key: "talk", label: t("talk"), value: (r) => r.duration?.talk ?? 0 },
  ];
  return html`<${List} label=${t("records")} rows=${rows} rowKey=${(r) => r.key} columns=${columns}
      empty=${t("no_records")} searchable=${false} counted=${false} pageSize=${recordsPerPage} />
    <div class="pages">
      <button type="button" disabled=${page <= 1} onClick=${() => setPage(page - 1)}>${t("newer")}</button>
      <span>${t("page", { page })}</span>
      <button type="button" disabled=${rows.length < recordsPerPage} onClick=${() => setPage(page + 1)}>${t("older")}</button>
    </div>`;
}

function Statistics({ address }) {
  const [form, setForm] = useState({ days: "1", date: dayText(new Date()), idle: "28800" });
  const read = useRead(() => get(path`/rest/acd/${address}/stat` + query(form)), [address, JSON.stringify(form)]);
  const answer = read.data;
  const fields = [
    { name: "date", kind: "text", label: t("date"), inputmode: "numeric", check: (v) => (/^\d{8}$/.test(v.trim()) ? "" : "panels.group_boards.bad_date") },
    { name: "days", kind: "number", label: t("days"), min: 1, max: 366, required: true },
    { name: "idle", kind: "number", label: t("idle"), min: 0, required: true },
  ];
  const columns = ["agent", "calls", "missed", "talk", "hold", "idle"].map((key) => ({ key, label: t("stat_" + key) }));
  return html`<${Form} sends="all" className="form search-form" groups=${[{ fields }]} stored=${form} submitLabel=${t("count")}
      onSave=${(v) => { setForm({ days: v.days.trim(), date: v.date.trim(), idle: v.idle.trim() }); return false; }} />
    <${Problem} text=${read.problem} />
    ${answer && html`<${List} label=${t("statistics")} rows=${statRows(answer)} rowKey=${(r) => r.agent}
      columns=${columns} empty=${t("no_records")} searchable=${false} />
      <p>${t("not_served", { waiting: answer.hangup_waiting ?? 0, ringing: answer.hangup_ringing ?? 0,
        redirected: (answer.redirect_waiting ?? 0) + (answer.redirect_ringing ?? 0) + (answer.redirect_anonymous ?? 0) })}</p>`}`;
}

export default function GroupBoards() {
  const [chosen, setPicked] = useState("");
  const { accounts: groups, problem, loaded } = useAccounts(domain.value, "acds");
  const picked = chosen || groups[0]?.name || "";
  if (problem) return html`<${Problem} text=${problem} />`;
  if (!loaded) return html`<p role="status">${t("reading")}</p>`;
  const address = `${picked}@${domain.value}`;
  return html`<section data-screen="agent-group-boards">
    <h1>${t("title")}</h1>
    ${!groups.length ? html`<p class="empty">${t("none")}</p>` : html`
      <div class="field"><label for="board-group">${t("group")}</label>
        <select id="board-group" value=${picked} onChange=${(e) => setPicked(e.currentTarget.value)}>
          ${groups.map((g) => html`<option key=${g.name} value=${g.name}>
            ${g.displayname && g.displayname !== g.name ? `${g.displayname} (${g.name})` : g.name}</option>`)}
        </select></div>
      <${Tabs} key=${picked} label=${t("views")} tabs=${[
        { id: "board", label: t("wallboard"), render: () => html`<${LiveBoard} url=${path`/rest/acd/${address}/wallboard`} />` },
        { id: "records", label: t("records"), render: () => html`<${Records} address=${address} />` },
        { id: "stat", label: t("statistics"), render: () => html`<${Statistics} address=${address} />` },
      ]} />`}
  </section>`;
}
