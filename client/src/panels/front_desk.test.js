import assert from "node:assert/strict";
import test from "node:test";
import { problemOf } from "../kit/fields.js";
import { checkinParameters, failuresOf } from "./front_desk.js";

test("a room command's reasons become the desk's texts", () => {
  assert.deepEqual(failuresOf({ status: "ok" }), []);
  assert.deepEqual(failuresOf({ status: "failed", errors: [{ reason: "User not found." }] }), ["reason_not_found"]);
  assert.deepEqual(failuresOf({ status: "failed", errors: [{ reason: "Requested dial plan not found." }, { reason: "?" }] }),
    ["reason_no_plan", "reason_other"]);
  assert.deepEqual(failuresOf({}), ["reason_other"]);
});

test("a check-in sends only the guest details given", () => {
  assert.deepEqual(checkinParameters({ name: " Doe,Jane ", email: "", dialplan: "", credit: "20" }),
    [{ name: "name", value: "Doe,Jane" }, { name: "credit", value: "20" }]);
  assert.deepEqual(checkinParameters({ name: "Gast, Greta", email: " g@hotel.example " }),
    [{ name: "name", value: "Gast,Greta" }, { name: "email", value: "g@hotel.example" }], "names trimmed where typed");
  assert.deepEqual(checkinParameters({ name: " , " }), [], "no name of blanks");
});

test("a wake-up time is a time of the day, and an empty one is refused", () => {
  const wakeup = { name: "wakeup", kind: "clock", required: true, missing: "panels.front_desk.bad_time" };
  for (const ok of ["07:30", "00:00", "23:59", "7:30"]) assert.equal(problemOf(wakeup, ok), "", ok);
  for (const bad of ["24:00", "07:60", "07:30:00", "07:"]) assert.equal(problemOf(wakeup, bad), "kit.form.not_clock", bad);
  assert.equal(problemOf(wakeup, ""), "panels.front_desk.bad_time");
});
