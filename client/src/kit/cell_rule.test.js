import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";
import { ruleOf, ruleText } from "./cell_rule.js";

test("a cell-phone rule reads by the cases the server reads alike", () => {
  const table = JSON.parse(readFileSync(new URL("../../../tests/apps/cell_rule_cases.json", import.meta.url), "utf8"));
  assert.ok(table.cases.length > 10);
  for (const c of table.cases) assert.deepEqual(ruleOf(c.text), { mode: c.mode, flag: c.flag }, `${JSON.stringify(c.text)}: ${c.why}`);
});

test("a cell-phone rule reads as the server reads it and is written back the same", () => {
  const cases = [["", "", ""], ["specify", "hours", ""], ["always", "always", ""], ["85", "set", "85"], ["-85", "unset", "85"],
    ["night", "kept", ""], ["8-5", "kept", ""]];
  for (const [stored, mode, flag] of cases) {
    assert.deepEqual(ruleOf(stored), { mode, flag }, stored);
    assert.equal(ruleText(mode, flag, stored), stored, stored);
  }
  assert.equal(ruleText("unset", "", ""), "", "a flag rule without a flag is none yet");
  assert.equal(ruleText("set", "12", "specify"), "12");
});
