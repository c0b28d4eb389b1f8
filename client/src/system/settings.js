// The system settings (/rest/system/config), as forms generated from the
// descriptors of every setting (js/client/descriptors.json): grouped by
// the prefix of their names, one form per group with its own save, each
// setting with its label and its name beside it, and a search by label
// or name that opens the groups holding matches.  The administrators'
// own name and password are not here but on "System administrators".
//
// The resource answers a write with "{}" whatever it stored, so each save
// reads the settings back and names those that did not take the value.
import { useEffect, useMemo, useState } from "preact/hooks";
import { describedField, grouped, loadDescriptors } from "../kit/descriptors.js";
import { checkStored } from "../kit/fields.js";
import { Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { Problem, useRead } from "../kit/read.js";
import { get, post } from "../kit/server.js";
import { texts, textsOf } from "../kit/texts.js";

const t = textsOf("system.settings");

// The groups, by the prefixes of the names they hold; a setting goes to
// the first group with one of its prefixes, or to "other".
export const groups = [
  { id: "log", prefixes: ["log_", "syslog_", "key_log"] },
  { id: "email", prefixes: ["email_", "smtp_", "hosted_email"] },
  { id: "network", prefixes: ["ip_", "port_", "tls_", "tlsc_", "dtls_", "http_", "hsts", "tcpcon_", "nat_", "cors_"] },
  { id: "limits", prefixes: ["max_", "min_", "performance_", "thread_", "override_thread"] },
  { id: "passwords", prefixes: ["password_", "allow_empty", "recovery_", "session_", "cookie_", "two_step", "login_", "rest_show"] },
  { id: "app", prefixes: ["app_", "appexts", "appcalls"] },
  { id: "users", prefixes: ["usr_"] },
  { id: "sms", prefixes: ["sms_"] },
  { id: "cdr", prefixes: ["cdr_", "rec_", "record_"] },
  { id: "blacklist", prefixes: ["blacklist_", "spam_", "truecnam_", "anonymous_spam"] },
  { id: "conference", prefixes: ["conf_"] },
  { id: "rtcp", prefixes: ["rtcp_"] },
  { id: "provisioning", prefixes: ["pnp_", "prov", "list_new_macs"] },
  { id: "dns", prefixes: ["dns_", "acme_"] },
  { id: "soap", prefixes: ["soap_", "csta_", "snmp_"] },
  { id: "other", prefixes: [""] },
];

// Settings another screen keeps.
const elsewhere = new Set(["pw_user", "pw_pass"]);

// The groups with their fields, each described (kit/descriptors.js) and
// with its name beside its label, in registry order.
export function groupedFields(settings) {
  const labelled = (d) => ({ ...describedField(d, "settings"), showName: true });
  return grouped(settings.filter((d) => !elsewhere.has(d.name)), groups)
    .map(({ id, entries }) => ({ id, fields: entries.map(labelled) }));
}

// The groups and fields whose label or name holds every word searched.
export function searched(grouped, query) {
  const words = query.toLowerCase().split(/\s+/).filter(Boolean);
  if (!words.length) return grouped;
  const matches = (f) => words.every((w) => f.name.toLowerCase().includes(w) || f.label.toLowerCase().includes(w));
  return grouped.map((g) => ({ ...g, fields: g.fields.filter(matches) })).filter((g) => g.fields.length);
}

function Group({ group, stored, open, onStored }) {
  const [shown, setShown] = useState(open);
  useEffect(() => setShown(open), [open]);
  const save = async (changes) => {
    await post("/rest/system/config", changes);
    const now = await get("/rest/system/config");
    onStored(now);
    checkStored(changes, now, group.fields, (names) => t("not_stored", { names }));
    return t("saved");
  };
  return html`<details class="settings-group" open=${shown} onToggle=${(e) => setShown(e.currentTarget.open)}>
    <summary>${t("group_" + group.id)} <span class="count">${t("count", { n: group.fields.length })}</span></summary>
    ${shown && html`<${Form} groups=${[{ legend: t("group_" + group.id), fields: group.fields }]} stored=${stored}
      onSave=${save} />`}
  </details>`;
}

export default function Settings() {
  const [query, setQuery] = useState("");
  const read = useRead(() => Promise.all([loadDescriptors(), get("/rest/system/config")])
    .then(([d, config]) => ({ settings: d.settings, stored: config })), []);
  const settings = read.data?.settings ?? null;
  const stored = read.data?.stored ?? null;
  const problem = read.problem;
  const setStored = (config) => read.setData({ settings, stored: config });
  const grouped = useMemo(() => (settings ? groupedFields(settings) : []), [settings, texts.value]);
  const shown = searched(grouped, query);
  return html`<section data-screen="settings"><h1>${t("title")}</h1>
    <${Problem} text=${problem} />
    <label class="search">${t("search")}
      <input type="search" value=${query} onInput=${(e) => setQuery(e.currentTarget.value)} /></label>
    <p class="count" role="status">${settings && t("found", { n: shown.reduce((n, g) => n + g.fields.length, 0) })}</p>
    ${stored && shown.map((g) => html`<${Group} key=${g.id + "|" + query} group=${g} stored=${stored}
      open=${query.trim() !== ""} onStored=${setStored} />`)}
  </section>`;
}
