import assert from "node:assert/strict";
import { test } from "node:test";
import { groupsOf, laidOutKinds, layoutOf } from "./call_object_layouts.js";

const label = (item, group) => item + (group?.key ?? "");

test("an attendant's keys 0 to 9 each have action, destination, prompt and gap", () => {
  const layout = layoutOf("attendants");
  const columns = layout.groups.flatMap((g) => g.fields.map(([name]) => ({ name })));
  const groups = groupsOf("attendants", [...columns, { name: "wf1" }], label);
  for (let n = 0; n <= 9; ++n)
    assert.deepEqual(groups.find((g) => g.legend === "key" + n).fields.map((f) => f.name),
      [`code_${n}`, `input_${n}`, `prompt_${n}`, `gap_${n}`]);
  assert.equal(groups.find((g) => g.legend === "more"), undefined, "a prompt file is not shown as a field");
});

test("a column the layout places nowhere is offered under its own name", () => {
  const layout = layoutOf("attendants");
  const columns = layout.groups.flatMap((g) => g.fields.map(([name]) => ({ name })));
  const more = groupsOf("attendants", [...columns, { name: "hangup" }], label).at(-1);
  assert.equal(more.legend, "more");
  assert.deepEqual(more.fields.map((f) => [f.name, f.label, f.kind]), [["hangup", "hangup", "text"]]);
});

test("a laid-out column the table lacks is an error of the layout", () => {
  for (const kind of laidOutKinds) assert.throws(() => groupsOf(kind, [], label), /no column/);
});
