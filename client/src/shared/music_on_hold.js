// Music-on-hold sources of the domain (#/music-on-hold, /rest/domain/{d}/moh)
// or of the system (system/music_on_hold.js, /rest/system/moh): the list
// read whole (the domain's own sources and the shared ones, which a
// domain administrator only sees), a new source, and one source's editor:
// name, type, file, volume, start position and the key actions act0-actp
// with their arguments key0-keyp (only the changed ones are posted, by
// ?id=), its sound (`{base}/wave/moh/{id}`, through the kit's converter
// to 8000 Hz mono WAV; an empty body deletes it, so that is its own
// confirmed button), and deleting the source after asking.
import { Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { entryRows, LevelEntries } from "../kit/level_entries.js";
import { get, path, post, query, remove } from "../kit/server.js";
import { StoredSound } from "../kit/stored_sound.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("shared.music_on_hold");
// The keys a caller on hold may press, in the columns' order.
export const keys = ["0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "s", "p"];
export const types = ["file", "rtp", "wavein"];
export const actions = ["", "dial", "text", "http"];

// The editor's fields: the source, then each key's action and argument.
export function sourceFields(stored) {
  const choice = (values, value) => {
    const list = values.map((v) => ({ value: v, label: t(v ? "choice_" + v : "choice_none") }));
    if (value && !values.includes(value)) list.push({ value, label: value });
    return list;
  };
  const source = [
    { name: "name", kind: "text", label: t("name"), required: true, maxLength: 100 },
    { name: "type", kind: "choice", label: t("type"), choices: choice(types, stored.type) },
    { name: "file", kind: "text", label: t("file"), maxLength: 200 },
    { name: "volume", kind: "number", label: t("volume"), min: -30, max: 30 },
    { name: "seek", kind: "number", label: t("seek"), min: 0 },
  ];
  const keyFields = keys.flatMap((k) => [
    { name: "act" + k, kind: "choice", label: t("key_action", { key: keyName(k) }), choices: choice(actions, stored["act" + k]) },
    { name: "key" + k, kind: "text", label: t("key_argument", { key: keyName(k) }), maxLength: 200 },
  ]);
  return { source, keyFields };
}

const keyName = (k) => (k === "s" ? "*" : k === "p" ? "#" : k);

// The owned source's form and, for a sound file, its sound.
function sourceEditor(base) {
  return (row, onChanged) => {
    const { source, keyFields } = sourceFields(row);
    const save = async (changes) => {
      await post(base + "/moh" + query({ id: row.id }), changes);
      const again = entryRows(await get(base + "/moh")).find((r) => r.id === row.id) ?? {};
      onChanged();
      const missing = Object.keys(changes).filter((n) => String(again[n] ?? "") !== changes[n]);
      if (missing.length) throw new Error(t("not_stored", { fields: missing.join(", ") }));
      return t("saved", { name: again.name ?? row.name });
    };
    return html`<${Form} groups=${[{ legend: t("source"), fields: source }, { legend: t("keys"), fields: keyFields }]} stored=${row} onSave=${save} />
      ${(row.type === "file" || !row.type) && html`<${StoredSound} url=${base + path`/wave/moh/${row.id}`} name=${row.name || row.id} />`}`;
  };
}

// The sources of one level; `base` is "/rest/domain/{d}" or "/rest/system".
export function MusicOnHold({ base, system = false }) {
  const fresh = {
    fields: [{ name: "name", label: t("new_name") }],
    check: (v) => (v.name ? "" : t("name_missing")),
    make: async (v) => ({ id: String(await post(base + "/moh", { name: v.name, type: "file" })), name: v.name }),
  };
  return html`<${LevelEntries} t=${t} level=${base} system=${system} read=${() => get(base + "/moh")} label=${(r) => r.name || r.id}
    fresh=${fresh} drop=${(row) => remove(base + "/moh" + query({ id: row.id }))} editor=${sourceEditor(base)}
    cls="music-on-hold" entryCls="moh-source"
    columns=${[
      { key: "name", label: t("name"), data: true, value: (r) => r.name || r.id },
      { key: "type", label: t("type") },
      { key: "file", label: t("file") },
    ]} />`;
}
