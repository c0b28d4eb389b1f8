// The logic of the kit's list, without the DOM: search, sort, paging and
// selection over rows read whole from the server.  A list of 1 000 rows
// is filtered and sorted on every keystroke, so each step is one pass
// (the sort one sort) over plain values.
//
// Values compare as people read them: numbers as numbers (3 < 20 < 100,
// also inside text: "ext 9" < "ext 10"), other text without regard to
// case or accents; empty values last.

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });
const number = /^[+-]?(\d+(\.\d*)?|\.\d+)$/;

function textOf(value) {
  return value === undefined || value === null ? "" : String(value);
}

export function compareValues(a, b) {
  const x = textOf(a).trim();
  const y = textOf(b).trim();
  if (x === "" || y === "") return x === y ? 0 : x === "" ? 1 : -1;
  if (number.test(x) && number.test(y)) return Number(x) - Number(y);
  return collator.compare(x, y);
}

// The value of column `key` of a row: the column's own `value(row)` when
// it has one, else row[key].
export function cellValue(row, column) {
  return column.value ? column.value(row) : row[column.key];
}

// The rows with a cell of the searched columns holding every word of the
// query (without regard to case).
export function filterRows(rows, queryText, columns) {
  const words = textOf(queryText).toLowerCase().split(/\s+/).filter(Boolean);
  if (!words.length) return rows;
  const searched = columns.filter((c) => c.search !== false);
  return rows.filter((row) => {
    const cells = searched.map((c) => textOf(cellValue(row, c)).toLowerCase());
    return words.every((w) => cells.some((cell) => cell.includes(w)));
  });
}

// A sorted copy ("ascending" or "descending"); equal rows keep their order.
export function sortRows(rows, column, direction = "ascending") {
  if (!column) return rows;
  const sign = direction === "descending" ? -1 : 1;
  return rows
    .map((row, index) => ({ row, index, value: cellValue(row, column) }))
    .sort((a, b) => sign * compareValues(a.value, b.value) || a.index - b.index)
    .map((entry) => entry.row);
}

export function pageCount(total, size) {
  return Math.max(1, Math.ceil(total / size));
}

// Page `page` (from 1, clamped to the pages there are) of the rows.
export function pageOf(rows, page, size) {
  const last = pageCount(rows.length, size);
  const shown = Math.min(Math.max(1, page), last);
  return { page: shown, pages: last, rows: rows.slice((shown - 1) * size, shown * size) };
}

// Selection: a new set with the keys toggled, all of `keys` added or all
// removed.
export function toggled(selection, key) {
  const next = new Set(selection);
  if (next.has(key)) next.delete(key);
  else next.add(key);
  return next;
}

export function allSelected(selection, keys) {
  return keys.length > 0 && keys.every((k) => selection.has(k));
}

export function withAll(selection, keys, on) {
  const next = new Set(selection);
  for (const k of keys) on ? next.add(k) : next.delete(k);
  return next;
}

// The selected keys that are still rows (a re-read list may have lost
// some).
export function keptSelection(selection, rows, keyOf) {
  const present = new Set(rows.map(keyOf));
  return new Set([...selection].filter((k) => present.has(k)));
}
