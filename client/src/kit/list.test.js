import assert from "node:assert/strict";
import { test } from "node:test";
import { isData } from "./list.js";

test("a column showing the row's member as it is, or saying so, holds the server's data; one of words does not", () => {
  assert.equal(isData({ key: "name" }), true);
  assert.equal(isData({ key: "caller", data: true, value: (r) => r.from }), true);
  assert.equal(isData({ key: "state", value: (r) => (r.on ? "On" : "Off") }), false);
  assert.equal(isData({ key: "actions", render: () => "" }), false);
});
