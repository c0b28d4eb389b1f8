// A domain's limits against what it uses (/rest/domain/{d}/status/KIND:
// the count and the limit, false for none), and the use of its accounts
// per department ("usage": by kind, "report": by the accounts' labels).
import { useEffect, useState } from "preact/hooks";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { errorText, get, path } from "../kit/server.js";
import { textsOf } from "../kit/texts.js";
import { kindText } from "./account_kinds.js";

const t = textsOf("system.domain_usage");

// The status selectors of the limited kinds: full extensions count
// against "max_extensions", each other kind against its own limit.
export const limitedKinds = ["extensions-full", "attendants", "callingcards", "hunts", "hoots", "srvflags", "ivrnodes",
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

function Departments({ label, rows, translate }) {
  const columns = [{ key: "name", label: t("department"), render: (r) => r.name || t("no_department") },
    ...departmentKeys(rows).map((key) => ({ key, label: translate ? kindText(key) : key }))];
  return html`<h3>${label}</h3><${List} label=${label} rows=${rows} rowKey=${(r) => r.name} columns=${columns} pageSize=${50} />`;
}

export function DomainUsage({ domain }) {
  const [limits, setLimits] = useState(null);
  const [usage, setUsage] = useState(null);
  const [report, setReport] = useState(null);
  const [problem, setProblem] = useState("");
  useEffect(() => {
    const status = (selector) => get(path`/rest/domain/${domain}/status/${selector}`);
    Promise.all(limitedKinds.map((k) => status(k).then((a) => limitRow(k, a))))
      .then(setLimits).catch((e) => setProblem(errorText(e)));
    status("usage").then(setUsage).catch((e) => setProblem(errorText(e)));
    status("report").then(setReport).catch((e) => setProblem(errorText(e)));
  }, [domain]);
  const columns = [
    { key: "kind", label: t("kind"), value: (r) => kindText(r.kind) },
    { key: "used", label: t("used") },
    { key: "limit", label: t("limit"), render: (r) => (r.limit === "" ? t("no_limit") : String(r.limit)) },
  ];
  return html`<section class="usage" aria-labelledby="usage-title"><h2 id="usage-title">${t("title")}</h2>
    ${problem && html`<p class="problem" role="alert">${problem}</p>`}
    ${limits && html`<${List} label=${t("limits")} rows=${limits} rowKey=${(r) => r.kind} columns=${columns} />`}
    ${usage && html`<${Departments} label=${t("usage")} rows=${usage} translate />`}
    ${report && html`<${Departments} label=${t("report")} rows=${report} />`}
  </section>`;
}
