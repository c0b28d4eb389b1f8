// The system-wide texts of the web pages, e-mail templates, provisioning
// and description files (/rest/system/pagetemplate/{file}): the files of
// the data archive (the descriptors' "page_files"), a file's current text
// in an editor, saved as the system's copy (a file that feeds a
// description, such as pnp.xml, is loaded again), and "Back to the
// built-in text", which stores the built-in text of
// /rest/system/pagedefault/{file} after asking.  Each write is read back.
import { useState } from "preact/hooks";
import { loadDescriptors } from "../kit/descriptors.js";
import { confirmAction } from "../kit/dialog.js";
import { Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { Problem, useRead } from "../kit/read.js";
import { get, path, put } from "../kit/server.js";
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
  const url = path`/rest/system/pagetemplate/${file}`;
  const read = useRead(() => get(url), [url]);
  const text = read.data ?? null;
  // Stores `content` and reads it back.
  const store = async (content, done) => {
    // The body is the text as a JSON string (a bare string would go as it is).
    await put(url, JSON.stringify(content), { type: "application/json" });
    const now = await get(url);
    read.setData(now);
    if (now !== content) throw new Error(t("not_stored"));
    return done;
  };
  const builtIn = async () => {
    if (!(await confirmAction({ title: t("built_in_title", { file }), text: t("built_in_text"), confirm: t("built_in") }))) return false;
    return store(await get(path`/rest/system/pagedefault/${file}`), t("built_in_done", { file }));
  };
  const fields = text === null ? [] : [{ name: "content", kind: "lines", rows: 16, label: t("content") }];
  return html`<${Problem} text=${read.problem} />
    <${Form} sends="all" className="form editor" groups=${[{ legend: file, fields }]} stored=${{ content: text ?? "" }}
      submitDisabled=${text === null} submitLabel=${t("save")} onSave=${({ content }) => store(content, t("saved", { file }))}
      more=${[{ label: t("built_in"), run: builtIn }]} onCancel=${onClose} cancelLabel=${t("close")} />`;
}

export default function SystemTexts() {
  const [open, setOpen] = useState("");
  const read = useRead(() => loadDescriptors().then((d) => (d.page_files ?? []).map((name) => ({ name }))), []);
  const columns = [{ key: "name", label: t("file") }, { key: "kind", label: t("kind"), value: (r) => t(kindOf(r.name)) }];
  return html`<section data-screen="system-texts"><h1>${t("title")}</h1>
    <p>${t("intro")}</p>
    <${Problem} text=${read.problem} />
    ${read.data && html`<${List} label=${t("files")} rows=${read.data} rowKey=${(r) => r.name} columns=${columns}
      onOpen=${(r) => setOpen(r.name)} />`}
    ${open && html`<${Editor} key=${open} file=${open} onClose=${() => setOpen("")} />`}
  </section>`;
}
