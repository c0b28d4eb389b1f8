// "Recordings": the recordings of the user's calls (/rest/user/{a}/recs),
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
import { Problem, useAction } from "../kit/read.js";
import { localTime } from "../kit/record_query.js";
import { RecordingNotes } from "../kit/recordings.js";
import { get, path, query, remove } from "../kit/server.js";
import { SearchBox } from "../kit/search_box.js";
import { elapsedColumn } from "../kit/spans.js";
import { useServerPages } from "../kit/server_pages.js";
import { ownAddress } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";
import { toast } from "../kit/toast.js";

const t = textsOf("user.recordings");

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
