import assert from "node:assert/strict";
import { test } from "node:test";
import { recordedParty } from "./recordings.js";

// The user 110's history: a call to 111 answered at 100 and ended at 160,
// and one from 112 answered at 200, ended at 230.
const history = [
  { "from-number": "110", "to-number": "111", "to-name": "Bert Desk", connect: "100.000", end: "160.000" },
  { "from-number": "112", "from-name": "", "to-number": "110", connect: "200.000", end: "230.000" },
];

test("a call recording names the other party of the call it began in", () => {
  assert.equal(recordedParty({ start: "120.500", cnam: "Ada Browser", ani: "110" }, history, "110"), "Bert Desk (111)");
  assert.equal(recordedParty({ start: "200.000", cnam: "", ani: "112" }, history, "110"), "112");
});

test("without its call in the history it names the caller, unless that is the user", () => {
  assert.equal(recordedParty({ start: "500.000", cnam: "Carl", ani: "113" }, history, "110"), "Carl (113)");
  assert.equal(recordedParty({ start: "500.000", cnam: "Ada Browser", ani: "110" }, history, "110"), "");
});
