import assert from "node:assert/strict";
import { test } from "node:test";
import { progressOf } from "./fax.js";

test("a progress answer reads as ended, starting or sending", () => {
  assert.deepEqual(progressOf({ callid: "c1" }), { kind: "ended" });
  assert.deepEqual(progressOf(null), { kind: "ended" });
  assert.deepEqual(progressOf({ callid: "c1", state: "idle", page: "", pages: "", percent: "", fax: "" }), { kind: "starting" });
  assert.deepEqual(progressOf({ callid: "c1", state: "connected", page: "1", pages: "2", percent: "40", fax: "send_page" }),
    { kind: "sending", page: "1", pages: "2", percent: "40" });
});
