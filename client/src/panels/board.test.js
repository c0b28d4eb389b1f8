import assert from "node:assert/strict";
import test from "node:test";
import { dayText, groupFigures } from "./board.js";

test("a group's figures come from the board's counters and its agents", () => {
  const board = {
    acds: { 800: { calls: { count: 3, completed: 2 }, duration: { average: { ivr: 8, talk: 17 } }, hangup: { waiting: 1, ringing: 0 } } },
    agents: [{ account: "130", calls: 2 }, { account: "131", calls: 0 }],
  };
  assert.deepEqual(groupFigures(board, "800"), { calls: 3, completed: 2, answered: 2, wait: 8, talk: 17, gaveUp: 1 });
  assert.deepEqual(groupFigures({}, "800"), { calls: 0, completed: 0, answered: 0, wait: 0, talk: 0, gaveUp: 0 });
});

test("a day is the server's eight digits", () => {
  assert.equal(dayText(new Date(2026, 0, 5)), "20260105");
});
