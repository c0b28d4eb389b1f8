import assert from "node:assert/strict";
import { test } from "node:test";
import { periodOf, periodText } from "./duration_input.js";

test("a period is a number of seconds or a number with its unit letter; other texts are none", () => {
  const cases = [["3600", { count: "3600", unit: "" }], ["4w", { count: "4", unit: "w" }], ["30s", { count: "30", unit: "" }],
    ["", { count: "", unit: "" }], [" 2d ", { count: "2", unit: "d" }], ["w", null], ["1.5d", null], ["4 w", null], ["10y", null]];
  for (const [text, want] of cases) assert.deepEqual(periodOf(text), want, text);
});

test("a period is written with the letter of its unit, seconds without one, nothing without a number", () => {
  assert.equal(periodText({ count: "4", unit: "w" }), "4w");
  assert.equal(periodText({ count: "90", unit: "" }), "90");
  assert.equal(periodText({ count: "", unit: "d" }), "");
});
