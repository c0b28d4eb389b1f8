import assert from "node:assert/strict";
import { test } from "node:test";
import { detectSeparator, quoteField, readCsv, readTable, writeCsv } from "./csv.js";

test("the separator is the header's, as the server finds it", () => {
  const cases = [["a\tb,c", "\t"], ["a,b;c", ","], ["a;b", ";"], ["abc\nd,e", ";"], ["", ";"], ['"x,y";z', ";"], ['"x;y",z', ","], ['"open', ";"]];
  for (const [text, separator] of cases) assert.equal(detectSeparator(text), separator, JSON.stringify(text));
});

test("records carry the server's line numbers; quotes, CR LF and blank lines", () => {
  const text = 'name,note\r\n101,"one\r\ntwo"\r\n\r\n102,"say ""hi"""\n103,\n,x';
  assert.deepEqual(readCsv(text), [
    { line: 1, fields: ["name", "note"] },
    { line: 2, fields: ["101", "one\r\ntwo"] },
    { line: 5, fields: ["102", 'say "hi"'] },
    { line: 6, fields: ["103", ""] },
    { line: 7, fields: ["", "x"] },
  ]);
  assert.deepEqual(readCsv("a;b\n1;2"), [{ line: 1, fields: ["a", "b"] }, { line: 2, fields: ["1", "2"] }]);
  assert.deepEqual(readCsv('"unclosed,x'), [{ line: 1, fields: ["unclosed,x"] }]);
});

test("a table by its header's names", () => {
  const { columns, records } = readTable(" type \tname\textra\nextensions\t101\n");
  assert.deepEqual(columns, ["type", "name", "extra"]);
  assert.deepEqual(records, [{ line: 2, values: { type: "extensions", name: "101", extra: "" } }]);
});

test("written fields are quoted where needed and read back the same", () => {
  assert.equal(quoteField("plain", ","), "plain");
  assert.equal(quoteField("a,b", ","), '"a,b"');
  assert.equal(quoteField("a,b", ";"), "a,b");
  assert.equal(quoteField('say "x"', ";"), '"say ""x"""');
  assert.equal(quoteField("two\nlines", "\t"), '"two\nlines"');
  assert.equal(quoteField("=cmd|x", ",", true), "'=cmd|x");
  assert.equal(quoteField("-1", ",", true), "'-1");
  assert.equal(quoteField("=cmd", ","), "=cmd");
  const rows = [["name", "note"], ["101", 'a "b", c'], ["", "x\r\ny"], [7, null]];
  for (const separator of ["\t", ",", ";"]) {
    const text = writeCsv(rows, { separator });
    assert.deepEqual(readCsv(text, separator).map((r) => r.fields), rows.map((r) => r.map((v) => (v === null ? "" : String(v)))));
  }
});
