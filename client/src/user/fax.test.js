import assert from "node:assert/strict";
import { test } from "node:test";
import { progressOf, progressOfEvent } from "./fax.js";

test("a progress answer reads as ended, starting or sending", () => {
  assert.deepEqual(progressOf({ callid: "c1" }), { kind: "ended" });
  assert.deepEqual(progressOf(null), { kind: "ended" });
  assert.deepEqual(progressOf({ callid: "c1", state: "idle", page: "", pages: "", percent: "", fax: "" }), { kind: "starting" });
  assert.deepEqual(progressOf({ callid: "c1", state: "alerting", page: "", pages: "", percent: "", fax: "" }), { kind: "ringing" });
  assert.deepEqual(progressOf({ callid: "c1", state: "connected", page: "", pages: "", percent: "", fax: "" }), { kind: "answered" },
    "answered before the engine reports a page");
  assert.deepEqual(progressOf({ callid: "c1", state: "connected", page: "1", pages: "2", percent: "40", fax: "send_page" }),
    { kind: "sending", page: "1", pages: "2", percent: "40" });
});

test("a fax-update event's page report is the progress shown", () => {
  assert.deepEqual(progressOfEvent({ action: "fax-update", id: "c1", state: "send_page", page: "0", pages: "1", percent: "12" }),
    { kind: "sending", page: "0", pages: "1", percent: "12" });
  assert.equal(progressOfEvent({ action: "fax-update", id: "c1", state: "finished", page: "", pages: "", percent: "" }), null);
});
