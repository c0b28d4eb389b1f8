import assert from "node:assert/strict";
import { test } from "node:test";
import { inUseChoices } from "./greetings.js";
import { caller } from "./voicemail.js";

test("the caller is named by name and number as far as known", () => {
  assert.equal(caller({ cnam: "Carl Caller", ani: "112" }), "Carl Caller (112)");
  assert.equal(caller({ cnam: "112", ani: "112" }), "112");
  assert.equal(caller({ cnam: "", ani: "112" }), "112");
  assert.equal(caller({}), "");
});

test("the greetings in use offer the recorded ones and the one set", () => {
  const label = (k) => k || "system";
  assert.deepEqual(inUseChoices({ personal2: true, personal4: false }, "5", label).map((c) => c.value), ["", "2", "5"]);
  assert.deepEqual(inUseChoices({}, "", label).map((c) => c.label), ["system"]);
});
