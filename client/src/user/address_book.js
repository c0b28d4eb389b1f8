// "Address book": the merged book of the user (own entries, the domain's
// shared ones, the domain's extensions), paged and searched by the server
// (/rest/user/{a}/adrbook?page&size&filter; a category is searched as
// text); own entries are added and changed (POST [?id=]) and deleted
// (DELETE ?id=, after asking), selected entries marked for the white or
// the black list (the classic form "white_list"/"black_list" through
// /rest/domain/{d}/account/{a}/list/saveform), a CSV file imported (the
// classic form "loadadrbook", user/address_book_import.js), and any
// number dialled (phone/dial.js: in the browser when its phone is ready,
// else "make-call").  Every write is read back.
import { useEffect, useState } from "preact/hooks";
import { BookMarks, BookSearch } from "../kit/book_search.js";
import { loadDescriptors, pick } from "../kit/descriptors.js";
import { Dialog } from "../kit/dialog.js";
import { Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { Problem, useAction } from "../kit/read.js";
import { get, path, post, query, remove } from "../kit/server.js";
import { useServerPages } from "../kit/server_pages.js";
import { account, domain, ownAddress } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";
import { toast } from "../kit/toast.js";
import { callNumber } from "../phone/dial.js";
import BookImport from "./address_book_import.js";

const t = textsOf("user.address_book");
const entryFields = ["first", "name", "company", "number", "mobile", "fax", "email", "category", "position", "speed", "comment"];

export function entryName(e) {
  return [e.first, e.name].filter(Boolean).join(" ") || e.company || "";
}

export function entryNumber(e) {
  return e.display_number || e.number || "";
}

// What the form starts with: the numbers as the user wrote them.
export function formValues(e) {
  if (!e) return {};
  return { ...e, number: entryNumber(e), mobile: e.display_mobile || e.mobile || "", fax: e.display_fax || e.fax || "" };
}

// The saveform body that marks the entries.
export function markBody(ids, list) {
  return { list: [...ids.map((id) => ({ name: "adrbook", value: String(id) })), { name: list, value: "1" }] };
}

function EntryDialog({ entry, fields, onClose, onSaved }) {
  const base = path`/rest/user/${ownAddress.value}/adrbook`;
  const save = async (changes) => {
    await post(base + query({ id: entry?.id }), changes);
    onSaved();
  };
  return html`<${Dialog} open=${true} title=${entry ? t("edit_title", { name: entryName(entry) }) : t("new_title")} onClose=${onClose}
      className="dialog wide">
    <${Form} groups=${[{ legend: t("entry"), fields }]} stored=${formValues(entry)} onSave=${save} />
    <div class="dialog-buttons"><button type="button" onClick=${onClose}>${t("close")}</button></div>
  <//>`;
}

export default function AddressBook() {
  const address = ownAddress.value;
  const base = path`/rest/user/${address}/adrbook`;
  const [filter, setFilter] = useState("");
  const [categories, setCategories] = useState([]);
  const [fields, setFields] = useState(null);
  const [editing, setEditing] = useState(null);
  const [selection, setSelection] = useState(new Set());
  const list = useServerPages((page, size) => get(base + query({ page, size, filter: filter || undefined }))
    .then((a) => ({ total: a?.total, rows: a?.data })), [address, filter]);
  const readCategories = () => get(base + query({ categories: "true" })).then((c) => setCategories(Array.isArray(c) ? c.filter(Boolean) : []), () => {});
  useEffect(() => {
    readCategories();
    loadDescriptors().then((d) => setFields(pick(d.tables.adrbook, entryFields).map((f) => ({ ...f, label: t("field_" + f.name) }))), () => {});
  }, [address]);
  const changed = () => { list.reload(); readCategories(); };
  const action = useAction({ toasts: true });
  const del = (e) => action.run({ ask: { title: t("delete_title", { name: entryName(e) }), text: entryNumber(e), confirm: t("delete") },
    work: () => remove(base + query({ id: e.id })), done: t("deleted", { name: entryName(e) }), after: changed });
  const markAs = (kind, ids) => action.run({
    work: () => post(path`/rest/domain/${domain.value}/account/${account.value}/list/saveform`, markBody(ids, kind + "_list")),
    done: t("marked_" + kind, { n: ids.length }), after: list.reload });
  const dial = (e) => action.run({ work: async () => {
    const call = await callNumber(entryNumber(e));
    if (call.refused) throw new Error(call.refused);
    return call;
  }, done: (call) => (call.where === "phones" ? t("calling", { name: entryName(e) || entryNumber(e) }) : "") });
  const markText = (e) => (e.type === "white" ? t("white") : e.type === "black" ? t("black") : e.type === "extension" ? t("extension") : "");
  const columns = [
    { key: "name", label: t("name"), value: entryName },
    { key: "number", label: t("number"), value: entryNumber },
    { key: "mobile", label: t("field_mobile"), data: true, value: (e) => e.display_mobile || e.mobile || "" },
    { key: "company", label: t("field_company") },
    { key: "category", label: t("field_category") },
    { key: "type", label: t("mark"), value: markText },
    { key: "actions", label: t("actions"), render: (e) => html`<span class="row-actions">
      ${entryNumber(e) && html`<button type="button" onClick=${() => dial(e)}>${t("dial")}</button>`}
      ${e.write && e.id !== undefined && html`<button type="button" onClick=${() => setEditing(e)}>${t("edit")}</button>
        <button type="button" class="danger" onClick=${() => del(e)}>${t("delete")}</button>`}</span>` },
  ];
  const own = list.rows.filter((e) => e.write && e.id !== undefined);
  return html`<section class="address-book" data-screen="address-book">
    <h1>${t("title")}</h1>
    <${BookSearch} label=${t("filter")} allLabel=${t("all")} categories=${categories} searched=${filter} onSearch=${setFilter}>
      ${fields && html`<button type="button" class="primary" onClick=${() => setEditing("new")}>${t("new")}</button>`}
    <//>
    <${Problem} text=${list.problem} />
    <${List} label=${t("entries")} rows=${list.rows} rowKey=${(e) => (e.id !== undefined ? e.id : "extension " + e.number)}
      columns=${columns} paged=${list.paged} empty=${t("empty")} selectable selection=${selection} onSelection=${setSelection}
      actions=${(keys) => {
        const marked = keys.filter((k) => own.some((e) => e.id === k));
        return html`<${BookMarks} keys=${marked} onMark=${(ids, kind) => markAs(kind, ids)}
          whiteLabel=${t("mark_white")} blackLabel=${t("mark_black")} />`;
      }} />
    <${BookImport} onDone=${changed} />
    ${editing && fields && html`<${EntryDialog} entry=${editing === "new" ? null : editing} fields=${fields}
      onClose=${() => setEditing(null)} onSaved=${() => { setEditing(null); toast(t("saved")); changed(); }} />`}
  </section>`;
}
