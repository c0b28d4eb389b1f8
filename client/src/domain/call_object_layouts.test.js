import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { test } from "node:test";
import { audioChoices, choosesAudio, choosesPaging, groupsOf, pagingChoices, laidOutKinds, layoutOf, tableOf, unlisted } from "./call_object_layouts.js";

// The build's generated descriptors (tests/CMakeLists.txt names them).
const file = process.env.CALVORN_DESCRIPTORS;
const descriptors = file && existsSync(file) ? JSON.parse(readFileSync(file, "utf8")) : null;
const skip = descriptors ? false : "CALVORN_DESCRIPTORS names no generated descriptors.json (run through ctest)";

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

test("every generated column of a laid-out kind is placed, not shown or listed as more", { skip }, () => {
  for (const kind of laidOutKinds) {
    const columns = descriptors.tables[tableOf(kind)];
    assert.ok(columns, `no generated table for ${kind}`);
    assert.deepEqual(unlisted(kind, columns), [], kind);
    assert.doesNotThrow(() => groupsOf(kind, columns, label), kind);
  }
});

test("a column the layout does not know is named by the check and still offered", () => {
  const layout = layoutOf("hunts");
  const columns = layout.groups.flatMap((g) => g.fields.map(([name]) => ({ name })));
  assert.deepEqual(unlisted("hunts", [...columns, { name: "brand_new" }]), ["brand_new"]);
  assert.deepEqual(groupsOf("hunts", [...columns, { name: "brand_new" }], label).at(-1).fields.map((f) => f.name), ["brand_new"]);
});

test("a hunt group's stages pick members in order and name the choices of its ringing order", () => {
  const layout = layoutOf("hunts");
  const columns = layout.groups.flatMap((g) => g.fields.map(([name]) => ({ name })));
  const groups = groupsOf("hunts", columns, label);
  for (let n = 1; n <= 3; ++n) {
    const stage = groups.find((g) => g.legend === "stage" + n);
    assert.deepEqual(stage.fields.map((f) => [f.name, f.kind]),
      [[`st${n}_ext`, "accounts"], [`st${n}_dur`, "number"], [`st${n}_miss`, "switch"]]);
    assert.equal(stage.fields[0].ordered, true);
  }
  const algo = groups[0].fields.find((f) => f.name === "algo");
  assert.deepEqual(algo.choices.map((c) => c.value), ["", "roundrobin"]);
});

test("an audio-file field offers none, the domain's files by id, and keeps a stored id that is gone", () => {
  assert.ok(choosesAudio("srvflags"));
  assert.ok(!choosesAudio("hunts"));
  const files = [{ id: 4, name: "recordings/chime.wav", description: "Chime" }, { id: 9, name: "bell.wav", description: "" }];
  const shown = (stored) => audioChoices(files, stored, (item, p) => item + (p?.id ?? "")).map((c) => [c.value, c.label]);
  assert.deepEqual(shown("4"), [["", "no_audio"], ["4", "Chime"], ["9", "bell.wav"]]);
  assert.deepEqual(shown("12").at(-1), ["12", "gone_audio12"]);
});

test("a paging-group field offers the domain's groups by account id", () => {
  assert.ok(choosesPaging("srvflags"));
  const groups = [{ id: 31, name: "800", display: "Floor" }, { id: 32, name: "801", display: "" }];
  const shown = (stored) => pagingChoices(groups, stored, (item, p) => item + (p?.id ?? "")).map((c) => [c.value, c.label]);
  assert.deepEqual(shown(""), [["", "no_paging"], ["31", "800 (Floor)"], ["32", "801"]]);
  assert.deepEqual(shown("7").at(-1), ["7", "gone_paging7"]);
});
