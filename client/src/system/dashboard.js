// The system administrators' dashboard: the running system's figures
// (/rest/system/status), every domain with its accounts, registered share
// and capture flag (/rest/system/domaininfo; a domain opens in the
// administrator's session), the 24-hour charts of the system's counters
// and the call quality chart the server draws (a PNG).
import { Facts } from "../kit/facts.js";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { Problem, useAction, useRead } from "../kit/read.js";
import { go } from "../kit/route.js";
import { get, post } from "../kit/server.js";
import { elapsedText } from "../kit/spans.js";
import { textsOf } from "../kit/texts.js";
import { QualityChart, UsageChart } from "../shared/usage.js";
import { refreshSession } from "../shell/session.js";

const t = textsOf("system.dashboard");

export const charts = ["calls", "legs", "registrations", "cpu-avg", "memory-all"];

// Seconds as days, hours and minutes.
export function uptimeText(seconds, tr = t) {
  const s = Math.max(0, Math.floor(Number(seconds) || 0));
  return tr("uptime_value", { d: Math.floor(s / 86400), h: Math.floor((s % 86400) / 3600), m: Math.floor((s % 3600) / 60) });
}

export function statusFacts(s, tr = t) {
  return [
    [tr("version"), s.version],
    [tr("build_date"), s.build_date],
    [tr("uptime"), uptimeText(s.uptime, tr)],
    [tr("memory"), tr("kib", { n: s.memstat })],
    [tr("disk_free"), s.fsstat || tr("unknown")],
    [tr("current_calls"), s.current_calls],
    [tr("current_legs"), s.current_legs],
    [tr("total_calls"), s.total_calls],
    [tr("total_attempts"), s.total_attempts],
    [tr("total_duration"), elapsedText(s.total_duration)],
    [tr("call_records"), tr("records_value", { obj: s.obj_cdrs, trunk: s.trunk_cdrs, ext: s.ext_cdr, ivr: s.ivr_cdr })],
    [tr("sip"), tr("sip_value", { sent: s.sip_transmit, received: s.sip_receive })],
    [tr("email"), tr("email_value", { sent: s.email_sent, rejected: s.email_rejected })],
    [tr("web_sessions"), s.http_sessions],
    [tr("connections"), s.http_requests],
    [tr("domains"), s.domains],
    [tr("accounts"), s.users],
  ];
}

function DomainList() {
  const list = useRead(() => get("/rest/system/domaininfo").then((r) => (Array.isArray(r) ? r : [])), []);
  const rows = list.data;
  const problem = list.problem;
  const action = useAction({ toasts: true });
  const open = (row) => action.run({ work: async () => {
    await post("/rest/system/session", { name: "domain", value: row.name });
    await refreshSession();
    go("home");
  } });
  const columns = [
    { key: "name", label: t("domain") },
    { key: "display", label: t("display") },
    { key: "extensions", label: t("extensions") },
    { key: "accounts", label: t("accounts") },
    { key: "registrations", label: t("registered"),
      render: (r) => (r.registrations < 0 ? t("no_extensions") : t("percent", { n: r.registrations })) },
    { key: "regs", label: t("bindings") },
    { key: "pcap", label: t("capture"), value: (r) => (r.pcap ? t("on") : t("off")) },
  ];
  if (problem) return html`<${Problem} text=${problem} />`;
  if (!rows) return null;
  return html`<${List} label=${t("domains_list")} rows=${rows} rowKey=${(r) => r.name} columns=${columns} onOpen=${open} />`;
}

export default function SystemDashboard() {
  const read = useRead(() => get("/rest/system/status"), []);
  const status = read.data;
  const problem = read.problem;
  return html`<section class="dashboard" data-screen="system-dashboard">
    <h1>${t("title")}</h1>
    <${Problem} text=${problem} />
    ${status && html`<${Facts} label=${t("system")} facts=${statusFacts(status)} />`}
    ${!problem && html`
      <h2>${t("domains_list")}</h2>
      <${DomainList} />
      <h2>${t("last_day")}</h2>
      <div class="charts">
        ${charts.map((type) => html`<${UsageChart} key=${type} label=${t(`chart_${type.replace("-", "_")}`)}
          url=${`/rest/system/stats?type=${type}`} />`)}
        <${QualityChart} label=${t("chart_mos")} url="/rest/system/stats?type=mos" />
      </div>`}
  </section>`;
}
