import assert from "node:assert/strict";
import { test } from "node:test";
import { failureText, forget, readOnce } from "./read.js";
import { errorText, ServerError } from "./server.js";

// A reader that counts its reads and fails where told.
function counting(failing = new Set()) {
  const reads = [];
  return {
    reads,
    load: (url) => {
      reads.push(url);
      return failing.has(url) ? Promise.reject(new ServerError("failed", 500)) : Promise.resolve({ url, n: reads.length });
    },
  };
}

test("a resource several pieces of a view show is read once while the view stays", async () => {
  const { reads, load } = counting();
  const first = await readOnce("/rest/domain/a/users", { view: "numbers", load });
  assert.equal(await readOnce("/rest/domain/a/users", { view: "numbers", load }), first);
  await readOnce("/rest/domain/b/users", { view: "numbers", load });
  assert.deepEqual(reads, ["/rest/domain/a/users", "/rest/domain/b/users"]);
  await readOnce("/rest/domain/a/users", { view: "groups", load });
  assert.equal(reads.length, 3, "another view reads afresh");
  const renewed = await readOnce("/rest/domain/a/users", { view: "groups", load, fresh: true });
  assert.equal(await readOnce("/rest/domain/a/users", { view: "groups", load }), renewed, "a fresh read is what the others get then");
  assert.equal(reads.length, 4);
});

test("a write drops what it changed; a failed read is tried again", async () => {
  const { reads, load } = counting(new Set(["/rest/domain/a/dialplans"]));
  await readOnce("/rest/domain/a/users", { view: "v", load });
  await readOnce("/rest/domain/a/users?x=1", { view: "v", load });
  forget("/rest/domain/a/users");
  await readOnce("/rest/domain/a/users", { view: "v", load });
  await readOnce("/rest/domain/a/users?x=1", { view: "v", load });
  assert.equal(reads.length, 4);
  for (let i = 0; i < 2; i++) await assert.rejects(readOnce("/rest/domain/a/dialplans", { view: "v", load }));
  assert.equal(reads.filter((u) => u.endsWith("dialplans")).length, 2);
});

test("a failure's text: the refusal in words, else the screen's own message", () => {
  assert.equal(failureText(new Error("Not stored: a")), "Not stored: a");
  const refused = new ServerError("refused", 403);
  assert.equal(failureText(refused), errorText(refused));
  assert.equal(failureText(undefined), errorText(undefined));
});
