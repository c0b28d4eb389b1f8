import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { test } from "node:test";
import { texts } from "../kit/texts.js";
import { groupsOf, idChoices, idSources, laidOutKinds, layoutOf, morePart, sourcesOf, tableOf, tabsOf, unlisted } from "./call_object_layouts.js";

// The build's generated descriptors (tests/CMakeLists.txt names them).
const file = process.env.CALVORN_DESCRIPTORS;
const descriptors = file && existsSync(file) ? JSON.parse(readFileSync(file, "utf8")) : null;
const skip = descriptors ? false : "CALVORN_DESCRIPTORS names no generated descriptors.json (run through ctest)";

const label = (item, group) => item + (group?.key ?? "");
const described = (kind) => (descriptors ? new Map(descriptors.tables[tableOf(kind)].map((d) => [d.name, d])) : new Map());

test("an attendant's keys 0 to 9 each have digits, destination, prompt and gap", () => {
  const layout = layoutOf("attendants");
  const columns = layout.groups.flatMap((g) => g.fields.map(([name]) => ({ name })));
  const groups = groupsOf("attendants", [...columns, { name: "wf1" }], label);
  for (let n = 0; n <= 9; ++n)
    assert.deepEqual(groups.find((g) => g.legend === "key" + n).fields.map((f) => f.name),
      [`input_${n}`, `code_${n}`, `prompt_${n}`, `gap_${n}`]);
  assert.equal(groups.find((g) => g.legend === "more"), undefined, "a prompt file is not shown as a field");
});

test("a column the layout places nowhere is offered with its label and kind, never its raw name", () => {
  const layout = layoutOf("attendants");
  const columns = layout.groups.flatMap((g) => g.fields.map(([name]) => ({ name })));
  texts.value = { "fields.attendants.hangup": "Hang up after", "fields.attendants.hangup_help": "Seconds of silence." };
  const more = groupsOf("attendants", [...columns, { name: "hangup", kind: "duration", unit: "s" }], label).at(-1);
  texts.value = {};
  assert.equal(more.legend, "more");
  assert.deepEqual(more.fields.map((f) => [f.name, f.label, f.note, f.kind, f.unit]), [["hangup", "Hang up after", "Seconds of silence.", "duration", "s"]]);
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

test("a hunt group's stages pick members in order, with the kinds the descriptors give", { skip }, () => {
  const groups = groupsOf("hunts", descriptors.tables.hunts, label);
  for (let n = 1; n <= 3; ++n) {
    const stage = groups.find((g) => g.legend === "stage" + n);
    assert.deepEqual(stage.fields.map((f) => [f.name, f.kind, !!f.multiple]),
      [[`st${n}_ext`, "phone_number", true], [`st${n}_dur`, "duration", false], [`st${n}_miss`, "switch", false]]);
    assert.equal(stage.fields[0].ordered, true);
  }
  const algo = groups[0].fields.find((f) => f.name === "algo");
  assert.deepEqual(algo.choices.map((c) => c.value), ["", "roundrobin"]);
});

test("no laid-out field is free text where its descriptor gives a kind, and a row picked by id is a choice", { skip }, () => {
  for (const kind of laidOutKinds) {
    const byName = described(kind);
    for (const g of groupsOf(kind, descriptors.tables[tableOf(kind)], label))
      for (const f of g.fields) {
        const want = f.picks ? "choice" : byName.get(f.name).kind;
        assert.equal(f.kind, want, `${kind}.${f.name}`);
        assert.equal(f.label, `[fields.${tableOf(kind)}.${f.name}]`, `${kind}.${f.name}`);
      }
  }
});

test("each editor reads the id sources its fields pick from", () => {
  // Music on hold is a kind of its own (kit/form.js), read by its input.
  const cases = [["srvflags", ["paging", "audio"]], ["hunts", []], ["paging", ["audio"]], ["attendants", []],
    ["conferences", []], ["orbits", []], ["acds", []], ["ivrnodes", []], ["colines", []]];
  for (const [kind, want] of cases) assert.deepEqual(sourcesOf(kind).sort(), want.sort(), kind);
  for (const kind of laidOutKinds) for (const name of sourcesOf(kind)) assert.ok(idSources[name], `${kind}: ${name}`);
});

const shownOf = (source, rows) => (stored) =>
  idChoices(source, idSources[source].rows(rows), stored, (item, p) => item + (p?.id ?? "")).map((c) => [c.value, c.label]);

test("an audio-file field offers none, the domain's files by id, and keeps a stored id that is gone", () => {
  const shown = shownOf("audio", [{ id: 4, name: "recordings/chime.wav", description: "Chime" }, { id: 9, name: "bell.wav", description: "" }]);
  assert.deepEqual(shown("4"), [["", "no_audio"], ["4", "Chime"], ["9", "bell.wav"]]);
  assert.deepEqual(shown("12").at(-1), ["12", "gone_audio12"]);
  const columns = layoutOf("paging").groups.flatMap((g) => g.fields.map(([name]) => ({ name })));
  const tone = groupsOf("paging", columns, (item) => item)[0].fields.find((f) => f.name === "start_page_audio");
  assert.equal(tone.kind, "choice");
  assert.equal(idChoices("audio", [], "", (item) => item, tone.none)[0].label, "standard_tone", "an empty tone is the standard one");
});

test("a paging-group field offers the domain's groups by account id", () => {
  const shown = shownOf("paging", [{ id: 31, name: "800", display: "Floor" }, { id: 32, name: "801", display: "" }]);
  assert.deepEqual(shown(""), [["", "no_paging"], ["31", "800 (Floor)"], ["32", "801"]]);
  assert.deepEqual(shown("7").at(-1), ["7", "gone_paging7"]);
});


test("a long More settings is split into parts of equal size, each a tab of its own", { skip }, () => {
  for (const kind of laidOutKinds) {
    const groups = groupsOf(kind, descriptors.tables[tableOf(kind)], label);
    const parts = groups.filter((g) => /^more\d*$/.test(g.id));
    for (const part of parts) assert.ok(part.fields.length <= morePart, `${kind} ${part.id}: ${part.fields.length} fields`);
    const tabs = tabsOf(kind, groups);
    for (const part of parts.length > 1 ? parts : [])
      if (layoutOf(kind).tabs) assert.deepEqual(tabs.find((x) => x.id === part.id)?.groups, [part.id], `${kind} ${part.id}`);
  }
  const acds = groupsOf("acds", descriptors.tables.acds, label).filter((g) => /^more\d*$/.test(g.id));
  assert.ok(acds.length >= 4, `the agent group's ${acds.flatMap((g) => g.fields).length} more settings in ${acds.length} parts`);
  assert.deepEqual(acds.map((g) => g.legend), acds.map((_, i) => "more_part" + (i + 1)));
  assert.ok(!tabsOf("acds", groupsOf("acds", descriptors.tables.acds, label)).some((x) => x.id === "more" && !x.label));
});
