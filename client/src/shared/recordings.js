// Call recordings in the kit's record search (the recs resources of a
// domain and of the system): days, a text in From, To or the notes (the
// server compares it in lower case) and, in a domain, an extension or
// agent group (outside a domain the server finds no account); the
// start, the domain (system scope), the parties, the extension and the
// group, the length, the notes and the player.  Playing fetches ?id=N only
// on the click (the server logs each playback from the start, so nothing
// else asks for it); the notes are a JSON string posted to ?id=N and the
// list is read back; "Delete selected" asks first and names the count.
//
//   html`<${RecordingSearch} url=${path`/rest/domain/${d}/recs`} />`
import { useState } from "preact/hooks";
import { AudioPlayer } from "../kit/audio.js";
import { Dialog } from "../kit/dialog.js";
import { Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { partyText } from "../kit/name_addr.js";
import { RecordSearch } from "../kit/record_search.js";
import { timeText } from "../kit/record_query.js";
import { post, query } from "../kit/server.js";
import { elapsedColumn } from "../kit/spans.js";
import { textsOf } from "../kit/texts.js";
import { toast } from "../kit/toast.js";

const t = textsOf("shared.recordings");

// The notes as the server takes them: the body is a JSON string.
export function notesBody(text) {
  return JSON.stringify(String(text ?? ""));
}

export function RecordingNotes({ url, row, onClose }) {
  const field = { name: "notes", kind: "lines", label: t("notes"), rows: 4 };
  const save = async (changes) => {
    await post(url + query({ id: row.file }), notesBody(changes.notes), { type: "application/json" });
    onClose(true);
  };
  return html`<${Dialog} open=${true} title=${t("notes_title", { who: partyText(row.from) })} onClose=${() => onClose(false)}>
    <${Form} groups=${[{ legend: t("notes"), fields: [field] }]} stored=${{ notes: row.notes ?? "" }} onSave=${save} />
    <div class="dialog-buttons"><button type="button" onClick=${() => onClose(false)}>${t("close")}</button></div>
  <//>`;
}

export function recordingColumns({ url, withDomain = false, onNotes, tr = t }) {
  return [
    { key: "time", label: tr("time"), value: (r) => timeText(r.time) },
    ...(withDomain ? [{ key: "domain", label: tr("domain") }] : []),
    { key: "caller", label: tr("from"), data: true, value: (r) => partyText(r.from) },
    { key: "called", label: tr("to"), data: true, value: (r) => partyText(r.to) },
    { key: "agent", label: tr("extension") },
    { key: "group", label: tr("group") },
    elapsedColumn("duration", tr("duration"), (r) => Number(r.duration) || 0),
    { key: "notes", label: tr("notes") },
    { key: "play", label: tr("recording"), sort: false, search: false,
      render: (r) => html`<span class="row-actions">
        <${AudioPlayer} src=${url + query({ id: r.file })} label=${tr("recording_of", { who: partyText(r.from), time: timeText(r.time) })} />
        <button type="button" onClick=${() => onNotes(r)}>${tr("edit_notes")}</button></span>` },
  ];
}

export function RecordingSearch({ url, withDomain = false }) {
  const [editing, setEditing] = useState(null);
  return html`<${RecordSearch} label=${t("recordings")} url=${url} rowKey=${(r) => String(r.file)}
      columns=${recordingColumns({ url, withDomain, onNotes: setEditing })} textLabel=${t("text")} textHint=${t("any_case")}
      userLabel=${withDomain ? undefined : t("account")} canDelete
      tools=${({ reload }) => editing && html`<${RecordingNotes} url=${url} row=${editing} onClose=${(saved) => {
        setEditing(null);
        if (saved) { toast(t("notes_saved")); reload(); }
      }} />`} />`;
}
