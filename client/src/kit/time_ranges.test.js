import assert from "node:assert/strict";
import { test } from "node:test";
import { rangesOf, rangesProblem, rangesText } from "./time_ranges.js";

const ok = "";

test("weekday ranges need both ends in the server's time forms", () => {
  const cases = [
    ["8:30-12:00 13:00-17:00", ok], ["", ok], ["8-17", ok], ["9am-5pm", ok], ["0:00-24:00", ok], ["12:15am-1:30:15p", ok],
    ["8-", "bad"], ["-17:00", "bad"], ["8:30", "bad"], ["25:00-26:00", "bad"], ["8:60-9", "bad"], ["13pm-2pm", "bad"],
    ["8:00-12:00-13:00", "bad"], ["eight-nine", "bad"], ["24:30-24:45", "bad"],
  ];
  for (const [text, want] of cases) assert.equal(rangesProblem(text) === "" ? ok : "bad", want, text);
});

test("a stored text is edited as its ranges, each end as written, and written back the same", () => {
  assert.deepEqual(rangesOf("8:00-12:30  13-5pm"), [{ start: "8:00", end: "12:30" }, { start: "13", end: "5pm" }]);
  assert.equal(rangesText(rangesOf("8:00-12:30 13-5pm")), "8:00-12:30 13-5pm");
  assert.deepEqual(rangesOf(""), []);
  assert.deepEqual(rangesOf("8-"), [{ start: "8", end: "" }]);
  assert.equal(rangesText([{ start: "8", end: "" }]), "8-");
  assert.equal(rangesOf("8:00-12:00-13:00"), null);
  assert.equal(rangesOf("always"), null);
});
