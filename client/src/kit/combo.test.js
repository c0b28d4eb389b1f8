import assert from "node:assert/strict";
import { test } from "node:test";
import { matching, movedMark } from "./combo.js";

const options = [{ value: "201", label: "Sales" }, { value: "101", label: "Alice Smith" }, { value: "110", label: "Bob" },
  { value: "300", label: "Front desk", detail: "hunt group" }];

test("entries match every word typed in their value, name or kind; those starting with it come first", () => {
  const values = (typed, limit) => matching(options, typed, limit).map((o) => o.value);
  assert.deepEqual(values("1"), ["101", "110", "201"]);
  assert.deepEqual(values("alice"), ["101"]);
  assert.deepEqual(values("smith ali"), ["101"]);
  assert.deepEqual(values("hunt"), ["300"]);
  assert.deepEqual(values("nobody"), []);
  assert.deepEqual(values(""), ["201", "101", "110", "300"]);
  assert.deepEqual(values("", 2), ["201", "101"]);
});

test("the arrows move the mark and wrap around; nothing to mark stays unmarked", () => {
  const cases = [[-1, 3, "ArrowDown", 0], [0, 3, "ArrowDown", 1], [2, 3, "ArrowDown", 0], [-1, 3, "ArrowUp", 2], [0, 3, "ArrowUp", 2],
    [2, 3, "ArrowUp", 1], [-1, 0, "ArrowDown", -1]];
  for (const [from, count, key, to] of cases) assert.equal(movedMark(from, count, key), to, `${from} ${key}`);
});
