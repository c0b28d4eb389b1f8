import assert from "node:assert/strict";
import { test } from "node:test";
import { ruleOf, ruleProblem, rulesOf, textsOfRules, withRedirectRules, wordOf } from "./redirect_rules.js";

test("the conditions are read by kind and written back as they were", () => {
  const cases = [
    ["#t", "hunts", { when: "always", what: "" }], ["80", "hunts", { when: "on", what: "80" }], ["#n80", "hunts", { when: "off", what: "80" }],
    ["#avip", "attendants", { when: "in_book", what: "vip" }], ["#o", "attendants", { when: "not_in_book", what: "" }],
    ["#o", "acds", { when: "all_out", what: "" }], ["#l", "acds", { when: "main_out", what: "" }], ["#r", "acds", { when: "unregistered", what: "" }],
    ["#x", "hunts", { when: "written", what: "#x" }], ["", "hunts", { when: "", what: "" }],
  ];
  for (const [word, kind, rule] of cases) {
    assert.deepEqual(ruleOf(word, kind), rule, word + " " + kind);
    assert.equal(wordOf(rule), word, "written back: " + word);
  }
});

test("the rules go position by position, an empty word keeping its place, and back", () => {
  const rows = rulesOf("#t  80", "200 300 400", "hunts");
  assert.deepEqual(rows.map((r) => [r.when, r.what, r.to]), [["always", "", "200"], ["", "", "300"], ["on", "80", "400"]]);
  assert.deepEqual(textsOfRules(rows), { flag: "#t  80", night: "200 300 400" });
  assert.deepEqual(rulesOf("", "", "hunts"), []);
  assert.equal(ruleProblem({ when: "on", what: "", to: "200" }), "kit.redirect_rules.no_flag");
  assert.equal(ruleProblem({ when: "always", what: "", to: "" }), "kit.redirect_rules.no_destination");
  assert.equal(ruleProblem({ when: "", what: "", to: "300" }), "kit.redirect_rules.no_condition");
  assert.equal(ruleProblem({ when: "always", what: "", to: "2 00" }), "kit.redirect_rules.blank");
  assert.equal(ruleProblem(rows[0]), "");
});

test("a group's flag and night become one grid in the flag's place, which fills both", () => {
  const groups = [{ legend: "g", fields: [{ name: "display" }, { name: "flag" }, { name: "moh" }, { name: "night" }] }];
  const [group] = withRedirectRules(groups, { kind: "hunts", accounts: [{ name: "80", usertype: "srvflags" }] });
  assert.deepEqual(group.fields.map((f) => [f.name, f.shownBy ?? ""]),
    [["display", ""], ["flag", "flag_night"], ["night", "flag_night"], ["flag_night", ""], ["moh", ""]]);
  const grid = group.fields[3];
  assert.equal(grid.kind, "grid");
  const start = grid.startFrom({ flag: "80", night: "200" });
  assert.deepEqual(grid.parse(start).map((r) => [r.when, r.what, r.to]), [["on", "80", "200"]]);
  assert.deepEqual(grid.fill(grid.write([{ when: "off", what: "80", to: "300" }])), { flag: "#n80", night: "300" });
  assert.deepEqual(withRedirectRules([{ fields: [{ name: "flag" }] }], { kind: "hunts" })[0].fields.map((f) => f.name), ["flag"]);
});
