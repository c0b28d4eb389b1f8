// The domain administrators' log and web logins, on two tabs: the domain's
// in-memory log (/rest/domain/{d}/log, read whole, the newest first),
// filtered in the browser by the highest level shown, a category and
// words, and "Clear" (DELETE after asking, then read again); and the web
// logins of the domain (/rest/domain/{d}/weblogin, counted and paged by
// the server): account, address, user agent, time, and whether it was a
// success or how many attempts failed.
import { useEffect, useMemo, useState } from "preact/hooks";
import { confirmAction } from "../kit/dialog.js";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { timeText } from "../kit/record_query.js";
import { RecordSearch } from "../kit/record_search.js";
import { errorText, get, path, remove } from "../kit/server.js";
import { domain } from "../kit/state.js";
import { Tabs } from "../kit/tabs.js";
import { textsOf } from "../kit/texts.js";
import { toast } from "../kit/toast.js";

const t = textsOf("domain.logs");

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

function DomainLog() {
  const d = domain.value;
  const [entries, setEntries] = useState(null);
  const [problem, setProblem] = useState("");
  const [level, setLevel] = useState(9);
  const [category, setCategory] = useState("");
  const read = () => get(path`/rest/domain/${d}/log`).then((e) => { setEntries(e); setProblem(""); },
    (e) => setProblem(errorText(e)));
  useEffect(() => { read(); }, [d]);
  const rows = useMemo(() => logRows(entries, level, category), [entries, level, category]);
  const clear = async () => {
    if (!(await confirmAction({ title: t("clear_title"), text: t("clear_text"), confirm: t("clear") }))) return;
    try {
      await remove(path`/rest/domain/${d}/log`);
      toast(t("cleared"));
    } catch (e) {
      toast(errorText(e), "error");
    }
    await read();
  };
  const columns = [
    { key: "ts", label: t("time"), value: (r) => timeText(r.ts) },
    { key: "level", label: t("level") },
    { key: "group", label: t("category"), value: (r) => categoryText(r.group) },
    { key: "msg", label: t("message") },
    { key: "att", label: t("attached"), value: (r) => String(r.att ?? "").slice(0, 200) },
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
    <${List} label=${t("log")} rows=${rows} rowKey=${(r) => r.key} columns=${columns} empty=${t("empty")}
      actions=${() => html`<div class="list-actions">
        <button type="button" onClick=${read}>${t("reload")}</button>
        <button type="button" class="danger" onClick=${clear}>${t("clear")}</button></div>`} />`;
}

function WebLogins() {
  const columns = [
    { key: "account", label: t("account") },
    { key: "result", label: t("result"), value: (r) => loginResult(r) },
    { key: "stamp", label: t("time"), value: (r) => timeText(r.stamp) },
    { key: "address", label: t("address") },
    { key: "url", label: t("page") },
    { key: "ua", label: t("user_agent") },
  ];
  return html`<${RecordSearch} label=${t("logins")} url=${path`/rest/domain/${domain.value}/weblogin`} columns=${columns}
    rowKey=${(r) => `${r.account} ${r.stamp} ${r.url}`} filtered=${false} />`;
}

export default function DomainLogs() {
  return html`<section data-screen="domain-log">
    <h1>${t("title")}</h1>
    <${Tabs} label=${t("title")} tabs=${[
      { id: "log", label: t("log"), render: () => html`<${DomainLog} />` },
      { id: "logins", label: t("logins"), render: () => html`<${WebLogins} />` },
    ]} />
  </section>`;
}
