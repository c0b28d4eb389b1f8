// A domain's limits against what it uses (/rest/domain/{d}/status/KIND:
// the count and the limit, false for none), and the use of its accounts
// per department ("usage": by kind, "report": by the accounts' labels).
// The report names a kind by the server's English text of it (page
// "dom_accounts" of its dictionary), which shows as the kind in the
// page's language; an account's own label shows as it is.
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { Problem, useRead } from "../kit/read.js";
import { get, path } from "../kit/server.js";
import { textsOf } from "../kit/texts.js";
import { kindText } from "./kind_names.js";

const t = textsOf("shared.domain_usage");

// The status selectors of the counted kinds: every extension (as the
// lists list them, hotel rooms too; no limit of their own), the full
// extensions that count against "max_extensions", each other kind against
// its own limit.
export const limitedKinds = ["extensions", "extensions-full", "attendants", "callingcards", "hunts", "hoots", "srvflags", "ivrnodes",
  "alerts", "acds", "conferences", "colines"];

export function limitRow(selector, answer) {
  return { kind: selector, used: answer?.[selector] ?? 0, limit: typeof answer?.limit === "number" ? answer.limit : "" };
}

// The department table's columns: every key but "name" that a row has.
export function departmentKeys(rows) {
  const keys = new Set();
  for (const row of rows ?? []) for (const key of Object.keys(row)) if (key !== "name") keys.add(key);
  return [...keys].sort();
}

// The kinds by the ids of their texts in the server's page "dom_accounts".
const kindItems = { name_aa: "attendants", name_hunt: "hunts", name_acd: "acds", name_cc: "callingcards",
  name_conf: "conferences", name_page: "hoots", name_srv: "srvflags", name_ivr: "ivrnodes", name_orbit: "orbits",
  name_coline: "colines", name_ext: "extensions" };

// The kinds by their English names, from the translation answer of the
// server's page "dom_accounts".
export function kindsByName(answer) {
  const kinds = {};
  for (const [member, text] of Object.entries(answer ?? {})) {
    const kind = kindItems[member.slice(member.indexOf("#") + 1)];
    if (kind && member.startsWith("dom_accounts#")) kinds[text] = kind;
  }
  return kinds;
}

function Departments({ label, rows, kinds }) {
  const columnLabel = (key) => (kinds ? (kinds[key] ? kindText(kinds[key]) : key) : kindText(key));
  const columns = [{ key: "name", label: t("department"), render: (r) => r.name || t("no_department") },
    ...departmentKeys(rows).map((key) => ({ key, label: columnLabel(key) }))];
  return html`<h3>${label}</h3><${List} label=${label} rows=${rows} rowKey=${(r) => r.name} columns=${columns} pageSize=${50} />`;
}

// The limited kinds of a domain, each with its count and limit (the
// domain's administrators may read these; the domain dashboard shows them).
export function DomainLimits({ domain }) {
  const read = useRead(() => Promise.all(limitedKinds.map((k) => get(path`/rest/domain/${domain}/status/${k}`).then((a) => limitRow(k, a)))),
    [domain]);
  const limits = read.data;
  const columns = [
    { key: "kind", label: t("kind"), value: (r) => kindText(r.kind) },
    { key: "used", label: t("used") },
    { key: "limit", label: t("limit"), render: (r) => (r.limit === "" ? t("no_limit") : String(r.limit)) },
  ];
  if (read.problem) return html`<${Problem} text=${read.problem} />`;
  return limits && html`<${List} label=${t("limits")} rows=${limits} rowKey=${(r) => r.kind} columns=${columns} />`;
}

export function DomainUsage({ domain }) {
  const status = (selector) => get(path`/rest/domain/${domain}/status/${selector}`);
  const usageRead = useRead(() => status("usage"), [domain]);
  const reportRead = useRead(() => Promise.all([status("report"), get("/rest/system/translation/en/dom_accounts")])
    .then(([report, names]) => ({ report, kinds: kindsByName(names) })), [domain]);
  const usage = usageRead.data;
  const { report, kinds } = reportRead.data ?? {};
  const problem = usageRead.problem || reportRead.problem;
  return html`<section class="usage" aria-labelledby="usage-title"><h2 id="usage-title">${t("title")}</h2>
    <${Problem} text=${problem} />
    <${DomainLimits} domain=${domain} />
    ${usage && html`<${Departments} label=${t("usage")} rows=${usage} />`}
    ${report && html`<${Departments} label=${t("report")} rows=${report} kinds=${kinds} />`}
  </section>`;
}
