// CSV read and written as the server reads it (core/csv_text.h): the
// separator is the first TAB, "," or ";" of the first line (after a
// leading quoted field, the character after its closing quote; ";" when
// the line shows none); a record ends at a LF outside double quotes, CR
// and LF are trimmed at its ends; a field is plain up to the separator or
// quoted, two quotes standing for one.  Every record carries the line it
// begins on, counted as the server counts them in its error answers (the
// header is line 1; a quoted line break moves the count), so the browser
// and the server name the same line.  Blank lines are no records.
//
// Written CSV quotes a field (RFC 4180) when it holds the separator, a
// quote, CR or LF.  `guard` puts a "'" before a field that starts with
// "=", "+", "-" or "@", which spreadsheets would run as a formula; an
// export meant to be imported again leaves it off.

const separators = ["\t", ",", ";"];

export function detectSeparator(text) {
  if (text.startsWith('"')) {
    for (let i = 2; i < text.length; ++i) {
      if (text[i] === "\n") return ";";
      if (text[i - 1] === '"' && text[i - 2] !== "\\") return separators.includes(text[i]) ? text[i] : ";";
    }
    return ";";
  }
  for (const c of text) {
    if (c === "\n") return ";";
    if (separators.includes(c)) return c;
  }
  return ";";
}

// The records of the text: { line, fields } each.
export function readCsv(text, separator = detectSeparator(text)) {
  const records = [];
  let line = 1;
  let at = 0;
  while (at < text.length) {
    let quoted = false;
    let end = text.length;
    let next = text.length;
    for (let i = at; i < text.length; ++i) {
      const c = text[i];
      if (c === '"') {
        if (text[i + 1] === '"') {
          ++i;
          continue;
        }
        quoted = !quoted;
      } else if (c === "\n" && !quoted) {
        end = i;
        next = i + 1;
        break;
      }
    }
    const record = text.slice(at, end).replace(/^[\r\n]+|[\r\n]+$/g, "");
    if (record !== "") records.push({ line, fields: fieldsOf(record, separator) });
    for (let i = at; i < next; ++i) if (text[i] === "\n") ++line;
    at = next;
  }
  return records;
}

function fieldsOf(record, separator) {
  const fields = [];
  let rest = record;
  while (rest !== "") {
    if (rest[0] !== '"') {
      const cut = rest.indexOf(separator);
      fields.push(cut < 0 ? rest : rest.slice(0, cut));
      rest = cut < 0 ? "" : rest.slice(cut + 1);
      if (cut >= 0 && rest === "") fields.push("");
      continue;
    }
    let field = "";
    let i = 1;
    for (; i < rest.length; ++i) {
      if (rest[i] !== '"') field += rest[i];
      else if (rest[i + 1] === '"') {
        field += '"';
        ++i;
      } else break;
    }
    fields.push(field);
    if (i >= rest.length) break;
    const cut = rest.indexOf(separator, i + 1);
    rest = cut < 0 ? "" : rest.slice(cut + 1);
    if (cut >= 0 && rest === "") fields.push("");
  }
  return fields;
}

// The records with a header line: { line, values } each, values by the
// header's names (trimmed); `columns` the header's names in order.
export function readTable(text) {
  const [header, ...records] = readCsv(text);
  const columns = (header?.fields ?? []).map((name) => name.trim());
  return {
    columns,
    records: records.map((r) => ({ line: r.line, values: Object.fromEntries(columns.map((c, i) => [c, r.fields[i] ?? ""])) })),
  };
}

export function quoteField(value, separator, guard = false) {
  let text = value === undefined || value === null ? "" : String(value);
  if (guard && /^[=+\-@]/.test(text)) text = "'" + text;
  return /["\r\n]/.test(text) || text.includes(separator) ? '"' + text.replaceAll('"', '""') + '"' : text;
}

// CSV text of the rows (arrays of values), lines ending in CR LF.
export function writeCsv(rows, { separator = ",", guard = false } = {}) {
  return rows.map((row) => row.map((v) => quoteField(v, separator, guard)).join(separator) + "\r\n").join("");
}
