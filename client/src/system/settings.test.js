import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { test } from "node:test";
import { texts } from "../kit/texts.js";
import { groupedFields, groups, searched } from "./settings.js";

const file = process.env.CALVORN_DESCRIPTORS;
const descriptors = file && existsSync(file) ? JSON.parse(readFileSync(file, "utf8")) : null;
const skip = descriptors ? false : "CALVORN_DESCRIPTORS names no generated descriptors.json (run through ctest)";

const settings = ["log_keep", "email_pass", "ip_http_port", "pw_user", "pw_pass", "timezone", "max_calls"]
  .map((name) => ({ name, kind: name === "email_pass" || name === "pw_pass" ? "secret" : "text" }));
texts.value = { "fields.settings.log_keep": "Days to keep the log", "fields.settings.log_keep_help": "Older logs are deleted." };

test("settings go to the group naming them or the first of their prefix, labelled, the passwords elsewhere", () => {
  const grouped = groupedFields(settings);
  assert.deepEqual(grouped.map((g) => [g.id, g.fields.map((f) => f.name)]),
    [["log", ["log_keep"]], ["email", ["email_pass"]], ["network", ["ip_http_port"]], ["limits", ["max_calls"]], ["regional", ["timezone"]]]);
  assert.equal(grouped[0].fields[0].label, "Days to keep the log");
  assert.equal(grouped[0].fields[0].note, "Older logs are deleted.");
  assert.equal(grouped[0].fields[0].showName, true);
});

test("a search by label or name keeps the groups with matches", () => {
  const grouped = groupedFields(settings);
  assert.deepEqual(searched(grouped, "keep LOG").map((g) => g.id), ["log"]);
  assert.deepEqual(searched(grouped, "http").map((g) => g.fields.map((f) => f.name)), [["ip_http_port"]]);
  assert.equal(searched(grouped, " ").length, grouped.length);
});

test("every setting a group names is a system setting, named by one group", { skip }, () => {
  const settings = new Set(descriptors.settings.map((d) => d.name));
  const named = groups.flatMap((g) => g.names ?? []);
  assert.deepEqual(named.filter((name) => !settings.has(name)), []);
  assert.equal(new Set(named).size, named.length);
});

test("the super administrator's own settings are read-only, with a note, for another system administrator", { skip }, () => {
  const own = descriptors.settings.filter((d) => d.super_admins).map((d) => d.name);
  assert.deepEqual(own, ["random", "log_filename", "key_log_file", "pw_adr", "record_location"]);
  const fields = (superAdmin) => groupedFields(descriptors.settings, superAdmin).flatMap((g) => g.fields);
  const readOnly = (superAdmin) => fields(superAdmin).filter((f) => f.readOnly).map((f) => f.name);
  assert.deepEqual(readOnly(true), []);
  assert.deepEqual(readOnly(false).sort(), [...own].sort());
  assert.ok(fields(false).find((f) => f.name === "record_location").note.includes("super_only"));
});
