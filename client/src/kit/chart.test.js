import assert from "node:assert/strict";
import { test } from "node:test";
import { extent, scaled, ticks } from "./chart.js";

test("ticks are round and cover the range", () => {
  assert.deepEqual(ticks(0, 10, 5), [0, 2, 4, 6, 8, 10]);
  assert.deepEqual(ticks(0, 1, 4), [0, 0.25, 0.5, 0.75, 1]);
  assert.deepEqual(ticks(3, 97, 4), [25, 50, 75]);
  assert.deepEqual(ticks(5, 5), [5]);
});

test("240 points of a series lie in the plot, y from 0", () => {
  const points = Array.from({ length: 240 }, (_, i) => ({ x: i, y: (i * 37) % 11 }));
  const box = extent([{ points }]);
  assert.deepEqual(box, { x0: 0, x1: 239, y0: 0, y1: 10 });
  const pixels = scaled(points, box, 600, 200);
  assert.equal(pixels.length, 240);
  assert.ok(pixels.every(([x, y]) => x >= 0 && x <= 600 && y >= 0 && y <= 200));
  assert.deepEqual(pixels[0], [0, 200]);
  assert.deepEqual(extent([]), { x0: 0, x1: 1, y0: 0, y1: 1 });
  assert.equal(extent([{ points: [{ x: 1, y: 0 }] }]).y1, 1, "an all-zero series still has a height");
});
