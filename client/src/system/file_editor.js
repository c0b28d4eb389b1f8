// The super administrator's editor of the working directory's files
// (/rest/system/textedit): a folder's entries (folders open, files open in
// the editor), a file's text saved back, moved to another name, or
// deleted after asking (an empty body), and a new file by name.  The
// server refuses every name outside the working directory with 403.
import { useEffect, useState } from "preact/hooks";
import { confirmAction } from "../kit/dialog.js";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { errorText, get, post, query } from "../kit/server.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("system.file_editor");
const url = "/rest/system/textedit";

// "a/b" of a folder and a name; the name alone in the working directory.
export function joined(folder, name) {
  return folder ? `${folder}/${name}` : name;
}

// The folder above "a/b/c" ("a/b"); "" above a top-level name.
export function parentOf(path) {
  const at = path.lastIndexOf("/");
  return at < 0 ? "" : path.slice(0, at);
}

// The text of a refusal: outside the working directory for 403.
export function editorError(error) {
  return error?.status === 403 ? t("outside") : errorText(error);
}

function Message({ message }) {
  return html`<p class=${message?.error ? "message error" : "message"} role="status">${message?.text ?? ""}</p>`;
}

function Editor({ path, onChanged, onClose }) {
  const [text, setText] = useState(null);
  const [target, setTarget] = useState(path);
  const [message, setMessage] = useState(null);
  useEffect(() => {
    get(url + query({ path }), { as: "text" }).then(setText).catch((e) => setMessage({ text: editorError(e), error: true }));
  }, [path]);
  const run = async (action, done) => {
    try {
      await action();
      setMessage({ text: done });
      onChanged();
    } catch (e) {
      setMessage({ text: editorError(e), error: true });
    }
  };
  const save = (e) => {
    e.preventDefault();
    run(() => post(url + query({ path }), text, { type: "text/plain" }), t("saved", { path }));
  };
  const move = () => run(() => get(url + query({ path, move: target })), t("moved", { path, target }));
  const deleteFile = async () => {
    if (await confirmAction({ title: t("delete_title", { path }), confirm: t("delete") }))
      run(async () => { await post(url + query({ path }), ""); onClose(); }, t("deleted", { path }));
  };
  return html`<form class="form editor" onSubmit=${save}>
    <fieldset class="group"><legend>${t("file", { path })}</legend>
      ${text !== null && html`<div class="field"><label for="file-text">${t("content")}</label>
        <textarea id="file-text" rows="16" spellcheck="false" value=${text} onInput=${(e) => setText(e.currentTarget.value)}></textarea></div>`}
      <div class="field"><label for="file-move">${t("move_to")}</label>
        <input id="file-move" value=${target} onInput=${(e) => setTarget(e.currentTarget.value)} /></div>
    </fieldset>
    <div class="form-end">
      <button type="submit" class="primary" disabled=${text === null}>${t("save")}</button>
      <button type="button" onClick=${move}>${t("move")}</button>
      <button type="button" class="danger" onClick=${deleteFile}>${t("delete")}</button>
      <button type="button" onClick=${onClose}>${t("close")}</button>
      <${Message} message=${message} />
    </div>
  </form>`;
}

function NewFile({ folder, onMade }) {
  const [name, setName] = useState("");
  const [message, setMessage] = useState(null);
  const submit = async (e) => {
    e.preventDefault();
    const path = joined(folder, name.trim());
    if (!name.trim()) return setMessage({ text: t("name_first"), error: true });
    try {
      await post(url + query({ path }), "\n", { type: "text/plain" });
      setMessage({ text: t("made", { path }) });
      setName("");
      onMade(path);
    } catch (error) {
      setMessage({ text: editorError(error), error: true });
    }
  };
  return html`<form class="form" onSubmit=${submit}>
    <div class="field"><label for="new-file">${t("new_file")}</label>
      <input id="new-file" value=${name} onInput=${(e) => setName(e.currentTarget.value)} /></div>
    <div class="form-end"><button type="submit">${t("make")}</button><${Message} message=${message} /></div>
  </form>`;
}

export default function FileEditor() {
  const [folder, setFolder] = useState("");
  const [entries, setEntries] = useState(null);
  const [open, setOpen] = useState("");
  const [problem, setProblem] = useState("");
  const read = () => get(url + query({ path: folder, format: "json" }))
    .then((list) => { setEntries(list.map((e) => ({ ...e, path: joined(folder, e.name) }))); setProblem(""); })
    .catch((e) => setProblem(editorError(e)));
  useEffect(() => { read(); }, [folder]);
  const openEntry = (entry) => (entry.dir ? setFolder(entry.path) : setOpen(entry.path));
  const columns = [
    { key: "name", label: t("name"), value: (r) => (r.dir ? r.name + "/" : r.name) },
    { key: "size", label: t("size"), value: (r) => (r.dir ? "" : r.size) },
  ];
  return html`<section data-screen="files"><h1>${t("title")}</h1>
    <p>${t("folder")} <code>${folder || "."}</code>
      ${folder && html` <button type="button" onClick=${() => setFolder(parentOf(folder))}>${t("up")}</button>`}</p>
    ${problem && html`<p class="problem" role="alert">${problem}</p>`}
    ${entries && html`<${List} label=${t("entries")} rows=${entries} rowKey=${(r) => r.path} columns=${columns} onOpen=${openEntry} />`}
    ${open && html`<${Editor} key=${open} path=${open} onChanged=${read} onClose=${() => setOpen("")} />`}
    <${NewFile} folder=${folder} onMade=${(path) => { read(); setOpen(path); }} />
  </section>`;
}
