import assert from "node:assert/strict";
import { test } from "node:test";
import { elapsedColumn, elapsedText, spanText } from "./spans.js";

const tr = (key, v = {}) => `${key}:${Object.values(v).join(",")}`;

test("a span reads in its two largest units", () => {
  assert.deepEqual([0, 59, 125, 7322, 93784, -4, "x"].map((s) => spanText(s, tr)),
    ["seconds:0", "seconds:59", "minutes:2,5", "hours:2,2", "days:1,2", "seconds:0", "seconds:0"]);
});

test("a span on a clock reads m:ss, h:mm:ss, and with days before the clock", () => {
  assert.deepEqual([0, 7, 245, 3599, 3600, 86388, 86428, 90061, -5, "x", "12.7"].map((s) => elapsedText(s, tr)),
    ["0:00", "0:07", "4:05", "59:59", "1:00:00", "23:59:48", "days_clock:1,0:00:28", "days_clock:1,1:01:01", "0:00", "0:00", "0:12"]);
  const column = elapsedColumn("talk", "Talk", (r) => r.seconds);
  assert.deepEqual([{ seconds: 245 }, { seconds: "" }].map((r) => [column.value(r), column.render(r)]), [[245, "4:05"], ["", ""]]);
});
