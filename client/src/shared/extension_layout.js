// Where the extension editor shows each column of an extension: every
// column of the generated descriptors' "extensions" and "users" tables
// is on one field tab, or marked not shown (with the reason beside it),
// and the unit test fails on a column in neither.  The tabs' order is the
// editor's; `tab.fields` are the columns shown there, in that order.
// Secrets of the passwords tab are written only (kit/form.js).
//
// The user portal shows the same tabs limited to the columns a user
// writes (the descriptors' shown_user_columns and
// shown_extension_columns), `layoutFor(descriptors, "user")`, and the
// passwords, which a user writes there too but which are never answered
// (`writeOnly`).
import { holidaysProblem } from "../domain/service_flag_schedule.js";
import { conditionOf, conditionProblem, ForwardingTimes } from "../kit/forwarding_times.js";

export const fieldTabs = [
  { id: "general", fields: {
    extensions: ["first_name", "display_name", "email_address", "position", "tagline", "lang_web", "lang_audio", "tz",
      "melody", "moh", "adrbook_pref", "include_local"],
    users: ["department", "building", "location", "visible"] } },
  { id: "passwords", writeOnly: true, fields: { extensions: ["password", "web_pass", "mb_pin"] } },
  { id: "forwarding", fields: {
    extensions: ["cfa", "cfa_times", "cfa_numbers", "cfb", "cfb_times", "cfb_numbers", "cfn", "cfn_timeout",
      "cfn_times", "cfn_numbers", "cfd", "cfr", "anonymous", "bob", "cw", "block_cid", "hunt", "hunt_condition",
      "callback", "call_return", "call_redial", "wakeup", "wakeup_fail_email"] } },
  { id: "mailbox", fields: {
    extensions: ["mb_enable", "mb_timeout", "mb_size", "mb_policy", "mb_offer_cell", "mb_play_env", "mailbox_access",
      "mailbox_escape", "mailbox_escape9", "mailbox_group", "name_use", "name_aa", "personal", "personal_greetings",
      "record_annoucement", "delcopies", "fax", "faxname", "t38_switch", "email_vmail", "vmail_option"] } },
  { id: "email", fields: {
    extensions: ["email_recadr", "email_missed", "email_mb_full", "email_all", "email_status", "email_black_call"],
    users: ["email_cdr", "cdr_time", "cdr_as_att", "max_cdrs"] } },
  { id: "cell", fields: {
    extensions: ["cell_dis", "cell_in", "cell_time", "cell_night", "cell_hunt", "cell_acd", "cell_conn", "cell_c2d",
      "cell_never", "cell_always", "cell_mwi", "cell_retries", "cell_pause", "cell_callback", "cell_callback_dest",
      "no_vpa", "disable_cell", "disable_app", "disable_voip", "super_mwi", "super_number", "super_retries",
      "super_pause", "super_number2", "super_retries2", "super_pause2", "super_number3", "super_retries3",
      "super_pause3", "super_number4", "super_retries4", "super_pause4", "super_number5", "super_retries5",
      "super_pause5"] } },
  { id: "hours", fields: {
    extensions: ["hours_mon", "hours_tue", "hours_wed", "hours_thu", "hours_fri", "hours_sat", "hours_sun",
      "hours_holiday"] } },
  { id: "numbers", fields: { users: ["ani", "fani", "acdani", "sani", "epid"], extensions: ["eani", "edest"] } },
  { id: "features", fields: {
    extensions: ["orbits", "pickups", "lines", "siptrans", "codecs", "ua_type", "avail", "showacd", "use_acd_dp",
      "num_acds", "extcall", "extts", "appexts", "appcalls", "voice2text", "pound2", "xmpp_adr", "carddav_email",
      "wrtc_register", "counterpath", "cp_group", "cp_servicelevel", "zoiper", "score_found", "score_not_found",
      "rec_extension", "rec_internal", "rec_external", "rec_911", "log_register"],
    users: ["anonymous_spam_score", "spam_threshold"] } },
  { id: "integrations", fields: {
    extensions: ["lync_username", "lync_authname", "lync_password", "lync_uuid", "actsync_username",
      "actsync_password", "actsync_address", "actsync_cert", "actsync_calendar", "actsync_room", "actsync_timer",
      "crm_username", "crm_password", "crm_address", "crm_type"] } },
  { id: "admin", admin: true, fields: {
    extensions: ["max_regs", "auth_adr", "euse", "access_level", "checked_in", "door_url", "pcap",
      "syslog", "from_header", "sms_enabled"],
    users: ["dial_plan", "max_call_duration", "credit", "rf", "rb"] } },
];

