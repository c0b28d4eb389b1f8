import assert from "node:assert/strict";
import { test } from "node:test";
import { passwordStrong, pinStrong } from "../kit/password.js";
import { actionGroups, drawnResets, drawPin, splitSelection } from "./accounts_bulk.js";

test("names with a blank leave the blank-split selection", () => {
  assert.deepEqual(splitSelection(["101", "a b", "102"]), { plain: ["101", "102"], blank: ["a b"] });
});

test("the menu's words are each offered once; drawn values pass the high policy", () => {
  const words = actionGroups.flatMap((g) => g.words);
  assert.equal(new Set(words).size, words.length);
  assert.equal(words.filter((w) => !w.endsWith("_selected") || w === "reboot_selected" || w === "resync_selected").length, 28);
  for (let i = 0; i < 50; ++i) {
    assert.ok(pinStrong("high", drawPin()));
    assert.ok(passwordStrong("high", drawnResets.reset_sip_pass.draw()));
  }
});
