import assert from "node:assert/strict";
import { test } from "node:test";
import { namesOf, rangeOf } from "./call_records.js";

test("domains, accounts and trunks are named by their ids", () => {
  const names = namesOf({ 3: { name: "pbx.test" }, 4: { name: "b.test" } }, [{ id: "7", name: "110" }], { 1: { name: "Carrier" } });
  assert.equal(names.domains.get("3"), "pbx.test");
  assert.equal(names.accounts.get("7"), "110");
  assert.equal(names.trunks.get("1"), "Carrier");
  assert.equal(namesOf(null, null, null).accounts.size, 0);
});

test("a page of every record is the range that skips the pages before it", () => {
  assert.equal(rangeOf(1, 50), "0-50");
  assert.equal(rangeOf(3, 50), "100-150");
});
