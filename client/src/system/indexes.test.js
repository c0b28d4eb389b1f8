import assert from "node:assert/strict";
import { test } from "node:test";
import { accountRows } from "./indexes.js";

test("accounts name their domains", () => {
  const users = [{ id: "5", name: "101", usertype: "extensions", dom: "3" }, { id: "6", name: "x", dom: "9" }];
  assert.deepEqual(accountRows(users, { 3: { name: "pbx.test" } }).map((r) => r.domain), ["pbx.test", ""]);
  assert.deepEqual(accountRows(null, null), []);
});
