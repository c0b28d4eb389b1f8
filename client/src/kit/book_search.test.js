import assert from "node:assert/strict";
import { test } from "node:test";
import { chosenCategory } from "./book_search.js";

test("the category choice shows the search only when it is a category", () => {
  assert.equal(chosenCategory(["Sales", "Support"], "Sales"), "Sales");
  assert.equal(chosenCategory(["Sales"], "sal"), "");
  assert.equal(chosenCategory([], ""), "");
});
