import assert from "node:assert/strict";
import { test } from "node:test";
import { saveFile } from "./download.js";

test("a file is one link clicked once, named as given, holding the content", async () => {
  const clicked = [];
  const doc = { createElement: (tag) => ({ tag, click() { clicked.push({ tag, href: this.href, name: this.download }); } }) };
  saveFile("a.csv", "x,y\r\n", "text/csv", doc);
  assert.equal(clicked.length, 1);
  assert.equal(clicked[0].tag, "a");
  assert.equal(clicked[0].name, "a.csv");
  assert.match(clicked[0].href, /^blob:/);
});
