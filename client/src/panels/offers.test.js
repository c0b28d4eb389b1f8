import assert from "node:assert/strict";
import test from "node:test";
import { watchesOthers } from "./offers.js";

test("an operator watches an extension other than its own", () => {
  const state = (...accounts) => ({ action: "domain-state", accounts });
  assert.equal(watchesOthers(state({ account: "120", type: "extensions" }), "120"), false);
  assert.equal(watchesOthers(state({ account: "700", type: "orbits" }), "120"), false);
  assert.equal(watchesOthers(state({ account: "120", type: "extensions" }, { account: "110", type: "extensions" }), "120"), true);
  assert.equal(watchesOthers({}, "120"), false);
  assert.equal(watchesOthers(null, "120"), false);
});
