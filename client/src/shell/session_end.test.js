import assert from "node:assert/strict";
import { test } from "node:test";
import { pageKind, rolesOf, startPage } from "./kinds.js";
import { ServerError } from "../kit/server.js";
import { safeReturn, sessionEnded } from "./session_end.js";

const here = new URL("https://pbx.test:8443/welcome.htm#ended");

test("after signing in again the page goes back only to its own kind's page of the same origin", () => {
  const cases = [
    ["https://pbx.test:8443/dom_index.htm#/accounts/101", "domain", "/dom_index.htm#/accounts/101"],
    ["https://pbx.test:8443/dom_index.htm#/accounts", "user", ""],
    ["https://other.test/dom_index.htm", "domain", ""],
    ["javascript:alert(1)", "domain", ""],
    ["", "admin", ""],
    ["https://pbx.test:8443/reg_classic.htm", "admin", ""],
  ];
  for (const [href, type, back] of cases) assert.equal(safeReturn(href, type, here), back, href);
});

test("each session's page and roles", () => {
  assert.equal(startPage("admin"), "reg_index.htm");
  assert.equal(startPage("user"), "usr_index.htm");
  assert.equal(startPage(undefined), "welcome.htm");
  assert.equal(pageKind("/dom_index.htm"), "domain");
  assert.equal(pageKind("/welcome.htm"), "");
  const roles = (s) => [...rolesOf(s)].sort().join(" ");
  assert.equal(roles({ type: "admin", superadmin: true }), "super system");
  assert.equal(roles({ type: "admin", superadmin: false, cdomain: "pbx.test" }), "domain system");
  assert.equal(roles({ type: "admin", cdomain: "pbx.test", cuser: "101" }), "domain system user");
  assert.equal(roles({ type: "domain", cdomain: "pbx.test" }), "domain");
  assert.equal(roles({ type: "user", cdomain: "pbx.test", cuser: "101" }), "user");
  assert.equal(roles(null), "");
});

test("a session ends when the server says so, not while it cannot be reached", async () => {
  const cases = [
    [async () => ({ type: "domain", cdomain: "pbx.test" }), false],
    [async () => ({}), true],
    [async () => null, true],
    [async () => { throw new ServerError("refused", 401); }, true],
    [async () => { throw new ServerError("failed", 500); }, true],
    [async () => { throw new ServerError("unreachable"); }, false],
  ];
  for (const [read, ended] of cases) assert.equal(await sessionEnded(read), ended, String(read));
});
