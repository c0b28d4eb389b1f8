import assert from "node:assert/strict";
import { test } from "node:test";
import { nextPreference, planBody, ruleRow, rulesOfCsv, unusableRows } from "./dial_plan_rules.js";

const trunks = [{ id: "4", name: "Carrier", own: true }, { id: "9", name: "Shared", own: false }, { id: "11", name: "Carrier", own: false }];
const flags = [{ id: "30", name: "night" }];

test("the CSV's records become rules; each bad line is named with its problem", () => {
  const text = "10;Carrier;;0[1-9]*;;;\n20;-;c;0900*;;night;true\n30;Nowhere;;1*;;;\n;Carrier;;2*\n40;Carrier;;;\n50;Shared;x;5*\n60;Carrier;;6*;;day\n";
  const { rules, problems } = rulesOfCsv(text, trunks, flags);
  assert.deepEqual(rules.map((r) => [r.preference, r.trunk, r.cmc, r.pattern, r.sf, r.dis]),
    [["10", "4", "", "0[1-9]*", "", "false"], ["20", "-", "c", "0900*", "30", "true"]]);
  assert.deepEqual(problems.map((p) => [p.line, p.problem, p.name]), [[3, "unknown_trunk", "Nowhere"], [4, "no_preference", "Carrier"],
    [5, "no_pattern", "Carrier"], [6, "unknown_code", "Shared"], [7, "unknown_flag", "day"]]);
});

test("a save sends the settings with every rule as strings, stored ones with their id", () => {
  const rows = [ruleRow({ id: "7", preference: "10", trunk: "4", pattern: "0*", dis: "" }), ruleRow({ preference: " 20 ", trunk: "*", pattern: "1*", dis: "true" })];
  const body = planBody({ name: " Out ", glob: "", starcodes: "", dnc: "true", internal: false }, rows);
  assert.deepEqual(body, { name: "Out", glob: "", starcodes: "", dnc: true, internal: false, dps: [
    { id: "7", preference: "10", trunk: "4", pattern: "0*", replacement: "", cmc: "", sf: "", dis: "" },
    { preference: "20", trunk: "*", pattern: "1*", replacement: "", cmc: "", sf: "", dis: "true" }] });
  assert.deepEqual(planBody({ name: "x", glob: "", starcodes: "", dnc: false, internal: false }, []).dps, []);
});

test("rows naming a trunk that is not usable are found; actions and none are usable", () => {
  const rows = ["4", "12", "-", "+", "*", ""].map((trunk) => ruleRow({ trunk }));
  assert.deepEqual(unusableRows(rows, trunks), [rows[1].key]);
  assert.equal(nextPreference(rows.map((r, i) => ({ ...r, preference: String(i * 5) }))), "35");
  assert.equal(nextPreference([]), "10");
});
