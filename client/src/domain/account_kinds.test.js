import assert from "node:assert/strict";
import { test } from "node:test";
import { displayColumn, kindOf, kindRows } from "./account_kinds.js";

test("a kind's rows get ids, aliases and display names from the users", () => {
  const users = [{ id: "7", name: "500", alias: ["500", "sales"], displayname: "Sales" }];
  assert.deepEqual(kindRows([{ name: "500" }, { name: "501", display: "Other" }], users), [
    { name: "500", id: "7", aliases: ["500", "sales"], displayname: "Sales" },
    { name: "501", display: "Other", id: undefined, aliases: [], displayname: "Other" },
  ]);
  assert.deepEqual(kindRows({ error: 1 }, users), []);
});

test("the display column follows the kind's table", () => {
  const descriptors = { tables: { hoots: [{ name: "display" }], orbits: [{ name: "name" }], colines: [{ name: "trunk" }] } };
  assert.equal(kindOf("paging").table, "hoots");
  assert.equal(displayColumn(descriptors, "hoots"), "display");
  assert.equal(displayColumn(descriptors, "orbits"), "name");
  assert.equal(displayColumn(descriptors, "colines"), "");
  assert.equal(displayColumn(descriptors, "extensions"), "display_name");
});
