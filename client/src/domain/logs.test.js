import assert from "node:assert/strict";
import { test } from "node:test";
import { letsIn } from "./logs.js";

test("the domain's log levels let messages in only with a category above level 0", () => {
  const cases = [["", false], [undefined, false], ["length=200", false], ["general=0 sip=0 length=80", false],
    ["webserver=5 length=200", true], ["  sip=1", true], ["general=x", false], ["=5", false]];
  for (const [text, want] of cases) assert.equal(letsIn(text), want, String(text));
});
