// Audio-file entries of the domain (#/audio-files, /rest/domain/{d}/audio)
// or of the system (system/audio_files.js, /rest/system/audio): the
// entries read whole (the domain's own and, read-only, the shared ones),
// a new entry by type and description, one entry's type and description
// (PUT /audio/{id}), its sound (`{base}/wave/audio/{id}` through the
// prompt piece and the kit's converter), and deleting it with its file
// after asking.  Below, the files the domain may use
// (/rest/domain/{d}/audiofiles, or /rest/system/audiofiles).
import { useEffect, useState } from "preact/hooks";
import { confirmAction } from "../kit/dialog.js";
import { Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { Prompt } from "../kit/prompt.js";
import { errorText, get, path, post, put, remove } from "../kit/server.js";
import { domain } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";
import { sourceRows } from "./music_on_hold.js";

const t = textsOf("domain.audio_files");

function Entry({ base, row, own, onClose, onChanged }) {
  const label = row.description || row.file || row.id;
  const fields = [
    { name: "type", kind: "text", label: t("type"), maxLength: 60 },
    { name: "description", kind: "text", label: t("description"), maxLength: 200 },
  ];
  const save = async (changes) => {
    await put(base + path`/audio/${row.id}`, { type: changes.type ?? row.type ?? "", string: changes.description ?? row.description ?? "" });
    onChanged();
    return t("saved", { name: changes.description ?? label });
  };
  const drop = async () => {
    if (!(await confirmAction({ title: t("delete_title", { name: label }), text: t("delete_text"), confirm: t("delete") }))) return;
    try {
      await remove(base + path`/audio/${row.id}`);
      onClose(t("deleted", { name: label }));
    } catch (error) {
      onClose(errorText(error));
    }
  };
  return html`<section class="audio-entry" aria-label=${t("editing", { name: label })}>
    <h2>${t("editing", { name: label })}</h2>
    ${own ? html`<${Form} groups=${[{ legend: t("entry"), fields }]} stored=${row} onSave=${save} />
      <${Prompt} url=${base + path`/wave/audio/${row.id}`} name=${label} />`
      : html`<p class="note">${t("shared")}</p>`}
    <div class="form-end">
      ${own && html`<button type="button" class="danger" onClick=${drop}>${t("delete_named", { name: label })}</button>`}
      <button type="button" onClick=${() => onClose("")}>${t("close")}</button>
    </div>
  </section>`;
}

// The entries of one level; `base` is "/rest/domain/{d}" or "/rest/system".
export function AudioFiles({ base, system = false }) {
  const [rows, setRows] = useState(null);
  const [usable, setUsable] = useState([]);
  const [open, setOpen] = useState(null);
  const [type, setType] = useState("");
  const [description, setDescription] = useState("");
  const [message, setMessage] = useState(null);
  const read = () => {
    get(base + "/audiofiles").then((f) => setUsable(Array.isArray(f) ? f : []), () => setUsable([]));
    return get(base + "/audio").then((a) => setRows(sourceRows(a)), (e) => { setRows([]); setMessage({ text: errorText(e), error: true }); });
  };
  useEffect(() => { read(); setOpen(null); }, [base]);
  const add = async (e) => {
    e.preventDefault();
    if (!description.trim()) return setMessage({ text: t("description_missing"), error: true });
    try {
      const id = String(await post(base + "/audio", { type: type.trim(), string: description.trim() }));
      setMessage({ text: t("made", { name: description.trim() }) });
      setType("");
      setDescription("");
      await read();
      if (id !== "0") setOpen(id);
    } catch (error) {
      setMessage({ text: errorText(error), error: true });
    }
  };
  if (!rows) return html`<p role="status">${t("loading")}</p>`;
  const own = (r) => system || (r.domain ?? "") !== "";
  const shown = open && rows.find((r) => r.id === open);
  return html`<div class="audio-files">
    <${List} label=${t("title")} rows=${rows} rowKey=${(r) => r.id} empty=${t("none")} onOpen=${(r) => setOpen(r.id)}
      columns=${[
        { key: "description", label: t("description"), value: (r) => r.description || r.file || r.id },
        { key: "type", label: t("type") },
        { key: "file", label: t("file") },
        { key: "owner", label: t("owner"), value: (r) => (own(r) ? t(system ? "owner_system" : "owner_domain") : t("owner_shared")) },
      ]} />
    <form class="form" onSubmit=${add} noValidate>
      <fieldset class="group"><legend>${t("new")}</legend>
        <div class="field"><label for="audio-type">${t("new_type")}</label>
          <input id="audio-type" value=${type} onInput=${(e) => setType(e.currentTarget.value)} /></div>
        <div class="field"><label for="audio-description">${t("new_description")}</label>
          <input id="audio-description" value=${description} onInput=${(e) => setDescription(e.currentTarget.value)} /></div>
      </fieldset>
      <div class="form-end"><button type="submit" class="primary">${t("create")}</button></div>
    </form>
    <p class=${message?.error ? "message error" : "message"} role="status">${message?.text ?? ""}</p>
    ${shown && html`<${Entry} key=${shown.id} base=${base} row=${shown} own=${own(shown)} onChanged=${read}
      onClose=${(text) => { setOpen(null); if (text) setMessage({ text }); read(); }} />`}
    <h2>${t("usable")}</h2>
    <${List} label=${t("usable")} rows=${usable} rowKey=${(r) => String(r.id)} empty=${t("none_usable")}
      columns=${[{ key: "name", label: t("file") }, { key: "type", label: t("type") }, { key: "description", label: t("description") }]} />
  </div>`;
}

export default function DomainAudioFiles() {
  return html`<section data-screen="audio-files"><h1>${t("title")}</h1>
    <${AudioFiles} base=${path`/rest/domain/${domain.value}`} /></section>`;
}
