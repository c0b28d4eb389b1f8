// What call and leg state changes and the tear-down of calls need of the
// subsystems above the call routing: presence, script and CRM events, the
// call-detail records and the call applications.  Filled once at start-up
// by their owners; a service that is not installed does nothing (or gives
// the empty text).
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

// One CRM call event of an extension's call.
struct crm_call_event {
    int32_t call = 0;
    int32_t domain = 0;
    str extension;  // the extension's account id as text
    bool inbound = false;
    str from, to;
    str duration;
    str cmc;
    bool final = false;
    str kind;
};

// A call for the account's CRM connector, with its credentials.
struct crm_call_record {
    int32_t domain = 0;
    int32_t account = 0;
    str user, password, address, type;  // the account's "crm_*" settings
    str number;                          // the far party's URI user
    str direction;                       // "Inbound" or "Outbound"
    str duration;                        // talk time in ms, "0" while ringing
    str cmc;
    bool final = false;
};

struct call_state_services {
    // Queue the recomputation of an account's dialog state, and the
    // rate-limited call-state event of a domain.
    void (*schedule_dialog_state)(int32_t account) = nullptr;
    void (*schedule_call_state)(int32_t domain) = nullptr;
    // A script call event ("call-received", "call-answered", ...).
    void (*emit_call_event)(const str& name, int32_t call, int32_t leg, int32_t extension) = nullptr;
    void (*send_crm_call_event)(const crm_call_event& event) = nullptr;
    // Logs in to the account's CRM and records the call there.
    void (*record_crm_call)(const crm_call_record& record) = nullptr;
    // An agent group's next waiting call (other than `call`) offered to its
    // agents, when the segment of `call` on its `leg` ends.
    void (*offer_next_acd_call)(int32_t call, int32_t leg) = nullptr;
    // A new message row of the account for a recording of the call (kind
    // "rec"): its row id in "messages".
    int32_t (*new_message_file)(int32_t call, int32_t account, const str& kind, const str& file_extension) = nullptr;
    // Tells the web clients that watch the extension that its state changed.
    void (*notify_user_change)(int32_t domain, int32_t account) = nullptr;
    // The JSON snapshot of a call's columns that a leg's record keeps.
    str (*call_cdr_snapshot)(int32_t call) = nullptr;
    // Writes and delivers a leg's call-detail records (the leg row exists).
    void (*write_leg_cdr)(int32_t call, int32_t leg) = nullptr;
    // Stamps an extension's last activity (a call to it is being decided).
    void (*set_extension_lastcall)(int32_t account) = nullptr;
    // Sends a "cdr" row to the call-record targets, and the script event.
    void (*deliver_call_cdr)(int32_t domain, int32_t row) = nullptr;
    void (*emit_cdr_event)(int32_t domain, int32_t row) = nullptr;
    // Removes call records and recordings beyond the limits.
    void (*prune_call_records)(uint64_t now) = nullptr;
    // Mails an extension record ("cdre" row).
    void (*send_extension_cdr_email)(int32_t row) = nullptr;
    // Ends the fax-sending job that the call served, if any.
    void (*finish_fax_job)(int32_t call) = nullptr;
    // The paging group's next page, and an agent group's change notice.
    void (*start_next_page)(int32_t group) = nullptr;
    void (*send_acd_user_change)(int32_t group) = nullptr;
    // The web pages' text of an item in a language, the domain's web
    // language, and an account's SIP URI (for agent log-in records).
    str (*translate_text)(const str& page, const str& item, const str& language) = nullptr;
    str (*domain_language)(int32_t domain) = nullptr;
    str (*account_sip_uri)(int32_t account) = nullptr;
};
call_state_services& call_state_services_to_install();
const call_state_services& call_state_hooks();
// The account's dialog state queued through its slot; nothing for account 0
// or while the slot is empty.
void call_schedule_dialog_state(int32_t account);
