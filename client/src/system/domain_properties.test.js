import assert from "node:assert/strict";
import { test } from "node:test";
import { departmentKeys, limitRow } from "../shared/domain_usage.js";
import { kindText } from "../shared/kind_names.js";
import { groupOf, settingGroups } from "./domain_properties.js";

test("the domain's columns fall into their groups, each with the kind of its descriptor", () => {
  const cases = [["max_extensions", "limits"], ["cdr_keep", "keep"], ["visible", "switches"], ["parm2", "provider"],
    ["google_voice2text_key", "provider"], ["display", "general"], ["country_code", "general"]];
  for (const [name, group] of cases) assert.equal(groupOf(name), group, name);
  const kinds = { max_calls: "number", rec_keep: "duration", visible: "switch", google_voice2text_key: "secret" };
  const columns = ["display", "max_calls", "rec_keep", "visible", "bill_plan", "google_voice2text_key"]
    .map((name) => ({ name, kind: kinds[name] ?? "text", ...(name === "rec_keep" ? { unit: "period" } : {}) }));
  const groups = settingGroups(columns, columns.map((c) => c.name));
  assert.deepEqual(groups.map((g) => [g.id, g.fields.map((f) => `${f.name}:${f.kind}`)]), [
    ["general", ["display:text"]], ["limits", ["max_calls:number"]], ["keep", ["rec_keep:duration"]],
    ["switches", ["visible:switch"]], ["provider", ["bill_plan:text", "google_voice2text_key:secret"]]]);
  assert.equal(groups[0].fields[0].label, "[fields.domains.display]");
  assert.equal(groups[2].fields[0].unit, "period", "a keep time takes \"4w\"");
});

test("limits, kinds and department columns", () => {
  assert.deepEqual(limitRow("hunts", { hunts: 2, limit: 5 }), { kind: "hunts", used: 2, limit: 5 });
  assert.deepEqual(limitRow("hunts", { hunts: 0, limit: false }), { kind: "hunts", used: 0, limit: "" });
  assert.equal(kindText("hunts", { "shared.kind_names.hunts": "Hunt groups" }), "Hunt groups");
  assert.equal(kindText("odd", {}), "odd");
  // The full extensions are named apart from every extension, which the
  // lists list (hotel rooms too).
  const names = { "shared.kind_names.extensions": "Extensions", "shared.kind_names.extensions_full": "Counted extensions" };
  assert.equal(kindText("extensions-full", names), "Counted extensions");
  assert.equal(kindText("extensions", names), "Extensions");
  assert.equal(kindText("full", names), "Extensions");
  assert.deepEqual(departmentKeys([{ name: "", full: 2 }, { name: "Sales", hunts: 1, full: 1 }]), ["full", "hunts"]);
});
