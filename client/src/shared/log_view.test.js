import assert from "node:assert/strict";
import { test } from "node:test";
import { categoryText, loginResult, logRows } from "./log_view.js";

const tr = (key, v = {}) => `${key}:${Object.values(v).join(",")}`;

test("the log is filtered by level and category, the newest first", () => {
  const entries = [
    { level: 2, ts: 1, group: "SIP", msg: "a" },
    { level: 4, ts: 2, group: "WEBSERVER", msg: "Login failed for 110@pbx.test" },
    { level: 7, ts: 3, group: "WEBSERVER", msg: "c" },
  ];
  assert.deepEqual(logRows(entries, 9, "").map((e) => e.msg), ["c", "Login failed for 110@pbx.test", "a"]);
  assert.deepEqual(logRows(entries, 4, "WEBSERVER").map((e) => e.msg), ["Login failed for 110@pbx.test"]);
  assert.deepEqual(logRows(null, 9, ""), []);
});

test("categories and login results read as words", () => {
  assert.equal(categoryText("WEBSERVER", tr), "cat_webserver:");
  assert.equal(categoryText("NEW", tr), "cat_other:");
  assert.equal(loginResult({ success: "true", failures: 3 }, tr), "succeeded:3");
  assert.equal(loginResult({ success: "", failures: 2 }, tr), "failed:2");
});
