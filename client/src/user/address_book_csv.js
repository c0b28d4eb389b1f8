// The personal address book's CSV as the server imports it: no header,
// each record first name, last name, number, speed-dial code, client
// matter code; a record without a name or without a number is skipped.
// The preview shows what will be imported before the file is sent.
import { readCsv } from "../kit/csv.js";

export const csvColumns = ["first", "last", "number", "speed", "cmc"];

// { entries: [{ line, first, last, number, speed, cmc }], skipped: [line] }
export function previewBook(text) {
  const entries = [];
  const skipped = [];
  for (const { line, fields } of readCsv(text)) {
    const entry = Object.fromEntries(csvColumns.map((c, i) => [c, (fields[i] ?? "").trim()]));
    if ((entry.first || entry.last) && /\d/.test(entry.number)) entries.push({ line, ...entry });
    else skipped.push(line);
  }
  return { entries, skipped };
}
