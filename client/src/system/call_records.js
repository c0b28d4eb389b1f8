// The system administrators' call records: the kit's call-record search
// on /rest/system/cdrs over every domain (the domain, the extensions and
// the trunks named from /rest/system/domains, /rest/system/users and
// /rest/system/trunks), deleting the
// selected records, the CSV export, and the packet capture of a call that
// has one (/rest/system/pcap?id=, a download).  "Include calls kept out of
// lists" shows every record instead, newest first, from the whole table
// (/rest/system/cdr/count, then the ranges /rest/system/cdr/SKIP-END),
// without search: those ranges take none.
import { useEffect, useState } from "preact/hooks";
import { CallRecords, recordColumns } from "../shared/call_records.js";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { Problem } from "../kit/read.js";
import { pageSize } from "../kit/record_search.js";
import { get, path, query } from "../kit/server.js";
import { useServerPages } from "../kit/server_pages.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("system.call_records");

export function namesOf(domains, users, trunks) {
  return {
    domains: new Map(Object.entries(domains ?? {}).map(([id, d]) => [String(id), d?.name ?? String(id)])),
    accounts: new Map((Array.isArray(users) ? users : []).map((u) => [String(u.id), u.name])),
    trunks: new Map(Object.entries(trunks ?? {}).map(([id, x]) => [String(id), x?.name || String(id)])),
  };
}

// The range of the whole table that holds page `page` (from 1).
export function rangeOf(page, size) {
  const first = (page - 1) * size;
  return `${first}-${first + size}`;
}

function EveryRecord({ names, more }) {
  const list = useServerPages(async (page, size) => {
    const total = Number(await get("/rest/system/cdr/count")) || 0;
    return { total, rows: total ? await get(path`/rest/system/cdr/${rangeOf(page, size)}`) : [] };
  }, [], pageSize);
  if (list.problem) return html`<${Problem} text=${list.problem} />`;
  return list.loaded && html`<p class="count" role="status">${t("every_count", { n: list.total })}</p>
    <${List} label=${t("every")} rows=${list.rows} rowKey=${(r) => String(r.id)} paged=${list.paged} sortPage
      columns=${[...recordColumns({ names, withDomain: true }), ...more]} searchable=${false} counted=${false} />`;
}

export default function SystemCallRecords() {
  const [every, setEvery] = useState(false);
  const [names, setNames] = useState(null);
  useEffect(() => {
    Promise.all([get("/rest/system/domains"), get("/rest/system/users"), get("/rest/system/trunks")]).then(
      ([domains, users, trunks]) => setNames(namesOf(domains, users, trunks)), () => setNames(namesOf({}, [], {})));
  }, []);
  const capture = {
    key: "pcap", label: t("capture"), sort: false,
    render: (r) => (r.pcap ? html`<a href=${"/rest/system/pcap" + query({ id: r.id })} download
      aria-label=${t("capture_of", { id: r.id })}>${t("download")}</a>` : ""),
  };
  return html`<section data-screen="system-records">
    <h1>${t("title")}</h1>
    <label class="check"><input type="checkbox" checked=${every} onChange=${(e) => setEvery(e.currentTarget.checked)} />
      ${t("include_kept_out")}</label>
    ${names && (every ? html`<${EveryRecord} names=${names} more=${[capture]} />`
      : html`<${CallRecords} url="/rest/system/cdrs" names=${names} withDomain canDelete exportName="system"
      more=${[capture]} />`)}
  </section>`;
}
