// The kit's list: a table of rows read whole from the server, with a
// search field, sorting by any column (a button in its header), paging in
// the browser and, where the screen acts on rows, selection with check
// boxes.  The screen gives the rows and the columns; the list keeps the
// search, the sort, the page and (unless the screen holds it) the
// selection.
//
//   html`<${List} label=${t("title")} rows=${rows} rowKey=${(r) => r.name}
//          columns=${[{ key: "name", label: t("name") }, { key: "calls", label: t("calls") }]}
//          selectable onOpen=${(row) => ...} actions=${(keys) => html`<button ...>`} />`
//
// A column may give `value(row)` (what is searched and sorted), `render(row)`
// (what is shown), `sort: false` and `search: false`.  Its cells are the
// server's data, shown as written and never translated (translate="no"),
// where it shows the row's member as it is (neither `value` nor `render`)
// or says `data: true` (a party, a name made of the row's members); the
// cells of a column of words (a state in words) or markup of its own stay
// the page's text.  `sortedBy` names the
// column the rows are sorted by from the start (a list of names: 100, 101,
// 1000 as numbers), else they stand in the server's order until a header
// is clicked.  A list whose rows
// the server searches leaves out its own search (`searchable={false}`),
// and where it shows the server's count itself also the list's
// (`counted={false}`); a list the server pages (kit/server_pages.js)
// gives `paged` ({ page, pages, total, onPage }): its rows are the page
// shown, without the search and sorting of rows the browser does not
// hold (`sortPage` sorts within the page shown).  With `onOpen` the
// first column is a button that opens the row.  On a narrow window (the
// style sheet's 700 px) each row is drawn as a card, its cells one under
// the other, each named by its column (the cell's data-label), and the
// header a strip of sort buttons that wraps: no cell is out of sight and
// nothing scrolls sideways.  A wider table scrolls inside its own box
// (kit/table_box.js) when it is wider than its place, so the page never
// scrolls sideways; a column keyed "actions" (the row's buttons) is drawn
// first there and stays in sight.  With `foldActions`
// a narrow window (kit/state.js narrow) draws that column's buttons under
// the first cell of each row instead, leaving the width to the other
// columns; a column marked `whole` (a time) breaks only between its words.
import { useMemo, useState } from "preact/hooks";
import { html } from "./html.js";
import { allSelected, cellValue, filterRows, keptSelection, pageOf, sortRows, toggled, withAll } from "./rows.js";
import { narrow } from "./state.js";
import { cellClass, drawnOrder, TableBox } from "./table_box.js";
import { textsOf } from "./texts.js";

const t = textsOf("kit.list");

// The name a cell shows before its value where the rows are drawn as
// cards: its column's label; none for the row's actions (buttons named by
// their own words) or a column without a text label.
export const cellLabel = (column) => (column.key !== "actions" && typeof column.label === "string" && column.label
  ? column.label : undefined);

// Whether a column's cells are the server's data (see above).
export const isData = (column) => column.data === true || (!column.value && !column.render);

