// The domain administrators' agent-group figures: per group (the
// domain's agent groups of /rest/domain/{d}/users) its wallboard
// (/rest/acd/{a}/wallboard, read every 10 s while shown), its call
// records by pages of 30, newest first (/rest/acd/{a}/cdr?page&size), and
// the per-agent statistics over days ending with a date, idle times
// counted below a limit (/rest/acd/{a}/stat?days&date&idle).
import { useEffect, useState } from "preact/hooks";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { partyText } from "../kit/name_addr.js";
import { errorText, get, path, query } from "../kit/server.js";
import { domain } from "../kit/state.js";
import { Tabs } from "../kit/tabs.js";
import { textsOf } from "../kit/texts.js";
import { dayText, LiveBoard } from "./board.js";

const t = textsOf("panels.group_boards");
export const recordsPerPage = 30;

// The agents' rows of a stat answer.
export function statRows(answer) {
  return (Array.isArray(answer?.agents) ? answer.agents : []).map((a) => ({
    agent: String(a.agent ?? ""), calls: Number(a.calls) || 0, missed: Number(a.missed) || 0,
    talk: Number(a.talk) || 0, hold: Number(a.hold) || 0, idle: Number(a.idle?.duration) || 0,
  }));
}

function Records({ address }) {
  const [page, setPage] = useState(1);
  const [rows, setRows] = useState(null);
  const [problem, setProblem] = useState("");
  useEffect(() => {
    get(path`/rest/acd/${address}/cdr` + query({ page, size: recordsPerPage })).then(
      (r) => setRows((Array.isArray(r) ? r : []).map((x, n) => ({ ...x, key: `${page}-${n}` }))),
      (e) => setProblem(errorText(e)));
  }, [address, page]);
  if (problem) return html`<p class="message error">${problem}</p>`;
  if (!rows) return html`<p role="status">${t("reading")}</p>`;
  const columns = [
    { key: "start", label: t("start"), value: (r) => (r.start ? new Date(Number(r.start) * 1000).toLocaleString() : "") },
    { key: "caller", label: t("caller"), value: (r) => partyText(r.from ?? "") },
    { key: "agent", label: t("agent"), value: (r) => partyText(r.agent ?? "") },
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
  const [answer, setAnswer] = useState(null);
  const [problem, setProblem] = useState("");
  const read = (e) => {
    e?.preventDefault();
    if (!/^\d{8}$/.test(form.date)) return setProblem(t("bad_date"));
    get(path`/rest/acd/${address}/stat` + query(form)).then((a) => { setAnswer(a); setProblem(""); },
      (error) => setProblem(errorText(error)));
  };
  useEffect(() => { read(); }, [address]);
  const set = (name) => (e) => setForm({ ...form, [name]: e.currentTarget.value });
  const columns = ["agent", "calls", "missed", "talk", "hold", "idle"].map((key) => ({ key, label: t("stat_" + key) }));
  return html`<form class="search-form" onSubmit=${read}>
      <div class="field"><label for="stat-date">${t("date")}</label>
        <input id="stat-date" inputmode="numeric" value=${form.date} onInput=${set("date")} /></div>
      <div class="field"><label for="stat-days">${t("days")}</label>
        <input id="stat-days" type="number" min="1" max="366" value=${form.days} onInput=${set("days")} /></div>
      <div class="field"><label for="stat-idle">${t("idle")}</label>
        <input id="stat-idle" type="number" min="0" value=${form.idle} onInput=${set("idle")} /></div>
      <button type="submit" class="primary">${t("count")}</button>
    </form>
    ${problem && html`<p class="message error">${problem}</p>`}
    ${answer && html`<${List} label=${t("statistics")} rows=${statRows(answer)} rowKey=${(r) => r.agent}
      columns=${columns} empty=${t("no_records")} searchable=${false} />
      <p>${t("not_served", { waiting: answer.hangup_waiting ?? 0, ringing: answer.hangup_ringing ?? 0,
        redirected: (answer.redirect_waiting ?? 0) + (answer.redirect_ringing ?? 0) + (answer.redirect_anonymous ?? 0) })}</p>`}`;
}

export default function GroupBoards() {
  const [groups, setGroups] = useState(null);
  const [picked, setPicked] = useState("");
  const [problem, setProblem] = useState("");
  useEffect(() => {
    get(path`/rest/domain/${domain.value}/users`).then((u) => {
      const list = (Array.isArray(u) ? u : []).filter((a) => a.usertype === "acds");
      setGroups(list);
      setPicked(list[0]?.name ?? "");
    }, (e) => setProblem(errorText(e)));
  }, [domain.value]);
  if (problem) return html`<p class="message error">${problem}</p>`;
  if (!groups) return html`<p role="status">${t("reading")}</p>`;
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
