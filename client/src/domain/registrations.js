// The domain administrators' registrations: every binding of the domain
// (/rest/domain/{d}/registrations, read whole, again every 5 s while
// shown and never closer) with its account, user agent, contact, address,
// the seconds left (a binding past due is marked; the server's 0 is a
// contact that never expires, which has no registered time either) and
// how long it has been registered; the apps' wake-up registrations on their own tab.  Searched
// and sorted in the browser.
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { Problem, useRead } from "../kit/read.js";
import { elapsedText, spanText } from "../kit/spans.js";
import { get, path } from "../kit/server.js";
import { domain } from "../kit/state.js";
import { Tabs } from "../kit/tabs.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("domain.registrations");

const readMs = 5000;

// The bindings and the wake-up registrations of the answer.
export function splitRegistrations(list) {
  const rows = Array.isArray(list) ? list : [];
  return {
    bindings: rows.filter((r) => r.event !== "wakeup").map((r, i) => ({ ...r, key: `${r.id}-${r.contact}-${i}` })),
    wakeups: rows.filter((r) => r.event === "wakeup").map((r) => ({ ...r, key: String(r.id) })),
  };
}

export function leftText(seconds, tr = t, clock = elapsedText) {
  const s = Number(seconds) || 0;
  return s < 0 ? tr("past_due", { time: clock(-s) }) : s === 0 ? tr("never") : clock(s);
}

export function forText(row, span = spanText) {
  return Number(row.duration) === 0 && !Number(row.total) ? "" : span(row.total);
}

export default function Registrations() {
  const d = domain.value;
  const read = useRead(() => get(path`/rest/domain/${d}/registrations`).then(splitRegistrations), [d], { every: readMs });
  const problem = read.problem;
  const rows = problem ? null : read.data;
  const bindings = [
    { key: "user", label: t("account") },
    { key: "ua", label: t("user_agent") },
    { key: "contact", label: t("contact") },
    { key: "adr", label: t("address") },
    { key: "duration", label: t("left"), value: (r) => Number(r.duration) || 0, render: (r) => html`<span class=${r.duration < 0 ? "past-due" : undefined}>${leftText(r.duration)}</span>` },
    { key: "total", label: t("registered_for"), value: (r) => Number(r.total) || 0, render: (r) => forText(r) },
  ];
  const wakeups = [
    { key: "user", label: t("account") },
    { key: "ua", label: t("user_agent") },
    { key: "token", label: t("token"), value: (r) => String(r.token ?? "").slice(0, 24) + (String(r.token ?? "").length > 24 ? "…" : "") },
  ];
  return html`<section data-screen="registrations-now">
    <h1>${t("title")}</h1>
    ${problem ? html`<${Problem} text=${problem} />`
      : !rows ? html`<p role="status">${t("reading")}</p>`
      : html`<${Tabs} label=${t("title")} tabs=${[
          { id: "bindings", label: t("bindings", { n: rows.bindings.length }),
            render: () => html`<${List} label=${t("bindings_list")} rows=${rows.bindings} rowKey=${(r) => r.key} sortedBy="user"
              columns=${bindings} empty=${t("none")} />` },
          { id: "wakeups", label: t("wakeups", { n: rows.wakeups.length }),
            render: () => html`<${List} label=${t("wakeups_list")} rows=${rows.wakeups} rowKey=${(r) => r.key}
              columns=${wakeups} empty=${t("no_wakeups")} />` },
        ]} />`}
  </section>`;
}
