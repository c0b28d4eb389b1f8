import assert from "node:assert/strict";
import { test } from "node:test";
import { dismiss, shownMs, toast, toasts } from "./toast.js";

// Timers kept to be fired by the test.
function fakeTimers() {
  const set = [];
  return { set, setTimeout: (fn, ms) => set.push({ fn, ms }) };
}
const shown = () => toasts.value.map((n) => [n.text, n.kind]);
const clear = () => toasts.value.forEach((n) => dismiss(n.id));

test("a note shows until its time is up, an error twice as long; a dismissed one goes at once", () => {
  clear();
  const timers = fakeTimers();
  const done = toast("Deleted", "info", timers);
  toast("Refused", "error", timers);
  assert.deepEqual(shown(), [["Deleted", "info"], ["Refused", "error"]]);
  assert.deepEqual(timers.set.map((t) => t.ms), [shownMs, shownMs * 2]);
  timers.set[0].fn();
  assert.deepEqual(shown(), [["Refused", "error"]]);
  dismiss(toasts.value[0].id);
  assert.deepEqual(shown(), []);
  timers.set[1].fn();
  dismiss(done);
  assert.deepEqual(shown(), []);
});
