import assert from "node:assert/strict";
import { test } from "node:test";
import { fill, itemsOfAnswer, text, texts, textsOf } from "./texts.js";

test("the translation answer's items of the page, and their placeholders", () => {
  texts.value = itemsOfAnswer({ "client#kit.list.count": "{shown} of {total}", "g#other": "x", "client#n": 3 });
  assert.deepEqual(texts.value, { "kit.list.count": "{shown} of {total}" });
  assert.equal(textsOf("kit.list")("count", { shown: 2, total: 10 }), "2 of 10");
  assert.equal(fill("{a} {b}", { a: "<b>" }), "<b> {b}");
  assert.equal(text("kit.none"), "[kit.none]", "a missing item shows its name");
});
