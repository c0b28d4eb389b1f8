import assert from "node:assert/strict";
import { test } from "node:test";
import { webAddressProblem } from "./testers.js";

test("the HTTP tester takes http and https addresses only", () => {
  for (const [address, problem] of [["http://127.0.0.1:8080/x", ""], ["https://a.test", ""], ["ftp://a.test", "system.testers.not_web_address"],
    ["127.0.0.1", "system.testers.not_web_address"]]) assert.equal(webAddressProblem(address), problem, address);
});
