// "Recordings": the recordings of the user's calls (/rest/user/{a}/recs),
// counted (no page or size: a bare number) and paged by the server, newest
// first, searched by the server in From, To and the notes ("callid").
// Play is the kit's player on ?id=N (nothing fetched before the click; each
// playback is logged); the notes are a JSON string posted to ?id=N and read
// back; Delete (after asking, allowed with "manrec") answers the number
// deleted.
import { useState } from "preact/hooks";
import { AudioPlayer } from "../kit/audio.js";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { partyText } from "../kit/name_addr.js";
import { useAction } from "../kit/read.js";
import { localTime } from "../kit/record_query.js";
import { RecordingNotes } from "../kit/recordings.js";
import { get, path, query, remove } from "../kit/server.js";
import { useServerPages } from "../kit/server_pages.js";
import { ownAddress } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";
import { toast } from "../kit/toast.js";

const t = textsOf("user.recordings");

export default function Recordings() {
  const url = path`/rest/user/${ownAddress.value}/recs`;
  const [search, setSearch] = useState("");
  const [typed, setTyped] = useState("");
  const [editing, setEditing] = useState(null);
  const callid = search ? search.toLowerCase() : undefined;
  const list = useServerPages((page, size) => Promise.all([get(url + query({ callid })), get(url + query({ page, size, callid }))])
    .then(([total, rows]) => ({ total, rows })), [url, search]);
  const action = useAction({ toasts: true });
  const del = (row) => action.run({ ask: { title: t("delete_title", { who: partyText(row.from) }), text: localTime(row.time), confirm: t("delete") },
    work: async () => {
      if (!Number(await remove(url + query({ id: row.file })))) throw new Error(t("not_deleted"));
    }, done: t("deleted"), after: list.reload });
  const columns = [
    { key: "time", label: t("time"), value: (r) => localTime(r.time) },
    { key: "caller", label: t("from"), value: (r) => partyText(r.from) },
    { key: "called", label: t("to"), value: (r) => partyText(r.to) },
    { key: "duration", label: t("duration"), value: (r) => t("seconds", { n: r.duration }) },
    { key: "notes", label: t("notes") },
    { key: "actions", label: t("actions"), render: (r) => html`<span class="row-actions">
      <${AudioPlayer} src=${url + query({ id: r.file })} label=${t("recording_of", { who: partyText(r.from), time: localTime(r.time) })} />
      <button type="button" onClick=${() => setEditing(r)}>${t("edit_notes")}</button>
      <button type="button" class="danger" onClick=${() => del(r)}>${t("delete")}</button></span>` },
  ];
  return html`<section class="recordings" data-screen="recordings">
    <h1>${t("title")}</h1>
    <form class="filter" onSubmit=${(e) => { e.preventDefault(); setSearch(typed.trim()); }}>
      <div class="field"><label for="recs-search">${t("search")}</label>
        <input id="recs-search" type="search" value=${typed} onInput=${(e) => setTyped(e.currentTarget.value)} /></div>
      <button type="submit">${t("find")}</button>
    </form>
    ${list.problem && html`<p class="message error" role="alert">${list.problem}</p>`}
    <${List} label=${t("title")} rows=${list.rows} rowKey=${(r) => r.file} columns=${columns} paged=${list.paged} empty=${t("empty")} />
    ${editing && html`<${RecordingNotes} url=${url} row=${editing} onClose=${(saved) => {
      setEditing(null);
      if (saved) { toast(t("notes_saved")); list.reload(); }
    }} />`}
  </section>`;
}
