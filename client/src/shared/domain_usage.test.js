import assert from "node:assert/strict";
import { test } from "node:test";
import { kindsByName } from "./domain_usage.js";

test("the report's English kind names lead to their kinds; other texts of the page do not", () => {
  const answer = { "dom_accounts#name_ivr": "IVR node", "dom_accounts#name_aa": "Auto attendant",
    "dom_accounts#title": "Accounts", "other#name_hunt": "Hunt group" };
  assert.deepEqual(kindsByName(answer), { "IVR node": "ivrnodes", "Auto attendant": "attendants" });
  assert.deepEqual(kindsByName(null), {});
});
