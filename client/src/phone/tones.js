// The phone's sounds, made with Web Audio (no audio files ship for
// browsers): the ring of a call offered while idle, the ringback while the
// phone's own call rings and the beep of a call waiting.  One sound plays
// at a time; each is a tone switched on and off by a cadence (seconds on,
// seconds off, ...), repeated.  A ring may instead be a file of the
// system's ring tones (`ringFileOf`), played in a loop.
export const cadences = {
  ring: { hz: [440, 480], pattern: [1, 3] },
  ringback: { hz: [425], pattern: [1, 4] },
  waiting: { hz: [425], pattern: [0.2, 0.2, 0.2, 5] },
};

// The times (seconds from the start) at which the cadence switches the
// tone on and off within `seconds`: [[on, off], ...].
export function bursts(pattern, seconds) {
  const out = [];
  for (let at = 0; at < seconds;) {
    for (let i = 0; i < pattern.length && at < seconds; i += 2) {
      out.push([at, at + pattern[i]]);
      at += pattern[i] + (pattern[i + 1] ?? 0);
    }
  }
  return out;
}

// The address of the ring tone file a call's Alert-Info names: a URL of
// this page's origin whose file is the "file" of one of `tones` (the
// system's ring tones); "" for any other header.
export function ringFileOf(alertInfo, tones, origin = globalThis.location?.origin) {
  const named = /<([^>]+)>/.exec(String(alertInfo ?? ""))?.[1];
  if (!named || !origin || !Array.isArray(tones)) return "";
  let url;
  try {
    url = new URL(named, origin);
  } catch {
    return "";
  }
  const file = decodeURIComponent(url.pathname.split("/").pop() ?? "");
  if (url.origin !== origin || !file || !tones.some((t) => t && t.file === file)) return "";
  return url.href;
}

export class Tones {
  constructor(AudioContextImpl = globalThis.AudioContext, AudioImpl = globalThis.Audio) {
    this.AudioContextImpl = AudioContextImpl;
    this.AudioImpl = AudioImpl;
    this.context = null;
    this.playing = "";
    this.nodes = [];
  }

  // Plays the named sound for at most a minute (a call rings no longer
  // unanswered), or the ring tone `file` in a loop; the same sound again
  // goes on as it is.
  play(name, file = "") {
    if (this.playing === name + " " + file) return;
    this.stop();
    if (file && this.AudioImpl) {
      const audio = new this.AudioImpl(file);
      audio.loop = true;
      audio.play().catch(() => {});
      this.nodes = [{ stop: () => audio.pause(), disconnect: () => audio.removeAttribute?.("src") }];
      this.playing = name + " " + file;
      return;
    }
    const cadence = cadences[name];
    if (!cadence || !this.AudioContextImpl) return;
    this.context ??= new this.AudioContextImpl();
    const context = this.context;
    context.resume?.().catch(() => {});
    const gain = context.createGain();
    gain.gain.value = 0;
    gain.connect(context.destination);
    const start = context.currentTime + 0.05;
    for (const [on, off] of bursts(cadence.pattern, 60)) {
      gain.gain.setValueAtTime(0.15, start + on);
      gain.gain.setValueAtTime(0, start + off);
    }
    const oscillators = cadence.hz.map((hz) => {
      const o = context.createOscillator();
      o.frequency.value = hz;
      o.connect(gain);
      o.start(start);
      o.stop(start + 60);
      return o;
    });
    this.nodes = [gain, ...oscillators];
    this.playing = name + " ";
  }

  stop() {
    for (const node of this.nodes) {
      try {
        node.stop?.();
      } catch {
        // not started yet
      }
      node.disconnect();
    }
    this.nodes = [];
    this.playing = "";
  }
}
