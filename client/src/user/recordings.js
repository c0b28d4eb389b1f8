// "Recordings": first the calls the user recorded with Record or the
// recording code, which the mailbox keeps as its messages of type "rec"
// (/rest/user/{a}/messages?api=2: the count, then every message in one
// page; a message names the call's caller, so the other party is read from
// the call history row of the call the recording began in); Play and
// Delete on /rest/user/{a}/message/{id}, which the user may always.  Then
// the recordings of the user's calls (/rest/user/{a}/recs),
// counted (no page or size: a bare number) and paged by the server, newest
// first, searched by the server in From, To and the notes ("callid").
// Play is the kit's player on ?id=N (nothing fetched before the click; each
// playback is logged), offered where the account holds "playrec" or
// "manrec" (the server plays nothing to a user without), else the screen
// names the permission to ask for; the notes are a JSON string posted to
// ?id=N and read back; Delete (after asking, offered with "manrec", which
// the server asks for) answers the number deleted.
import { useState } from "preact/hooks";
import { AudioPlayer } from "../kit/audio.js";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { partyText } from "../kit/name_addr.js";
import { usePermissions } from "../kit/permissions.js";
import { Problem, useAction, useRead } from "../kit/read.js";
import { localTime } from "../kit/record_query.js";
import { RecordingNotes } from "../shared/recordings.js";
import { get, path, query, remove } from "../kit/server.js";
import { SearchBox } from "../kit/search_box.js";
import { elapsedColumn } from "../kit/spans.js";
import { useServerPages } from "../kit/server_pages.js";
import { account, ownAddress } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";
import { toast } from "../kit/toast.js";
import { otherParty } from "./history.js";
import { caller } from "./voicemail.js";

const t = textsOf("user.recordings");

// The calls of the history that a recording is matched in.
const history_rows = 100;

// The other party of a call recording: that of the history row whose talk
// the recording began in (from its answer to its end), else the caller the
// message names when that is not the user, else "".
export function recordedParty(message, history, own) {
  const at = Number.parseFloat(message.start);
  const row = history.find((r) => Number.parseFloat(r.connect) <= at && at <= Number.parseFloat(r.end));
  if (row) return partyText(otherParty(row, own));
  return message.ani && message.ani !== own ? caller(message) : "";
}

// The user's own recordings of calls, from the mailbox's messages.
function CallRecordings({ address }) {
  const base = path`/rest/user/${address}`;
  const own = account.value;
  const read = useRead(async () => {
    const count = await get(base + "/messages" + query({ api: 2 }));
    const total = Number(count?.total) || 0;
    if (total === 0) return [];
    const [messages, history] = await Promise.all([get(base + "/messages" + query({ api: 2, page: 1, size: total })),
      get(base + "/history" + query({ page: 1, size: history_rows }))]);
    const calls = Array.isArray(history?.data) ? history.data : [];
    return (messages?.data ?? []).filter((m) => m.type === "rec")
      .map((m) => ({ ...m, party: recordedParty(m, calls, own) }));
  }, [address]);
  const action = useAction({ toasts: true });
  const messageUrl = (m) => base + path`/message/${m.id}`;
  const who = (m) => m.party || t("unknown_party");
  const del = (m) => action.run({ ask: { title: t("delete_call_title", { who: who(m) }), text: localTime(m.start), confirm: t("delete") },
    work: () => remove(messageUrl(m)), done: t("deleted"), after: read.reload });
  const columns = [
    { key: "start", label: t("time"), value: (m) => localTime(m.start) },
    { key: "party", label: t("party"), data: true, value: who },
    elapsedColumn("duration", t("duration"), (m) => Math.round(Number(m.duration) || 0)),
    { key: "actions", label: t("actions"), sort: false, search: false, render: (m) => html`<span class="row-actions">
      <${AudioPlayer} src=${messageUrl(m)} label=${t("recording_of", { who: who(m), time: localTime(m.start) })} />
      <button type="button" class="danger" onClick=${() => del(m)}>${t("delete")}</button></span>` },
  ];
  return html`<section class="call-recordings" aria-labelledby="call-recordings">
    <h2 id="call-recordings">${t("recorded_calls")}</h2>
    <${Problem} text=${read.problem} />
    <${List} label=${t("recorded_calls")} rows=${read.data ?? []} rowKey=${(m) => m.id} columns=${columns}
      empty=${read.loading ? "" : t("no_recorded_calls")} />
  </section>`;
}

export default function Recordings() {
  const url = path`/rest/user/${ownAddress.value}/recs`;
  const [search, setSearch] = useState("");
  const [editing, setEditing] = useState(null);
  const callid = search ? search.toLowerCase() : undefined;
  const list = useServerPages((page, size) => Promise.all([get(url + query({ callid })), get(url + query({ page, size, callid }))])
    .then(([total, rows]) => ({ total, rows })), [url, search]);
  const held = usePermissions(["playrec", "manrec"]);
  const mayPlay = !!(held?.playrec || held?.manrec);
  const mayDelete = !!held?.manrec;
  const action = useAction({ toasts: true });
  const del = (row) => action.run({ ask: { title: t("delete_title", { who: partyText(row.from) }), text: localTime(row.time), confirm: t("delete") },
    work: async () => {
      if (!Number(await remove(url + query({ id: row.file })))) throw new Error(t("not_deleted"));
    }, done: t("deleted"), after: list.reload });
  const columns = [
    { key: "time", label: t("time"), value: (r) => localTime(r.time) },
    { key: "caller", label: t("from"), data: true, value: (r) => partyText(r.from) },
    { key: "called", label: t("to"), data: true, value: (r) => partyText(r.to) },
    elapsedColumn("duration", t("duration"), (r) => Number(r.duration) || 0),
    { key: "notes", label: t("notes") },
    { key: "actions", label: t("actions"), render: (r) => html`<span class="row-actions">
      ${mayPlay && html`<${AudioPlayer} src=${url + query({ id: r.file })}
        label=${t("recording_of", { who: partyText(r.from), time: localTime(r.time) })} />`}
      <button type="button" onClick=${() => setEditing(r)}>${t("edit_notes")}</button>
      ${mayDelete && html`<button type="button" class="danger" onClick=${() => del(r)}>${t("delete")}</button>`}</span>` },
  ];
  return html`<section class="recordings" data-screen="recordings">
    <h1>${t("title")}</h1>
    <${CallRecordings} address=${ownAddress.value} />
    <h2>${t("all_recordings")}</h2>
    <${SearchBox} label=${t("search")} submitLabel=${t("find")} value=${search} onSearch=${setSearch} />
    <${Problem} text=${list.problem} />
    ${held && !mayPlay && html`<p class="note">${t("no_play")}</p>`}
    ${held && mayPlay && !mayDelete && html`<p class="note">${t("no_delete")}</p>`}
    <${List} label=${t("title")} rows=${list.rows} rowKey=${(r) => r.file} columns=${columns} paged=${list.paged} empty=${t("empty")} />
    ${editing && html`<${RecordingNotes} url=${url} row=${editing} onClose=${(saved) => {
      setEditing(null);
      if (saved) { toast(t("notes_saved")); list.reload(); }
    }} />`}
  </section>`;
}
