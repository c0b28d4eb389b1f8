// The system's caches, read whole: the DNS resolver's answers
// (/rest/system/dns: type, name, answer, seconds until the entry expires)
// and the media side's audio files (/rest/system/audiocache: file, uses,
// seconds it is kept, bytes).  Both are views; "Read again" fetches the
// shown one afresh.
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { Problem, useRead } from "../kit/read.js";
import { get } from "../kit/server.js";
import { elapsedColumn } from "../kit/spans.js";
import { Tabs } from "../kit/tabs.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("system.caches");

// Each cache: its resource, a row's key and its columns.
export const caches = [
  { id: "dns", url: "/rest/system/dns", key: (r) => r.type + " " + r.name,
    columns: [["type", "dns_type"], ["name", "dns_name"], ["value", "dns_value"], ["duration", "seconds_left"]] },
  { id: "audio", url: "/rest/system/audiocache", key: (r) => r.name,
    columns: [["name", "audio_name"], ["usage", "audio_usage"], ["duration", "seconds_left"], ["size", "audio_size"]] },
];

function Cache({ cache }) {
  const list = useRead(() => get(cache.url), [cache]);
  const rows = list.data;
  const problem = list.problem;
  const read = () => list.reload();
  const columns = cache.columns.map(([key, label]) => (key === "duration" ? elapsedColumn(key, t(label), (r) => r.duration)
    : { key, label: t(label) }));
  return html`<div class="cache">
    <button type="button" onClick=${read}>${t("read_again")}</button>
    <${Problem} text=${problem} />
    ${rows && html`<${List} label=${t(cache.id)} rows=${rows} rowKey=${cache.key} columns=${columns}
      empty=${t("empty_" + cache.id)} />`}
  </div>`;
}

export default function Caches() {
  return html`<section data-screen="caches"><h1>${t("title")}</h1>
    <${Tabs} label=${t("title")} tabs=${caches.map((cache) => ({ id: cache.id, label: t(cache.id),
      render: () => html`<${Cache} key=${cache.id} cache=${cache} />` }))} />
  </section>`;
}
