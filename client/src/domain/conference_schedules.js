// A conference room's schedules (/rest/conference/{a}/list), read-only:
// the users schedule them in their portal.  Start and end are seconds
// since 1970, shown in the browser's time.
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { Problem, useRead } from "../kit/read.js";
import { localTime } from "../kit/record_query.js";
import { get } from "../kit/server.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("domain.conference_schedules");

export function ConferenceSchedules({ url }) {
  const read = useRead(() => get(url).then((r) => (Array.isArray(r) ? r : [])), [url]);
  const rows = read.data;
  const columns = [
    { key: "name", label: t("name") }, { key: "mod", label: t("moderator") },
    { key: "start", label: t("start"), value: (r) => Number(r.start), render: (r) => localTime(r.start) },
    { key: "end", label: t("end"), value: (r) => Number(r.end), render: (r) => localTime(r.end) },
    { key: "status", label: t("status") }, { key: "rec", label: t("recording") },
  ];
  return html`<section class="schedules"><h2>${t("title")}</h2>
    <p>${t("note")}</p>
    <${Problem} text=${read.problem} />
    ${rows && html`<${List} label=${t("title")} rows=${rows} rowKey=${(r) => r.name + r.start} columns=${columns}
      empty=${t("none")} />`}</section>`;
}
