import assert from "node:assert/strict";
import { test } from "node:test";
import { stateText } from "./test_email.js";

test("an SMTP client's state in words, its word where none is written", () => {
  assert.equal(stateText("auth_login", { "system.test_email.state_auth_login": "Signing in" }), "Signing in");
  assert.equal(stateText("odd", {}), "odd");
});
