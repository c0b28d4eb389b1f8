import assert from "node:assert/strict";
import { test } from "node:test";
import { conditionOf, conditionProblem, conditionText, modeOf } from "./forwarding_times.js";

test("a condition is read with seven days, written back with its other members, and empty when always", () => {
  assert.deepEqual(conditionOf(""), { selected: "", days: ["", "", "", "", "", "", ""], holidays: "" });
  const c = conditionOf('{"selected":"specify","days":["8-17"],"holidays":"12/24","kept":1}');
  assert.deepEqual(c.days, ["8-17", "", "", "", "", "", ""]);
  assert.deepEqual(JSON.parse(conditionText(c)), { selected: "specify", days: ["8-17", "", "", "", "", "", ""], holidays: "12/24", kept: 1 });
  assert.equal(conditionText({ ...c, selected: "" }), "");
});

test("the modes of the selection", () => {
  assert.deepEqual(["", "specify", "specify2", "night", "-night"].map(modeOf), ["always", "within", "outside", "flag_off", "flag_on"]);
});

test("an unreadable condition or a bad day's range is refused, a flag's days are not looked at", () => {
  for (const bad of ["8-17", "[]", '{"selected":3}', '{"days":["8-17",2]}', '{"days":["","","","","","","",""]}'])
    assert.equal(conditionProblem(bad), "kit.forwarding_times.bad", bad);
  assert.equal(conditionProblem('{"selected":"specify","days":["8-","","","","","",""]}'), "kit.time_ranges.bad");
  assert.equal(conditionProblem('{"selected":"night","days":["8-","","","","","",""]}'), "");
  assert.equal(conditionProblem('{"selected":"specify2","days":["8:00-12:00 13:00-17:00","","","","","",""]}'), "");
});
