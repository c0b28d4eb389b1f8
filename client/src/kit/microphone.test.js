import assert from "node:assert/strict";
import { test } from "node:test";
import { Recording } from "./microphone.js";
import { SoundError } from "./sound.js";

function fakes() {
  const stopped = [];
  const stream = { getTracks: () => [{ stop: () => stopped.push("track") }] };
  class Recorder {
    constructor(s) {
      assert.equal(s, stream);
      this.mimeType = "audio/webm;codecs=opus";
    }
    start() {
      this.ondataavailable({ data: new Blob(["ab"]) });
    }
    stop() {
      this.ondataavailable({ data: new Blob(["cd"]) });
      this.ondataavailable({ data: new Blob([]) });
      this.onstop();
    }
  }
  return { stopped, media: { getUserMedia: async (c) => (assert.deepEqual(c, { audio: true }), stream) }, Recorder };
}

test("a recording hands back what was recorded and releases the microphone", async () => {
  const { stopped, media, Recorder } = fakes();
  const r = new Recording({ media, Recorder });
  await r.start();
  const blob = await r.stop();
  assert.equal(await blob.text(), "abcd");
  assert.equal(blob.type, "audio/webm;codecs=opus");
  assert.deepEqual(stopped, ["track"]);
});

test("a refused or missing microphone is a sound error with its message", async () => {
  const { Recorder } = fakes();
  const refused = new Recording({ media: { getUserMedia: async () => { throw new Error("NotAllowedError"); } }, Recorder });
  await assert.rejects(refused.start(), (e) => e instanceof SoundError && e.item === "kit.microphone.refused");
  await assert.rejects(new Recording({ media: undefined, Recorder }).start(), (e) => e.item === "kit.microphone.missing");
});
