// The recordings of every domain (/rest/system/recs, each with its domain)
// in the kit's recording search, and the import of a recording made
// elsewhere into a domain.
import { useState } from "preact/hooks";
import { html } from "../kit/html.js";
import { RecordingSearch } from "../shared/recordings.js";
import { textsOf } from "../kit/texts.js";
import { RecordingImport } from "./recording_import.js";

const t = textsOf("system.recordings");

export default function SystemRecordings() {
  const [imports, setImports] = useState(0);
  return html`<section class="recordings" data-screen="system-recordings">
    <h1>${t("title")}</h1>
    <${RecordingSearch} key=${imports} url="/rest/system/recs" withDomain />
    <h2>${t("import")}</h2>
    <${RecordingImport} onImported=${() => setImports((n) => n + 1)} />
  </section>`;
}
