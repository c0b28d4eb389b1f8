// The domain's music-on-hold sources (#/music-on-hold,
// /rest/domain/{d}/moh): the shared piece (shared/music_on_hold.js) on
// the domain's resources.
import { html } from "../kit/html.js";
import { path } from "../kit/server.js";
import { domain } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";
import { MusicOnHold } from "../shared/music_on_hold.js";

const t = textsOf("shared.music_on_hold");

export default function DomainMusicOnHold() {
  return html`<section data-screen="music-on-hold"><h1>${t("title")}</h1>
    <${MusicOnHold} base=${path`/rest/domain/${domain.value}`} /></section>`;
}
