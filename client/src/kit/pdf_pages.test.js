import assert from "node:assert/strict";
import { test } from "node:test";
import { drawnWidth, scaleFor } from "./pdf_pages.js";

test("a page is drawn at the same width whatever its size in points", () => {
  assert.equal(scaleFor(612) * 612, drawnWidth);
  assert.equal(Math.round(scaleFor(595.28) * 595.28), drawnWidth);
  assert.equal(scaleFor(0), 1);
});
