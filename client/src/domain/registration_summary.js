// The registration summary of chosen extensions (#/registrations,
// /rest/domain/{d}/reghist): the share of a period each was registered,
// outages shorter than the gap left out; the extensions are picked with
// the kit's account picker from /rest/domain/{d}/users.
import { useState } from "preact/hooks";
import { useAccounts } from "../kit/domain_lists.js";
import { accountWords } from "../kit/fields.js";
import { Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { Problem } from "../kit/read.js";
import { get, path, query } from "../kit/server.js";
import { elapsedColumn } from "../kit/spans.js";
import { domain } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("domain.registration_summary");
export const periods = [1, 24, 168, 720];

// The answer's extensions as rows.
export function summaryRows(answer) {
  return Object.entries(answer?.extensions ?? {}).map(([name, s]) => ({ name, registered: !!s?.registered,
    percent: Number(s?.percent ?? 0), total: Number(s?.total ?? 0) }));
}

export default function RegistrationSummary() {
  const d = domain.value;
  const { accounts, problem } = useAccounts(d);
  const [answer, setAnswer] = useState(null);
  const fields = [
    { name: "names", kind: "accounts", label: t("extensions"), accounts, required: true, missing: "domain.registration_summary.pick" },
    { name: "hours", kind: "choice", label: t("period"), default: "24",
      choices: periods.map((h) => ({ value: String(h), label: t("hours_" + h) })) },
    { name: "gap", kind: "text", label: t("gap"), default: "0", inputmode: "numeric",
      check: (v) => (/^\d{1,6}$/.test(v.trim()) ? "" : "domain.registration_summary.gap_wrong") },
  ];
  const show = async ({ names, hours, gap }) => {
    setAnswer(await get(path`/rest/domain/${d}/reghist` + query({ ext: accountWords(names).join(","), duration: Number(hours) * 3600,
      gap: gap.trim() })));
  };
  return html`<section class="registration-summary" data-screen="registrations">
    <h1>${t("title")}</h1>
    <${Problem} text=${problem} />
    <${Form} sends="all" groups=${[{ legend: t("which"), fields }]} submitLabel=${t("show")} onSave=${show} />
    ${answer && html`<p class="note">${t(answer.registered ? "all_registered" : "not_all")}</p>
      <${List} label=${t("title")} rows=${summaryRows(answer)} rowKey=${(r) => r.name} sortedBy="name"
        columns=${[
          { key: "name", label: t("extension") },
          { key: "registered", label: t("registered"), value: (r) => t(r.registered ? "yes" : "no") },
          { key: "percent", label: t("percent"), value: (r) => r.percent, render: (r) => `${r.percent} %` },
          elapsedColumn("total", t("seconds"), (r) => r.total),
        ]} />`}
  </section>`;
}
