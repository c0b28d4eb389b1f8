// The notice of an emergency call: e-mail to the domain's emergency
// addresses, the system notice "email_emergency_call" and the action URLs,
// with the caller's registered location; the number the call is really sent
// to (shown to the caller's phone when it differs); the emergency mark on
// the call; the caller's do-not-disturb and call forwarding switched off;
// and an optional announcement on a paging group.
//
// The notices go out before the call is routed, so they are sent even when
// the call later fails.  Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>
#include <map>

#include "core/str.h"

// What the notice uses of the e-mail, action-URL, dialog and paging
// services above and beside the call routing; an absent one is skipped.
struct emergency_notice_services {
    void (*send_e911_emails)(int32_t domain, const str& subject, const str& body, const str& attachment) = nullptr;
    void (*send_action_url)(int32_t domain, const str& url_template, const std::map<str, str>& variables) = nullptr;
    // Shows a caller id (name-addr text) on the phone of a call port.
    void (*post_dialog_cid)(const str& port, const str& name_addr) = nullptr;
    void (*set_extension_dnd_default)(int32_t account, const str& value) = nullptr;
    void (*start_hoot_request)(int32_t paging_group, int32_t domain, const str& from_name, const str& file,
                               int32_t flags) = nullptr;
};
emergency_notice_services& emergency_notice_services_to_install();

// Pages the audio file to the paging group, not urgent, through the slot
// above; nothing while it is empty.  Service flags announce changes so.
void call_start_hoot_request(int32_t paging_group, int32_t domain, const str& from_name, const str& file);

// Sends the notices of a call from `caller` (0 for none) on `leg` to the
// domain's emergency number at `index`, marks the call, and sets
// `destination` to the number to dial: the caller's "edest" (else the
// domain's) entry at the index, else its first entry, else the dialled number (left unchanged when
// even that is empty).
void send_emergency_notice(int32_t call, int32_t leg, int32_t domain, int32_t caller, int32_t index,
                           str& destination);
