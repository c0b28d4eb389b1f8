// The domain's shared address book (#/address-book): pages from the
// server (/rest/domain/{d}/adrbook "search", "length", "page"), a category
// filter ("categories"), white and black marks on a selection
// (/rest/domain/{d}/domain_action "adrbooks"), one entry's columns
// (/rest/domain/{d}/edit_adrbook/{id}; the numbers and the e-mail address
// checked in the forms of the book's descriptors), a new entry, emptying
// the book,
// and the CSV import, which has no REST resource: the classic form
// "loadadrbook" (mode "domain", "clear" only after asking) posted from the
// same origin; an entry's melody is one of the domain's ring tones.  The
// form answers nothing useful, so the book's count
// before and after is shown; an entry's write answers "true" even when it
// changed nothing, so every write is read back.
import { useEffect, useState } from "preact/hooks";
import { BookImport } from "../kit/book_import.js";
import { BookMarks, BookSearch } from "../kit/book_search.js";
import { loadDescriptors } from "../kit/descriptors.js";
import { Dialog } from "../kit/dialog.js";
import { Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { Outcome, Problem, useAction, useRead } from "../kit/read.js";
import { get, path, post, postForm, query, remove } from "../kit/server.js";
import { domain, kind } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("domain.address_book");
export const pageSize = 25;
// The shared book's CSV as the server imports it.
export const csvColumns = ["first", "last", "number", "speed", "cmc", "mobile", "fax"];
// Every entry at once, to count the book (the pages carry no total).
const everything = 1000000;

// The columns an entry's editor shows, in order; "number", "mobile" and
// "fax" are written as typed (the server keeps the typed form beside the
// normalised one).
export const entryColumns = ["first", "name", "number", "mobile", "fax", "company", "position", "email", "category",
  "speed", "cmc", "comment", "melody", "type", "dnc"];

// The values the editor starts with: the typed form of the numbers.
export function entryValues(entry) {
  const values = {};
  for (const name of entryColumns) values[name] = String(entry?.[name] ?? "");
  for (const name of ["number", "mobile", "fax"]) values[name] = String(entry?.["display_" + name] || entry?.[name] || "");
  values.dnc = entry?.dnc === "true" ? "true" : "false";
  return values;
}

// The body of an entry's write: strings, and "dnc" as the JSON truth
// value the server takes.
export function entryBody(changes) {
  const body = { ...changes };
  if ("dnc" in body) body.dnc = body.dnc === "true";
  return body;
}

function EntryDialog({ base, id, onClose, onChanged }) {
  const url = base + path`/edit_adrbook/${id}`;
  const entryRead = useRead(() => get(url), [url]);
  const entry = entryRead.data;
  const read = () => entryRead.reload();
  const forms = useEntryForms();
  const fields = entryColumns.map((name) => {
    const field = { name, kind: "text", ...forms[name], label: t("column_" + name), maxLength: 200 };
    if (name === "type") Object.assign(field, { kind: "choice", choices: ["", "white", "black"].map((v) => ({ value: v, label: t("type_" + (v || "none")) })) });
    if (name === "dnc") field.kind = "switch";
    if (name === "melody") Object.assign(field, { kind: "ring_tone", notSet: t("no_melody") });
    return field;
  });
  const stored = entry && entryValues(entry);
  const save = async (changes) => {
    await post(url, entryBody(changes));
    const again = entryValues(await read());
    onChanged();
    const missing = Object.keys(changes).filter((n) => again[n] !== changes[n] && !["number", "mobile", "fax"].includes(n));
    if (missing.length) throw new Error(t("not_stored", { fields: missing.map((n) => t("column_" + n)).join(", ") }));
    return t("saved");
  };
  return html`<${Dialog} open title=${t("entry_title", { name: `${entry?.first ?? ""} ${entry?.name ?? ""}`.trim() || id })} onClose=${onClose}>
    <${Problem} text=${entryRead.problem} />
    ${stored && html`<${Form} groups=${[{ legend: t("entry"), fields }]} stored=${stored} onSave=${save}
      onCancel=${onClose} cancelLabel=${t("close")} />`}
    ${!stored && html`<div class="dialog-buttons"><button type="button" onClick=${onClose}>${t("close")}</button></div>`}
  <//>`;
}

// The forms the book's columns take (the numbers and the e-mail address),
// from the descriptors of "adrbook", as the server judges them: by name.
function useEntryForms() {
  const read = useRead(() => loadDescriptors().then((d) => d.tables?.adrbook ?? [], () => []), []);
  const forms = {};
  for (const d of read.data ?? [])
    if (d.kind === "phone_number" || d.kind === "email") forms[d.name] = { kind: d.kind, ...(d.multiple && { multiple: true }) };
  return forms;
}

function NewEntry({ base, onMade }) {
  const forms = useEntryForms();
  const fields = ["first", "name", "number", "company", "category"].map((name) => ({ name, kind: "text", ...forms[name],
    label: t("column_" + name), maxLength: 200 }));
  const save = async (values) => {
    const { name, ...rest } = values;
    if (!values.number.trim() || (!values.first.trim() && !name.trim())) throw new Error(t("new_needs"));
    if ((await post(base + "/adrbook", { ...rest, last: name ?? "" })) !== true) throw new Error(t("new_refused"));
    onMade();
    return t("made");
  };
  return html`<details class="new-entry"><summary>${t("new")}</summary>
    <${Form} sends="all" resets groups=${[{ legend: t("new"), fields }]} onSave=${save} submitLabel=${t("create")} /></details>`;
}

function Import({ count, onImported }) {
  const send = async (text, clear) => {
    const before = await count();
    const page = kind.value === "admin" ? "reg_classic.htm" : "dom_classic.htm";
    await postForm(page, { loadadrbook: "1", mode: "domain", csv: text, ...(clear ? { clear: "true" } : {}) });
    const after = await count();
    onImported();
    return t("imported", { before: t("entries", { n: before }), after: t("entries", { n: after }) });
  };
  return html`<${BookImport} note=${t("csv_columns")} fileLabel=${t("csv_file")} clearLabel=${t("clear_first")} legend=${t("import")}
    clearQuestion=${{ title: t("clear_title"), text: t("clear_text"), confirm: t("clear_confirm") }} columns=${csvColumns}
    submitLabel=${t("import_button")} send=${send} />`;
}

export default function AddressBook() {
  const d = domain.value;
  const base = path`/rest/domain/${d}`;
  const [page, setPage] = useState(1);
  const [search, setSearch] = useState("");
  const [categories, setCategories] = useState([]);
  const [total, setTotal] = useState(null);
  const [open, setOpen] = useState(null);
  const [selection, setSelection] = useState(new Set());
  const action = useAction();
  const count = async () => {
    const all = await get(base + "/adrbook" + query({ length: everything, page: 1 }));
    const n = Array.isArray(all) ? all.length : 0;
    setTotal(n);
    return n;
  };
  const list = useRead(() => get(base + "/adrbook" + query({ search, length: pageSize, page })).then((a) => (Array.isArray(a) ? a : [])),
    [d, page, search]);
  const rows = list.data ?? (list.problem ? [] : null);
  const read = () => list.reload();
  const again = () => { read(); count().catch(() => {}); get(base + "/adrbook" + query({ categories: "true" })).then((c) => setCategories(Array.isArray(c) ? c : []), () => {}); };
  useEffect(() => { again(); }, [d]);
  const mark = (keys, white) => action.run({ work: async () => {
    await post(base + "/domain_action", { type: "adrbooks", action: white ? "enable_selected" : "disable_selected", selected: keys.join(" ") });
    setSelection(new Set());
    read();
  }, done: t(white ? "marked_white" : "marked_black", { n: keys.length }) });
  const empty = () => action.run({ ask: { title: t("empty_title"), text: t("empty_text"), confirm: t("empty_confirm") }, work: async () => {
    await remove(base + "/adrbook");
    setPage(1);
    again();
  }, done: t("emptied") });
  const name = (r) => `${r.first ?? ""} ${r.last ?? ""}`.trim();
  return html`<section class="address-book" data-screen="address-book">
    <h1>${t("title")}</h1>
    <p class="count" role="status">${total === null ? "" : t("total", { n: total })}</p>
    <${BookSearch} label=${t("search")} allLabel=${t("every_category")} categories=${categories} searched=${search}
      onSearch=${(text) => { setPage(1); setSearch(text); }} />
    ${rows && html`<${List} label=${t("title")} rows=${rows} rowKey=${(r) => String(r.id)} pageSize=${pageSize} searchable=${false} empty=${t("none")}
      selectable selection=${selection} onSelection=${setSelection} onOpen=${(r) => setOpen(r.id)}
      columns=${[
        { key: "name", label: t("column_name_shown"), value: name },
        { key: "number", label: t("column_number") },
        { key: "mobile", label: t("column_mobile") },
        { key: "company", label: t("column_company") },
        { key: "category", label: t("column_category") },
        { key: "speed", label: t("column_speed") },
        { key: "type", label: t("column_type"), value: (r) => t("type_" + (r.type || "none")) },
      ]}
      actions=${(keys) => html`<${BookMarks} keys=${keys} onMark=${(ids, kind) => mark(ids, kind === "white")}
        whiteLabel=${t("mark_white")} blackLabel=${t("mark_black")} />`} />`}
    <nav class="pages" aria-label=${t("pages")}>
      <button type="button" disabled=${page <= 1} onClick=${() => setPage(page - 1)}>${t("previous")}</button>
      <span>${t("page", { page })}</span>
      <button type="button" disabled=${!rows || rows.length < pageSize} onClick=${() => setPage(page + 1)}>${t("next")}</button>
    </nav>
    <${Problem} text=${list.problem} />
    <${Outcome} of=${action} />
    <${NewEntry} base=${base} onMade=${again} />
    <${Import} count=${count} onImported=${again} />
    <div class="form-end"><button type="button" class="danger" onClick=${empty}>${t("empty")}</button></div>
    ${open && html`<${EntryDialog} key=${open} base=${base} id=${open} onClose=${() => setOpen(null)} onChanged=${read} />`}
  </section>`;
}
