import assert from "node:assert/strict";
import { test } from "node:test";
import { contactProblem, keysProblem, summaryText } from "./extension_phones.js";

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

test("a registration summary says how long of the day, never 0 % while registered", () => {
  const tr = (key, v = {}) => `${key}:${Object.values(v).join(",")}`;
  const span = (s) => `${s}s`;
  assert.equal(summaryText({ registered: true, total: 86400, percent: 100 }, true, tr, span), "summary_all:");
  assert.equal(summaryText({ registered: false, total: 30, percent: 0 }, true, tr, span), "summary:30s,< 1");
  assert.equal(summaryText({ registered: false, total: 43200, percent: 50 }, false, tr, span), "summary:43200s,50");
  assert.equal(summaryText({ registered: false, total: 0, percent: 0 }, true, tr, span), "summary_now:");
  assert.equal(summaryText({ registered: false, total: 0, percent: 0 }, false, tr, span), "summary_none:");
});
