import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { test } from "node:test";
import { codeProblem, doubledCode, fieldOf, levelText, levelsOf, urlProblem } from "./domain_settings.js";
import { groupOf, groupedColumns, groups, ownSection } from "./domain_settings_groups.js";

// The build's generated descriptors (tests/CMakeLists.txt names them).
const file = process.env.CALVORN_DESCRIPTORS;
const descriptors = file && existsSync(file) ? JSON.parse(readFileSync(file, "utf8")) : null;
const skip = descriptors ? false : "CALVORN_DESCRIPTORS names no generated descriptors.json (run through ctest)";
const labels = JSON.parse(readFileSync(new URL("../fields/domains.texts.json", import.meta.url), "utf8"));
const words = JSON.parse(readFileSync(new URL("./domain_log_levels.texts.json", import.meta.url), "utf8"));

test("every domain column is in one group or a section of its own, and labelled", { skip }, () => {
  const codes = descriptors.star_code_columns;
  assert.equal(codes.length, 62);
  for (const { name } of descriptors.tables.domains) {
    const places = [groupOf(name), ownSection(name, codes)].filter(Boolean);
    assert.ok(places.length >= 1, `${name} is in no group`);
    if (name !== "name") assert.ok(labels[name]?.en && labels[name]?.de, `${name} has no label`);
  }
  const shown = groupedColumns(descriptors.tables.domains, codes).flatMap((g) => g.columns.map((c) => c.name));
  assert.equal(new Set(shown).size, shown.length);
  for (const word of descriptors.log_level_words) assert.ok(words[word]?.en, `log word ${word} has no label`);
  for (const name of descriptors.system_only_domain_columns) assert.ok(name === "name" || groupOf(name), name);
});

test("the groups name only columns of the table", { skip }, () => {
  const known = new Set(descriptors.tables.domains.map((d) => d.name));
  for (const g of groups) for (const name of g.names ?? []) assert.ok(known.has(name), `${g.id}: ${name}`);
});

test("log levels are read and written as one text of the levels given", () => {
  const w = ["length", "general", "sip"];
  assert.deepEqual(levelsOf(" general=5  sip=3 other=1", w), { general: "5", sip: "3" });
  assert.equal(levelText({ sip: "3", general: "5", length: "" }, w), "general=5 sip=3");
  assert.equal(levelText({}, w), "");
});

test("star codes and action URLs", () => {
  for (const [code, problem] of [["*78", ""], ["#1*", ""], ["", ""], ["*7a", "domain.domain_settings.code_wrong"], ["*7 8", "domain.domain_settings.code_wrong"]])
    assert.equal(codeProblem(code), problem, code);
  assert.deepEqual(doubledCode({ code_dnde: "*78", code_dndd: "*79", code_park: "*78" }), { code: "*78", names: ["code_dnde", "code_park"] });
  assert.equal(doubledCode({ code_dnde: "", code_dndd: "" }), null);
  for (const [url, problem] of [["", ""], ["https://crm.example/x?a=1", ""], ["http://10.0.0.1:8080/", ""],
    ["ftp://x", "domain.domain_settings.url_wrong"], ["javascript:alert(1)", "domain.domain_settings.url_wrong"], ["https://", "domain.domain_settings.url_wrong"]])
    assert.equal(urlProblem(url), problem, url);
});

test("system columns are read-only for a domain administrator; the provisioning secrets have no Remove", () => {
  assert.equal(fieldOf({ name: "max_extensions", kind: "text" }, ["max_extensions"], false).readOnly, true);
  assert.equal(fieldOf({ name: "max_extensions", kind: "text" }, ["max_extensions"], true).readOnly, undefined);
  assert.equal(fieldOf({ name: "prov_pass", kind: "secret" }, [], false).clearable, false);
  assert.equal(fieldOf({ name: "email_pass", kind: "secret" }, [], false).clearable, undefined);
});
