import assert from "node:assert/strict";
import { test } from "node:test";
import { errorText, ServerError } from "./server.js";
import { dismiss, toastOutcome, toasts } from "./toast.js";

// Timers that never fire: the toasts stay until the test clears them.
const timers = { setTimeout: () => 0 };
const shown = () => toasts.value.map((n) => [n.text, n.kind]);
const clear = () => toasts.value.forEach((n) => dismiss(n.id));

test("an action that succeeds toasts its text and answers true", async () => {
  clear();
  let ran = 0;
  assert.equal(await toastOutcome(async () => { ran += 1; }, "Deleted", timers), true);
  assert.equal(ran, 1);
  assert.deepEqual(shown(), [["Deleted", "info"]]);
});

test("an action that fails toasts the failure as an error, never the success, and answers false", async () => {
  clear();
  assert.equal(await toastOutcome(() => Promise.reject(new ServerError("forbidden", 403)), "Deleted", timers), false);
  assert.equal(await toastOutcome(() => { throw new TypeError("x is undefined"); }, "Deleted", timers), false);
  assert.deepEqual(shown(), [[errorText(new ServerError("forbidden", 403)), "error"], [errorText(new TypeError()), "error"]]);
  assert.notEqual(shown()[0][0], shown()[1][0]);
  clear();
});
