// The domain's call recordings (/rest/domain/{d}/recs) in the kit's
// recording search: found by days, a text in From, To or the notes and an
// extension or agent group; played on demand, notes written, the selected
// ones deleted after asking.
import { html } from "../kit/html.js";
import { RecordingSearch } from "../shared/recordings.js";
import { path } from "../kit/server.js";
import { domain } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("domain.recordings");

export default function DomainRecordings() {
  return html`<section class="recordings" data-screen="call-recordings">
    <h1>${t("title")}</h1>
    <${RecordingSearch} url=${path`/rest/domain/${domain.value}/recs`} />
  </section>`;
}
