// The kit's record search: records the server searches and pages (call
// records, recordings, web logins), found by days, a text and an account.
// "Search" asks the count first (the query without page and size), then
// the page; the list shows one page with the server's count and pages
// (kit/server_pages.js).  Where the screen allows, the selected records are
// deleted after asking (the answer counts the deleted ones, shown when
// fewer than selected) and the search is exported as CSV: every page of
// 500 up to the count, at most 50 000 records.
//
//   html`<${RecordSearch} label=${t("records")} url=${path`/rest/domain/${d}/cdrs`} columns=${columns}
//          userLabel=${t("extension")} textHint=${t("case_sensitive")} canDelete
//          exportName=${`${d}-calls`} csvColumns=${csvColumns} onOpen=${(row) => ...} />`
//
// A resource that only counts and pages (web logins) leaves out the
// search form with `filtered: false`.  `tools` (optional) adds the
// screen's own buttons beside the list's.
// After a write the screen calls the `reload` that `tools` is given.
import { useState } from "preact/hooks";
import { saveFile } from "./download.js";
import { html } from "./html.js";
import { List } from "./list.js";
import { useAction } from "./read.js";
import { exportPageSize, exportPages, lastDays, recordsCsv, searchParams } from "./record_query.js";
import { pageCount } from "./rows.js";
import { SearchBox } from "./search_box.js";
import { get, query, remove } from "./server.js";
import { useServerPages } from "./server_pages.js";
import { textsOf } from "./texts.js";

const t = textsOf("kit.record_search");

export const pageSize = 50;

export function RecordSearch({
  label, url, columns, rowKey = (r) => String(r.id), userLabel, textLabel, textHint, canDelete = false,
  exportName, csvColumns, onOpen, tools, days = 6, filtered = true,
}) {
  const [firstDays] = useState(() => ({ ...lastDays(days), user: "" }));
  const [search, setSearch] = useState(() => (filtered ? searchParams(firstDays) : {}));
  const [selection, setSelection] = useState(new Set());
  const [exporting, setExporting] = useState(false);

  // The count first (the query without page and size), then the page.
  const list = useServerPages(async (page, size) => {
    const total = Number(await get(url + query(search))) || 0;
    const rows = total && page <= pageCount(total, size) ? await get(url + query({ ...search, page, size })) : [];
    setSelection(new Set());
    return { total, rows };
  }, [url, search], pageSize);
  const count = list.total;
  const busy = list.busy || exporting;
  const reload = () => list.reload();

  const action = useAction({ toasts: true });
  const removeSelected = (keys) => action.run({
    ask: { title: t("delete_title", { n: keys.length }), text: t("delete_text"), confirm: t("delete") },
    work: async () => {
      const deleted = Number(await remove(url + query({ id: keys }))) || 0;
      if (deleted < keys.length) throw new Error(t("deleted_of", { n: deleted, of: keys.length }));
      return deleted;
    },
    done: (deleted) => t("deleted", { n: deleted }), after: reload });
  const exportAll = () => action.run({ work: async () => {
    const pages = exportPages(count);
    if (!pages) throw new Error(t("too_many"));
    setExporting(true);
    try {
      const records = [];
      for (const p of pages) {
        const got = await get(url + query({ ...search, page: p, size: exportPageSize }));
        records.push(...(Array.isArray(got) ? got : []));
      }
      saveFile(`${exportName}.csv`, recordsCsv(records, csvColumns), "text/csv");
      return records.length;
    } finally {
      setExporting(false);
    }
  }, done: (n) => t("exported", { n }) });

  const actions = (keys = []) => html`<div class="list-actions">
    ${canDelete && html`<button type="button" class="danger" disabled=${!keys.length || busy}
      onClick=${() => removeSelected(keys)}>${t("delete_selected")}</button>`}
    ${exportName && html`<button type="button" disabled=${!count || busy} onClick=${exportAll}>${t("export")}</button>`}
    ${tools && tools({ reload, search, count })}
  </div>`;
  return html`<section class="record-search" aria-label=${label}>
    ${filtered && html`<${SearchBox} name=${t("search_of", { label })} label=${textLabel ?? t("text")} note=${textHint}
      before=${[{ name: "first", kind: "text", type: "date", label: t("from_day") },
        { name: "last", kind: "text", type: "date", label: t("to_day") }]}
      fields=${userLabel ? [{ name: "user", kind: "text", label: userLabel }] : []} values=${firstDays}
      submitLabel=${t("search")} submitClass="primary" busy=${busy}
      onSearch=${(text, values) => setSearch(searchParams({ ...values, text }))} />`}
    ${list.problem ? html`<p class="message error" role="alert">${list.problem}</p>` : list.loaded && html`
      <p class="count" role="status">${t("found", { n: count })}</p>
      <${List} label=${label} rows=${list.rows} rowKey=${rowKey} columns=${columns} searchable=${false} counted=${false}
        paged=${list.paged} sortPage selectable=${canDelete} selection=${selection} onSelection=${setSelection}
        onOpen=${onOpen} actions=${actions} empty=${t("none")} />`}
  </section>`;
}
