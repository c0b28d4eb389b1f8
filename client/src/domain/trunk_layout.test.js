import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { test } from "node:test";
import { choiceItem, groupOf, notShown, trunkForm, trunkGroups } from "./trunk_layout.js";

const file = process.env.CALVORN_DESCRIPTORS;
const descriptors = file && existsSync(file) ? JSON.parse(readFileSync(file, "utf8")) : null;
const skip = descriptors ? false : "CALVORN_DESCRIPTORS names no generated descriptors.json (run through ctest)";
const label = (item) => item;

test("every column of trunks is in one group or not shown", { skip }, () => {
  for (const { name } of descriptors.tables.trunks) {
    const groups = trunkGroups.filter((g) => g.fields.some(([column]) => column === name)).map((g) => g.id);
    assert.ok(groups.length + (notShown[name] ? 1 : 0) === 1, `trunks.${name}: in ${JSON.stringify(groups)}, not shown: ${notShown[name]}`);
  }
});

test("the layout names no column the table lacks, and the password stays write-only", { skip }, () => {
  const known = new Set(descriptors.tables.trunks.map((d) => d.name));
  for (const g of trunkGroups) for (const [name] of g.fields) assert.ok(known.has(name), `${g.id}: ${name}`);
  const form = trunkForm(descriptors.tables.trunks, { label });
  assert.equal(form.flatMap((g) => g.fields).find((f) => f.name === "reg_pass").kind, "secret");
  assert.equal(form.flatMap((g) => g.fields).find((f) => f.name === "expires").default, "3600");
});

test("choices keep a stored value their list lacks; global only for a system administrator", () => {
  const columns = [{ name: "type", kind: "text" }, { name: "global", kind: "switch", default: "false" },
    { name: "dialplan", kind: "text" }, { name: "name", kind: "text" }];
  const plans = [{ name: "Out", value: "7" }];
  const form = trunkForm(columns, { label, plans, stored: { type: "sbc", dialplan: "9" } });
  const fields = Object.fromEntries(form.flatMap((g) => g.fields).map((f) => [f.name, f]));
  assert.deepEqual(fields.type.choices.map((c) => c.value), ["register", "options", "gateway", "proxy", "wrtc", "sbc"]);
  assert.equal(fields.type.choices[0].label, "type_register");
  assert.deepEqual(fields.dialplan.choices.map((c) => [c.value, c.label]), [["", "dialplan_"], ["7", "Out"], ["9", "9"]]);
  assert.equal(fields.global, undefined);
  const fresh = Object.fromEntries(trunkForm(columns, { label }).flatMap((g) => g.fields).map((f) => [f.name, f]));
  assert.deepEqual(fresh.type.choices.slice(0, 2).map((c) => c.value), ["", "register"]);
  assert.ok(fresh.type.required);
  assert.ok(fields.name.required);
  assert.ok(trunkForm(columns, { label, withGlobal: true }).flatMap((g) => g.fields).some((f) => f.name === "global"));
  assert.equal(groupOf("hru"), "headers");
  assert.equal(groupOf("status"), "");
});

test("every grouped column and every choice has its label in both languages", () => {
  const labels = JSON.parse(readFileSync(new URL("../fields/trunks.texts.json", import.meta.url), "utf8"));
  for (const g of trunkGroups)
    for (const [name, kind, values] of g.fields) {
      assert.ok(labels[name]?.en && labels[name]?.de, `no label for ${name}`);
      for (const v of kind === "choice" ? values : []) assert.ok(labels[choiceItem(name, v)]?.en, `no label for ${choiceItem(name, v)}`);
    }
});
