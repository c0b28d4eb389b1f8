// SMS numbers (#/sms-numbers for a domain's administrators,
// #/system-sms-numbers for system administrators): the accounts' SMS
// numbers, read only: /rest/domain/{d}/sms (number, account, unread) or
// /rest/system/sms (every domain's, with the domain).
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { Problem, useRead } from "../kit/read.js";
import { get, path } from "../kit/server.js";
import { domain } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("domain.sms_numbers");

export default function SmsNumbers({ route }) {
  const system = route?.name === "system-sms-numbers";
  const d = domain.value;
  const read = useRead(() => get(system ? "/rest/system/sms" : path`/rest/domain/${d}/sms`).then((l) => (Array.isArray(l) ? l : [])),
    [d, system]);
  const rows = read.data ?? (read.problem ? [] : null);
  if (!rows) return html`<section data-screen="sms-numbers"><p role="status">${t("loading")}</p></section>`;
  const columns = [
    { key: "number", label: t("number") },
    ...(system ? [{ key: "domain", label: t("domain") }] : []),
    { key: "account", label: t("account") },
    { key: "unread", label: t("unread"), value: (r) => (r.unread ? t("yes") : t("no")) },
  ];
  return html`<section class="sms-numbers" data-screen="sms-numbers">
    <h1>${t("title")}</h1>
    <${Problem} text=${read.problem} />
    <${List} label=${t("title")} rows=${rows} rowKey=${(r) => r.number} columns=${columns} empty=${t("none")} />
  </section>`;
}
