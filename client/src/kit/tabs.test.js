import assert from "node:assert/strict";
import { test } from "node:test";
import { movedIndex } from "./tabs.js";
import { fileProblem } from "./upload.js";

test("arrow keys, Home and End move between tabs and wrap", () => {
  const cases = [["ArrowRight", 0, 3, 1], ["ArrowRight", 2, 3, 0], ["ArrowLeft", 0, 3, 2], ["ArrowDown", 1, 3, 2], ["Home", 2, 3, 0], ["End", 0, 3, 2], ["a", 1, 3, -1]];
  for (const [key, from, count, to] of cases) assert.equal(movedIndex(key, from, count), to, `${key} from ${from}`);
});

test("a file over the limit is refused before anything is sent", () => {
  assert.equal(fileProblem(undefined), "kit.upload.none");
  assert.equal(fileProblem({ size: 2048 }, 1024), "kit.upload.too_large");
  assert.equal(fileProblem({ size: 1024 }, 1024), "");
});
