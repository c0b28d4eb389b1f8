import assert from "node:assert/strict";
import { test } from "node:test";
import { grouped, groupIdOf, pick, withChoices } from "./descriptors.js";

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
