import assert from "node:assert/strict";
import { test } from "node:test";
import { accountOptions, movedUp, pickedAdd, pickedLabel } from "./account_picker.js";

const options = accountOptions([{ name: "101", displayname: "Alice", usertype: "extensions" }, { name: "102", displayname: "" },
  { name: "103", displayname: "103" }]);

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
    // While the domain's accounts are being read no name is known yet.
    [[], "101", { known: false }, ["101"], ""],
    [[], "999", { known: false }, [], "kit.account_picker.reading"],
  ];
  for (const [list, typed, given, after, problem] of cases) {
    const got = pickedAdd(list, typed, options, given);
    assert.deepEqual(got, { list: after, problem }, typed);
  }
});

test("with a check of its own the list also takes entries it does not offer, and refuses what the check refuses", () => {
  const free = (word) => (/^\+?\d+$/.test(word) ? "" : "kit.form.not_phone_number");
  assert.deepEqual(pickedAdd(["101"], "+4930123", options, { free }), { list: ["101", "+4930123"], problem: "" });
  assert.deepEqual(pickedAdd(["101"], "x<y", options, { free }), { list: ["101"], problem: "kit.form.not_phone_number" });
  assert.deepEqual(pickedAdd(["101"], "101", options, { free }), { list: ["101"], problem: "kit.account_picker.twice" });
});

test("moving up swaps with the one before; the first stays", () => {
  assert.deepEqual(movedUp(["a", "b", "c"], 2), ["a", "c", "b"]);
  assert.deepEqual(movedUp(["a", "b"], 0), ["a", "b"]);
});

test("an entry is shown with its name where it has one of its own", () => {
  assert.deepEqual(options.map((o) => [o.value, o.label]), [["101", "Alice"], ["102", ""], ["103", ""]]);
  assert.equal(pickedLabel(options, "101"), "101 (Alice)");
  assert.equal(pickedLabel(options, "102"), "102");
  assert.equal(pickedLabel(options, "999"), "999");
  assert.equal(accountOptions([{ name: "7", usertype: "srvflags" }], { withKind: true })[0].detail, "[kit.account_picker.kind_srvflags]");
});
