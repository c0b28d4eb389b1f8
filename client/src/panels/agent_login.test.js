import assert from "node:assert/strict";
import test from "node:test";
import { outcomeOf } from "./agent_login.js";

test("a change the server answered true but did not make is refused", () => {
  assert.equal(outcomeOf(true, true), "done");
  assert.equal(outcomeOf(false, false), "done");
  assert.equal(outcomeOf(true, false), "refused");
  assert.equal(outcomeOf(false, true), "refused");
});
