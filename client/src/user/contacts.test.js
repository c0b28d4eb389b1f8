import assert from "node:assert/strict";
import { test } from "node:test";
import { groupBody, readAll } from "./contacts.js";

test("the accounts are read in pages until a short one, and no further than the bound", async () => {
  const asked = [];
  const rows = await readAll(async (page, size) => {
    asked.push([page, size]);
    return page < 3 ? Array.from({ length: size }, (_, i) => ({ name: `${page}-${i}` })) : [{ name: "last" }];
  });
  assert.deepEqual(asked, [[1, 100], [2, 100], [3, 100]]);
  assert.equal(rows.length, 201);
  let calls = 0;
  assert.equal((await readAll(async (page, size) => { calls++; return Array(size).fill({}); })).length, 10000);
  assert.equal(calls, 100);
  assert.deepEqual(await readAll(async () => "no list"), []);
});

test("a private group is written with its name trimmed and its members in order", () => {
  assert.deepEqual(groupBody(undefined, " Team ", ["112", "111"]), { name: "Team", members: ["112", "111"] });
  assert.deepEqual(groupBody("7", "Team", []), { id: 7, name: "Team", members: [] });
});
