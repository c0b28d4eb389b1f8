import assert from "node:assert/strict";
import { test } from "node:test";
import { allSelected, compareValues, filterRows, keptSelection, pageCount, pageOf, sortRows, toggled, withAll } from "./rows.js";

test("values compare as people read them: numbers as numbers, text without case, empty last", () => {
  const cases = [
    ["3", "20", -1], ["20", "100", -1], ["100", "3", 1], ["-5", "2", -1], ["2.5", "10", -1],
    ["ext 9", "ext 10", -1], ["101/alice", "99/bob", 1], ["alice", "Bob", -1], ["Émile", "emile", 0],
    ["", "1", 1], ["1", "", -1], ["", "", 0], [undefined, "a", 1], [7, "10", -1],
  ];
  for (const [a, b, sign] of cases) assert.equal(Math.sign(compareValues(a, b)), sign, `${a} vs ${b}`);
});

const columns = [{ key: "name" }, { key: "number" }, { key: "secret", search: false }, { key: "both", value: (r) => r.name + r.number }];
const rows = [
  { name: "Alice", number: "100", secret: "zeta" },
  { name: "bob", number: "20", secret: "alpha" },
  { name: "Carol", number: "3", secret: "beta" },
  { name: "alice b", number: "", secret: "" },
];

test("a search keeps the rows holding every word in a searched column", () => {
  assert.deepEqual(filterRows(rows, "ALI", columns).map((r) => r.name), ["Alice", "alice b"]);
  assert.deepEqual(filterRows(rows, "alice 100", columns).map((r) => r.name), ["Alice"]);
  assert.deepEqual(filterRows(rows, "zeta", columns), [], "a column marked search: false is not searched");
  assert.equal(filterRows(rows, "  ", columns), rows);
});

test("sorting is numeric, stable, both ways, empty values last", () => {
  const number = columns[1];
  assert.deepEqual(sortRows(rows, number).map((r) => r.number), ["3", "20", "100", ""]);
  assert.deepEqual(sortRows(rows, number, "descending").map((r) => r.number), ["", "100", "20", "3"]);
  const same = [{ k: "1", n: "a" }, { k: "1", n: "b" }, { k: "0", n: "c" }];
  assert.deepEqual(sortRows(same, { key: "k" }).map((r) => r.n), ["c", "a", "b"]);
  assert.deepEqual(sortRows(rows, columns[3]).map((r) => r.name), ["alice b", "Alice", "bob", "Carol"], "by the column's value");
});

test("paging clamps to the pages there are", () => {
  const many = Array.from({ length: 51 }, (_, i) => i);
  assert.equal(pageCount(0, 25), 1);
  assert.equal(pageCount(51, 25), 3);
  assert.deepEqual(pageOf(many, 3, 25), { page: 3, pages: 3, rows: [50] });
  assert.equal(pageOf(many, 9, 25).page, 3);
  assert.equal(pageOf(many, 0, 25).rows[0], 0);
  assert.deepEqual(pageOf([], 1, 25), { page: 1, pages: 1, rows: [] });
});

test("selection toggles, selects a page, and drops rows that are gone", () => {
  let s = toggled(new Set(), "a");
  s = toggled(s, "b");
  s = toggled(s, "a");
  assert.deepEqual([...s], ["b"]);
  s = withAll(s, ["c", "d"], true);
  assert.ok(allSelected(s, ["b", "c", "d"]));
  assert.ok(!allSelected(s, []));
  assert.deepEqual([...withAll(s, ["b", "c"], false)], ["d"]);
  assert.deepEqual([...keptSelection(s, [{ id: "c" }], (r) => r.id)], ["c"]);
});
