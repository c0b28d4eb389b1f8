import assert from "node:assert/strict";
import { test } from "node:test";
import { cellClass, drawnOrder, markScrolling } from "./table_box.js";

// A box of the widths given, keeping its attributes.
function box(scrollWidth, clientWidth) {
  const attributes = new Map();
  return { scrollWidth, clientWidth, attributes, setAttribute: (n, v) => attributes.set(n, v), removeAttribute: (n) => attributes.delete(n) };
}

test("a box whose table is wider takes the focus and is named; one that fits is left plain", () => {
  const wide = box(900, 600);
  assert.equal(markScrolling(wide, "Rules of Out"), true);
  assert.deepEqual(Object.fromEntries(wide.attributes), { tabindex: "0", role: "region", "aria-label": "Rules of Out" });
  wide.clientWidth = 900;
  assert.equal(markScrolling(wide, "Rules of Out"), false);
  assert.equal(wide.attributes.size, 0);
  assert.equal(cellClass("actions"), "actions-cell");
  assert.equal(cellClass("name"), undefined);
});

test("a table whose box scrolls draws its actions first; one that fits keeps its order", () => {
  const columns = [{ key: "name" }, { key: "calls" }, { key: "actions" }];
  assert.deepEqual(drawnOrder(columns, true).map((c) => c.key), ["actions", "name", "calls"]);
  assert.deepEqual(drawnOrder(columns, false).map((c) => c.key), ["name", "calls", "actions"]);
  assert.deepEqual(drawnOrder([{ key: "name" }], true).map((c) => c.key), ["name"]);
});
