import assert from "node:assert/strict";
import { test } from "node:test";
import { choose, devicesOf, microphone, microphoneConstraints } from "./devices.js";

// The browser's storage, for the choice.
const kept = new Map();
globalThis.localStorage = { getItem: (k) => kept.get(k) ?? null, setItem: (k, v) => kept.set(k, v), removeItem: (k) => kept.delete(k) };

test("the chosen microphone is asked for, none is the default", () => {
  assert.deepEqual(microphoneConstraints("abc"), { audio: { deviceId: { exact: "abc" } }, video: false });
  assert.deepEqual(microphoneConstraints(""), { audio: true, video: false });
});

test("a chosen microphone that is gone gives way to the default", async () => {
  const asked = [];
  const media = (fails) => ({
    async getUserMedia(c) {
      asked.push(c.audio);
      if (c.audio !== true && fails) throw Object.assign(new Error("gone"), { name: fails });
      return "stream";
    },
  });
  choose("microphone", "m1");
  assert.equal(await microphone(media("")), "stream");
  assert.equal(await microphone(media("OverconstrainedError")), "stream");
  await assert.rejects(microphone(media("NotAllowedError")), /gone/, "a refusal is no missing device");
  assert.deepEqual(asked, [{ deviceId: { exact: "m1" } }, { deviceId: { exact: "m1" } }, true, { deviceId: { exact: "m1" } }]);
  choose("microphone", "");
});

test("microphones and speakers of the browser's list, each with its place", () => {
  const list = [
    { kind: "audioinput", deviceId: "m1", label: "Desk mic" },
    { kind: "audioinput", deviceId: "m2", label: "" },
    { kind: "videoinput", deviceId: "v", label: "Camera" },
    { kind: "audiooutput", deviceId: "s1", label: "Speaker" },
    { kind: "audiooutput", deviceId: "", label: "" },
  ];
  assert.deepEqual(devicesOf(list), {
    microphones: [{ id: "m1", label: "Desk mic", place: 1 }, { id: "m2", label: "", place: 2 }],
    speakers: [{ id: "s1", label: "Speaker", place: 1 }],
  });
});
