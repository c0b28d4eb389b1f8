import assert from "node:assert/strict";
import { test } from "node:test";
import { lampOf, partyOfCall, withEvent } from "./lamps.js";

const watched = new Set(["111", "112"]);

test("events fold in one member at a time; others are ignored", () => {
  let s = {};
  s = withEvent(s, { action: "blf", user: "111", dnd: true, reason: "At lunch" }, watched);
  s = withEvent(s, { action: "blf", user: "111", mwi: true }, watched);
  s = withEvent(s, { action: "blf", user: "111", calls: [] }, watched);
  assert.deepEqual(s["111"], { dnd: true, reason: "At lunch", mwi: true, calls: [] });
  s = withEvent(s, { action: "blf", user: "111", dnd: false }, watched);
  assert.deepEqual(s["111"], { dnd: false, reason: "", mwi: true, calls: [] });
  for (const other of [{ action: "blf", user: "999", dnd: true }, { action: "chat", user: "111" }, null, { action: "blf", user: 5 }])
    assert.equal(withEvent(s, other, watched), s);
});

test("a lamp shows a call before do-not-disturb, a ringing call first", () => {
  const cases = [
    [undefined, { kind: "unknown" }],
    [{ mwi: true }, { kind: "unknown" }],
    [{ calls: [] }, { kind: "idle" }],
    [{ dnd: false }, { kind: "idle" }],
    [{ calls: [], dnd: true, reason: "Away" }, { kind: "dnd", reason: "Away" }],
    [{ calls: [{ state: "early", direction: "recipient", name: "Carl", number: "112", pickup: "c1" }], dnd: true },
      { kind: "ringing", party: "Carl (112)", pickup: "c1" }],
    [{ calls: [{ state: "confirmed" }, { state: "trying" }] }, { kind: "ringing", party: "", pickup: "" }],
    [{ calls: [{ state: "hold", number: "112" }, { state: "confirmed", name: "Ada", number: "110" }] }, { kind: "talking", party: "Ada (110)" }],
    [{ calls: [{ state: "hold", name: "112", number: "112" }] }, { kind: "held", party: "112" }],
  ];
  for (const [state, lamp] of cases) assert.deepEqual(lampOf(state), lamp, JSON.stringify(state));
});

test("a call's party is its name and number, either alone when the other is missing", () => {
  assert.equal(partyOfCall({ name: "Carl Caller", number: "112" }), "Carl Caller (112)");
  assert.equal(partyOfCall({ name: "", number: "112" }), "112");
  assert.equal(partyOfCall({ state: "early" }), "");
});
