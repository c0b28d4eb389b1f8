import assert from "node:assert/strict";
import { test } from "node:test";
import { durationText, listedRows, snapshotRows, stateText } from "./live_calls.js";

test("a snapshot's calls become rows with the legs' names once, without the primary mark", () => {
  const [row] = snapshotRows([{
    id: 7, "from-name": "Ada", "from-number": "110", "to-name": "", "to-number": "111", domain: "pbx.test",
    start: "1766990000.250", rec: "none", cmc: "42", trunk: [], extension: ["110*", "111", "111"], state: "connected",
  }]);
  assert.deepEqual(row, {
    key: "7", domain: "pbx.test", from: { name: "Ada", number: "110" }, to: { name: "", number: "111" },
    extensions: ["110", "111"], trunks: [], state: "connected", start: 1766990000.25, recording: false, cmc: "42",
  });
  assert.equal(snapshotRows([{ id: 1, rec: "both" }])[0].recording, true);
  assert.deepEqual(snapshotRows(undefined), []);
});

test("the REST list's calls are keyed by Call-ID with their parties read", () => {
  const [row] = listedRows([{ id: "abc@h", from: '"Ada" <sip:110@pbx.test>', to: "<sip:111@pbx.test>",
    start: "100.5", connect: "", cmc: "", state: "alerting" }]);
  assert.equal(row.key, "abc@h");
  assert.deepEqual([row.from, row.to, row.start, row.state], [{ name: "Ada", number: "110" },
    { name: "", number: "111" }, 100.5, "alerting"]);
});

test("the running duration reads as m:ss or h:mm:ss", () => {
  const cases = [[100, 100, "0:00"], [100, 165.9, "1:05"], [0, 50, ""], [100, 3700 + 100 + 9, "1:01:49"], [200, 100, "0:00"]];
  for (const [start, now, text] of cases) assert.equal(durationText(start, now), text, `${start} ${now}`);
});

test("a state the screen does not know reads as other", () => {
  const tr = (key) => key;
  assert.equal(stateText("alerting", tr), "state_alerting");
  assert.equal(stateText("hold", tr), "state_other");
});
