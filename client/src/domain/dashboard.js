// The domain's dashboard (#/domain-dashboard?trunk=ID&extension=NAME): its
// accounts and registered phones (/rest/domain/{d}/status/total and
// /status/registrations), the calls now (followed over the WebSocket), the
// limited kinds against their limits, the trunks with their registration
// state (domain_trunks, read again every 5 s while shown: no event reports
// it), and the charts of the last 24 hours: the domain's calls and
// registrations and its call quality (/rest/domain/{d}/stats), those of a
// chosen trunk (trunk-stats) and those of a chosen extension
// (/rest/user/{address}/stats).  The choices are in the address, so the
// trunks screen links to a trunk's charts.
import { accountOptions, pickedLabel } from "../kit/account_picker.js";
import { useAccounts } from "../kit/domain_lists.js";
import { Facts } from "../kit/facts.js";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { useCallCount } from "../shared/live_calls.js";
import { Problem, useRead } from "../kit/read.js";
import { go, link } from "../kit/route.js";
import { get, path, query } from "../kit/server.js";
import { domain } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";
import { QualityChart, UsageChart } from "../shared/usage.js";
import { DomainLimits } from "../shared/domain_usage.js";
import { pollMs, stateOf } from "./trunks.js";

const t = textsOf("domain.dashboard");
const trunkTexts = textsOf("domain.trunks");

// The figures of the status answers and the number of calls now.
export function domainFacts(total, registrations, calls, tr = t) {
  return [
    [tr("accounts"), total?.total ?? ""],
    [tr("registered"), registrations?.registrations ?? ""],
    [tr("calls_now"), calls ?? "…"],
  ];
}

// The address of a chart of the extension NAME of domain D.
export function extensionStats(d, name, type) {
  return path`/rest/user/${`${name}@${d}`}/stats` + query({ type });
}

function Figures({ d }) {
  const calls = useCallCount();
  const read = useRead(() => Promise.all([get(path`/rest/domain/${d}/status/total`), get(path`/rest/domain/${d}/status/registrations`)])
    .then(([total, registrations]) => ({ total, registrations })), [d]);
  if (read.problem) return html`<${Problem} text=${read.problem} />`;
  const status = read.data ?? {};
  return html`<${Facts} label=${t("figures")} facts=${domainFacts(status.total, status.registrations, calls)} />`;
}

function TrunkSummary({ trunks, problem, chosen }) {
  if (!trunks) return html`<p role="status">${problem || t("loading")}</p>`;
  const columns = [
    { key: "name", label: t("trunk"), value: (r) => r.name || trunkTexts("unnamed") },
    { key: "state", label: t("state"), value: (r) => { const s = stateOf(r); return trunkTexts(s.key) + (s.detail ? ` (${s.detail})` : ""); } },
    { key: "charts", label: t("charts"), sort: false, search: false,
      render: (r) => (String(r.id) === chosen ? t("shown")
        : html`<a href=${link("domain-dashboard", [], { trunk: r.id })} aria-label=${t("charts_of", { name: r.name })}>${t("show_charts")}</a>`) },
  ];
  return html`${problem && html`<p class="message error" role="alert">${problem}</p>`}
    <${List} label=${t("trunks")} rows=${trunks} rowKey=${(r) => r.id} columns=${columns} empty=${t("no_trunks")} />`;
}

export default function DomainDashboard({ route }) {
  const d = domain.value;
  const chosenTrunk = route?.query?.trunk ?? "";
  const chosenExtension = route?.query?.extension ?? "";
  const trunksRead = useRead(() => get(path`/rest/domain/${d}/domain_trunks`).then((list) => (Array.isArray(list) ? list : [])), [d],
    { every: pollMs });
  const trunks = trunksRead.data ?? (trunksRead.problem ? [] : null);
  const trunkProblem = trunksRead.problem;
  const { accounts: extensions } = useAccounts(d, "extensions");
  const choose = (changes) => go("domain-dashboard", [], { trunk: chosenTrunk || undefined, extension: chosenExtension || undefined, ...changes });
  const trunk = (trunks ?? []).find((r) => String(r.id) === chosenTrunk);
  const stats = (type) => path`/rest/domain/${d}/stats` + query({ type });
  const trunkStats = (type) => path`/rest/domain/${d}/trunk-stats` + query({ type, trunk: chosenTrunk });
  return html`<section class="dashboard" data-screen="domain-dashboard">
    <h1>${t("title")}</h1>
    <${Figures} d=${d} />
    <h2>${t("limits")}</h2>
    <${DomainLimits} domain=${d} />
    <h2>${t("trunks")}</h2>
    <${TrunkSummary} trunks=${trunks} problem=${trunkProblem} chosen=${chosenTrunk} />
    <h2>${t("last_day")}</h2>
    <div class="charts">
      <${UsageChart} label=${t("chart_calls")} url=${stats("calls")} />
      <${UsageChart} label=${t("chart_registrations")} url=${stats("registrations")} />
      <${QualityChart} label=${t("chart_mos")} url=${stats("mos")} />
    </div>
    <h2>${t("trunk_charts")}</h2>
    <label class="field">${t("choose_trunk")}
      <select value=${chosenTrunk} onChange=${(e) => choose({ trunk: e.currentTarget.value || undefined })}>
        <option value="">${t("no_choice")}</option>
        ${(trunks ?? []).map((r) => html`<option value=${String(r.id)}>${r.name || trunkTexts("unnamed")}</option>`)}
      </select></label>
    ${chosenTrunk && html`<div class="charts">
      <${UsageChart} key=${"c" + chosenTrunk} label=${t("trunk_calls", { name: trunk?.name ?? chosenTrunk })} url=${trunkStats("calls")} />
      <${QualityChart} key=${"q" + chosenTrunk} label=${t("trunk_mos", { name: trunk?.name ?? chosenTrunk })} url=${trunkStats("mos")} />
    </div>`}
    <h2>${t("extension_charts")}</h2>
    <label class="field">${t("choose_extension")}
      <select value=${chosenExtension} onChange=${(e) => choose({ extension: e.currentTarget.value || undefined })}>
        <option value="">${t("no_choice")}</option>
        ${accountOptions(extensions).map((o) => html`<option value=${o.value}>${pickedLabel([o], o.value)}</option>`)}
      </select></label>
    ${chosenExtension && html`<div class="charts">
      <${UsageChart} key=${"c" + chosenExtension} label=${t("extension_calls", { name: chosenExtension })} url=${extensionStats(d, chosenExtension, "calls")} />
      <${UsageChart} key=${"r" + chosenExtension} label=${t("extension_registrations", { name: chosenExtension })} url=${extensionStats(d, chosenExtension, "registrations")} />
      <${QualityChart} key=${"q" + chosenExtension} label=${t("extension_mos", { name: chosenExtension })} url=${extensionStats(d, chosenExtension, "mos")} />
    </div>`}
  </section>`;
}
