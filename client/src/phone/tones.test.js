import assert from "node:assert/strict";
import { test } from "node:test";
import { bursts, ringFileOf, Tones } from "./tones.js";

test("a cadence repeats its on and off times", () => {
  assert.deepEqual(bursts([1, 3], 9), [[0, 1], [4, 5], [8, 9]]);
  assert.deepEqual(bursts([0.2, 0.2, 0.2, 5], 6), [[0, 0.2], [0.4, 0.6000000000000001], [5.6000000000000005, 5.800000000000001]]);
});

test("a ring tone file plays when the Alert-Info names one of the system's tones on this origin", () => {
  const tones = [{ value: "melody1", file: "melody1.wav" }, { value: "internal", file: "" }];
  const origin = "https://pbx.test:8443";
  for (const [header, file] of [
    ["<https://pbx.test:8443/melody1.wav>", "https://pbx.test:8443/melody1.wav"],
    ["<https://pbx.test:8443/sounds/melody1.wav>;info=x", "https://pbx.test:8443/sounds/melody1.wav"],
    ["<https://evil.example/melody1.wav>", ""],
    ["<https://pbx.test:8443/other.wav>", ""],
    ["<http://pbx.test>;info=ring1", ""],
    ["", ""],
    [undefined, ""],
  ])
    assert.equal(ringFileOf(header, tones, origin), file, String(header));
  assert.equal(ringFileOf("<https://pbx.test:8443/melody1.wav>", { error: 1 }, origin), "");
});

test("a ring tone file is played in a loop until stopped; the made ring otherwise", () => {
  const played = [];
  class FakeAudio {
    constructor(src) { this.src = src; played.push(this); }
    play() { this.playing = true; return Promise.resolve(); }
    pause() { this.playing = false; }
  }
  const tones = new Tones(undefined, FakeAudio);
  tones.play("ring", "https://pbx.test/melody1.wav");
  tones.play("ring", "https://pbx.test/melody1.wav");
  assert.equal(played.length, 1, "the same sound goes on");
  assert.deepEqual([played[0].loop, played[0].playing], [true, true]);
  tones.stop();
  assert.equal(played[0].playing, false);
});
