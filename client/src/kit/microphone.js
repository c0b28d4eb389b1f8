// Recording a sound from the microphone: `Recording` asks the browser for
// the microphone when started and hands back what it recorded, in the
// browser's own format (kit/sound.js turns it into the server's WAV), when
// stopped; the microphone is released then.  `RecordButton` is one button
// that starts and stops it.  A refused or missing microphone raises
// `SoundError` with the message to show.
import { useRef, useState } from "preact/hooks";
import { html } from "./html.js";
import { SoundError } from "./sound.js";
import { textsOf } from "./texts.js";

const t = textsOf("kit.microphone");

export class Recording {
  constructor({ media = globalThis.navigator?.mediaDevices, Recorder = globalThis.MediaRecorder } = {}) {
    this.media = media;
    this.Recorder = Recorder;
    this.recorder = null;
  }

  async start() {
    if (!this.media?.getUserMedia || !this.Recorder) throw new SoundError("kit.microphone.missing");
    try {
      this.stream = await this.media.getUserMedia({ audio: true });
    } catch {
      throw new SoundError("kit.microphone.refused");
    }
    this.chunks = [];
    this.recorder = new this.Recorder(this.stream);
    this.recorder.ondataavailable = (e) => e.data?.size && this.chunks.push(e.data);
    this.recorder.start();
  }

  // What was recorded, as a Blob.
  stop() {
    return new Promise((resolve) => {
      const recorder = this.recorder;
      recorder.onstop = () => {
        for (const track of this.stream.getTracks()) track.stop();
        this.recorder = null;
        resolve(new Blob(this.chunks, { type: recorder.mimeType || "audio/webm" }));
      };
      recorder.stop();
    });
  }
}

// `onSound(bytes)` gets the recording (an ArrayBuffer), `onProblem(item)`
// the text item of what went wrong.
export function RecordButton({ name, onSound, onProblem, disabled }) {
  const recording = useRef(null);
  const [on, setOn] = useState(false);
  const click = async () => {
    if (!on) {
      const r = new Recording();
      try {
        await r.start();
      } catch (error) {
        return onProblem(error.item ?? "kit.microphone.refused");
      }
      recording.current = r;
      return setOn(true);
    }
    setOn(false);
    const blob = await recording.current.stop();
    recording.current = null;
    onSound(await blob.arrayBuffer());
  };
  return html`<button type="button" class=${on ? "recording" : undefined} aria-pressed=${on ? "true" : "false"}
    disabled=${disabled && !on} onClick=${click}>${on ? t("stop", { name }) : t("record", { name })}</button>`;
}
