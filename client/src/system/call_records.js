// The system administrators' call records: the kit's call-record search
// on /rest/system/cdrs over every domain (the domain and the extensions
// named from /rest/system/domains and /rest/system/users), deleting the
// selected records, the CSV export, and the packet capture of a call that
// has one (/rest/system/pcap?id=, a download).
import { useEffect, useState } from "preact/hooks";
import { CallRecords } from "../kit/call_records.js";
import { html } from "../kit/html.js";
import { get, query } from "../kit/server.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("system.call_records");

export function namesOf(domains, users) {
  return {
    domains: new Map(Object.entries(domains ?? {}).map(([id, d]) => [String(id), d?.name ?? String(id)])),
    accounts: new Map((Array.isArray(users) ? users : []).map((u) => [String(u.id), u.name])),
  };
}

export default function SystemCallRecords() {
  const [names, setNames] = useState(null);
  useEffect(() => {
    Promise.all([get("/rest/system/domains"), get("/rest/system/users")]).then(
      ([domains, users]) => setNames(namesOf(domains, users)), () => setNames(namesOf({}, [])));
  }, []);
  const capture = {
    key: "pcap", label: t("capture"), sort: false,
    render: (r) => (r.pcap ? html`<a href=${"/rest/system/pcap" + query({ id: r.id })} download
      aria-label=${t("capture_of", { id: r.id })}>${t("download")}</a>` : ""),
  };
  return html`<section data-screen="system-records">
    <h1>${t("title")}</h1>
    ${names && html`<${CallRecords} url="/rest/system/cdrs" names=${names} withDomain canDelete exportName="system"
      more=${[capture]} />`}
  </section>`;
}
