// The super administrator's editor of the working directory's files
// (/rest/system/textedit): a folder's entries (folders open, files open in
// the editor), a file's text saved back, moved to another name, or
// deleted after asking (an empty body), and a new file by name.  The
// server refuses every name outside the working directory with 403.
import { useState } from "preact/hooks";
import { confirmAction } from "../kit/dialog.js";
import { Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { Problem, useRead } from "../kit/read.js";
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

// A failure's text, where the server refuses a name outside the
// working directory.
const failed = (error) => (error?.reason ? editorError(error) : error?.message || editorError(error));

function Editor({ path, onChanged, onClose }) {
  const read = useRead(() => get(url + query({ path }), { as: "text" }), [path], { problemOf: editorError });
  const text = read.data ?? null;
  const fields = [
    ...(text !== null ? [{ name: "content", kind: "lines", rows: 16, label: t("content") }] : []),
    { name: "target", kind: "text", label: t("move_to") },
  ];
  const guarded = (work) => async (values) => {
    try {
      return await work(values);
    } catch (error) {
      throw new Error(failed(error));
    }
  };
  const save = guarded(async ({ content }) => {
    await post(url + query({ path }), content, { type: "text/plain" });
    onChanged();
    return t("saved", { path });
  });
  const move = guarded(async ({ target }) => {
    await get(url + query({ path, move: target }));
    onChanged();
    return t("moved", { path, target });
  });
  const drop = guarded(async () => {
    if (!(await confirmAction({ title: t("delete_title", { path }), confirm: t("delete") }))) return false;
    await post(url + query({ path }), "");
    onClose();
    onChanged();
  });
  return html`<${Problem} text=${read.problem} />
    <${Form} sends="all" className="form editor" groups=${[{ legend: t("file", { path }), fields }]}
      stored=${{ content: text ?? "", target: path }} submitDisabled=${text === null} submitLabel=${t("save")} onSave=${save}
      more=${[{ label: t("move"), run: move }, { label: t("delete"), className: "danger", run: drop }]}
      onCancel=${onClose} cancelLabel=${t("close")} />`;
}

function NewFile({ folder, onMade }) {
  const fields = [{ name: "name", kind: "text", label: t("new_file"), required: true, missing: "system.file_editor.name_first" }];
  const make = async ({ name }) => {
    const path = joined(folder, name.trim());
    try {
      await post(url + query({ path }), "\n", { type: "text/plain" });
    } catch (error) {
      throw new Error(editorError(error));
    }
    onMade(path);
    return t("made", { path });
  };
  return html`<${Form} sends="all" resets groups=${[{ fields }]} submitLabel=${t("make")} submitClass="" onSave=${make} />`;
}

export default function FileEditor() {
  const [folder, setFolder] = useState("");
  const [open, setOpen] = useState("");
  const read = useRead(() => get(url + query({ path: folder, format: "json" }))
    .then((list) => list.map((e) => ({ ...e, path: joined(folder, e.name) }))), [folder], { problemOf: editorError });
  const entries = read.data;
  const openEntry = (entry) => (entry.dir ? setFolder(entry.path) : setOpen(entry.path));
  const columns = [
    { key: "name", label: t("name"), data: true, value: (r) => (r.dir ? r.name + "/" : r.name) },
    { key: "size", label: t("size"), value: (r) => (r.dir ? "" : r.size) },
  ];
  return html`<section data-screen="files"><h1>${t("title")}</h1>
    <p>${t("folder")} <code>${folder || "."}</code>
      ${folder && html` <button type="button" onClick=${() => setFolder(parentOf(folder))}>${t("up")}</button>`}</p>
    <${Problem} text=${read.problem} />
    ${entries && html`<${List} label=${t("entries")} rows=${entries} rowKey=${(r) => r.path} columns=${columns} onOpen=${openEntry} />`}
    ${open && html`<${Editor} key=${open} path=${open} onChanged=${read.reload} onClose=${() => setOpen("")} />`}
    <${NewFile} folder=${folder} onMade=${(path) => { read.reload(); setOpen(path); }} />
  </section>`;
}
