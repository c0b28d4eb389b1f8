// Where each column of the "domains" table goes on the domain settings
// screen (domain/domain_settings.js): a group of the form, in this order,
// by exact names first and then by prefix; or a section of its own
// (`ownSections`: the log levels, the star codes, the action URLs, the
// domain's name, kept by the Domains screen).  The node test fails on a
// column that lands nowhere, so a new column needs a line here.
import { grouped, groupIdOf } from "../kit/descriptors.js";

export const groups = [
  { id: "general", names: ["display", "tz", "lang_web", "lang_audio", "lang_patterns", "lang_tones", "flag", "night",
    "moh", "default_dialplan", "dp", "siptrans", "defaa", "default_location", "display_format", "visible", "max_idle",
    "welcome_email", "delete_alias", "midnight_logout"] },
  { id: "mailbox", names: ["voicemail", "mailbox_escape", "mailbox_call", "max_mb_duration", "play_envelope", "rec_message"],
    prefixes: ["mb_"] },
  { id: "forwarding", names: ["cfn_timeout", "trback", "rb", "rbb", "cell_night", "show_cell", "camp_enabled", "park_reminder",
    "pickups", "orbits", "urc", "t38_switch", "charge_beep", "reset_dnd", "reset_hot", "reset_block_cid", "reboot_phones",
    "dndflag", "dnd_duration"] },
  { id: "numbers", names: ["country_code", "area_code", "outbound_chars", "seven_digits", "lastdigits", "trust_callerid",
    "disa_cid", "ani", "didr", "fani", "faxname", "anipolicy", "extn_pai", "extn_ppi", "anonymous", "canon",
    "line_private_format", "blf_private_format", "lync_address"] },
  { id: "emergency", names: ["e911", "edest", "e911_emails", "e911_ani", "epage", "efile"] },
  { id: "limits", prefixes: ["max_"] },
  { id: "recording", names: ["record_annoucement", "cmcmode", "last_cmc", "ignore_star_cdr", "login_keep"],
    prefixes: ["rec_", "cdr_"] },
  { id: "email", names: ["wakeup_fail_email"], prefixes: ["email_"] },
  { id: "sms", prefixes: ["sms_"] },
  { id: "hotel", names: ["room2room", "roomrec", "roomdp0", "roomdp1", "callclassroom", "msggrp", "msgpre"], prefixes: ["uhll_"] },
  { id: "apps", names: ["appexts", "appcalls", "adrbook_pref", "include_local", "google_signin_id", "google_client_id",
    "google_client_secret", "cp_group", "assign_to_acd"] },
  { id: "spam", names: ["spamreject", "anonymous_spam_score", "score_found", "score_not_found", "spam_threshold"] },
  { id: "crm", names: ["crm_system", "crm_public", "crm_secret", "hubspot_api_key", "hubspot_settings", "csta_username",
    "csta_password", "csta_address"] },
  { id: "provisioning", names: ["acme_id"], prefixes: ["prov_"] },
  { id: "billing", names: ["credit", "recharge", "billing_start", "parm1", "parm2", "parm3", "voice2text",
    "google_voice2text_key"], prefixes: ["bill_"] },
  { id: "hours", prefixes: ["hours_"] },
];

// The sections that are not one of the groups' fields: the star codes
// come in the server's own order, the log levels and action URLs have
// their own forms, and the domain's name is changed on "Domains".
export function ownSection(name, starCodes) {
  if (name === "name") return "elsewhere";
  if (name === "log_level") return "log";
  if (name === "notification_url" || name.startsWith("acturl_")) return "actionurl";
  if (starCodes.includes(name)) return "starcodes";
  return "";
}

// The group id of a column ("" when none takes it).
export const groupOf = (name) => groupIdOf(name, groups);

// The groups with their descriptors, in the table's order within a
// group; the columns of the own sections left out.
export function groupedColumns(columns, starCodes) {
  return grouped(columns.filter((c) => !ownSection(c.name, starCodes)), groups).map(({ id, entries }) => ({ id, columns: entries }));
}
