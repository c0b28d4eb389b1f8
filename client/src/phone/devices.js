// The microphone and the speaker of the browser phone, chosen by the user
// and kept in the browser.  When a kept microphone is gone (unplugged),
// the browser's default takes its place.
import { signal } from "@preact/signals";

const keys = { microphone: "calvorn.phone.microphone", speaker: "calvorn.phone.speaker" };
const stored = (kind) => globalThis.localStorage?.getItem(keys[kind]) || "";

export const chosen = { microphone: signal(stored("microphone")), speaker: signal(stored("speaker")) };

export function choose(kind, id) {
  chosen[kind].value = id;
  if (id) localStorage.setItem(keys[kind], id);
  else localStorage.removeItem(keys[kind]);
}

// The constraints of getUserMedia for the chosen microphone.
export function microphoneConstraints(id = chosen.microphone.value) {
  return { audio: id ? { deviceId: { exact: id } } : true, video: false };
}

// The chosen microphone's stream, or the default one's when it is gone.
export async function microphone(media = globalThis.navigator.mediaDevices) {
  try {
    return await media.getUserMedia(microphoneConstraints());
  } catch (error) {
    if (!chosen.microphone.value || !["OverconstrainedError", "NotFoundError"].includes(error?.name)) throw error;
    return media.getUserMedia(microphoneConstraints(""));
  }
}

// The browser's microphones and speakers ({ id, label, place }); the label
// is empty before the page may use the microphone, the place counts from 1.
export function devicesOf(list) {
  const of = (kind) => list.filter((d) => d.kind === kind && d.deviceId !== "")
    .map((d, i) => ({ id: d.deviceId, label: d.label, place: i + 1 }));
  return { microphones: of("audioinput"), speakers: of("audiooutput") };
}
