// The kit's one sound converter: any sound the browser can decode (WAV of
// any rate and width, MP3, Ogg, ...) becomes what the server's prompt and
// music resources store, 16-bit linear mono WAV at 8000 Hz.  The browser
// decodes into an audio context running at 8000 Hz, which resamples; the
// channels are then averaged into one and written as WAV.  A file that
// cannot be decoded raises `SoundError`, whose `item` is the message to
// show; nothing is sent then.
export const targetRate = 8000;

export class SoundError extends Error {
  constructor(item) {
    super(item);
    this.item = item;
  }
}

// One channel: the average of the channels, sample by sample.
export function mixToMono(channels) {
  if (channels.length === 1) return Float32Array.from(channels[0]);
  const length = Math.min(...channels.map((c) => c.length));
  const out = new Float32Array(length);
  for (const channel of channels) for (let i = 0; i < length; ++i) out[i] += channel[i] / channels.length;
  return out;
}

// Samples in [-1, 1] as 16-bit integers (clamped, rounded).
export function toInt16(samples) {
  const out = new Int16Array(samples.length);
  for (let i = 0; i < samples.length; ++i) {
    const s = Math.max(-1, Math.min(1, samples[i]));
    out[i] = Math.round(s < 0 ? s * 0x8000 : s * 0x7fff);
  }
  return out;
}

// A RIFF WAVE file of 16-bit linear mono samples.
export function wavBytes(int16, rate = targetRate) {
  const data = int16.length * 2;
  const bytes = new Uint8Array(44 + data);
  const view = new DataView(bytes.buffer);
  const ascii = (at, text) => [...text].forEach((c, i) => view.setUint8(at + i, c.charCodeAt(0)));
  ascii(0, "RIFF");
  view.setUint32(4, 36 + data, true);
  ascii(8, "WAVE");
  ascii(12, "fmt ");
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true); // linear PCM
  view.setUint16(22, 1, true); // one channel
  view.setUint32(24, rate, true);
  view.setUint32(28, rate * 2, true);
  view.setUint16(32, 2, true);
  view.setUint16(34, 16, true);
  ascii(36, "data");
  view.setUint32(40, data, true);
  for (let i = 0; i < int16.length; ++i) view.setInt16(44 + i * 2, int16[i], true);
  return bytes;
}

function browserDecoder() {
  const Offline = globalThis.OfflineAudioContext ?? globalThis.webkitOfflineAudioContext;
  return (bytes) => new Offline(1, 1, targetRate).decodeAudioData(bytes);
}

// The sound in `bytes` (an ArrayBuffer) as a WAV Blob of 8000 Hz mono.
// `decode(bytes)` gives an AudioBuffer at 8000 Hz (the browser's unless
// a test gives its own).
export async function soundToWav(bytes, decode = browserDecoder()) {
  let buffer;
  try {
    buffer = await decode(bytes.slice(0));
  } catch {
    throw new SoundError("kit.sound.unreadable");
  }
  if (!buffer || buffer.length === 0) throw new SoundError("kit.sound.unreadable");
  const channels = [];
  for (let c = 0; c < buffer.numberOfChannels; ++c) channels.push(buffer.getChannelData(c));
  return new Blob([wavBytes(toInt16(mixToMono(channels)))], { type: "audio/wav" });
}
