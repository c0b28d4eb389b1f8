import assert from "node:assert/strict";
import { test } from "node:test";
import { TabClaim } from "./tab_claim.js";

// Tabs on one channel: a message reaches every other tab, a moment later.
// A claim's wait for answers ends once an ask and its answer have gone
// round (three turns of the event loop), however slow the machine: a wait
// of some milliseconds ended first on a loaded one.
function tabs(ids) {
  const all = [];
  const timers = { setTimeout: (f) => setImmediate(() => setImmediate(() => setImmediate(f))) };
  for (const id of ids) {
    const channel = {
      postMessage: (data) => setImmediate(() => all.filter((t) => t.channel !== channel).forEach((t) => t.channel.onmessage({ data }))),
    };
    all.push(new TabClaim({ channel, timers, id }));
  }
  return all;
}

test("the first tab takes the phone, a later one waits until it lets go", async () => {
  const [a, b] = tabs(["b1", "a1"]);
  assert.equal(await a.claim(), true);
  assert.equal(await b.claim(), false);
  const freed = new Promise((resolve) => (b.waiting = resolve));
  a.release();
  await freed;
  assert.equal(await b.claim(), true);
  assert.equal(await a.claim(), false);
});

test("of two tabs asking at once the smaller id takes the phone", async () => {
  const [a, b, c] = tabs(["t2", "t1", "t3"]);
  assert.deepEqual(await Promise.all([a.claim(), b.claim(), c.claim()]), [false, true, false]);
});

test("a tab that was switched off is not woken when the phone is free", async () => {
  const [a, b] = tabs(["a", "b"]);
  await a.claim();
  await b.claim();
  let woken = false;
  b.waiting = () => (woken = true);
  b.release();
  a.release();
  await new Promise((r) => setTimeout(r, 20));
  assert.equal(woken, false);
});
