// The system's audio-file entries (/rest/system/audio, every row, with
// /rest/system/wave/audio/{id} and /rest/system/audiofiles).
import { html } from "../kit/html.js";
import { textsOf } from "../kit/texts.js";
import { AudioFiles } from "../shared/audio_files.js";

const t = textsOf("shared.audio_files");

export default function SystemAudioFiles() {
  return html`<section data-screen="system-audio-files"><h1>${t("title")}</h1>
    <${AudioFiles} base="/rest/system" system /></section>`;
}
