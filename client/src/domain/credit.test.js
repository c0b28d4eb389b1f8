import assert from "node:assert/strict";
import { test } from "node:test";
import { amountProblem } from "./credit.js";
import { billingFacts, bodyProblem } from "./domain_billing.js";

test("credit amounts are decimals with a point", () => {
  for (const [typed, problem] of [["12.50", ""], ["-3", ""], [" 7 ", ""], ["12,50", "amount_wrong"], ["", "amount_wrong"],
    ["1e3", "amount_wrong"], ["12.", "amount_wrong"], [".5", "amount_wrong"]]) assert.equal(amountProblem(typed), problem, typed);
});

test("the billing script's answer as figures, and the body sent to it", () => {
  assert.deepEqual(billingFacts({ plan: "basic", lines: [1, 2] }), [["plan", "basic"], ["lines", "[1,2]"]]);
  assert.deepEqual(billingFacts(null), []);
  assert.equal(bodyProblem(""), "");
  assert.equal(bodyProblem('{"a":1}'), "");
  assert.equal(bodyProblem("{a"), "body_wrong");
});
