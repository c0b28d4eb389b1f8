import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";
import { drawPassword, passwordProblem, passwordStrong, pinProblem, pinStrong, setCommonPasswords } from "./password.js";

const table = JSON.parse(readFileSync(new URL("../../../tests/accounts/password_strength_cases.json", import.meta.url), "utf8"));
setCommonPasswords(readFileSync(new URL("../../../data/web/common-passwords.txt", import.meta.url), "utf8"));

test("the server's strength cases hold in the browser too", () => {
  assert.ok(table.cases.length > 10);
  for (const c of table.cases) {
    assert.equal(passwordStrong(c.policy, c.secret), c.password, `password: ${c.why}`);
    assert.equal(pinStrong(c.policy, c.secret), c.pin, `pin: ${c.why}`);
  }
});

test("the problem a form shows", () => {
  assert.equal(passwordProblem("medium", ""), "kit.password.empty");
  assert.equal(passwordProblem("medium", "", { allowEmpty: true }), "");
  assert.equal(passwordProblem("medium", "1234"), "kit.password.weak");
  assert.equal(passwordProblem("medium", "a1b3c5d7"), "");
  assert.equal(pinProblem("high", "1357"), "kit.password.pin_weak");
  assert.equal(pinProblem("medium", "1357"), "");
});

test("a drawn password passes the high policy and uses the random source without bias", () => {
  for (let i = 0; i < 50; ++i) {
    const p = drawPassword();
    assert.equal(p.length, 16);
    assert.ok(passwordStrong("high", p), p);
  }
  // A source that gives only bytes above the bias limit is never used.
  let calls = 0;
  const source = (n) => (++calls < 3 ? new Uint8Array(n).fill(255) : crypto.getRandomValues(new Uint8Array(n)));
  assert.ok(passwordStrong("high", drawPassword(source)));
  assert.ok(calls >= 3);
});
