import assert from "node:assert/strict";
import { test } from "node:test";
import { groupedFields, searched } from "./settings.js";

const settings = ["log_keep", "email_pass", "ip_http_port", "pw_user", "pw_pass", "timezone", "max_calls"]
  .map((name) => ({ name, kind: name === "email_pass" || name === "pw_pass" ? "secret" : "text" }));
const dictionary = { "system.setting_labels.log_keep": "Days to keep the log" };

test("settings go to the first group of their prefix, labelled, the passwords elsewhere", () => {
  const grouped = groupedFields(settings, dictionary);
  assert.deepEqual(grouped.map((g) => [g.id, g.fields.map((f) => f.name)]),
    [["log", ["log_keep"]], ["email", ["email_pass"]], ["network", ["ip_http_port"]], ["limits", ["max_calls"]], ["other", ["timezone"]]]);
  assert.equal(grouped[0].fields[0].label, "Days to keep the log");
  assert.equal(grouped[0].fields[0].showName, true);
  assert.equal(grouped[1].fields[0].showName, false);
});

test("a search by label or name keeps the groups with matches", () => {
  const grouped = groupedFields(settings, dictionary);
  assert.deepEqual(searched(grouped, "keep LOG").map((g) => g.id), ["log"]);
  assert.deepEqual(searched(grouped, "http").map((g) => g.fields.map((f) => f.name)), [["ip_http_port"]]);
  assert.equal(searched(grouped, " ").length, grouped.length);
});
