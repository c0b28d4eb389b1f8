// One stored sound of the server (a call object's prompt, a user's
// greeting), a resource of its own: played by the kit's player, a chosen
// sound (or, with `record`, one recorded from the microphone) converted to
// 8000 Hz mono WAV in the browser and posted as audio/wav, deleted (an
// empty body) after asking.  A sound the browser cannot read shows its
// message and sends nothing.  After each write the player gets the sound
// afresh; `onWritten()` tells the screen.
import { useState } from "preact/hooks";
import { AudioPlayer } from "./audio.js";
import { confirmAction } from "./dialog.js";
import { html } from "./html.js";
import { RecordButton } from "./microphone.js";
import { errorText, post } from "./server.js";
import { SoundError, soundToWav } from "./sound.js";
import { text, textsOf } from "./texts.js";
import { Upload } from "./upload.js";

const t = textsOf("kit.stored_sound");

export function StoredSound({ url, name, record = false, stored = true, onWritten }) {
  const [version, setVersion] = useState(0);
  const [message, setMessage] = useState(null);
  const [busy, setBusy] = useState(false);
  const write = async (body, done) => {
    setBusy(true);
    try {
      await post(url, await body(), { type: "audio/wav" });
      setVersion(version + 1);
      setMessage({ text: done });
      onWritten?.();
    } catch (error) {
      setMessage({ text: error instanceof SoundError ? text(error.item) : errorText(error), error: true });
    } finally {
      setBusy(false);
    }
  };
  const upload = (file) => write(async () => soundToWav(await file.arrayBuffer()), t("uploaded", { name }));
  const recorded = (bytes) => write(() => soundToWav(bytes), t("recorded", { name }));
  const del = async () => {
    if (await confirmAction({ title: t("delete_title", { name }), confirm: t("delete") })) write(() => "", t("deleted", { name }));
  };
  return html`<div class="prompt">
    <h3>${name}</h3>
    ${stored ? html`<${AudioPlayer} key=${version} src=${url + "?v=" + version} label=${name} />` : html`<p>${t("none")}</p>`}
    <${Upload} label=${t("upload", { name })} accept="audio/*" disabled=${busy} onFile=${upload} />
    ${record && html`<${RecordButton} name=${name} disabled=${busy} onSound=${recorded}
      onProblem=${(item) => setMessage({ text: text(item), error: true })} />`}
    ${stored && html`<button type="button" disabled=${busy} onClick=${del}>${t("delete_named", { name })}</button>`}
    <p class=${message?.error ? "message error" : "message"} role="status">${message?.text ?? ""}</p>
  </div>`;
}
