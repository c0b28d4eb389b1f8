// The system's and a domain's log and web logins: `LogView` shows an
// in-memory log (/rest/domain/{d}/log or /rest/system/log, read whole, the
// newest first), filtered in the browser by the highest level shown, a
// category and words, with "Clear" (DELETE after asking, then read again);
// `LoginHistory` the web logins (/rest/domain/{d}/weblogin or
// /rest/system/weblogin, counted and paged by the server): account,
// whether it was a success or how many attempts failed, time, address,
// page and user agent.  `withDomain` adds the system's domain column;
// `empty` gives the screen's words for an empty log (why it is empty).
//
//   html`<${LogView} url="/rest/system/log" withDomain />`
import { useEffect, useMemo, useState } from "preact/hooks";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { useAction } from "../kit/read.js";
import { timeText } from "../kit/record_query.js";
import { RecordSearch } from "../kit/record_search.js";
import { errorText, get, remove } from "../kit/server.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("shared.log_view");

// The categories the server names its log lines by.
export const categories = ["GENERAL", "SIP", "MEDIA", "APP", "EMAIL", "WEBSERVER", "REGISTER", "SNMP", "TRUNK", "SOAP",
  "PROV", "WEBCLIENT", "PSTN", "TLS", "LDAP", "PACKETS", "CONFIG", "ACME", "DNS", "BILL", "SCRIPT", "CSTA", "CRM"];

export function categoryText(group, tr = t) {
  return categories.includes(group) ? tr(`cat_${group.toLowerCase()}`) : tr("cat_other");
}

// The entries up to `level` of the category (all for ""), the newest first.
export function logRows(entries, level, category) {
  return (Array.isArray(entries) ? entries : [])
    .map((e, i) => ({ ...e, key: String(i) }))
    .filter((e) => Number(e.level) <= level && (!category || e.group === category))
    .reverse();
}

export function loginResult(row, tr = t) {
  return row.success === "true" ? tr("succeeded", { n: row.failures }) : tr("failed", { n: row.failures });
}

export function LogView({ url, withDomain = false, empty }) {
  const [entries, setEntries] = useState(null);
  const [problem, setProblem] = useState("");
  const [level, setLevel] = useState(9);
  const [category, setCategory] = useState("");
  const read = () => get(url).then((e) => { setEntries(e); setProblem(""); },
    (e) => setProblem(errorText(e)));
  useEffect(() => { read(); }, [url]);
  const rows = useMemo(() => logRows(entries, level, category), [entries, level, category]);
  const action = useAction({ toasts: true });
  const clear = () => action.run({ ask: { title: t("clear_title"), text: t("clear_text"), confirm: t("clear") },
    work: () => remove(url), done: t("cleared"), after: read });
  const columns = [
    { key: "ts", label: t("time"), value: (r) => timeText(r.ts) },
    ...(withDomain ? [{ key: "domain", label: t("domain") }] : []),
    { key: "level", label: t("level") },
    { key: "group", label: t("category"), value: (r) => categoryText(r.group) },
    // The server's own words, shown as written (kit/list.js: data).
    { key: "msg", label: t("message") },
    { key: "att", label: t("attached"), data: true, value: (r) => String(r.att ?? "").slice(0, 200) },
  ];
  if (problem) return html`<p class="message error" role="alert">${problem}</p>`;
  if (!entries) return html`<p role="status">${t("reading")}</p>`;
  return html`<div class="search-form">
      <label class="field">${t("up_to_level")}
        <select value=${level} onChange=${(e) => setLevel(Number(e.currentTarget.value))}>
          ${[...Array(10).keys()].map((n) => html`<option value=${n}>${t("level_n", { n })}</option>`)}
        </select></label>
      <label class="field">${t("category")}
        <select value=${category} onChange=${(e) => setCategory(e.currentTarget.value)}>
          <option value="">${t("all")}</option>
          ${categories.map((c) => html`<option value=${c}>${categoryText(c)}</option>`)}
        </select></label>
    </div>
    <${List} label=${t("log")} rows=${rows} rowKey=${(r) => r.key} columns=${columns} empty=${empty ?? t("empty")}
      actions=${() => html`<div class="list-actions">
        <button type="button" onClick=${read}>${t("reload")}</button>
        <button type="button" class="danger" onClick=${clear}>${t("clear")}</button></div>`} />`;
}

export function LoginHistory({ url, withDomain = false }) {
  const columns = [
    { key: "account", label: t("account") },
    ...(withDomain ? [{ key: "domain", label: t("domain") }] : []),
    { key: "result", label: t("result"), value: (r) => loginResult(r) },
    { key: "stamp", label: t("time"), value: (r) => timeText(r.stamp) },
    { key: "address", label: t("address") },
    { key: "url", label: t("page") },
    { key: "ua", label: t("user_agent") },
  ];
  return html`<${RecordSearch} label=${t("logins")} url=${url} columns=${columns}
    rowKey=${(r) => `${r.account} ${r.stamp} ${r.url}`} filtered=${false} />`;
}
