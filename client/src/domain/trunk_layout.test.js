import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { test } from "node:test";
import { texts } from "../kit/texts.js";
import { groupOf, notShown, trunkForm, trunkGroups } from "./trunk_layout.js";

const file = process.env.CALVORN_DESCRIPTORS;
const descriptors = file && existsSync(file) ? JSON.parse(readFileSync(file, "utf8")) : null;
const skip = descriptors ? false : "CALVORN_DESCRIPTORS names no generated descriptors.json (run through ctest)";

test("every column of trunks is in one group or not shown", { skip }, () => {
  for (const { name } of descriptors.tables.trunks) {
    const groups = trunkGroups.filter((g) => g.fields.some(([column]) => column === name)).map((g) => g.id);
    assert.ok(groups.length + (notShown[name] ? 1 : 0) === 1, `trunks.${name}: in ${JSON.stringify(groups)}, not shown: ${notShown[name]}`);
  }
});

test("the layout names no column the table lacks, and the password stays write-only", { skip }, () => {
  const known = new Set(descriptors.tables.trunks.map((d) => d.name));
  for (const g of trunkGroups) for (const [name] of g.fields) assert.ok(known.has(name), `${g.id}: ${name}`);
  const form = trunkForm(descriptors.tables.trunks);
  const byName = Object.fromEntries(form.flatMap((g) => g.fields).map((f) => [f.name, f]));
  assert.equal(byName.reg_pass.kind, "secret");
  assert.equal(byName.expires.default, "3600");
  assert.deepEqual([byName.dialplan.kind, byName.pcap.kind, byName.pcap.timed, byName.other_headers.kind], ["dial_plan", "capture", true, "lines"]);
});

test("a new trunk's type starts with a choice to make; global only for a system administrator", () => {
  texts.value = { "fields.trunks.type_": "Choose a type", "fields.trunks.type_register": "Registers" };
  const columns = [{ name: "type", kind: "choice", values: ["register", "options"] }, { name: "global", kind: "switch", default: "false" },
    { name: "dialplan", kind: "dial_plan" }, { name: "name", kind: "text" }];
  const fields = Object.fromEntries(trunkForm(columns).flatMap((g) => g.fields).map((f) => [f.name, f]));
  texts.value = {};
  assert.deepEqual(fields.type.choices.map((c) => [c.value, c.label]), [["", "Choose a type"], ["register", "Registers"], ["options", "options"]]);
  assert.ok(fields.type.required);
  assert.ok(fields.name.required);
  assert.equal(fields.global, undefined);
  assert.ok(trunkForm(columns, { withGlobal: true }).flatMap((g) => g.fields).some((f) => f.name === "global"));
  assert.equal(groupOf("hru"), "headers");
  assert.equal(groupOf("status"), "");
});
