import assert from "node:assert/strict";
import { test } from "node:test";
import { accountLabel, movedUp, pickedAdd } from "./account_picker.js";

const accounts = [{ name: "101", displayname: "Alice" }, { name: "102", displayname: "" }];

test("an account of the domain is added once; others are refused with a reason", () => {
  const cases = [
    [[], "101", {}, ["101"], ""],
    [[], " 102 (Bob) ", {}, ["102"], ""],
    [["101"], "101", {}, ["101"], "kit.account_picker.twice"],
    [[], "999", {}, [], "kit.account_picker.unknown"],
    [[], "  ", {}, [], "kit.account_picker.empty"],
    [[], "*", {}, [], "kit.account_picker.unknown"],
    [["101"], "*", { star: true }, ["101", "*"], ""],
    [["101"], "102", { single: true }, ["102"], ""],
    [["101"], "101", { single: true }, ["101"], ""],
    [["101"], "999", { single: true }, ["101"], "kit.account_picker.unknown"],
  ];
  for (const [list, typed, options, after, problem] of cases) {
    const got = pickedAdd(list, typed, accounts, options);
    assert.deepEqual(got, { list: after, problem }, typed);
  }
});

test("moving up swaps with the one before; the first stays", () => {
  assert.deepEqual(movedUp(["a", "b", "c"], 2), ["a", "c", "b"]);
  assert.deepEqual(movedUp(["a", "b"], 0), ["a", "b"]);
});

test("a picked account shows its display name beside its name only where they differ", () => {
  const some = [{ name: "101", displayname: "Alice" }, { name: "102", displayname: "102" }, { name: "103" }];
  assert.deepEqual(["101", "102", "103"].map((n) => accountLabel(some, n)), ["101 (Alice)", "102", "103"]);
});
