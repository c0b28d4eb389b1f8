import assert from "node:assert/strict";
import { test } from "node:test";
import { domainFacts, extensionStats } from "./dashboard.js";

const tr = (key) => key;

test("the figures come from the status answers and the calls now", () => {
  assert.deepEqual(domainFacts({ total: 12, limit: false, department: {} }, { registrations: 3, limit: false }, 2, tr),
    [["accounts", 12], ["registered", 3], ["calls_now", 2]]);
  assert.deepEqual(domainFacts(undefined, undefined, null, tr).map((f) => f[1]), ["", "", "…"]);
});

test("an extension's chart is read from its own stats resource", () => {
  assert.equal(extensionStats("pbx.test", "110", "mos"), "/rest/user/110%40pbx.test/stats?type=mos");
});
