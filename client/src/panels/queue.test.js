import assert from "node:assert/strict";
import test from "node:test";
import { fill } from "../kit/texts.js";
import { queueRows, spaced, waitText } from "./queue.js";
import texts from "./queue.texts.json" with { type: "json" };

test("the queue's rows name the caller and the seconds since the call came", () => {
  const rows = queueRows({ now: "1000.500", calls: [{ id: 7, from: "\"Bo\" <sip:112@pbx.test>", start: "990.100", state: "waiting", extension: "" }] });
  assert.deepEqual(rows, [{ key: "7", caller: "Bo (112)", state: "waiting", seconds: 10, agent: "" }]);
  assert.deepEqual(queueRows({}), []);
  assert.equal(queueRows({ now: "", calls: [{ id: 1, start: "5" }] })[0].seconds, 0);
});

test("a spaced reader runs at once, then once at the end of its gap", () => {
  const timers = { pending: [], setTimeout(f) { this.pending.push(f); return 1; } };
  let reads = 0;
  const read = spaced(() => reads++, 1000, timers);
  read();
  assert.equal(reads, 1);
  read();
  read();
  assert.equal(reads, 1, "calls within the gap wait");
  assert.equal(timers.pending.length, 1, "and run once");
  timers.pending[0]();
  assert.equal(reads, 2);
});

test("the wait line names an estimate only where the server has one", () => {
  const tr = (item, params) => fill(texts[item].en, params);
  assert.equal(waitText({ waiting: 2, waittime: 75 }, tr), "2 waiting, estimated wait 1:15");
  // A caller behind a busy agent, in a group that never answered a call.
  assert.equal(waitText({ waiting: 1, waittime: 0 }, tr), "1 waiting, no estimate of the wait yet");
  assert.equal(waitText({}, tr), "0 waiting, no estimate of the wait yet");
});
