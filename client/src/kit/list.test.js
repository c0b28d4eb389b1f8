import assert from "node:assert/strict";
import { test } from "node:test";
import { cellLabel, isData } from "./list.js";

test("a column showing the row's member as it is, or saying so, holds the server's data; one of words does not", () => {
  assert.equal(isData({ key: "name" }), true);
  assert.equal(isData({ key: "caller", data: true, value: (r) => r.from }), true);
  assert.equal(isData({ key: "state", value: (r) => (r.on ? "On" : "Off") }), false);
  assert.equal(isData({ key: "actions", render: () => "" }), false);
});

test("a cell drawn in a card is named by its column, a row's actions by their own words", () => {
  assert.equal(cellLabel({ key: "from", label: "From" }), "From");
  assert.equal(cellLabel({ key: "actions", label: "Actions" }), undefined);
  assert.equal(cellLabel({ key: "pick", label: undefined }), undefined);
  assert.equal(cellLabel({ key: "x", label: "" }), undefined);
});
