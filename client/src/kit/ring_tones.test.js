import assert from "node:assert/strict";
import { test } from "node:test";
import { ringToneChoices } from "./ring_tones.js";

test("a melody is one of the ring tones, no intercom tone, a stored one kept", () => {
  const tones = [{ value: "Bellcore-dr2", text: "Klingel 2" }, { value: "Intercom", intercom: true }, { value: "" }];
  assert.deepEqual(ringToneChoices(tones, "", "none"), [{ value: "", label: "none" }, { value: "Bellcore-dr2", label: "Klingel 2", data: true }]);
  assert.deepEqual(ringToneChoices([], "old", "none").map((c) => c.value), ["", "old"]);
});
