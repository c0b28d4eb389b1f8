// The system-wide texts of the web pages, e-mail templates, provisioning
// and description files (/rest/system/pagetemplate/{file}): the files of
// the data archive (the descriptors' "page_files"), a file's current text
// in an editor, saved as the system's copy (a file that feeds a
// description, such as pnp.xml, is loaded again), and "Back to the
// built-in text", which stores the built-in text of
// /rest/system/pagedefault/{file} after asking.  Each write is read back.
import { useEffect, useState } from "preact/hooks";
import { loadDescriptors } from "../kit/descriptors.js";
import { confirmAction } from "../kit/dialog.js";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { errorText, get, path, put } from "../kit/server.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("system.system_texts");

// The kind of a file by its name, as a text key.
export function kindOf(name) {
  if (name.startsWith("email_")) return "kind_email";
  if (/\.(cfg|xml)$/.test(name)) return "kind_description";
  if (/\.(txt)$/.test(name)) return "kind_text";
  return "kind_web";
}

function Editor({ file, onClose }) {
  const [text, setText] = useState(null);
  const [message, setMessage] = useState(null);
  const url = path`/rest/system/pagetemplate/${file}`;
  useEffect(() => { get(url).then(setText).catch((e) => setMessage({ text: errorText(e), error: true })); }, [url]);
  // Stores `content` and reads it back.
  const store = async (content, done) => {
    try {
      // The body is the text as a JSON string (a bare string would go as it is).
      await put(url, JSON.stringify(content), { type: "application/json" });
      const now = await get(url);
      setText(now);
      setMessage(now === content ? { text: done } : { text: t("not_stored"), error: true });
    } catch (e) {
      setMessage({ text: errorText(e), error: true });
    }
  };
  const save = (e) => {
    e.preventDefault();
    store(text, t("saved", { file }));
  };
  const builtIn = async () => {
    if (!(await confirmAction({ title: t("built_in_title", { file }), text: t("built_in_text"), confirm: t("built_in") }))) return;
    try {
      await store(await get(path`/rest/system/pagedefault/${file}`), t("built_in_done", { file }));
    } catch (e) {
      setMessage({ text: errorText(e), error: true });
    }
  };
  return html`<form class="form editor" onSubmit=${save}>
    <fieldset class="group"><legend>${file}</legend>
      ${text !== null && html`<div class="field"><label for="page-text">${t("content")}</label>
        <textarea id="page-text" rows="16" spellcheck="false" value=${text} onInput=${(e) => setText(e.currentTarget.value)}></textarea></div>`}
    </fieldset>
    <div class="form-end">
      <button type="submit" class="primary" disabled=${text === null}>${t("save")}</button>
      <button type="button" onClick=${builtIn}>${t("built_in")}</button>
      <button type="button" onClick=${onClose}>${t("close")}</button>
      <p class=${message?.error ? "message error" : "message"} role="status">${message?.text ?? ""}</p>
    </div>
  </form>`;
}

export default function SystemTexts() {
  const [files, setFiles] = useState(null);
  const [open, setOpen] = useState("");
  const [problem, setProblem] = useState("");
  useEffect(() => {
    loadDescriptors().then((d) => setFiles((d.page_files ?? []).map((name) => ({ name })))).catch((e) => setProblem(errorText(e)));
  }, []);
  const columns = [{ key: "name", label: t("file") }, { key: "kind", label: t("kind"), value: (r) => t(kindOf(r.name)) }];
  return html`<section data-screen="system-texts"><h1>${t("title")}</h1>
    <p>${t("intro")}</p>
    ${problem && html`<p class="problem" role="alert">${problem}</p>`}
    ${files && html`<${List} label=${t("files")} rows=${files} rowKey=${(r) => r.name} columns=${columns}
      onOpen=${(r) => setOpen(r.name)} />`}
    ${open && html`<${Editor} key=${open} file=${open} onClose=${() => setOpen("")} />`}
  </section>`;
}
