import assert from "node:assert/strict";
import { test } from "node:test";
import { poller } from "./poll.js";

function fakeTimers() {
  const pending = new Map();
  let id = 0;
  return {
    pending,
    setTimeout(fn, ms) {
      pending.set(++id, { fn, ms });
      return id;
    },
    clearTimeout(i) {
      pending.delete(i);
    },
    async fire() {
      const [[i, { fn }]] = pending;
      pending.delete(i);
      await fn();
    },
  };
}

const settled = () => new Promise((resolve) => setImmediate(resolve));

test("reads at once, then the interval after each read, and never after stop", async () => {
  const timers = fakeTimers();
  let reads = 0;
  const stop = poller(async () => reads++, 5000, timers);
  await settled();
  assert.equal(reads, 1);
  assert.deepEqual([...timers.pending.values()].map((p) => p.ms), [5000]);
  await timers.fire();
  await settled();
  assert.equal(reads, 2);
  assert.equal(timers.pending.size, 1);
  stop();
  assert.equal(timers.pending.size, 0);
});

test("a failed read is tried again; a stop during a read sets no timer", async () => {
  const timers = fakeTimers();
  let reads = 0;
  let release;
  const stop = poller(() => {
    reads++;
    if (reads === 1) return Promise.reject(new Error("down"));
    return new Promise((resolve) => (release = resolve));
  }, 1000, timers);
  await settled();
  assert.equal(timers.pending.size, 1);
  const fired = timers.fire();
  await settled();
  assert.equal(reads, 2);
  stop();
  release();
  await fired;
  await settled();
  assert.equal(timers.pending.size, 0);
});
