import assert from "node:assert/strict";
import { test } from "node:test";
import { contactProblem, keysProblem } from "./extension_phones.js";

test("contacts typed by hand", () => {
  for (const [typed, problem] of [
    ["sip:desk@192.0.2.10:5060", ""],
    [" sips:desk@pbx.test ", ""],
    ["https://push.example/x", ""],
    ["", "empty"],
    ["tel:+4930123", "contact_wrong"],
    ["sip:a b", "contact_wrong"],
    ["sip:a\u0001b", "contact_wrong"],
    ["sip:" + "a".repeat(509), "contact_wrong"],
    ["sip:" + "a".repeat(508), ""],
  ]) assert.equal(contactProblem(typed), problem, typed);
});

test("a phone's own keys are empty or one JSON object", () => {
  for (const [typed, problem] of [["", ""], [' {"1":{"type":"blf"}} ', ""], ["[]", "keys_wrong"], ["1", "keys_wrong"],
    ["null", "keys_wrong"], ["{", "keys_wrong"]]) assert.equal(keysProblem(typed), problem, typed);
});
