// The columns of an account that /rest/domain/{domain}/account/{account}/
// user_settings answers and writes, split by who may write them: the
// "users" and "extensions" columns it shows, which are all a user writes
// there besides its own secrets; the names nobody writes there; and those
// only an administrator of the domain writes (every other column is one
// too).  One list each, read by the resource and printed for the browser
// client's generated forms (calvorn_descriptors).  The password histories
// are never shown (accounts/password_rules.h `is_password_history`).
#pragma once

#include <iterator>

inline constexpr const char* shown_user_columns[] = {"department", "building", "location",     "ani",
                                                     "fani",       "acdani",   "view_settings"};

// clang-format off
inline constexpr const char* shown_extension_columns[] = {
    "first_name", "display_name", "position", "picture", "cell_dis", "cell_in", "no_vpa", "cell_time", "cell_night",
    "cell_hunt", "cell_acd", "cell_conn", "cell_c2d", "cell_never", "cell_always", "hours_mon", "hours_tue",
    "hours_wed", "hours_thu", "hours_fri", "hours_sat", "hours_sun", "hours_holiday", "tz", "lang_web",
    "lang_audio", "melody", "moh", "fax", "faxname", "adrbook_pref", "include_local", "lync_username",
    "lync_authname", "pickups", "orbits", "block_cid", "cw", "wakeup", "bob", "callback", "cell_callback",
    "cell_callback_dest", "cfa", "cfa_times", "cfa_numbers", "cfb", "cfb_times", "cfb_numbers", "cfn",
    "cfn_timeout", "cfn_times", "cfn_numbers", "cfd", "anonymous", "cfr", "dnd", "dnd_expiry", "dnd_reason",
    "email_address", "email_vmail", "vmail_option", "email_missed", "email_recadr", "email_mb_full", "email_all",
    "email_status", "email_black_call", "hunt", "hunt_condition", "wakeup_fail_email", "mb_enable", "mb_timeout",
    "mb_policy", "mb_size", "name_use", "personal", "name_aa", "mailbox_access", "cell_mwi", "cell_retries",
    "cell_pause", "super_mwi", "super_number", "super_number2", "super_number3", "super_number4", "super_number5",
    "super_retries", "super_retries2", "super_retries3", "super_retries4", "super_retries5", "super_pause",
    "super_pause2", "super_pause3", "super_pause4", "super_pause5", "mailbox_escape", "mailbox_escape9",
    "mailbox_group", "mb_play_env", "mb_offer_cell", "actsync_username", "actsync_address", "actsync_cert",
    "actsync_calendar", "actsync_room", "actsync_timer", "carddav_email", "wrtc_register", "crm_username",
    "crm_address", "crm_type", "ui_data", "tagline", "record_annoucement", "delcopies", "xmpp_adr", "disable_cell",
    "disable_app", "disable_voip"};
// clang-format on
static_assert(std::size(shown_user_columns) == 7 && std::size(shown_extension_columns) == 122);

// The secrets a user writes besides the columns shown, which are never
// answered: the SIP password, the web password and the mailbox PIN, and
// the passwords of the accounts elsewhere whose names the shown columns
// hold (ActiveSync, the CRM, Lync).
inline constexpr const char* user_secret_columns[] = {"password",         "web_pass",     "mb_pin",
                                                      "actsync_password", "crm_password", "lync_password"};

// Names nobody writes here: they tie the account to its rows.
inline constexpr const char* bound_account_columns[] = {"alias", "domain", "type", "id", "disabled", "user"};
// Names only an administrator of the domain writes here: what limits or
// charges the account (the hotel room's dial plan by "access_level" and
// "checked_in", SMS), what makes the server reach other hosts or keep more
// (the action URLs "acturl_..." and the door opener's URL, which the server
// fetches; the phone's syslog; packet captures), the caller presentation
// ("from_header") and the SMS number that routes messages to the account.
inline constexpr const char* admin_user_columns[] = {"epid", "dial_plan", "max_call_duration", "credit", "sani"};
inline constexpr const char* admin_extension_columns[] = {"dial_plan",    "max_regs",    "auth_adr",   "euse",
                                                          "access_level", "checked_in",  "door_url",   "pcap",
                                                          "syslog",       "from_header", "sms_enabled"};
