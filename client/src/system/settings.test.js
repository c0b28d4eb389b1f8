import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { test } from "node:test";
import { groupedFields, searched } from "./settings.js";

const settings = ["log_keep", "email_pass", "ip_http_port", "pw_user", "pw_pass", "timezone", "max_calls"]
  .map((name) => ({ name, kind: name === "email_pass" || name === "pw_pass" ? "secret" : "text" }));
const dictionary = { "fields.settings.log_keep": "Days to keep the log" };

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

// The build's generated descriptors (tests/CMakeLists.txt names them).
const file = process.env.CALVORN_DESCRIPTORS;
const descriptors = file && existsSync(file) ? JSON.parse(readFileSync(file, "utf8")) : null;
const skip = descriptors ? false : "CALVORN_DESCRIPTORS names no generated descriptors.json (run through ctest)";
const labels = JSON.parse(readFileSync(new URL("../fields/settings.texts.json", import.meta.url), "utf8"));

test("every setting has an English and a German label, and every label a setting", { skip }, () => {
  const names = new Set(descriptors.settings.map((d) => d.name));
  const unlabelled = [...names].filter((n) => !(labels[n]?.en?.trim() && labels[n]?.de?.trim()));
  assert.deepEqual(unlabelled, []);
  assert.deepEqual(Object.keys(labels).filter((n) => !names.has(n) && !names.has(n.replace(/_help$/, ""))), []);
});
