import assert from "node:assert/strict";
import { test } from "node:test";
import { adminFields, adminMembers, listWithout, notSavedText } from "./admin_form.js";

const columns = ["name", "domain", "password", "email", "phone", "adr"].map((name) => ({ name, kind: name === "password" ? "secret" : "text" }));

test("a new administrator needs a name and a strong password; a change does not", () => {
  const fresh = adminFields(columns, { isNew: true, policy: "medium" });
  assert.deepEqual(fresh.map((f) => f.name), ["name", "email", "phone", "adr", "password", "password_again"]);
  assert.equal(fresh[0].check("a@b"), "shared.admin_form.no_at");
  assert.equal(fresh[4].check("abc"), "kit.password.weak");
  assert.equal(fresh[4].type, "password");
  const change = adminFields(columns, { isNew: false, policy: "medium" });
  assert.equal(change[0].name, "email");
  assert.equal(change.find((f) => f.name === "password").required, false);
});

test("a write sends every contact column, the password only when typed twice alike", () => {
  const stored = { name: "ops", email: "o@x", phone: "1", adr: "" };
  assert.deepEqual(adminMembers(stored, { email: "n@x" }), { name: "ops", email: "n@x", phone: "1", adr: "" });
  assert.deepEqual(adminMembers(stored, { password: "Pw-1", password_again: "Pw-1" }).password, "Pw-1");
  assert.throws(() => adminMembers(stored, { password: "Pw-1", password_again: "Pw-2" }));
  assert.equal(notSavedText({ email: "n@x" }, { email: "n@x" }), "");
  assert.equal(notSavedText({ email: "n@x", password: "x" }, { email: "o@x" }), "[shared.admin_form.weak_not_saved]");
  assert.equal(notSavedText({ name: "new" }, undefined), "[shared.admin_form.not_saved]");
});

test("a deletion writes every other administrator without passwords", () => {
  const rows = [{ name: "a", email: "", phone: "", adr: "" }, { name: "b", email: "b@x", phone: "2", adr: "10.0.0.0/8" }];
  assert.deepEqual(listWithout(rows, "a"), [{ name: "b", email: "b@x", phone: "2", adr: "10.0.0.0/8" }]);
});

