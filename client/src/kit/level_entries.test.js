import assert from "node:assert/strict";
import { test } from "node:test";
import { entryRows, ownsEntry } from "./level_entries.js";

test("entries are read from the answer, without its maxsize or other members", () => {
  const answer = { maxsize: 1000, 3: { name: "Jazz", domain: "1" }, 1: { name: "Default", domain: "" }, 2: "x", x: {} };
  assert.deepEqual(entryRows(answer), [{ id: "1", name: "Default", domain: "" }, { id: "3", name: "Jazz", domain: "1" }]);
  assert.deepEqual(entryRows(null), []);
});

test("a domain owns its own entries, the system every one", () => {
  const cases = [[{ domain: "1" }, false, true], [{ domain: "" }, false, false], [{}, false, false], [{ domain: "" }, true, true]];
  for (const [row, system, want] of cases) assert.equal(ownsEntry(row, system), want, JSON.stringify([row, system]));
});
