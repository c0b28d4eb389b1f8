import assert from "node:assert/strict";
import { test } from "node:test";
import { audioWait, audioWaitKey, audioWaitMs, watchAudio } from "./audio_path.js";

const kept = (value) => ({ getItem: (key) => (key === audioWaitKey ? value : null) });

test("the wait for a call's audio is 5 s, or a longer one the browser keeps", () => {
  const cases = [
    [undefined, audioWaitMs, "no storage"],
    [kept(null), audioWaitMs, "nothing kept"],
    [kept("30000"), 30000, "a longer wait"],
    [kept("2000"), audioWaitMs, "a shorter one leaves the default"],
    [kept("soon"), audioWaitMs, "not a number"],
    [{ getItem: () => { throw new Error("denied"); } }, audioWaitMs, "storage refused"],
  ];
  for (const [storage, ms, why] of cases) assert.equal(audioWait(storage), ms, why);
});

test("a kept wait holds the failure back until it has passed", () => {
  const saved = Object.getOwnPropertyDescriptor(globalThis, "localStorage");
  Object.defineProperty(globalThis, "localStorage", { value: kept("30000"), configurable: true });
  try {
    const armed = [];
    const timers = { setTimeout: (run, ms) => armed.push([run, ms]), clearTimeout: () => {} };
    const pc = { connectionState: "connecting", iceConnectionState: "checking", addEventListener() {}, removeEventListener() {} };
    const reports = [];
    watchAudio(pc, timers, (state, problem) => reports.push([state, problem]));
    assert.deepEqual(armed.map(([, ms]) => ms), [30000]);
    armed[0][0]();
    assert.deepEqual(reports, [["failed", "no_answer"]]);
  } finally {
    if (saved) Object.defineProperty(globalThis, "localStorage", saved);
    else delete globalThis.localStorage;
  }
});
