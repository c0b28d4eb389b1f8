import assert from "node:assert/strict";
import { test } from "node:test";
import { countedItem, fill, itemsOfAnswer, text, texts, textsOf } from "./texts.js";

test("the translation answer's items of the page, and their placeholders", () => {
  texts.value = itemsOfAnswer({ "client#kit.list.count": "{shown} of {total}", "g#other": "x", "client#n": 3 });
  assert.deepEqual(texts.value, { "kit.list.count": "{shown} of {total}" });
  assert.equal(textsOf("kit.list")("count", { shown: 2, total: 10 }), "2 of 10");
  assert.equal(fill("{a} {b}", { a: "<b>" }), "<b> {b}");
  assert.equal(text("kit.none"), "[kit.none]", "a missing item shows its name");
});

test("a counted text takes the form of one where the dictionary has it, in English and German", () => {
  texts.value = { "x.rules": "{n} rules", "x.rules_one": "{n} rule", "x.pages": "{n} pages" };
  const t = textsOf("x");
  assert.deepEqual([0, 1, 2, 1.5].map((n) => t("rules", { n })), ["0 rules", "1 rule", "2 rules", "1.5 rules"]);
  assert.equal(t("pages", { n: 1 }), "1 pages", "without a form of one the general one stands");
  assert.equal(countedItem("x.rules", { n: 1 }, "de"), "x.rules_one");
  assert.equal(countedItem("x.rules", { n: "7" }, "de"), "x.rules");
  assert.equal(countedItem("x.rules", { name: 1 }), "x.rules", "only `n` counts");
});
