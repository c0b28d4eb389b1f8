import assert from "node:assert/strict";
import { test } from "node:test";
import { otherParty, talked } from "./history.js";

test("the other party is the caller of a call taken or missed, the called one of a call made", () => {
  const taken = { "from-number": "112", "from-name": "Carl Caller", "to-number": "110", "to-name": "Ada" };
  assert.deepEqual(otherParty(taken, "110"), { outgoing: false, number: "112", name: "Carl Caller" });
  assert.deepEqual(otherParty({ ...taken, "from-number": "110", "to-number": "111", "to-name": "" }, "110"),
    { outgoing: true, number: "111", name: "" });
});

test("the time talked runs from connect to end", () => {
  assert.equal(talked({ connect: "1767000000.100", end: "1767000012.600" }), 13);
  assert.equal(talked({ connect: "", end: "1767000012.600" }), "");
});
