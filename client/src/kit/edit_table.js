// The kit's editable table: rows of fields the person changes in place,
// adds, removes and moves up or down; the screen holds the rows and gets
// every change as a new list (`onChange(rows)`).  Each cell has its own
// label ("Rule 2: Pattern"), so a screen reader and a test find it; a
// row the screen marks (`problems`, by row key) shows its problem beside
// it.  A table wider than its place scrolls inside its own box
// (kit/table_box.js), each row's actions in sight; with `disabled` it is
// shown only.
//
//   html`<${EditTable} label=${t("rules")} rowLabel=${(n) => t("rule_n", { n })} rows=${rules}
//          rowKey=${(r) => r.key} columns=${[{ key: "pattern", label: t("pattern") },
//            { key: "trunk", label: t("trunk"), kind: "choice", choices }]}
//          newRow=${() => ({ key: fresh(), pattern: "" })} onChange=${setRules} />`
//
// Kinds: "text" (with `suggestions`, a list of { value, label, data }
// offered as the field is typed, or a function of the row giving its own;
// `data` for the server's words, shown as written), "number", "choice" ({ value, label } each) and
// "switch" ("true" or "false").  A column's `cellOf(row)` gives a row's
// own cell where it differs by row ({ kind, choices, suggestions, and
// `key`, the member it edits instead of the column's }).  A row added takes the focus in its
// first cell.  In a kit form (the kind "grid" of kit/form.js) the table
// is named by the form's label (`labelledBy`), and the first cell of the
// first marked row (else of the first row) has the id `focusId`, where
// the form moves the focus when the field is wrong.
import { useRef } from "preact/hooks";
import { html } from "./html.js";
import { cellClass, TableBox } from "./table_box.js";
import { textsOf } from "./texts.js";

const t = textsOf("kit.edit_table");
let tableCount = 0;

// The rows with row `index` moved `by` places (clamped); the same list
// when it cannot move.
export function movedRow(rows, index, by) {
  const to = Math.min(Math.max(index + by, 0), rows.length - 1);
  if (index < 0 || index >= rows.length || to === index) return rows;
  const next = [...rows];
  const [row] = next.splice(index, 1);
  next.splice(to, 0, row);
  return next;
}

export function withoutRow(rows, index) {
  return rows.filter((_, i) => i !== index);
}

export function changedRow(rows, index, key, value) {
  return rows.map((row, i) => (i === index ? { ...row, [key]: value } : row));
}

function Cell({ id, listId, column, value, label, invalid, onChange }) {
  const common = { id, "aria-invalid": invalid ? "true" : undefined };
  let input;
  if (column.kind === "switch")
    input = html`<input ...${common} type="checkbox" checked=${value === "true"} onChange=${(e) => onChange(String(e.currentTarget.checked))} />`;
  else if (column.kind === "choice")
    input = html`<select ...${common} value=${value} onChange=${(e) => onChange(e.currentTarget.value)}>
      ${column.choices.map((c) => html`<option value=${c.value} translate=${!c.data}>${c.label}</option>`)}</select>`;
  else
    input = html`<input ...${common} value=${value} inputmode=${column.kind === "number" ? "numeric" : undefined}
      list=${column.suggestions ? listId : undefined}
      size=${column.size} onInput=${(e) => onChange(e.currentTarget.value)} />`;
  return html`<label class="hidden-label" for=${id}>${label}</label>${input}`;
}

