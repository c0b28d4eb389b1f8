import assert from "node:assert/strict";
import { test } from "node:test";
import { spanText } from "./spans.js";

const tr = (key, v = {}) => `${key}:${Object.values(v).join(",")}`;

test("a span reads in its two largest units", () => {
  assert.deepEqual([0, 59, 125, 7322, 93784, -4, "x"].map((s) => spanText(s, tr)),
    ["seconds:0", "seconds:59", "minutes:2,5", "hours:2,2", "days:1,2", "seconds:0", "seconds:0"]);
});
