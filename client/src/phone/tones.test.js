import assert from "node:assert/strict";
import { test } from "node:test";
import { bursts } from "./tones.js";

test("a cadence repeats its on and off times", () => {
  assert.deepEqual(bursts([1, 3], 9), [[0, 1], [4, 5], [8, 9]]);
  assert.deepEqual(bursts([0.2, 0.2, 0.2, 5], 6), [[0, 0.2], [0.4, 0.6000000000000001], [5.6000000000000005, 5.800000000000001]]);
});
