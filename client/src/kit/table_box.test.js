import assert from "node:assert/strict";
import { test } from "node:test";
import { cellClass, markScrolling } from "./table_box.js";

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
