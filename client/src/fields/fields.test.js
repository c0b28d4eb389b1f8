// The labels and help lines of the described fields (fields/TABLE.texts.json
// and fields/settings.texts.json) against the build's generated
// descriptors: every descriptor of these tables and every system setting
// has a label "NAME" and a help line "NAME_help" in English and German,
// and every item names a descriptor: its label, its help, the label of one
// of a choice's values ("NAME_VALUE", other characters than letters and
// digits as "_") or of the empty value ("NAME_").
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { test } from "node:test";

const file = process.env.CALVORN_DESCRIPTORS;
const descriptors = file && existsSync(file) ? JSON.parse(readFileSync(file, "utf8")) : null;
const skip = descriptors ? false : "CALVORN_DESCRIPTORS names no generated descriptors.json (run through ctest)";

// The tables whose forms show labelled fields; the administrators',
// locations' and address book's screens label their few columns themselves.
const labelled = ["domains", "users", "extensions", "attendants", "callingcards", "hunts", "hoots", "srvflags", "ivrnodes",
  "alerts", "acds", "conferences", "orbits", "colines", "trunks", "dial_plan", "dial_plan_entry"];

const textsOf = (name) => JSON.parse(readFileSync(new URL(`./${name}.texts.json`, import.meta.url), "utf8"));
const valueItem = (name, value) => name + "_" + value.replace(/[^a-z0-9]/g, "_");

function problems(list, texts) {
  const found = [];
  const allowed = new Set();
  for (const d of list) {
    for (const item of [d.name, d.name + "_help"]) {
      allowed.add(item);
      if (!texts[item]?.en?.trim() || !texts[item]?.de?.trim()) found.push(`${item} lacks its English or German text`);
    }
    allowed.add(d.name + "_");
    for (const value of d.values ?? []) allowed.add(valueItem(d.name, value));
  }
  for (const item of Object.keys(texts)) if (!allowed.has(item)) found.push(`${item} names no descriptor`);
  return found;
}

test("every described column has its label and help line, and every item a column", { skip }, () => {
  for (const table of labelled) assert.deepEqual(problems(descriptors.tables[table], textsOf(table)), [], table);
});

test("every system setting has its label and help line, and every item a setting", { skip }, () => {
  assert.deepEqual(problems(descriptors.settings, textsOf("settings")), []);
});

test("the check finds a missing help line, a missing German text and a stray item", () => {
  const list = [{ name: "cw", kind: "choice", values: ["true", "external"] }, { name: "dnd", kind: "switch" }];
  const texts = {
    cw: { en: "Call waiting", de: "Anklopfen" }, cw_help: { en: "…", de: "…" }, cw_external: { en: "Not from outside", de: "Nicht von außen" },
    dnd: { en: "Do not disturb", de: "" }, dnd_: { en: "Not set", de: "Nicht gesetzt" }, mb: { en: "Mailbox", de: "Mailbox" },
  };
  assert.deepEqual(problems(list, texts), ["dnd lacks its English or German text", "dnd_help lacks its English or German text",
    "mb names no descriptor"]);
});
