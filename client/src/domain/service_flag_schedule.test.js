import assert from "node:assert/strict";
import { test } from "node:test";
import { holidaysProblem, todayProblem } from "./service_flag_schedule.js";

const ok = "";

test("holidays are dates in the server's forms, alone, with a time or as spans", () => {
  const cases = [
    ["12/24", ok], ["24.12.2025", ok], ["20251224", ok], ["1224", ok], ["12/24/2025 12/31", ok], ["12/24;12:00", ok],
    ["12/24-12/26", ok], ["12/24;14:00-18:00", ok], ["", ok],
    ["31/31", "bad"], ["24.13.2025", "bad"], ["Christmas", "bad"], ["12/24-", "bad"], ["12/0", "bad"], ["1299", "bad"],
    ["12/24;25:00", "bad"],
  ];
  for (const [text, want] of cases) assert.equal(holidaysProblem(text) === "" ? ok : "bad", want, text);
});

test("a one-day override is a date and a mark or ranges", () => {
  const cases = [
    ["2026 12 29 true", ok], ["2026 12 29 false", ok], ["2026 12 29 0:00-24:00", ok], ["2026 12 29 8-12 13-17", ok], ["", ok],
    ["2026 12 29", "bad"], ["12/29 8-12", "bad"], ["2026 13 29 true", "bad"], ["2026 12 29 8-", "bad"], ["2026 12 29 yes", "bad"],
  ];
  for (const [text, want] of cases) assert.equal(todayProblem(text) === "" ? ok : "bad", want, text);
});
