// Call records as the record search shows them, for the system, a domain
// and a user's domain alike: start, answer, end, duration, the parties,
// the extensions and trunks on the call (by name where the screen knows
// the accounts), client matter code, rating and who transferred the call; the CSV export carries the
// same with the parties as the server printed them.  The system's list has
// no extension field: outside a domain the server finds no account.
// `RecordView` shows one call's whole document (the domain's
// /rest/domain/{d}/cdr?id=: the call, its trunk and extension legs, its
// states and recordings) labelled, with local times and names: each time
// in the one form of the lists (the date with the start, the time of day
// after it), and no column that is empty in every row.
//
//   html`<${CallRecords} url=${path`/rest/domain/${d}/cdrs`} names=${names} canDelete exportName=${d} />`
import { Facts } from "../kit/facts.js";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { partyText } from "../kit/name_addr.js";
import { RecordSearch } from "../kit/record_search.js";
import { clockText, secondsBetween, timeText } from "../kit/record_query.js";
import { elapsedColumn, elapsedText } from "../kit/spans.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("shared.call_records");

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
    ...(withDomain ? [{ key: "domain", label: tr("domain"), data: true, value: (r) => names?.domains?.get(String(r.domain)) ?? String(r.domain ?? "") }] : []),
    { key: "connect", label: tr("answer"), value: (r) => clockText(r.connect) },
    { key: "end", label: tr("end"), value: (r) => clockText(r.end) },
    elapsedColumn("duration", tr("duration"), durationOf),
    { key: "caller", label: tr("caller"), data: true, value: (r) => partyText(r.from) },
    { key: "called", label: tr("called"), data: true, value: (r) => partyText(r.to) },
    { key: "extensions", label: tr("extensions"), data: true, value: (r) => namesOf(r.extensions, names?.accounts) },
    { key: "trunks", label: tr("trunks"), data: true, value: (r) => namesOf(r.trunks, names?.trunks) },
    { key: "cmc", label: tr("cmc") },
    { key: "rating", label: tr("rating") },
    { key: "referred_by", label: tr("referred_by"), value: (r) => partyText(r.referred_by ?? "") },
  ];
}

export function csvColumns({ names, withDomain = false, tr = t }) {
  const shown = recordColumns({ names, withDomain, tr });
  const raw = { caller: (r) => r.from ?? "", called: (r) => r.to ?? "", cmc: (r) => r.cmc ?? "", rating: (r) => r.rating ?? "",
    referred_by: (r) => r.referred_by ?? "" };
  const full = { connect: (r) => timeText(r.connect), end: (r) => timeText(r.end) };
  return [{ label: tr("id"), value: (r) => String(r.id) }, { label: tr("call_id"), value: (r) => r.call_id ?? "" },
    ...shown.map((c) => ({ label: c.key === "duration" ? tr("seconds") : c.label, value: raw[c.key] ?? full[c.key] ?? c.value }))];
}

// `more` adds the screen's own columns after these (not exported).
export function CallRecords({ url, names, withDomain = false, canDelete = false, exportName, onOpen, tools, more = [] }) {
  return html`<${RecordSearch} label=${t("records")} url=${url} columns=${[...recordColumns({ names, withDomain }), ...more]}
    userLabel=${withDomain ? undefined : t("extension")} textHint=${t("case_sensitive")} canDelete=${canDelete}
    exportName=${exportName && `${exportName}-calls`} csvColumns=${csvColumns({ names, withDomain })}
    onOpen=${onOpen} tools=${tools} />`;
}

const reasons = new Set(["hw", "hr", "rw", "rr", "ra", "user", "admin", "max"]);

// How a call left an agent group (its record's exit reason), in words; ""
// for none.
export function exitReasonText(reason, tr = t) {
  if (!reason) return "";
  return tr(reasons.has(reason) ? "reason_" + reason : "reason_other");
}

// A leg's or a state's milliseconds as whole seconds ("" for none).
const secondsOf = (ms) => (ms === "" || ms === undefined ? "" : String(Math.round((Number(ms) || 0) / 1000)));
// An account of the document: its name, with its display name where it has one.
const accountOf = (name, display) => (display && display !== name ? `${display} (${name})` : name ?? "");
// A MOS of the legs (10 to 50, 127 for none) as people read it.
export const mosText = (mos) => (Number(mos) >= 10 && Number(mos) <= 50 ? (Number(mos) / 10).toFixed(1) : "");

