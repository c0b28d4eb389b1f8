// Call records as the record search shows them, for the system, a domain
// and a user's domain alike: start, answer, end, duration, the parties,
// the extensions and trunks on the call (by name where the screen knows
// the accounts), client matter code and rating; the CSV export carries the
// same with the parties as the server printed them.  The system's list has
// no extension field: outside a domain the server finds no account.
//
//   html`<${CallRecords} url=${path`/rest/domain/${d}/cdrs`} names=${names} canDelete exportName=${d} />`
import { html } from "./html.js";
import { partyText } from "./name_addr.js";
import { RecordSearch } from "./record_search.js";
import { clockText, secondsBetween, timeText } from "./record_query.js";
import { textsOf } from "./texts.js";

const t = textsOf("kit.call_records");

// The names of the ids of a record's list (extensions or trunks): an id
// the screen knows by name shows its name.
export function namesOf(ids, names) {
  return (Array.isArray(ids) ? ids : []).map((id) => names?.get(String(id)) ?? String(id)).join(", ");
}

export function durationOf(record) {
  return secondsBetween(record.connect, record.end) || (record.start && record.end ? "0" : "");
}

export function recordColumns({ names, withDomain = false, tr = t }) {
  return [
    { key: "start", label: tr("start"), value: (r) => timeText(r.start) },
    ...(withDomain ? [{ key: "domain", label: tr("domain"), value: (r) => names?.domains?.get(String(r.domain)) ?? String(r.domain ?? "") }] : []),
    { key: "connect", label: tr("answer"), value: (r) => clockText(r.connect) },
    { key: "end", label: tr("end"), value: (r) => clockText(r.end) },
    { key: "duration", label: tr("duration"), value: durationOf },
    { key: "caller", label: tr("caller"), value: (r) => partyText(r.from) },
    { key: "called", label: tr("called"), value: (r) => partyText(r.to) },
    { key: "extensions", label: tr("extensions"), value: (r) => namesOf(r.extensions, names?.accounts) },
    { key: "trunks", label: tr("trunks"), value: (r) => namesOf(r.trunks, names?.trunks) },
    { key: "cmc", label: tr("cmc") },
    { key: "rating", label: tr("rating") },
  ];
}

export function csvColumns({ names, withDomain = false, tr = t }) {
  const shown = recordColumns({ names, withDomain, tr });
  const raw = { caller: (r) => r.from ?? "", called: (r) => r.to ?? "", cmc: (r) => r.cmc ?? "", rating: (r) => r.rating ?? "" };
  const full = { connect: (r) => timeText(r.connect), end: (r) => timeText(r.end) };
  return [{ label: tr("id"), value: (r) => String(r.id) }, { label: tr("call_id"), value: (r) => r.call_id ?? "" },
    ...shown.map((c) => ({ label: c.label, value: raw[c.key] ?? full[c.key] ?? c.value }))];
}

// `more` adds the screen's own columns after these (not exported).
export function CallRecords({ url, names, withDomain = false, canDelete = false, exportName, onOpen, tools, more = [] }) {
  return html`<${RecordSearch} label=${t("records")} url=${url} columns=${[...recordColumns({ names, withDomain }), ...more]}
    userLabel=${withDomain ? undefined : t("extension")} textHint=${t("case_sensitive")} canDelete=${canDelete}
    exportName=${exportName && `${exportName}-calls`} csvColumns=${csvColumns({ names, withDomain })}
    onOpen=${onOpen} tools=${tools} />`;
}
