// Music-on-hold sources of the domain (#/music-on-hold, /rest/domain/{d}/moh)
// or of the system (system/music_on_hold.js, /rest/system/moh): the list
// read whole (the domain's own sources and the shared ones, which a
// domain administrator only sees), a new source, and one source's editor:
// name, type, file, volume, start position and the key actions act0-actp
// with their arguments key0-keyp (only the changed ones are posted, by
// ?id=), its sound (`{base}/wave/moh/{id}`, through the kit's converter
// to 8000 Hz mono WAV; an empty body deletes it, so that is its own
// confirmed button), and deleting the source after asking.
import { useEffect, useState } from "preact/hooks";
import { confirmAction } from "../kit/dialog.js";
import { Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { Prompt } from "../kit/prompt.js";
import { errorText, get, path, post, query, remove } from "../kit/server.js";
import { domain } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("domain.music_on_hold");
// The keys a caller on hold may press, in the columns' order.
export const keys = ["0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "s", "p"];
export const types = ["file", "rtp", "wavein"];
export const actions = ["", "dial", "text", "http"];

// The answer's sources ({ maxsize, ID: {...} }) as rows with their ids.
export function sourceRows(answer) {
  return Object.entries(answer ?? {}).filter(([id, row]) => /^\d+$/.test(id) && row && typeof row === "object")
    .map(([id, row]) => ({ id, ...row }));
}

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

function SourceEditor({ base, row, own, onChanged, onClose }) {
  const { source, keyFields } = sourceFields(row);
  const save = async (changes) => {
    await post(base + "/moh" + query({ id: row.id }), changes);
    const again = sourceRows(await get(base + "/moh")).find((r) => r.id === row.id) ?? {};
    onChanged();
    const missing = Object.keys(changes).filter((n) => String(again[n] ?? "") !== changes[n]);
    if (missing.length) throw new Error(t("not_stored", { fields: missing.join(", ") }));
    return t("saved", { name: again.name ?? row.name });
  };
  const drop = async () => {
    if (!(await confirmAction({ title: t("delete_title", { name: row.name }), text: t("delete_text"), confirm: t("delete") }))) return;
    try {
      await remove(base + "/moh" + query({ id: row.id }));
      onClose(t("deleted", { name: row.name }));
    } catch (error) {
      onClose(errorText(error));
    }
  };
  return html`<section class="moh-source" aria-label=${t("editing", { name: row.name })}>
    <h2>${t("editing", { name: row.name || row.id })}</h2>
    ${own ? html`<${Form} groups=${[{ legend: t("source"), fields: source }, { legend: t("keys"), fields: keyFields }]} stored=${row} onSave=${save} />`
      : html`<p class="note">${t("shared")}</p>`}
    ${own && (row.type === "file" || !row.type) && html`<${Prompt} url=${base + path`/wave/moh/${row.id}`} name=${row.name || row.id} />`}
    <div class="form-end">
      ${own && html`<button type="button" class="danger" onClick=${drop}>${t("delete_named", { name: row.name })}</button>`}
      <button type="button" onClick=${() => onClose("")}>${t("close")}</button>
    </div>
  </section>`;
}

// The sources of one level; `base` is "/rest/domain/{d}" or "/rest/system".
export function MusicOnHold({ base, system = false }) {
  const [rows, setRows] = useState(null);
  const [open, setOpen] = useState(null);
  const [name, setName] = useState("");
  const [message, setMessage] = useState(null);
  const read = () => get(base + "/moh").then((a) => setRows(sourceRows(a)), (e) => { setRows([]); setMessage({ text: errorText(e), error: true }); });
  useEffect(() => { read(); setOpen(null); }, [base]);
  const add = async (e) => {
    e.preventDefault();
    const typed = name.trim();
    if (!typed) return setMessage({ text: t("name_missing"), error: true });
    try {
      const id = String(await post(base + "/moh", { name: typed, type: "file" }));
      setName("");
      setMessage({ text: t("made", { name: typed }) });
      await read();
      if (id !== "0") setOpen(id);
    } catch (error) {
      setMessage({ text: errorText(error), error: true });
    }
  };
  if (!rows) return html`<p role="status">${t("loading")}</p>`;
  const own = (r) => system || (r.domain ?? "") !== "";
  const shown = open && rows.find((r) => r.id === open);
  return html`<div class="music-on-hold">
    <${List} label=${t("title")} rows=${rows} rowKey=${(r) => r.id} empty=${t("none")} onOpen=${(r) => setOpen(r.id)}
      columns=${[
        { key: "name", label: t("name"), value: (r) => r.name || r.id },
        { key: "type", label: t("type") },
        { key: "file", label: t("file") },
        { key: "owner", label: t("owner"), value: (r) => (own(r) ? t(system ? "owner_system" : "owner_domain") : t("owner_shared")) },
      ]} />
    <form class="form" onSubmit=${add} noValidate>
      <div class="field"><label for="moh-new">${t("new_name")}</label>
        <input id="moh-new" value=${name} onInput=${(e) => setName(e.currentTarget.value)} /></div>
      <div class="form-end"><button type="submit" class="primary">${t("create")}</button></div>
    </form>
    <p class=${message?.error ? "message error" : "message"} role="status">${message?.text ?? ""}</p>
    ${shown && html`<${SourceEditor} key=${shown.id} base=${base} row=${shown} own=${own(shown)} onChanged=${read}
      onClose=${(text) => { setOpen(null); if (text) setMessage({ text }); read(); }} />`}
  </div>`;
}

export default function DomainMusicOnHold() {
  return html`<section data-screen="music-on-hold"><h1>${t("title")}</h1>
    <${MusicOnHold} base=${path`/rest/domain/${domain.value}`} /></section>`;
}
