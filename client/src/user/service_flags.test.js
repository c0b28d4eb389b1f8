import assert from "node:assert/strict";
import { test } from "node:test";
import { flagName, modeKey } from "./service_flags.js";

test("a flag shows by its display name and number, its mode in words", () => {
  assert.equal(flagName({ name: "80", display: "Evening desk" }), "Evening desk (80)");
  assert.equal(flagName({ name: "80", display: "" }), "80");
  assert.equal(flagName({ name: "80", display: "80" }), "80");
  assert.equal(modeKey("clock"), "mode_clock");
  for (const mode of ["", "manual", undefined]) assert.equal(modeKey(mode), "mode_manual");
});
