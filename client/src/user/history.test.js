import assert from "node:assert/strict";
import { test } from "node:test";
import { fill } from "../kit/texts.js";
import { callText, otherParty, talked } from "./history.js";
import texts from "./history.texts.json" with { type: "json" };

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

const tr = (item, params) => fill(texts[item].en, params);
const caller = { "from-number": "112", "from-name": "Carl Caller", "to-number": "110", "to-name": "Ada", call_type: "r" };

test("the Call column says missed, incoming or outgoing, also of a call the mailbox took, and who transferred it", () => {
  const cases = [
    [{}, "Incoming"],
    [{ call_type: "m" }, "Missed"],
    [{ call_type: "d", "from-number": "110", "to-number": "112" }, "Outgoing"],
    // A phone of the user's rang unanswered, then the mailbox took the call.
    [{ call_type: "m", type: "mailbox" }, "Missed, taken by the mailbox"],
    // The call reached the box without ringing the user's phones.
    [{ type: "mailbox" }, "Incoming, taken by the mailbox"],
    // The caller's own row of a call that the called party's mailbox took.
    [{ type: "mailbox", "from-number": "110", "to-number": "112" }, "Outgoing, taken by the mailbox"],
    [{ type: "attendant" }, "Incoming"],
    [{ referred_by: '"Bert Desk" <sip:111@pbx.test>' }, "Incoming, transferred by Bert Desk (111)"],
    [{ referred_by: "<sip:111@pbx.test;user=phone>", call_type: "m" }, "Missed, transferred by 111"],
    [{ referred_by: "sip:111@pbx.test", type: "mailbox" }, "Incoming, taken by the mailbox, transferred by 111"],
    [{ referred_by: "" }, "Incoming"],
  ];
  for (const [change, shown] of cases) assert.equal(callText({ ...caller, ...change }, "110", tr), shown, JSON.stringify(change));
});