// Columns shown otherwise than their descriptor's kind says: packet
// capture is on, off, or on until a time stored with it; when a
// forwarding applies is a condition of times, holidays or a service flag
// (kit/forwarding_times.js, loaded with this editor only), whose holidays
// are checked as a schedule's.
const forwardingTimes = { kind: "forwarding_times", input: { input: ForwardingTimes, group: true },
  check: (text) => conditionProblem(text) || holidaysProblem(conditionOf(text)?.holidays ?? "") };
export const shownAs = { extensions: { pcap: { kind: "capture" }, cfa_times: forwardingTimes, cfb_times: forwardingTimes,
  cfn_times: forwardingTimes } };

// The columns shown on no field tab, and why.
export const notShown = {
  extensions: {
    // Kept by the server for itself or shown on a tab of their own.
    sip_hist: "password history", web_hist: "password history", web_recover: "reset token",
    ldap_pass: "directory login", app_pass: "app login", picture: "picture tab", profile: "provisioning",
    pnp_open: "plug-and-play tab", active_calls: "state", dnd: "do-not-disturb tab", dnd_reason: "do-not-disturb tab",
    dnd_duration: "do-not-disturb tab", dnd_expiry: "do-not-disturb tab", dndflag: "do-not-disturb tab",
    vm_indicator: "state", loggedout: "state", lastcall: "state", total_reg: "state", ui_data: "client state",
    dial_plan: "one field with the users column of that name",
  },
  users: {
    // They tie the account to its rows, or the server keeps them.
    alias: "aliases tab", domain: "bound", type: "bound", id: "bound", disabled: "list action", ename: "state",
    dialog_state: "state", dialog_version: "state", param1: "call object",
    param2: "call object", param3: "call object", view_settings: "client state", oauth_list: "state",
    google_calendar: "state",
  },
};

// Action URLs are a page of their own.
export function notShownReason(table, name) {
  if (table === "users" && name.startsWith("acturl_")) return "action URLs";
  return notShown[table]?.[name];
}

// The tab of a column ("" when it is not shown).
export function tabOf(table, name) {
  return fieldTabs.find((tab) => tab.fields[table]?.includes(name))?.id ?? "";
}

// The field tabs with their descriptors, for an administrator ("domain")
// or a user ("user": only the columns a user writes, no administrator
// tab); a tab left without fields is dropped.
export function layoutFor(descriptors, role = "domain") {
  const userColumns = descriptors.user_settings ?? {};
  const allowed = {
    users: role === "user" ? new Set(userColumns.shown_user_columns ?? []) : null,
    extensions: role === "user" ? new Set(userColumns.shown_extension_columns ?? []) : null,
  };
  return fieldTabs
    .filter((tab) => !(tab.admin && role === "user"))
    .map((tab) => {
      const fields = [];
      for (const table of ["extensions", "users"]) {
        const byName = new Map((descriptors.tables?.[table] ?? []).map((d) => [d.name, d]));
        for (const name of tab.fields[table] ?? []) {
          if (allowed[table] && !allowed[table].has(name) && !tab.writeOnly) continue;
          const d = byName.get(name);
          if (d) fields.push({ ...d, ...shownAs[table]?.[name], table });
        }
      }
      return { id: tab.id, fields };
    })
    .filter((tab) => tab.fields.length);
}
