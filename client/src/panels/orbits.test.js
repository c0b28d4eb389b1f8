import assert from "node:assert/strict";
import { test } from "node:test";
import { parkedSeconds } from "./orbits.js";

test("a parked call's seconds count on from those the server counted when read", () => {
  assert.equal(parkedSeconds({ duration: 4 }, 10000, 10000), 4);
  assert.equal(parkedSeconds({ duration: 4 }, 10000, 13999), 7);
  assert.equal(parkedSeconds({}, 10000, 12500), 2);
  assert.equal(parkedSeconds({ duration: 4 }, 10000, 9000), 4, "a clock that went back adds nothing");
});
