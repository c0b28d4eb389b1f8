import assert from "node:assert/strict";
import { test } from "node:test";
import { qualityMarks, rowMos, usagePoints } from "./usage.js";

test("240 slots become 240 points over the 24 hours before now", () => {
  const values = Array.from({ length: 240 }, (_, i) => i % 7);
  const points = usagePoints(values);
  assert.equal(points.length, 240);
  assert.deepEqual(points[0], { x: -23.9, y: 0 });
  assert.deepEqual(points[239], { x: 0, y: 239 % 7 });
  assert.equal(points[230].x, -0.9);
});

test("an answer that is no series draws nothing; a value that is no number reads 0", () => {
  assert.deepEqual(usagePoints(null), []);
  assert.deepEqual(usagePoints(["x", 3]), [{ x: -0.1, y: 0 }, { x: 0, y: 3 }]);
});

test("the quality chart's marks are the pixels that hold calls, MOS 5.0 in the top row", () => {
  const width = 4;
  const pixels = new Uint8ClampedArray(width * 3 * 4);
  pixels[(0 * width + 3) * 4 + 3] = 255;
  pixels[(2 * width + 1) * 4 + 3] = 51;
  assert.deepEqual(qualityMarks(pixels, width), [{ column: 3, row: 0, weight: 1 }, { column: 1, row: 2, weight: 0.2 }]);
  assert.deepEqual([rowMos(0), rowMos(7), rowMos(40)], [5, 4.3, 1]);
});
