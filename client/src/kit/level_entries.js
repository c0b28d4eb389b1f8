// The entries of one level (a domain's own and, read only, the ones the
// system shares; or the system's own): the list with a column naming the
// owner, a form making a new entry, and the open entry, with its editor
// where the level owns it (else a note), delete after asking, and close.
// The screen gives its texts `t` (loading, none, title, editing, shared,
// delete, delete_named, delete_title, delete_text, deleted, close, create,
// made), how rows are read and an entry is made, changed and deleted.
import { useEffect, useState } from "preact/hooks";
import { Form } from "./form.js";
import { html } from "./html.js";
import { List } from "./list.js";
import { Outcome, Problem, useAction, useRead } from "./read.js";
import { textsOf } from "./texts.js";

const k = textsOf("kit.level_entries");

// An answer { maxsize, ID: {...} } as rows with their ids.
export function entryRows(answer) {
  return Object.entries(answer ?? {}).filter(([id, row]) => /^\d+$/.test(id) && row && typeof row === "object")
    .map(([id, row]) => ({ id, ...row }));
}

// The system owns every entry it lists; a domain owns those of its own.
export const ownsEntry = (row, system) => system || (row.domain ?? "") !== "";

function Entry({ t, row, label, own, cls, editor, drop, onChanged, onClose }) {
  const action = useAction();
  const remove = () => action.run({ ask: { title: t("delete_title", { name: label }), text: t("delete_text"), confirm: t("delete") },
    work: async () => {
      await drop(row);
      onClose(t("deleted", { name: label }));
    } });
  return html`<section class=${cls} aria-label=${t("editing", { name: label })}>
    <h2>${t("editing", { name: label })}</h2>
    ${own ? editor(row, onChanged) : html`<p class="note">${t("shared")}</p>`}
    <div class="form-end">
      ${own && html`<button type="button" class="danger" onClick=${remove}>${t("delete_named", { name: label })}</button>`}
      <button type="button" onClick=${() => onClose("")}>${t("close")}</button>
      <${Outcome} of=${action} />
    </div>
  </section>`;
}

// `level` keys a fresh read (the REST base); `read()` gives the answer of
// the list; `columns` come before the owner's; `label(row)` names a row;
// `fresh` is the new entry's form: { legend, fields: [{ name, label }],
// check(values) -> message or "", make(values) -> { id, name } };
// `drop(row)` deletes; `editor(row, onChanged)` is the owned entry's body;
// `cls` and `entryCls` the classes of the whole and of the open entry.
export function LevelEntries({ t, level, system = false, read, columns, label, fresh, drop, editor, cls, entryCls, children }) {
  const [open, setOpen] = useState(null);
  const [message, setMessage] = useState(null);
  const list = useRead(() => read().then(entryRows), [level]);
  const rows = list.data ?? (list.problem ? [] : null);
  const load = () => list.reload();
  useEffect(() => setOpen(null), [level]);
  const add = async (values) => {
    const typed = Object.fromEntries(Object.entries(values).map(([n, v]) => [n, v.trim()]));
    const problem = fresh.check(typed);
    if (problem) throw new Error(problem);
    const made = await fresh.make(typed);
    await load();
    if (made.id !== "0") setOpen(made.id);
    return t("made", { name: made.name });
  };
  if (!rows) return html`<p role="status">${t("loading")}</p>`;
  const own = (r) => ownsEntry(r, system);
  const shown = open && rows.find((r) => r.id === open);
  return html`<div class=${cls}>
    <${List} label=${t("title")} rows=${rows} rowKey=${(r) => r.id} empty=${t("none")} onOpen=${(r) => setOpen(r.id)}
      columns=${[...columns, { key: "owner", label: k("owner"), value: (r) => k(own(r) ? (system ? "owner_system" : "owner_domain") : "owner_shared") }]} />
    <${Problem} text=${list.problem} />
    <${Form} sends="all" resets groups=${[{ legend: fresh.legend, fields: fresh.fields.map((f) => ({ kind: "text", ...f })) }]}
      submitLabel=${t("create")} onSave=${add} />
    <p class="message" role="status">${message ?? ""}</p>
    ${shown && html`<${Entry} key=${shown.id} t=${t} row=${shown} label=${label(shown)} own=${own(shown)} cls=${entryCls}
      editor=${editor} drop=${drop} onChanged=${load}
      onClose=${(text) => { setOpen(null); setMessage(text); load(); }} />`}
    ${children}
  </div>`;
}
