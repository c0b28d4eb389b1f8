import assert from "node:assert/strict";
import { test } from "node:test";
import { changedRow, movedRow, withoutRow } from "./edit_table.js";

test("rows move up and down within the list, and stay at its ends", () => {
  const rows = ["a", "b", "c"];
  const cases = [[1, -1, ["b", "a", "c"]], [1, 1, ["a", "c", "b"]], [0, -1, rows], [2, 1, rows], [0, 5, ["b", "c", "a"]], [7, -1, rows]];
  for (const [index, by, want] of cases) assert.deepEqual(movedRow(rows, index, by), want, `${index} by ${by}`);
  assert.equal(movedRow(rows, 0, -1), rows, "an unmoved list is the same list");
});

test("a row is removed or changed without touching the others", () => {
  const rows = [{ k: 1, p: "0*" }, { k: 2, p: "1*" }];
  assert.deepEqual(withoutRow(rows, 0), [{ k: 2, p: "1*" }]);
  const changed = changedRow(rows, 1, "p", "2*");
  assert.deepEqual(changed, [{ k: 1, p: "0*" }, { k: 2, p: "2*" }]);
  assert.equal(changed[0], rows[0]);
  assert.deepEqual(rows[1], { k: 2, p: "1*" });
});
