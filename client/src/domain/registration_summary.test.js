import assert from "node:assert/strict";
import { test } from "node:test";
import { summaryRows } from "./registration_summary.js";

test("the summary's extensions as rows", () => {
  assert.deepEqual(summaryRows({ registered: false, extensions: { 101: { registered: false, total: 40, percent: 1 } } }),
    [{ name: "101", registered: false, percent: 1, total: 40 }]);
  assert.deepEqual(summaryRows({}), []);
});
