import assert from "node:assert/strict";
import { test } from "node:test";
import { actionsOf, otherParty } from "./own_calls.js";

test("a call ringing at the user may be answered; one in progress held; every one hung up", () => {
  for (const [call, answer, hold] of [
    [{ inbound: false, state: "alerting" }, true, false],
    [{ inbound: true, state: "ringback" }, false, false],
    [{ inbound: true, state: "connected" }, false, true],
    [{ inbound: false, state: "holding" }, false, true],
    [{ inbound: true, state: "onhold" }, false, false],
  ])
    assert.deepEqual(actionsOf(call), { answer, hold, hangUp: true }, JSON.stringify(call));
});

test("the party shown is the one the user called, else the caller", () => {
  const call = { from: '"Ada" <sip:110@pbx.test>', to: '"Bert" <sip:111@pbx.test>' };
  assert.equal(otherParty({ ...call, inbound: true }), "Bert (111)", "the user's phone placed it");
  assert.equal(otherParty({ ...call, inbound: false }), "Ada (110)");
});
