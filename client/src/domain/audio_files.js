// The domain's audio-file entries (#/audio-files, /rest/domain/{d}/audio):
// the shared piece (shared/audio_files.js) on the domain's resources.
import { html } from "../kit/html.js";
import { path } from "../kit/server.js";
import { domain } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";
import { AudioFiles } from "../shared/audio_files.js";

const t = textsOf("shared.audio_files");

export default function DomainAudioFiles() {
  return html`<section data-screen="audio-files"><h1>${t("title")}</h1>
    <${AudioFiles} base=${path`/rest/domain/${domain.value}`} /></section>`;
}