export function List({
  label, rows, columns, rowKey, selectable = false, selection: heldSelection, onSelection, onOpen, actions,
  pageSize = 25, empty, searchable = true, counted = true, paged, sortPage = false, sortedBy = null, foldActions = false,
}) {
  const [search, setSearch] = useState("");
  const [sortKey, setSortKey] = useState(sortedBy);
  const [direction, setDirection] = useState("ascending");
  const [page, setPage] = useState(1);
  const [ownSelection, setOwnSelection] = useState(new Set());
  const selection = keptSelection(heldSelection ?? ownSelection, rows, rowKey);
  const select = onSelection ?? setOwnSelection;

  const sorts = !paged || sortPage;
  const sortColumn = sorts ? columns.find((c) => c.key === sortKey) : undefined;
  const shown = useMemo(() => sortRows(filterRows(rows, paged ? "" : search, columns), sortColumn, direction),
    [rows, search, sortColumn, direction, columns, paged]);
  const current = paged ? { page: paged.page, pages: paged.pages, rows: shown } : pageOf(shown, page, pageSize);
  const turn = (to) => (paged ? paged.onPage(to) : setPage(to));
  const pageKeys = current.rows.map(rowKey);

  const sortBy = (column) => {
    if (sortKey === column.key) setDirection(direction === "ascending" ? "descending" : "ascending");
    else {
      setSortKey(column.key);
      setDirection("ascending");
    }
  };
  const folded = foldActions && narrow.value ? columns.find((c) => c.key === "actions") : undefined;
  const shownColumns = folded ? columns.filter((c) => c !== folded) : columns;
  const cell = (row, column, index) => {
    const shownValue = column.render ? column.render(row) : String(cellValue(row, column) ?? "");
    const first = index === 0 && onOpen
      ? html`<button type="button" class="link" onClick=${() => onOpen(row)}>${shownValue}</button>` : shownValue;
    return index === 0 && folded ? html`${first}<div class="folded-actions">${folded.render(row)}</div>` : first;
  };
  const cellClasses = (column) => [cellClass(column.key), column.whole && "whole"].filter(Boolean).join(" ") || undefined;

  return html`<section class="list" aria-label=${label}>
    <div class="list-tools">
      ${searchable && !paged && html`<label class="search">${t("search")}
        <input type="search" value=${search} onInput=${(e) => { setSearch(e.currentTarget.value); setPage(1); }} />
      </label>`}
      ${counted && html`<span class="count" role="status">${t("count", { shown: shown.length, total: paged ? paged.total : rows.length })}</span>`}
      ${actions && selectable ? actions([...selection]) : actions && actions()}
    </div>
    <${TableBox} label=${label}>${(scrolls) => {
      const drawn = drawnOrder(shownColumns, scrolls);
      return html`<table>
        <caption class="hidden-label">${label}</caption>
        <thead><tr>
          ${selectable && html`<th scope="col" class="pick">
            <input type="checkbox" aria-label=${t("select_page")} checked=${allSelected(selection, pageKeys)}
              onChange=${(e) => select(withAll(selection, pageKeys, e.currentTarget.checked))} /></th>`}
          ${drawn.map((column) => html`<th scope="col" key=${column.key} class=${cellClass(column.key)}
              aria-sort=${sortKey === column.key ? direction : undefined}>
            ${column.sort === false || !sorts ? column.label
              : html`<button type="button" class="sort" onClick=${() => sortBy(column)}>${column.label}</button>`}
          </th>`)}
        </tr></thead>
        <tbody>
          ${current.rows.map((row) => {
            const key = rowKey(row);
            return html`<tr key=${key} class=${selection.has(key) ? "selected" : undefined}>
              ${selectable && html`<td class="pick"><input type="checkbox" aria-label=${t("select_row", { row: key })}
                checked=${selection.has(key)} onChange=${() => select(toggled(selection, key))} /></td>`}
              ${drawn.map((column) => html`<td key=${column.key} class=${cellClasses(column)} data-label=${cellLabel(column)}
                translate=${isData(column) ? false : undefined}>${cell(row, column, shownColumns.indexOf(column))}</td>`)}
            </tr>`;
          })}
        </tbody>
      </table>
      ${shown.length === 0 && html`<p class="empty">${rows.length || (paged && paged.total) ? t("nothing_found") : empty ?? t("empty")}</p>`}`;
    }}
    <//>
    ${current.pages > 1 && html`<nav class="pages" aria-label=${t("pages")}>
      <button type="button" disabled=${current.page <= 1} onClick=${() => turn(current.page - 1)}>${t("previous")}</button>
      <span>${t("page_of", { page: current.page, pages: current.pages })}</span>
      <button type="button" disabled=${current.page >= current.pages} onClick=${() => turn(current.page + 1)}>${t("next")}</button>
    </nav>`}
  </section>`;
}
