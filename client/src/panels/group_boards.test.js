import assert from "node:assert/strict";
import test from "node:test";
import { statRows } from "./group_boards.js";

test("the statistics' rows are numbers", () => {
  assert.deepEqual(statRows({ agents: [{ agent: "130", calls: 2, missed: 1, talk: 5, hold: 0, idle: { calls: 1, duration: 7400 } }] }),
    [{ agent: "130", calls: 2, missed: 1, talk: 5, hold: 0, idle: 7 }]);
  assert.deepEqual(statRows({}), []);
});
