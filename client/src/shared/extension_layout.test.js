import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { test } from "node:test";
import { fieldTabs, layoutFor, notShownReason, tabOf } from "./extension_layout.js";

// The build's generated descriptors (tests/CMakeLists.txt names them).
const file = process.env.CALVORN_DESCRIPTORS;
const descriptors = file && existsSync(file) ? JSON.parse(readFileSync(file, "utf8")) : null;
const skip = descriptors ? false : "CALVORN_DESCRIPTORS names no generated descriptors.json (run through ctest)";

test("every column of extensions and users is on one tab or not shown", { skip }, () => {
  for (const table of ["extensions", "users"]) {
    for (const { name } of descriptors.tables[table]) {
      const tabs = fieldTabs.filter((t) => t.fields[table]?.includes(name)).map((t) => t.id);
      const reason = notShownReason(table, name);
      assert.ok(tabs.length + (reason ? 1 : 0) === 1, `${table}.${name}: on ${JSON.stringify(tabs)}, not shown: ${reason}`);
    }
  }
});

test("the layout names no column the tables lack", { skip }, () => {
  for (const tab of fieldTabs)
    for (const [table, names] of Object.entries(tab.fields)) {
      const known = new Set(descriptors.tables[table].map((d) => d.name));
      for (const name of names) assert.ok(known.has(name), `${tab.id}: ${table}.${name}`);
    }
});

test("a user's tabs hold only the columns a user writes", { skip }, () => {
  const user = layoutFor(descriptors, "user");
  const shown = new Set([...descriptors.user_settings.shown_user_columns, ...descriptors.user_settings.shown_extension_columns]);
  assert.ok(!user.some((t) => t.id === "admin"));
  for (const tab of user) for (const f of tab.fields) assert.ok(shown.has(f.name) || tab.id === "passwords", f.name);
  assert.deepEqual(user.find((t) => t.id === "passwords").fields.map((f) => f.kind), ["secret", "secret", "secret"]);
  assert.ok(layoutFor(descriptors).some((t) => t.id === "admin"));
});

test("secrets keep their write-only kind and tabs are found by column", () => {
  const small = { tables: { extensions: [{ name: "password", kind: "secret" }, { name: "cfb", kind: "text" }], users: [] } };
  const tabs = layoutFor(small);
  assert.deepEqual(tabs.map((t) => t.id), ["passwords", "forwarding"]);
  assert.equal(tabs[0].fields[0].kind, "secret");
  assert.equal(tabOf("extensions", "cfb"), "forwarding");
  assert.equal(tabOf("extensions", "pnp_open"), "");
  assert.equal(notShownReason("users", "acturl_call"), "action URLs");
});

test("every column a tab shows has its label in both languages", () => {
  const labels = (table) => JSON.parse(readFileSync(new URL(`../fields/${table}.texts.json`, import.meta.url), "utf8"));
  for (const tab of fieldTabs)
    for (const [table, names] of Object.entries(tab.fields))
      for (const name of names) assert.ok(labels(table)[name]?.en && labels(table)[name]?.de, `no label for ${table}.${name}`);
});
