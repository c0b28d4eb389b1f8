import assert from "node:assert/strict";
import { test } from "node:test";
import { partyOf } from "./recordings.js";

test("a party shows by its display name and user part", () => {
  assert.equal(partyOf('"Carl Caller" <sip:112@pbx.test>'), "Carl Caller (112)");
  assert.equal(partyOf("<sip:110@pbx.test>"), "110");
  assert.equal(partyOf("sip:+15550100@pbx.test;user=phone"), "+15550100");
  assert.equal(partyOf(""), "");
});
