// Audio-file entries of the domain (#/audio-files, /rest/domain/{d}/audio)
// or of the system (system/audio_files.js, /rest/system/audio): the
// entries read whole (the domain's own and, read-only, the shared ones),
// a new entry by type and description, one entry's type and description
// (PUT /audio/{id}), its sound (`{base}/wave/audio/{id}` through the
// prompt piece and the kit's converter), and deleting it with its file
// after asking.  Below, the files the domain may use
// (/rest/domain/{d}/audiofiles, or /rest/system/audiofiles).
import { useState } from "preact/hooks";
import { Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { LevelEntries } from "../kit/level_entries.js";
import { List } from "../kit/list.js";
import { get, path, post, put, remove } from "../kit/server.js";
import { StoredSound } from "../kit/stored_sound.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("shared.audio_files");

// The owned entry's form and sound.
function entryEditor(base) {
  const fields = [
    { name: "type", kind: "text", label: t("type"), maxLength: 60 },
    { name: "description", kind: "text", label: t("description"), maxLength: 200 },
  ];
  return (row, onChanged) => {
    const save = async (changes) => {
      await put(base + path`/audio/${row.id}`, { type: changes.type ?? row.type ?? "", string: changes.description ?? row.description ?? "" });
      onChanged();
      return t("saved", { name: changes.description ?? entryName(row) });
    };
    return html`<${Form} groups=${[{ legend: t("entry"), fields }]} stored=${row} onSave=${save} />
      <${StoredSound} url=${base + path`/wave/audio/${row.id}`} name=${entryName(row)} />`;
  };
}

const entryName = (row) => row.description || row.file || row.id;

// The entries of one level; `base` is "/rest/domain/{d}" or "/rest/system".
export function AudioFiles({ base, system = false }) {
  const [usable, setUsable] = useState([]);
  const read = () => {
    get(base + "/audiofiles").then((f) => setUsable(Array.isArray(f) ? f : []), () => setUsable([]));
    return get(base + "/audio");
  };
  const fresh = {
    legend: t("new"),
    fields: [{ name: "type", label: t("new_type") }, { name: "description", label: t("new_description") }],
    check: (v) => (v.description ? "" : t("description_missing")),
    make: async (v) => ({ id: String(await post(base + "/audio", { type: v.type, string: v.description })), name: v.description }),
  };
  return html`<${LevelEntries} t=${t} level=${base} system=${system} read=${read} label=${entryName} fresh=${fresh}
    drop=${(row) => remove(base + path`/audio/${row.id}`)} editor=${entryEditor(base)} cls="audio-files" entryCls="audio-entry"
    columns=${[
      { key: "description", label: t("description"), value: entryName },
      { key: "type", label: t("type") },
      { key: "file", label: t("file") },
    ]}>
    <h2>${t("usable")}</h2>
    <${List} label=${t("usable")} rows=${usable} rowKey=${(r) => String(r.id)} empty=${t("none_usable")}
      columns=${[{ key: "name", label: t("file") }, { key: "type", label: t("type") }, { key: "description", label: t("description") }]} />
  <//>`;
}
