import assert from "node:assert/strict";
import { test } from "node:test";
import { freeOrbit } from "./park.js";

test("the first orbit without a parked call is free", () => {
  const busy = { name: "700", calls: [{ from: "111" }] };
  assert.equal(freeOrbit([busy, { name: "701", calls: [] }, { name: "702" }])?.name, "701");
  assert.equal(freeOrbit([busy]), undefined);
  assert.equal(freeOrbit({ error: "x" }), undefined, "an answer that is no list names no orbit");
  assert.equal(freeOrbit([null, { name: 7 }]), undefined);
});
