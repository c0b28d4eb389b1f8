// The accounts' SMS numbers, read only, as a domain's administrators
// (/rest/domain/{d}/sms: number, account, unread messages) and the system's
// (/rest/system/sms: every domain's, with the domain) see them.
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { Problem, useRead } from "../kit/read.js";
import { get } from "../kit/server.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("shared.sms_numbers");

export function SmsNumbers({ url, withDomain = false }) {
  const read = useRead(() => get(url).then((l) => (Array.isArray(l) ? l : [])), [url]);
  const rows = read.data ?? (read.problem ? [] : null);
  if (!rows) return html`<p role="status">${t("loading")}</p>`;
  const columns = [
    { key: "number", label: t("number") },
    ...(withDomain ? [{ key: "domain", label: t("domain") }] : []),
    { key: "account", label: t("account") },
    { key: "unread", label: t("unread"), value: (r) => (r.unread ? t("yes") : t("no")) },
  ];
  return html`<${Problem} text=${read.problem} />
    <${List} label=${t("list")} rows=${rows} rowKey=${(r) => r.number} columns=${columns} empty=${t("none")} />`;
}
