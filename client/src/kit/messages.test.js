import assert from "node:assert/strict";
import { test } from "node:test";
import { current, message, newRound, round } from "./messages.js";
import { runAction } from "./read.js";
import { language } from "./state.js";
import { dismiss, shownToasts, toast, toasts } from "./toast.js";

const never = { setTimeout: () => {} };

test("a message is shown in its round and language only", () => {
  const said = message("Saved", false, newRound());
  assert.equal(current(said), said);
  newRound();
  assert.equal(current(said), null, "the next action's start takes it away");
  language.value = "de";
  const german = message("Gespeichert");
  assert.equal(current(german), german);
  language.value = "en";
  assert.equal(current(german), null, "another language takes it away");
  assert.equal(current(message("")), null);
});

test("an action's report carries the action's round: a later action hides it, also while the first still works", async () => {
  const said = [];
  const report = (text, error, of) => said.push(message(text, error, of));
  let finish;
  const slow = runAction({ work: () => new Promise((resolve) => { finish = resolve; }), done: "First done" }, report);
  await runAction({ work: async () => {}, done: "Second done" }, report);
  finish();
  await slow;
  assert.deepEqual(said.map((m) => [m.text, current(m) !== null]), [["Second done", true], ["First done", false]]);
  await runAction({ ask: { title: "Delete?" }, work: async () => {}, done: "Deleted" }, report, async () => false);
  assert.equal(said.filter((m) => current(m)).length, 0, "a cancelled action hides what the one before said");
});

test("a toast goes with its round", () => {
  toasts.value.forEach((n) => dismiss(n.id));
  toast("Deleted", "info", never);
  assert.deepEqual(shownToasts().map((n) => n.text), ["Deleted"]);
  const mine = round.value;
  newRound();
  toast("Late note of the old action", "info", never, mine);
  toast("Saved", "info", never);
  assert.deepEqual(shownToasts().map((n) => n.text), ["Saved"]);
});
