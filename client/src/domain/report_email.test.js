import assert from "node:assert/strict";
import { test } from "node:test";
import { recipientList } from "./report_email.js";

test("report recipients become one comma-separated list, and a wrong address refuses all", () => {
  const cases = [
    ["report@pbx.test", "report@pbx.test"],
    ["a@pbx.test, b@pbx.test;c@pbx.test", "a@pbx.test,b@pbx.test,c@pbx.test"],
    ["report@pbx.test nobody", ""],
    ["a/b@pbx.test", ""],
    ["", ""],
  ];
  for (const [typed, list] of cases) assert.equal(recipientList(typed), list, typed);
});
