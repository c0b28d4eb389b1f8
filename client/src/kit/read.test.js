import assert from "node:assert/strict";
import { test } from "node:test";
import { failureText, forget, readOnce, runAction } from "./read.js";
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

test("a failure's text: the refusal in words, the screen's own message, else the general failure", () => {
  assert.equal(failureText(new Error("Not stored: a")), "Not stored: a");
  const refused = new ServerError("refused", 403);
  assert.equal(failureText(refused), errorText(refused));
  assert.equal(failureText(undefined), errorText(undefined));
  assert.equal(failureText(new TypeError("x is undefined")), errorText(new TypeError()), "a fault of the client is not shown as it is");
  const field = new Error("in use");
  field.name = "FieldProblem";
  assert.equal(failureText(field), "in use");
});

// A report that keeps what it is told, and confirmations answered by a list.
function reporter() {
  const said = [];
  return { said, report: (text, error) => said.push([text, error ? "error" : "info"]) };
}

test("an action that succeeds reports its text, reads back and answers true", async () => {
  const { said, report } = reporter();
  let ran = 0;
  let after = 0;
  assert.equal(await runAction({ work: async () => { ran += 1; return 3; }, done: (n) => `Deleted ${n}`, after: () => { after += 1; } }, report), true);
  assert.deepEqual([ran, after, said], [1, 1, [["Deleted 3", "info"]]]);
});

test("an action that fails reports the failure, never the success, reads back all the same and answers false", async () => {
  const { said, report } = reporter();
  let after = 0;
  assert.equal(await runAction({ work: () => Promise.reject(new ServerError("refused", 403)), done: "Deleted", after: () => { after += 1; } },
    report), false);
  assert.equal(await runAction({ work: () => { throw new TypeError("x is undefined"); }, done: "Deleted" }, report), false);
  assert.equal(await runAction({ work: () => { throw new Error("x"); }, failed: () => "own words" }, report), false);
  assert.deepEqual(said, [[errorText(new ServerError("refused", 403)), "error"], [errorText(new TypeError()), "error"], ["own words", "error"]]);
  assert.equal(after, 1);
});

test("an action asked first runs only when confirmed, and a cancelled one reports nothing", async () => {
  const { said, report } = reporter();
  let ran = 0;
  const options = { ask: { title: "Delete?" }, work: () => { ran += 1; }, done: "Deleted" };
  assert.equal(await runAction(options, report, async () => false), false);
  assert.deepEqual([ran, said], [0, []]);
  assert.equal(await runAction(options, report, async (asked) => asked.title === "Delete?"), true);
  assert.deepEqual([ran, said], [1, [["Deleted", "info"]]]);
});
