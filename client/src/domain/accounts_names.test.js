import assert from "node:assert/strict";
import { test } from "node:test";
import { accountList, accountNames } from "./accounts_names.js";

test("names are refused with a blank, an empty part or markup", () => {
  const cases = [
    ["101/alice", ["101", "alice"], ""],
    [" 101 ", ["101"], ""],
    ["101 alice", [], "domain.accounts.name_blank"],
    ["101//alice", [], "domain.accounts.name_empty"],
    ["", [], "domain.accounts.name_empty"],
    ["<b>", [], "domain.accounts.name_markup"],
    ["a&b", [], "domain.accounts.name_markup"],
  ];
  for (const [text, names, problem] of cases) assert.deepEqual(accountNames(text), { names, problem }, text);
});

test("a list of accounts is blank-separated", () => {
  assert.deepEqual(accountList("500/sales  501"), { accounts: [["500", "sales"], ["501"]], problem: "" });
  assert.deepEqual(accountList("500 <x>"), { accounts: [], problem: "domain.accounts.name_markup" });
  assert.equal(accountList("  ").problem, "domain.accounts.name_empty");
});