// The parts of a call's document, labelled: [facts, [{ label, rows, columns }]].
export function documentParts(doc, tr = t) {
  const list = (name) => (Array.isArray(doc?.[name]) ? doc[name].map((row, n) => ({ ...row, key: String(n) })) : []);
  const when = (key) => ({ key, label: tr(key === "connect" ? "answer" : key), value: (r) => clockText(r[key]) });
  const direction = { key: "direction", label: tr("direction"), value: (r) => (r.direction === "I" ? tr("inbound") : r.direction === "O" ? tr("outbound") : r.direction ?? "") };
  // The leg's parties (no string literal ends in the word of an import: the build would read one).
  const caller = { key: "caller", label: tr("caller"), data: true, value: (r) => partyText(r.from ?? "") };
  const called = { key: "called", label: tr("called"), data: true, value: (r) => partyText(r.to ?? "") };
  const facts = [
    [tr("call_id"), doc?.callid], [tr("caller"), partyText(doc?.from ?? "")], [tr("called"), partyText(doc?.to ?? "")],
    [tr("start"), timeText(doc?.start)], [tr("answer"), clockText(doc?.connect) || tr("not_answered")], [tr("end"), clockText(doc?.end)],
    [tr("duration"), elapsedText(secondsBetween(doc?.connect, doc?.end))], [tr("rating"), doc?.rating],
  ];
  return [facts, [
    { id: "trunk_legs", rows: list("trunklegs"), columns: [
      { key: "trunk", label: tr("trunk"), data: true, value: (r) => r["trunk-name"] || r.trunk }, direction, caller, called,
      when("start"), when("connect"), when("end"), { key: "cost", label: tr("cost") }, { key: "codec", label: tr("codec") },
      { key: "mos", label: tr("mos"), value: (r) => mosText(r.mos) },
      { key: "extension", label: tr("extension"), value: (r) => accountOf(r.extension, r["extension-name"]) }] },
    { id: "extension_legs", rows: list("extensionlegs"), columns: [
      { key: "extension", label: tr("extension"), value: (r) => accountOf(r.extension, r["extension-name"]) }, direction,
      caller, called, when("start"), when("connect"), when("end"), { key: "codec", label: tr("codec") },
      { key: "ua", label: tr("user_agent") }, { key: "ipadr", label: tr("address") }] },
    { id: "states", rows: list("states"), columns: [
      { key: "account", label: tr("account"), value: (r) => accountOf(r.account, r["account-name"]) },
      { key: "extension", label: tr("extension"), value: (r) => accountOf(r.extension, r["extension-name"]) }, when("start"),
      ...["ivr", "ring", "talk", "hold"].map((k) => elapsedColumn(k, tr("time_" + k), (r) => secondsOf(r["duration" + k]))),
      { key: "reason", label: tr("reason"), value: (r) => exitReasonText(r.reason, tr) }] },
    { id: "recordings", rows: list("recordings"), columns: [
      { key: "time", label: tr("start"), value: (r) => timeText(r.time) },
      { key: "account", label: tr("account"), value: (r) => accountOf(r.account, r["account-name"]) }, { key: "file", label: tr("file") }] },
  ].filter((part) => part.rows.length)
    .map((part) => ({ ...part, label: tr(part.id), columns: part.columns.filter((c) => part.rows.some((r) => cellText(r, c))) }))];
}

// What a part's cell shows; a column empty in every row is left out.
const cellText = (row, column) => String((column.value ? column.value(row) : row[column.key]) ?? "").trim();

export function RecordView({ doc }) {
  const [facts, parts] = documentParts(doc);
  return html`<div class="record-view">
    <${Facts} label=${t("call")} facts=${facts} />
    ${parts.map((part) => html`<h3 key=${part.id}>${part.label}</h3>
      <${List} label=${part.label} rows=${part.rows} rowKey=${(r) => r.key} columns=${part.columns} searchable=${false} counted=${false} />`)}
  </div>`;
}
