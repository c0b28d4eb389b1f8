import assert from "node:assert/strict";
import { test } from "node:test";
import { groupBody, scopeOf } from "./groups.js";

test("scopes read and written", () => {
  assert.deepEqual(scopeOf("public"), { name: "public", accounts: [] });
  assert.deepEqual(scopeOf({ name: "except", accounts: ["101"] }), { name: "except", accounts: ["101"] });
  assert.deepEqual(scopeOf(""), { name: "group", accounts: [] });
  const state = { name: " Operators ", scope: "specific", scopeAccounts: ["102"], members: ["101"], everybody: false, permissions: ["viewcalls"] };
  assert.deepEqual(groupBody("4", state),
    { id: 4, name: "Operators", scope: { name: "specific", accounts: ["102"] }, members: ["101"], permissions: ["viewcalls"] });
  assert.equal(groupBody(null, { ...state, everybody: true, scope: "public" }).members, "*");
  assert.equal(groupBody(null, { ...state, scope: "public" }).scope, "public");
});
