// Today's records of an agent group for its agents and managers
// (/rest/user/{address}/acdcdr?acd=G&day=D: without a page the count,
// with one a page, newest first), paged by the server: start, caller,
// agent, seconds of waiting and talking, and how the call left the group.
import { exitReasonText } from "../shared/call_records.js";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { partyText } from "../kit/name_addr.js";
import { localTime } from "../kit/record_query.js";
import { get, path, query } from "../kit/server.js";
import { useServerPages } from "../kit/server_pages.js";
import { elapsedColumn } from "../kit/spans.js";
import { ownAddress } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";
import { dayText } from "./board.js";

const t = textsOf("panels.group_records");

const seconds = (ms) => Math.round((Number(ms) || 0) / 1000);

export function GroupRecords({ group }) {
  const url = path`/rest/user/${ownAddress.value}/acdcdr`;
  const day = dayText(new Date());
  const list = useServerPages((page, size) => Promise.all([
    get(url + query({ acd: group, day })),
    get(url + query({ acd: group, day, page, size })),
  ]).then(([total, rows]) => ({ total, rows: (Array.isArray(rows) ? rows : []).map((r, n) => ({ ...r, key: `${page}-${n}` })) })),
  [group, day]);
  const columns = [
    { key: "start", label: t("start"), value: (r) => localTime(r.start) },
    { key: "caller", label: t("caller"), data: true, value: (r) => partyText(r.from ?? "") },
    { key: "extension", label: t("agent") },
    elapsedColumn("ivr", t("wait"), (r) => seconds(r.ivr)),
    elapsedColumn("talk", t("talk"), (r) => seconds(r.talk)),
    { key: "reason", label: t("outcome"), value: (r) => (r.extension && seconds(r.talk) > 0 ? t("answered")
      : exitReasonText(r.reason) || exitReasonText("other")) },
  ];
  if (list.problem) return html`<p class="message error">${list.problem}</p>`;
  return html`<${List} label=${t("title_of", { group })} rows=${list.rows} rowKey=${(r) => r.key} columns=${columns}
    paged=${list.paged} empty=${t("none")} />`;
}
