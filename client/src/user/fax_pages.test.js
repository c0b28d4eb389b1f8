import assert from "node:assert/strict";
import { test } from "node:test";
import { dots, mostRows, packPage, rowBytes, rowsFor, unpackPage } from "./fax_pages.js";

test("a picture gets the page's width and rows in proportion at fine resolution, cut at a long page", () => {
  assert.equal(rowsFor(1728, 204), 196);
  assert.equal(rowsFor(864, 1000), Math.round(2000 * 196 / 204));
  assert.equal(rowsFor(100, 100000), mostRows);
  assert.equal(rowsFor(0, 10), 0);
});

test("a dot is one bit, the first the highest, 1 black; transparent reads white; unpacking gives it back", () => {
  const rows = 2;
  const rgba = new Uint8ClampedArray(dots * rows * 4).fill(255);
  const dot = (row, x, value, alpha = 255) => rgba.set([value, value, value, alpha], (row * dots + x) * 4);
  dot(0, 0, 0);
  dot(0, 9, 10);
  dot(1, dots - 1, 0);
  dot(1, 3, 0, 0);
  const page = packPage(rgba, rows);
  assert.equal(page.length, rowBytes * rows);
  assert.equal(page[0], 0x80);
  assert.equal(page[1], 0x40);
  assert.equal(page[rowBytes * 2 - 1], 0x01);
  assert.equal(page.reduce((n, b) => n + b.toString(2).split("1").length - 1, 0), 3);
  const back = unpackPage(page, rows);
  assert.equal(back[0], 0);
  assert.equal(back[4], 255);
  assert.equal(back[((1 * dots) + dots - 1) * 4], 0);
});
