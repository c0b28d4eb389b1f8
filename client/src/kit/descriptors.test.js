import assert from "node:assert/strict";
import { test } from "node:test";
import { describedField, grouped, groupIdOf, pick, valueItem, withChoices } from "./descriptors.js";
import { texts } from "./texts.js";

const groups = [
  { id: "general", names: ["display", "max_idle"] },
  { id: "limits", prefixes: ["max_"] },
  { id: "mail", names: ["wakeup_fail_email"], prefixes: ["email_", "mb_"] },
  { id: "other", prefixes: [""] },
];

test("a name goes to the group that names it, else to the first with its prefix", () => {
  for (const [name, id] of [["display", "general"], ["max_idle", "general"], ["max_calls", "limits"], ["email_from", "mail"],
    ["wakeup_fail_email", "mail"], ["tz", "other"]]) assert.equal(groupIdOf(name, groups), id, name);
  assert.equal(groupIdOf("tz", groups.slice(0, 3)), "");
});

test("descriptors are grouped in the groups' order, each group in the list's order, empty groups and strays left out", () => {
  const list = ["tz", "max_calls", "display", "email_from", "max_idle", "max_ports"].map((name) => ({ name }));
  const names = (out) => out.map((g) => [g.id, g.entries.map((d) => d.name)]);
  assert.deepEqual(names(grouped(list, groups)),
    [["general", ["display", "max_idle"]], ["limits", ["max_calls", "max_ports"]], ["mail", ["email_from"]], ["other", ["tz"]]]);
  assert.deepEqual(names(grouped(list, groups.slice(1, 3))), [["limits", ["max_calls", "max_idle", "max_ports"]], ["mail", ["email_from"]]]);
  assert.deepEqual(grouped([], groups), []);
});

test("picked descriptors come in the order asked; an unknown name is the screen's error", () => {
  const list = [{ name: "a" }, { name: "b" }, { name: "c" }];
  assert.deepEqual(pick(list, ["c", "a"]).map((d) => d.name), ["c", "a"]);
  assert.throws(() => pick(list, ["d"]), /no descriptor "d"/);
});

test("a choice's values become its choices, shown as written; other descriptors stay as they are", () => {
  const choice = { name: "vmail_option", kind: "choice", values: ["read", "keep"] };
  const number = { name: "mb_size", kind: "number", min: 1 };
  const out = withChoices({ settings: [choice], tables: { extensions: [number, choice] }, permissions: [] });
  const expected = [{ value: "read", label: "read", data: true }, { value: "keep", label: "keep", data: true }];
  assert.deepEqual(out.settings[0].choices, expected);
  assert.deepEqual(out.tables.extensions, [number, { ...choice, choices: expected }]);
  assert.deepEqual(out.permissions, []);
  assert.equal(choice.choices, undefined);
});

test("a described field has its label, help and value labels; no default makes the empty value a choice of its own", () => {
  texts.value = {
    "fields.extensions.cw": "Call waiting", "fields.extensions.cw_help": "Whether a second call rings.",
    "fields.extensions.cw_external": "Not from outside", "fields.extensions.cw_true": "Allowed",
    "fields.extensions.t38_switch": "T.38", "fields.extensions.t38_switch_0": "Never",
    "fields.extensions.mb_play_env": "Play the envelope", "fields.extensions.dial_plan_": "The domain's plan",
    "fields.extensions.dial_plan": "Dial plan", "kit.form.not_set": "Not set",
  };
  const cw = describedField({ name: "cw", kind: "choice", default: "true", values: ["true", "external", "odd"] }, "extensions");
  assert.equal(cw.label, "Call waiting");
  assert.equal(cw.note, "Whether a second call rings.");
  assert.deepEqual(cw.choices, [{ value: "true", label: "Allowed" }, { value: "external", label: "Not from outside" },
    { value: "odd", label: "odd", data: true }]);
  assert.equal(cw.notSet, undefined);
  const t38 = describedField({ name: "t38_switch", kind: "choice", values: ["0", "1"] }, "extensions");
  assert.deepEqual(t38.choices, [{ value: "", label: "Not set" }, { value: "0", label: "Never" }, { value: "1", label: "1", data: true }]);
  assert.equal(t38.note, undefined);
  assert.equal(describedField({ name: "mb_play_env", kind: "switch" }, "extensions").notSet, "Not set");
  assert.equal(describedField({ name: "mb_play_env", kind: "switch", default: "false" }, "extensions").notSet, undefined);
  assert.equal(describedField({ name: "mb_play_env", kind: "switch", default: "" }, "extensions").default, undefined);
  assert.equal(describedField({ name: "dial_plan", kind: "dial_plan" }, "extensions").notSet, "The domain's plan");
  assert.equal(describedField({ name: "nothing", kind: "text" }, "extensions").label, "[fields.extensions.nothing]");
  assert.equal(valueItem("identity", "stir/shaken"), "identity_stir_shaken");
  texts.value = {};
});
