// "Conferences" (#/conferences): the user's scheduled conferences and
// scheduling one.  The rooms are the domain's rooms for scheduled
// conferences (/rest/domain/{d}/account/{a}/list/list_confrooms: "-"
// when there is none; names come HTML-escaped and are shown as text);
// the schedules are list_confs (reading it removes expired ones).  A new
// schedule is the classic form "addconf" through list/saveform (the date
// as month/day/year, the participants' e-mail addresses and numbers one
// item each), then read back; "Delete" asks and posts list/delete_conf
// {"confid"}, read back.  The calendar invitation ("sched_conf") and the
// recording ("load_conf") are classic form downloads of usr_classic.htm,
// saved when the answer is what was asked for (the page itself comes back
// otherwise).
import { useMemo } from "preact/hooks";
import { saveFile } from "../kit/download.js";
import { FieldProblem, Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { Problem, useAction, useRead } from "../kit/read.js";
import { get, path, post, request } from "../kit/server.js";
import { account, domain } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("user.conferences");
const classicPage = "/usr_classic.htm";

const entities = { amp: "&", lt: "<", gt: ">", quot: '"', "#39": "'", apos: "'" };

// The text of a name the server escaped for HTML.
export function unescaped(text) {
  return String(text ?? "").replace(/&(amp|lt|gt|quot|#39|apos);/g, (_, name) => entities[name]);
}

// The rooms of a list_confrooms answer ({ value, label }); none for "-".
export function roomsOf(answer) {
  return (answer?.list ?? []).filter((r) => r.value && r.value !== "-").map((r) => ({ value: r.value, label: unescaped(r.name) }));
}

// The saveform body of a schedule: the date "YYYY-MM-DD" as month/day/year,
// the words of the participant fields one item each.
export function scheduleBody(v) {
  const [year, month, day] = String(v.date ?? "").split("-");
  const items = [["addconf", "true"], ["room", v.room], ["date", year ? `${month}/${day}/${year}` : ""], ["start", v.start],
    ["end", v.end], ["name", v.name.trim()]];
  for (const name of ["emails", "numbers"]) for (const word of String(v[name] ?? "").split(/[\s,;]+/).filter(Boolean)) items.push([name, word]);
  for (const name of ["record", "mod_enter", "mod_exit", "initiate_call"]) items.push([name, v[name] === "true" ? "true" : "false"]);
  return { list: items.map(([name, value]) => ({ name, value: String(value ?? "") })) };
}

// A classic form download: the answer when its type is the one asked for.
async function classicDownload(field, id, type) {
  const body = new URLSearchParams({ [field]: String(id) });
  const response = await request("POST", classicPage, body, { type: "application/x-www-form-urlencoded", as: "response" });
  if (!(response.headers.get("Content-Type") ?? "").startsWith(type)) return null;
  return response.blob();
}

// Whether a schedule's date and start (the browser's local time) lie
// before `now`.
export function startsInPast({ date, start }, now = Date.now()) {
  const begins = new Date(`${date}T${start}`).getTime();
  return Number.isFinite(begins) && begins < now;
}

function today() {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
}

export default function Conferences() {
  const base = path`/rest/domain/${domain.value}/account/${account.value}/list`;
  const roomsRead = useRead(() => get(base + "/list_confrooms").then(roomsOf), [base]);
  const schedulesRead = useRead(() => get(base + "/list_confs").then((a) => (Array.isArray(a?.list) ? a.list : [])), [base]);
  const rooms = roomsRead.data ?? (roomsRead.problem ? [] : null);
  const schedules = schedulesRead.data ?? (schedulesRead.problem ? [] : null);
  const problem = roomsRead.problem || schedulesRead.problem;
  const readSchedules = async () => (await schedulesRead.reload()) ?? [];
  const action = useAction({ toasts: true });

  const schedule = async (v) => {
    if (startsInPast(v)) throw new FieldProblem("start", t("start_past"));
    const before = new Set((schedules ?? []).map((s) => s.confid));
    await post(base + "/saveform", scheduleBody(v));
    const added = (await readSchedules()).find((s) => !before.has(s.confid));
    if (!added) throw new Error(t("not_scheduled"));
    return t("scheduled", { name: unescaped(added.name) });
  };
  const drop = (s) => action.run({ ask: { title: t("delete_title", { name: s.name }), text: s.display, confirm: t("delete") },
    work: async () => {
      await post(base + "/delete_conf", { confid: s.confid });
      if ((await readSchedules()).some((x) => x.confid === s.confid)) throw new Error(t("not_deleted"));
    }, done: t("deleted", { name: s.name }) });
  const download = (s, field, type, name) => action.run({ work: async () => {
    const blob = await classicDownload(field, s.confid, type);
    if (!blob) throw new Error(t(field === "sched_conf" ? "no_calendar" : "no_recording"));
    saveFile(name, blob);
  } });

  const stored = useMemo(() => ({ room: rooms?.[0]?.value ?? "", date: today(), start: "", end: "", name: "", emails: "",
    numbers: "", record: "false", mod_enter: "false", mod_exit: "false", initiate_call: "false" }), [rooms]);
  const fields = [
    { name: "name", kind: "text", label: t("name"), required: true },
    { name: "room", kind: "choice", label: t("room"), choices: rooms ?? [], required: true },
    { name: "date", kind: "text", type: "date", label: t("date"), required: true },
    { name: "start", kind: "text", type: "time", label: t("start"), required: true },
    { name: "end", kind: "text", type: "time", label: t("end"), required: true },
    { name: "emails", kind: "lines", rows: 3, label: t("emails") },
    { name: "numbers", kind: "lines", rows: 3, label: t("numbers") },
    { name: "record", kind: "switch", label: t("record") },
    { name: "mod_enter", kind: "switch", label: t("mod_enter") },
    { name: "mod_exit", kind: "switch", label: t("mod_exit") },
    { name: "initiate_call", kind: "switch", label: t("initiate_call") },
  ];
  const columns = [
    { key: "name", label: t("name"), data: true, value: (s) => unescaped(s.name) },
    { key: "display", label: t("begins") },
    { key: "username", label: t("room") },
    { key: "marks", label: t("marks"), value: (s) => [s.recording && t("recorded"), s.initcall && t("calls_out")].filter(Boolean).join(", ") },
    { key: "modpin", label: t("modpin") },
    { key: "userpin", label: t("userpin") },
    { key: "actions", label: t("actions"), render: (s) => html`<span class="row-actions">
      <button type="button" onClick=${() => download(s, "sched_conf", "text/calendar", `conference-${s.confid}.ics`)}>${t("calendar")}</button>
      ${s.filelink && html`<button type="button" onClick=${() => download(s, "load_conf", "audio/wav", `conference-${s.confid}.wav`)}>${t("recording")}</button>`}
      <button type="button" class="danger" onClick=${() => drop(s)}>${t("delete")}</button></span>` },
  ];
  return html`<section class="conferences" data-screen="conferences">
    <h1>${t("title")}</h1>
    <${Problem} text=${problem} />
    <h2>${t("schedules")}</h2>
    ${schedules === null ? html`<p class="note">${t("reading")}</p>`
      : html`<${List} label=${t("schedules")} rows=${schedules} rowKey=${(s) => s.confid} columns=${columns} empty=${t("empty")} />`}
    <h2>${t("new")}</h2>
    ${rooms === null ? html`<p class="note">${t("reading")}</p>`
      : rooms.length === 0 ? html`<p class="note">${t("no_rooms")}</p>`
      : html`<${Form} sends="all" resets groups=${[{ legend: t("new"), fields }]} stored=${stored} onSave=${schedule}
          submitLabel=${t("schedule")} />`}
  </section>`;
}
