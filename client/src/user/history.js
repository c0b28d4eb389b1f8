// "Call history": the extension's call records, paged by the server
// (/rest/user/{a}/history?page&size&filter; the filter is a
// case-sensitive part of the From or To text, which the hint says), with
// missed calls, the calls the mailbox took and who transferred a call
// marked; a record is marked read or deleted (POST ?id=,
// {"read"} or {"deleted"}).  "Call back" calls the party (in the browser
// when its phone is ready, else by "make-call": the user's phones ring,
// then the number; phone/dial.js), and marks the records with that party
// as called back
// (/rest/domain/{d}/account/{a}/update_cdrs).  "missed-calls" reads the
// page again.
import { useEffect, useState } from "preact/hooks";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { partyText } from "../kit/name_addr.js";
import { Problem, useAction } from "../kit/read.js";
import { localTime } from "../kit/record_query.js";
import { get, path, post, query } from "../kit/server.js";
import { SearchBox } from "../kit/search_box.js";
import { elapsedColumn, elapsedText } from "../kit/spans.js";
import { useServerPages } from "../kit/server_pages.js";
import { socket } from "../kit/socket.js";
import { account, domain, ownAddress } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";
import { callNumber } from "../phone/dial.js";

const t = textsOf("user.history");

// The other party of a record: the caller of a call the user took or
// missed, the called party of one the user made (the user's own number
// is the record's "extension").
export function otherParty(record, own) {
  const outgoing = record["from-number"] === own;
  const number = outgoing ? record["to-number"] : record["from-number"];
  const name = outgoing ? record["to-name"] : record["from-name"];
  return { outgoing, number: number ?? "", name: name ?? "" };
}

// What the Call column says of a record: missed, incoming or outgoing
// (also where the mailbox took it: the caller's own row of the call is
// outgoing); that the mailbox took it (the server's "type" "mailbox", on the rows of
// the user's phones that rang unanswered, or on a row of its own when the
// call reached the box without ringing them); and who transferred it
// ("referred_by", a name-addr).  `tr` gives the texts (the screen's own).
export function callText(record, own, tr = t) {
  const missed = record.call_type === "m";
  const direction = missed ? "missed" : otherParty(record, own).outgoing ? "outgoing" : "incoming";
  const kind = record.type === "mailbox" ? direction + "_mailbox" : direction;
  const by = partyText(record.referred_by ?? "");
  return by ? tr("transferred", { call: tr(kind), who: by }) : tr(kind);
}

// Seconds talked (from connect to end), or "" for a call never connected.
export function talked(record) {
  const connect = Number.parseFloat(record.connect);
  const end = Number.parseFloat(record.end);
  return connect > 0 && end >= connect ? Math.round(end - connect) : "";
}

export default function History() {
  const address = ownAddress.value;
  const own = account.value;
  const base = path`/rest/user/${address}/history`;
  const [filter, setFilter] = useState("");
  const list = useServerPages((page, size) => get(base + query({ page, size, filter: filter || undefined }))
    .then((a) => ({ total: a?.total, rows: a?.data })), [address, filter]);
  useEffect(() => socket().listen((m) => m?.action === "missed-calls", () => list.reload()), [address]);
  const action = useAction({ toasts: true });
  const mark = (record, change, done) => action.run({ work: () => post(base + query({ id: record.id }), change), done, after: list.reload });
  const callBack = (record) => {
    const party = otherParty(record, own);
    return action.run({ work: async () => {
      const call = await callNumber(party.number);
      if (call.refused) throw new Error(call.refused);
      await post(path`/rest/domain/${domain.value}/account/${account.value}/update_cdrs`,
        { from: record.from, to: record.to, calledback: "true" }).catch(() => {});
      return call;
    }, done: (call) => (call.where === "phones" ? t("calling", { who: partyText(party) }) : "") });
  };
  const columns = [
    { key: "party", label: t("party"), data: true, value: (r) => partyText(otherParty(r, own)) },
    { key: "kind", label: t("kind"), value: (r) => callText(r, own) },
    { key: "start", label: t("start"), value: (r) => localTime(r.start), whole: true },
    elapsedColumn("talked", t("talked"), talked, { render: (r) => (talked(r) === "" ? t("not_connected") : elapsedText(talked(r))) }),
    { key: "read", label: t("state"), value: (r) => (r.read ? t("read") : t("unread")) },
    { key: "actions", label: t("actions"), render: (r) => html`<span class="row-actions">
      ${otherParty(r, own).number && html`<button type="button" onClick=${() => callBack(r)}>${t("call_back")}</button>`}
      ${!r.read && html`<button type="button" onClick=${() => mark(r, { read: "true" }, t("marked_read"))}>${t("mark_read")}</button>`}
      <button type="button" class="danger" onClick=${() => mark(r, { deleted: "true" }, t("deleted"))}>${t("delete")}</button></span>` },
  ];
  return html`<section class="history" data-screen="history">
    <h1>${t("title")}</h1>
    <${SearchBox} label=${t("filter")} note=${t("filter_hint")} submitLabel=${t("find")} value=${filter} onSearch=${setFilter} />
    <${Problem} text=${list.problem} />
    <${List} label=${t("calls")} rows=${list.rows} rowKey=${(r) => r.id} columns=${columns} paged=${list.paged} empty=${t("empty")}
      foldActions />
  </section>`;
}
