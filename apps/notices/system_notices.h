// System notices to the administrators: by e-mail to `email_list_performance`
// and the admins rows' "email", by SMS (or the short e-mail of an SMS
// gateway) to `sms_admin` and the admins rows' "phone".
//
// The notice's kind is a setting of the email_* block whose value chooses
// the channels: "false" none, "email", "sms", anything else both.  Each kind
// sends at most `email_rate_limit` notices in a window of an hour that opens
// with its first notice (it does not slide); the cap counts all domains
// together, and dropped notices count too.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>
#include <map>

#include "core/str.h"

struct notice_rate_counter {
    int32_t count = 0;
    uint64_t window_start_ns = 0;  // scheduler clock
};
// By the kind's setting name; entries are never removed.
std::map<str, notice_rate_counter>& notice_rate_counters();

// `domain` > 0: the system's administrators and the domain's; 0: the
// system's only; < 0: all of them.  `attachment` (text) goes as "att.txt".
void send_admin_notice(int32_t domain, int setting, const str& subject, const str& body, const str& attachment);
