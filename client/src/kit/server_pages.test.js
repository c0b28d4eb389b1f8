import assert from "node:assert/strict";
import { test } from "node:test";
import { changed, pageWithin } from "./server_pages.js";

test("the page shown stays within the pages the total makes", () => {
  for (const [page, total, size, shown] of [[1, 0, 25, 1], [3, 51, 25, 3], [4, 51, 25, 3], [2, 25, 25, 1], [0, 10, 5, 1], [2, 26, 25, 2]])
    assert.equal(pageWithin(page, total, size), shown, `page ${page} of ${total} by ${size}`);
});

test("a new search is told from the same one by its dependencies", () => {
  const search = { text: "a" };
  assert.equal(changed(["/u", search], ["/u", search]), false);
  assert.equal(changed(["/u", search], ["/u", { text: "a" }]), true);
  assert.equal(changed([NaN], [NaN]), false);
  assert.equal(changed([1], [1, 2]), true);
});
