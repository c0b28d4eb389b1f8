import assert from "node:assert/strict";
import { test } from "node:test";
import { importReady } from "./book_import.js";

test("an import is sent when the screen's rule or, without one, any text allows it", () => {
  assert.equal(importReady("", undefined), false);
  assert.equal(importReady("a,b,1", undefined), true);
  const atLeastOne = (text) => text.includes("1");
  assert.equal(importReady("a,b,", atLeastOne), false);
  assert.equal(importReady("a,b,1", atLeastOne), true);
});
