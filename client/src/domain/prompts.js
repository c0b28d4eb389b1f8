// The sound prompts of a call object, each a resource of its own
// (/rest/attendant/{a}/wave/{n}, ...): played by the kit's player, a
// chosen sound converted to 8000 Hz mono WAV in the browser and uploaded,
// deleted (an empty body) after asking.  A file the browser cannot read
// shows its message and sends nothing.  After each write the player gets
// the prompt afresh.
import { useState } from "preact/hooks";
import { AudioPlayer } from "../kit/audio.js";
import { confirmAction } from "../kit/dialog.js";
import { html } from "../kit/html.js";
import { errorText, post } from "../kit/server.js";
import { SoundError, soundToWav } from "../kit/sound.js";
import { text, textsOf } from "../kit/texts.js";
import { Upload } from "../kit/upload.js";

const t = textsOf("domain.prompts");

export function Prompt({ url, name }) {
  const [version, setVersion] = useState(0);
  const [message, setMessage] = useState(null);
  const [busy, setBusy] = useState(false);
  const write = async (body, done) => {
    setBusy(true);
    try {
      await post(url, await body(), { type: "audio/wav" });
      setVersion(version + 1);
      setMessage({ text: done });
    } catch (error) {
      setMessage({ text: error instanceof SoundError ? text(error.item) : errorText(error), error: true });
    } finally {
      setBusy(false);
    }
  };
  const upload = (file) => write(async () => soundToWav(await file.arrayBuffer()), t("uploaded", { name }));
  const del = async () => {
    if (await confirmAction({ title: t("delete_title", { name }), confirm: t("delete") })) write(() => "", t("deleted", { name }));
  };
  return html`<div class="prompt">
    <h3>${name}</h3>
    <${AudioPlayer} key=${version} src=${url + "?v=" + version} label=${name} />
    <${Upload} label=${t("upload", { name })} accept="audio/*" disabled=${busy} onFile=${upload} />
    <button type="button" disabled=${busy} onClick=${del}>${t("delete_named", { name })}</button>
    <p class=${message?.error ? "message error" : "message"} role="status">${message?.text ?? ""}</p>
  </div>`;
}

// `prompts`: [{ url, name }].
export function Prompts({ prompts }) {
  return html`<section class="prompts"><h2>${t("title")}</h2>
    ${prompts.map((p) => html`<${Prompt} key=${p.url} url=${p.url} name=${p.name} />`)}</section>`;
}
