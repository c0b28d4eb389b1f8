import assert from "node:assert/strict";
import { test } from "node:test";
import { SoundError, mixToMono, soundToWav, targetRate, toInt16, wavBytes } from "./sound.js";

test("channels average into one; samples become clamped 16-bit integers", () => {
  assert.deepEqual([...mixToMono([Float32Array.of(1, 0.5, 0), Float32Array.of(0, 0.5, -1)])], [0.5, 0.5, -0.5]);
  assert.deepEqual([...mixToMono([Float32Array.of(0.25)])], [0.25]);
  assert.deepEqual([...toInt16(Float32Array.of(0, 1, -1, 2, -2, 0.5))], [0, 32767, -32768, 32767, -32768, 16384]);
});

test("the WAV is 16-bit linear mono at 8000 Hz", () => {
  const bytes = wavBytes(Int16Array.of(1, -2, 3));
  const view = new DataView(bytes.buffer);
  const ascii = (at, n) => String.fromCharCode(...bytes.slice(at, at + n));
  assert.equal(ascii(0, 4), "RIFF");
  assert.equal(view.getUint32(4, true), 36 + 6);
  assert.equal(ascii(8, 8), "WAVEfmt ");
  assert.equal(view.getUint16(20, true), 1);
  assert.equal(view.getUint16(22, true), 1);
  assert.equal(view.getUint32(24, true), 8000);
  assert.equal(view.getUint32(28, true), 16000);
  assert.equal(view.getUint16(34, true), 16);
  assert.equal(ascii(36, 4), "data");
  assert.equal(view.getUint32(40, true), 6);
  assert.deepEqual([view.getInt16(44, true), view.getInt16(46, true), view.getInt16(48, true)], [1, -2, 3]);
});

test("a decoded stereo sound becomes one mono WAV; an unreadable one gives its message", async () => {
  const decoded = {
    sampleRate: targetRate, length: 2, numberOfChannels: 2,
    getChannelData: (c) => (c === 0 ? Float32Array.of(1, 0) : Float32Array.of(0, 0)),
  };
  const blob = await soundToWav(new ArrayBuffer(4), async () => decoded);
  assert.equal(blob.type, "audio/wav");
  const view = new DataView(await blob.arrayBuffer());
  assert.equal(view.getUint16(22, true), 1);
  assert.equal(view.getInt16(44, true), 16384);
  await assert.rejects(soundToWav(new ArrayBuffer(4), async () => { throw new Error("EncodingError"); }),
    (e) => e instanceof SoundError && e.item === "kit.sound.unreadable");
  await assert.rejects(soundToWav(new ArrayBuffer(4), async () => ({ ...decoded, length: 0 })), SoundError);
});
