// The logic of the kit's record search, without the DOM: the query of a
// search (days, text, account) as the server's record lists read it
// (start and end as YYYYMMDD, the text as "callid", the account as
// "user"), the pages an export reads, and the CSV it writes.
import { writeCsv } from "./csv.js";
import { language } from "./state.js";

export const exportPageSize = 500;
const exportLimit = 50000;

const two = (n) => String(n).padStart(2, "0");

// A date field's "YYYY-MM-DD" as "YYYYMMDD"; undefined for an empty field.
export function dayText(value) {
  const found = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(value ?? ""));
  return found ? found[1] + found[2] + found[3] : undefined;
}

// The local day of a Date as a date field's value.
function dateValue(date) {
  return `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())}`;
}

// The days from `back` days before `today` up to today, as date fields.
export function lastDays(back, today = new Date()) {
  const first = new Date(today.getFullYear(), today.getMonth(), today.getDate() - back);
  return { first: dateValue(first), last: dateValue(today) };
}

// The query members of a search; empty fields are left out.
export function searchParams({ first, last, text, user }) {
  const clean = (v) => (String(v ?? "").trim() === "" ? undefined : String(v).trim());
  return { start: dayText(first), end: dayText(last), callid: clean(text), user: clean(user) };
}

// The pages (from 1) of `exportPageSize` an export of `count` records
// reads; null when they are more than `exportLimit`.
export function exportPages(count, size = exportPageSize, limit = exportLimit) {
  if (count > limit) return null;
  return Array.from({ length: Math.ceil(count / size) }, (_, i) => i + 1);
}

// The CSV of the records: a header of the columns' labels, then one line
// per record; a cell a spreadsheet would run as a formula starts with "'".
export function recordsCsv(records, columns) {
  return writeCsv([columns.map((c) => c.label), ...records.map((r) => columns.map((c) => c.value(r)))], { guard: true });
}

// A server time (Unix seconds, with milliseconds after a point) as local
// "YYYY-MM-DD hh:mm:ss"; "" for none.
export function timeText(seconds) {
  const s = Number(seconds);
  if (!s) return "";
  const d = new Date(s * 1000);
  return `${dateValue(d)} ${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
}

// A server time (Unix seconds, with milliseconds after a point) as local
// date and time, written as the page's language writes them (not as the
// browser's own language would); "" for none (empty, 0 or less); a text
// that is no number is shown as it came.
export function localTime(seconds, lang = language.value) {
  const s = Number.parseFloat(seconds);
  if (!Number.isFinite(s)) return String(seconds ?? "");
  return s > 0 ? new Date(s * 1000).toLocaleString(lang) : "";
}

// A server time as local "hh:mm:ss" (the answer and end of a call, whose
// day its start shows); "" for none.
export function clockText(seconds) {
  return timeText(seconds).slice(11);
}

// Whole seconds between two server times; "" when either is missing.
export function secondsBetween(from, to) {
  const a = Number(from);
  const b = Number(to);
  return a && b ? String(Math.max(0, Math.round(b - a))) : "";
}
