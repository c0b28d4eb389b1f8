// The system's music-on-hold sources (/rest/system/moh), every row, and
// their sound files (/rest/system/wave/moh/{id}).
import { html } from "../kit/html.js";
import { textsOf } from "../kit/texts.js";
import { MusicOnHold } from "../shared/music_on_hold.js";

const t = textsOf("shared.music_on_hold");

export default function SystemMusicOnHold() {
  return html`<section data-screen="system-music-on-hold"><h1>${t("title")}</h1>
    <${MusicOnHold} base="/rest/system" system /></section>`;
}
