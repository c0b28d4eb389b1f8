import assert from "node:assert/strict";
import { test } from "node:test";
import { partyOf, partyText } from "./name_addr.js";

test("reads the display name and the URI's user part of a name-addr", () => {
  const cases = [
    ['"Ada Browser" <sip:110@pbx.test>', { name: "Ada Browser", number: "110" }],
    ["Bert <sip:111@pbx.test;user=phone>;tag=1", { name: "Bert", number: "111" }],
    ["<sip:+4930123@pbx.test>", { name: "", number: "+4930123" }],
    ["sip:112@pbx.test", { name: "", number: "112" }],
    ['"say \\"hi\\"" <sips:1%2023@x>', { name: 'say "hi"', number: "1 23" }],
    ["=cmd|' /C calc'!A0", { name: "", number: "=cmd|' /C calc'!A0" }],
    ["", { name: "", number: "" }],
    ["<sip:%zz@x>", { name: "", number: "%zz" }],
  ];
  for (const [text, party] of cases) assert.deepEqual(partyOf(text), party, text);
});

test("shows name and number, or either alone", () => {
  assert.equal(partyText('"Ada" <sip:110@pbx.test>'), "Ada (110)");
  assert.equal(partyText("<sip:110@pbx.test>"), "110");
  assert.equal(partyText({ name: "110", number: "110" }), "110");
  assert.equal(partyText({ name: "Ada", number: "" }), "Ada");
  assert.equal(partyText({ name: "Carl Caller", number: "112" }), "Carl Caller (112)");
  assert.equal(partyText({ name: "", number: "112" }), "112");
});

test("a recording's party text: display name and user part, nothing for none", () => {
  assert.equal(partyText('"Carl Caller" <sip:112@pbx.test>'), "Carl Caller (112)");
  assert.equal(partyText("<sip:110@pbx.test>"), "110");
  assert.equal(partyText("sip:+15550100@pbx.test;user=phone"), "+15550100");
  assert.equal(partyText(""), "");
  assert.equal(partyText(undefined), "");
  assert.equal(partyText(null), "");
});
