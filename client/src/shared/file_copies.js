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
import { Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { Outcome, Problem, useAction, useRead } from "../kit/read.js";
import { get, post, query, remove } from "../kit/server.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("shared.file_copies");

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

function Editor({ base, name, onDone, action }) {
  const url = base + query({ name, encoding: "base64" });
  const read = useRead(() => get(url).then((answer) => ({ ...answer, text: textOfBase64(answer?.content ?? "").text })), [url]);
  const file = read.data;
  if (!file) return html`<p role="status">${read.problem || t("loading")}</p>`;
  const editable = file.text !== null;
  const fields = [
    ...(editable ? [{ name: "content", kind: "lines", rows: 16, label: t("content") }] : []),
    { name: "comment", kind: "text", label: t("comment") },
  ];
  const save = async ({ content, comment }) => {
    await post(url, { content: base64OfText(content), comment });
    const again = textOfBase64((await get(url))?.content ?? "");
    onDone(false);
    if (again.text !== content) throw new Error(t("not_saved", { name }));
    return t("saved", { name });
  };
  const drop = () => action.run({ ask: { title: t("delete_title", { name }), text: t("delete_text"), confirm: t("delete") },
    work: () => remove(base + query({ name })), done: t("deleted", { name }), after: () => onDone(true) });
  return html`<section class="file-copy" aria-label=${t("editing", { name })}>
    <h2>${t("editing", { name })}</h2>
    ${!editable && html`<p class="message error">${t("not_text")}</p>`}
    <${Form} sends="all" groups=${[{ fields }]} stored=${{ content: file.text ?? "", comment: file.comment ?? "" }}
      submitDisabled=${!editable} submitLabel=${t("save")} onSave=${save}
      end=${html`<button type="button" class="danger" onClick=${drop}>${t("delete")}</button>`} />
    <details><summary>${t("original")}</summary><pre class="file-text">${shownText(file.original) || t("no_original")}</pre></details>
    <details><summary>${t("builtin")}</summary><pre class="file-text">${shownText(file.template) || t("no_builtin")}</pre></details>
  </section>`;
}

// The copies of one level; `base` is its webtempl resource.
export function FileCopies({ base, showUser = false }) {
  const [open, setOpen] = useState(null);
  const action = useAction();
  const read = useRead(() => get(base).then((r) => (Array.isArray(r) ? r : [])), [base]);
  useEffect(() => setOpen(null), [base]);
  const done = (closed) => {
    if (closed) setOpen(null);
    read.reload();
  };
  const rows = read.data ?? (read.problem ? [] : null);
  if (!rows) return html`<p role="status">${t("loading")}</p>`;
  const columns = [
    { key: "name", label: t("name") },
    ...(showUser ? [{ key: "user", label: t("user") }] : []),
    { key: "comment", label: t("comment") },
    { key: "warn", label: t("state"), value: (r) => (r.warn ? t("warn") : t("current")) },
  ];
  const openTyped = ({ name }) => {
    setOpen(name.trim());
    return false;
  };
  return html`<div class="file-copies">
    <${Problem} text=${read.problem} />
    <${List} label=${t("title")} rows=${rows} rowKey=${(r) => `${r.user ?? ""}/${r.name}`} columns=${columns}
      empty=${t("none")} onOpen=${(r) => (r.user ? action.setOutcome({ text: t("account_copy", { name: r.name, user: r.user }) }) : setOpen(r.name))} />
    <${Form} sends="all" groups=${[{ fields: [{ name: "name", kind: "text", label: t("file_name"), spellcheck: "false", required: true,
      missing: "shared.file_copies.name_empty",
      placeholder: "yealink-phone.cfg", check: (v) => { const p = nameProblem(v.trim()); return p && "shared.file_copies." + p; } }] }]}
      submitLabel=${t("open")} submitClass="" onSave=${openTyped} />
    <${Outcome} of=${action} />
    ${open && html`<${Editor} key=${open} base=${base} name=${open} action=${action} onDone=${done} />`}
  </div>`;
}