export function EditTable({ label, rowLabel, rows, rowKey, columns, newRow, onChange, problems = {}, addLabel, disabled = false,
  labelledBy, focusId }) {
  const base = useRef(`edit-table-${++tableCount}`).current;
  const marked = Math.max(0, rows.findIndex((r) => problems[rowKey(r)]));
  const cellId = (i, c) => (focusId && i === marked && c === 0 ? focusId : `${base}-${i}-${c}`);
  const table = useRef(null);
  const add = () => {
    const n = rows.length;
    onChange([...rows, newRow()]);
    // Once the new row is drawn.
    setTimeout(() => table.current?.querySelectorAll("tbody tr")[n]?.querySelector("input, select")?.focus());
  };
  // The suggestions of a column, one list for the table or, where they
  // depend on the row (or its cell does), one per row.
  const byRow = (c) => typeof c.suggestions === "function" || !!c.cellOf;
  const listIdOf = (c, i) => (byRow(c) ? `${base}-${c.key}-${i}` : `${base}-${c.key}`);
  const rowSuggestions = (c, row) => (c.cellOf ? c.cellOf(row).suggestions : c.suggestions(row));
  const suggestionList = (id, list) => html`<datalist key=${id} id=${id}>
    ${(list ?? []).map((s) => html`<option value=${s.value} translate=${!s.data}>${s.label}</option>`)}</datalist>`;
  // The row's actions, drawn after the row's number while the box scrolls
  // (kit/table_box.js), else at the row's end.
  const actionsHead = html`<th scope="col" key="actions" class=${cellClass("actions")}>${t("actions")}</th>`;
  const actionsOf = (i, name) => html`<td key="actions" class=${cellClass("actions")}><span class="row-actions">
    <button type="button" disabled=${i === 0} onClick=${() => onChange(movedRow(rows, i, -1))}
      aria-label=${t("up_named", { row: name })}>${t("up")}</button>
    <button type="button" disabled=${i === rows.length - 1} onClick=${() => onChange(movedRow(rows, i, 1))}
      aria-label=${t("down_named", { row: name })}>${t("down")}</button>
    <button type="button" onClick=${() => onChange(withoutRow(rows, i))}
      aria-label=${t("remove_named", { row: name })}>${t("remove")}</button>
  </span></td>`;
  return html`<fieldset class="edit-table" disabled=${disabled} aria-labelledby=${labelledBy}>
    <${TableBox} label=${label}>${(scrolls) => html`
      <table ref=${table}>
        <caption class="hidden-label">${label}</caption>
        <thead><tr>
          <th scope="col">${t("number")}</th>
          ${scrolls && actionsHead}
          ${columns.map((c) => html`<th scope="col" key=${c.key}>${c.label}</th>`)}
          ${!scrolls && actionsHead}
        </tr></thead>
        <tbody>
          ${rows.map((row, i) => {
            const key = rowKey(row);
            const name = rowLabel(i + 1);
            const problem = problems[key];
            return html`<tr key=${key} class=${problem ? "marked" : undefined}>
              <th scope="row">${i + 1}${problem && html` <span class="problem" role="alert">${problem}</span>`}</th>
              ${scrolls && actionsOf(i, name)}
              ${columns.map((c) => {
                const cell = c.cellOf ? { ...c, ...c.cellOf(row) } : c;
                return html`<td key=${c.key} data-label=${c.label}><${Cell} id=${cellId(i, columns.indexOf(c))} listId=${listIdOf(c, i)} column=${cell}
                  value=${String(row[cell.key] ?? "")} label=${`${name}: ${c.label}`} invalid=${!!problem}
                  onChange=${(v) => onChange(changedRow(rows, i, cell.key, v))} /></td>`;
              })}
              ${!scrolls && actionsOf(i, name)}
            </tr>`;
          })}
        </tbody>
      </table>
      ${columns.filter((c) => c.suggestions || c.cellOf).flatMap((c) => (byRow(c)
        ? rows.map((row, i) => rowSuggestions(c, row) && suggestionList(listIdOf(c, i), rowSuggestions(c, row)))
        : [suggestionList(listIdOf(c), c.suggestions)]))}
      ${rows.length === 0 && html`<p class="empty">${t("empty")}</p>`}`}
    <//>
    <button type="button" onClick=${add}>${addLabel ?? t("add")}</button>
  </fieldset>`;
}
