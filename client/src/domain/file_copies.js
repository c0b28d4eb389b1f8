// Modified copies of the served files (phone templates, descriptions,
// pages) at one level: the domain's (#/file-copies, with its accounts'
// copies), the system's (system/file_copies.js) or an account's.  The list
// (`{base}`, read whole) marks a copy whose built-in file changed since it
// was made ("warn"); a copy opens beside its original and the built-in
// text, and is saved with a comment or deleted after asking.  Contents
// travel as "encoding=base64" both ways (kit/base64.js), so every byte
// survives; a file that is no UTF-8 text is shown as not editable.  A
// name with "/" at the start, "..", or a control byte is refused here.
import { useEffect, useState } from "preact/hooks";
import { base64OfText, textOfBase64 } from "../kit/base64.js";
import { confirmAction } from "../kit/dialog.js";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { errorText, get, path, post, query, remove } from "../kit/server.js";
import { domain } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("domain.file_copies");

// What is wrong with a file name ("" when nothing).
export function nameProblem(typed) {
  const name = String(typed ?? "");
  if (!name.trim()) return "name_empty";
  if (name.startsWith("/") || name.includes("..") || /[\u0000-\u001f\u007f]/.test(name) || name.length > 255) return "name_wrong";
  return "";
}

function shownText(encoded) {
  if (!encoded) return "";
  const { text } = textOfBase64(encoded);
  return text ?? t("not_text");
}

function Editor({ base, name, onDone }) {
  const [file, setFile] = useState(null);
  const [content, setContent] = useState("");
  const [comment, setComment] = useState("");
  const [message, setMessage] = useState(null);
  const url = base + query({ name, encoding: "base64" });
  useEffect(() => {
    get(url).then((answer) => {
      const own = textOfBase64(answer?.content ?? "");
      setFile({ ...answer, text: own.text });
      setContent(own.text ?? "");
      setComment(answer?.comment ?? "");
    }, (e) => setMessage({ text: errorText(e), error: true }));
  }, [url]);
  if (!file) return html`<p role="status">${message?.text ?? t("loading")}</p>`;
  const save = async (e) => {
    e.preventDefault();
    try {
      await post(url, { content: base64OfText(content), comment });
      const again = textOfBase64((await get(url))?.content ?? "");
      setMessage(again.text === content ? { text: t("saved", { name }) } : { text: t("not_saved", { name }), error: true });
      onDone(false);
    } catch (error) {
      setMessage({ text: errorText(error), error: true });
    }
  };
  const drop = async () => {
    if (!(await confirmAction({ title: t("delete_title", { name }), text: t("delete_text"), confirm: t("delete") }))) return;
    try {
      await remove(base + query({ name }));
      onDone(true, t("deleted", { name }));
    } catch (error) {
      setMessage({ text: errorText(error), error: true });
    }
  };
  return html`<section class="file-copy" aria-label=${t("editing", { name })}>
    <h2>${t("editing", { name })}</h2>
    <form class="form" onSubmit=${save} noValidate>
      ${file.text === null ? html`<p class="message error">${t("not_text")}</p>` : html`
        <div class="field field-lines"><label for="copy-content">${t("content")}</label>
          <textarea id="copy-content" rows="16" spellcheck="false" value=${content}
            onInput=${(e) => setContent(e.currentTarget.value)}></textarea></div>`}
      <div class="field"><label for="copy-comment">${t("comment")}</label>
        <input id="copy-comment" value=${comment} onInput=${(e) => setComment(e.currentTarget.value)} /></div>
      <div class="form-end">
        ${file.text !== null && html`<button type="submit" class="primary">${t("save")}</button>`}
        <button type="button" class="danger" onClick=${drop}>${t("delete")}</button>
        <p class=${message?.error ? "message error" : "message"} role="status">${message?.text ?? ""}</p>
      </div>
    </form>
    <details><summary>${t("original")}</summary><pre class="file-text">${shownText(file.original) || t("no_original")}</pre></details>
    <details><summary>${t("builtin")}</summary><pre class="file-text">${shownText(file.template) || t("no_builtin")}</pre></details>
  </section>`;
}

// The copies of one level; `base` is its webtempl resource.
export function FileCopies({ base, showUser = false }) {
  const [rows, setRows] = useState(null);
  const [open, setOpen] = useState(null);
  const [typed, setTyped] = useState("");
  const [message, setMessage] = useState(null);
  const read = () => get(base).then((r) => setRows(Array.isArray(r) ? r : []), (e) => { setRows([]); setMessage({ text: errorText(e), error: true }); });
  useEffect(() => { read(); setOpen(null); }, [base]);
  const openTyped = (e) => {
    e.preventDefault();
    const problem = nameProblem(typed.trim());
    if (problem) return setMessage({ text: t(problem), error: true });
    setMessage(null);
    setOpen(typed.trim());
  };
  const done = (closed, text) => {
    if (closed) {
      setOpen(null);
      setMessage({ text });
    }
    read();
  };
  if (!rows) return html`<p role="status">${t("loading")}</p>`;
  const columns = [
    { key: "name", label: t("name") },
    ...(showUser ? [{ key: "user", label: t("user") }] : []),
    { key: "comment", label: t("comment") },
    { key: "warn", label: t("state"), value: (r) => (r.warn ? t("warn") : t("current")) },
  ];
  return html`<div class="file-copies">
    <${List} label=${t("title")} rows=${rows} rowKey=${(r) => `${r.user ?? ""}/${r.name}`} columns=${columns}
      empty=${t("none")} onOpen=${(r) => (r.user ? setMessage({ text: t("account_copy", { name: r.name, user: r.user }) }) : setOpen(r.name))} />
    <form class="form" onSubmit=${openTyped} noValidate>
      <div class="field"><label for="copy-name">${t("file_name")}</label>
        <input id="copy-name" value=${typed} spellcheck="false" placeholder="yealink-phone.cfg" onInput=${(e) => setTyped(e.currentTarget.value)} /></div>
      <div class="form-end"><button type="submit">${t("open")}</button></div>
    </form>
    <p class=${message?.error ? "message error" : "message"} role="status">${message?.text ?? ""}</p>
    ${open && html`<${Editor} key=${open} base=${base} name=${open} onDone=${done} />`}
  </div>`;
}

export default function DomainFileCopies() {
  return html`<section data-screen="file-copies"><h1>${t("title")}</h1>
    <${FileCopies} base=${path`/rest/domain/${domain.value}/webtempl`} showUser /></section>`;
}
