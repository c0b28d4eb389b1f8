// The system settings (/rest/system/config), as forms generated from the
// descriptors of every setting (js/client/descriptors.json): grouped by
// the prefix of their names, one form per group with its own save, each
// setting with its label and its name beside it, and a search by label
// or name that opens the groups holding matches.  The administrators'
// own name and password are not here but on "System administrators".
//
// The settings that name where the server writes files (any path) and
// the networks the super administrator signs in from are the super
// administrator's (their descriptors say "super_admins"): the other
// system administrators see them read-only.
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
import { session } from "../kit/state.js";
import { texts, textsOf } from "../kit/texts.js";
import { rolesOf } from "../shell/kinds.js";

const t = textsOf("system.settings");

// The groups, by the names and the prefixes of the names they hold; a
// setting goes to the group that names it, else to the first group with
// one of its prefixes, else to "other".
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
  { id: "regional", names: ["language_web", "language_audio", "language_tones", "languages_web", "languages_audio",
    "languages_tones", "timezone", "timeformat", "dateformat", "nameformat", "ntp_host", "ccdef", "fill_chars", "last_digits"] },
  { id: "sip", names: ["ignore_wrong_domain", "ignore_wrong_domain_sip_ldap", "trunk_reinvite", "siptrans", "sub_expires",
    "save_registration", "keep_alive_threshold", "ring180", "short_header", "support_update", "loop_detection", "mwi_notify",
    "register_via_count", "diversion_style", "tos_sip", "out_of_dialog_options", "no_rport", "resubscribe", "rewrite_anonymous",
    "reg_grace", "no_cid_update", "toheader_ua", "update_exceptions", "notify_count", "multiple_hot_destking", "no_intercom"] },
  { id: "media", names: ["dtmf_gain", "terminate_dtmf", "time_before_dtmf", "tone_gain", "tone_thres", "tone_repeat",
    "mos_threshold", "allow_pass_through", "symmetrical_rtp", "packet_size", "always_send_ptime", "codec_preference",
    "codec_lock", "mcast_addresses", "mcast_ttl", "offer_sdes", "sdp_savp", "sdp_taglen", "tos_rtp", "bandwidth", "t38_switch",
    "t38_newport", "t38_enabled", "transcode_url", "allow_wrtc_trunk"] },
  { id: "timeouts", names: ["timeout_connected", "timeout_hold", "timeout_conference", "seize_timeout", "web_timeout",
    "cellphone_timeout", "plain_read_timeout", "plain_connect_timeout", "plain_client_duration"] },
  { id: "domain_admins", names: ["ani_dom_admin", "trunk_dom_admin", "dp_dom_admin", "ac_dom_admin", "perm_sip_pass"] },
  { id: "installation", names: ["sys_name", "sys_adr", "version", "installation_id", "random", "affinity_mask", "reboot_event",
    "reboot_action", "backup_program", "backup_server", "replication_server", "tunnel_server", "upgrade_check_sync",
    "extended_status", "write_cobjs_to_fs", "write_legs_to_fs", "write_stats", "tftp_write", "tftp_log", "code_ipadr",
    "code_restore", "code_fabtest", "code_version"] },
  { id: "services", names: ["location_provider", "location_username", "location_password", "presence_auth_token",
    "billing_setup", "billing_secret", "billing_data", "cdav_scope", "cdav_clientid", "cdav_clientsecret", "cdav_redirect",
    "google_voice2text_key", "google_voice2text_default", "google_voice2text_max", "relic_license_key", "push_url", "token",
    "extension_status_url", "dict_portal_url", "dict_portal_code", "ldap_size_limit", "native911"] },
  { id: "other", prefixes: [""] },
];

// Settings another screen keeps.
const elsewhere = new Set(["pw_user", "pw_pass"]);

// The groups with their fields, each described (kit/descriptors.js) and
// with its name beside its label, in registry order; the super
// administrator's own settings (descriptor "super_admins") read-only for
// `superAdmin` false.
export function groupedFields(settings, superAdmin = true) {
  const labelled = (d) => {
    const field = { ...describedField(d, "settings"), showName: true };
    if (superAdmin || !d.super_admins) return field;
    return { ...field, readOnly: true, note: [field.note, t("super_only")].filter(Boolean).join(" ") };
  };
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
  const superAdmin = rolesOf(session.value).has("super");
  const grouped = useMemo(() => (settings ? groupedFields(settings, superAdmin) : []), [settings, superAdmin, texts.value]);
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
