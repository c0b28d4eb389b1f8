import assert from "node:assert/strict";
import { test } from "node:test";
import { canvasSize, drawnWidth } from "./pdf_pages.js";

test("a page is drawn at the width asked for, its height in proportion and stretched", () => {
  assert.deepEqual(canvasSize(595, 842, 1190), { scale: 2, width: 1190, height: 1684 });
  assert.equal(canvasSize(612, 792, drawnWidth).height, Math.ceil(792 * drawnWidth / 612));
  assert.equal(canvasSize(595, 842, 1728, 196 / 204).height, Math.ceil(842 * (1728 / 595) * (196 / 204)));
  assert.deepEqual(canvasSize(0, 0, 100), { scale: 1, width: 100, height: 1 });
});
