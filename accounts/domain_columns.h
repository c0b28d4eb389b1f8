// The columns of a domain's settings that only a system administrator
// writes: its limits, billing, retention, the features a provider sells and
// its name (a rename goes through `rename_domain`, which checks the new
// name and moves the primary alias along).  The REST settings resource and
// the domain form of the web interface both keep them from domain
// administrators.
#pragma once

#include <iterator>

#include "core/str.h"

// clang-format off
inline constexpr const char* system_admin_domain_columns[] = {
    "max_extensions", "max_attendants", "max_callingcards", "max_hunts",   "max_hoots",
    "max_srvflags",   "max_ivrnodes",   "max_alerts",       "max_acds",    "max_conferences",
    "max_colines",    "max_calls",      "max_trunk_calls",  "max_trunk_notify", "max_call_duration",
    "max_regs",       "parm1",          "parm2",            "parm3",       "billing_start",
    "google_voice2text_key", "bill_admin", "bill_data",     "bill_plan",   "voice2text",
    "spamreject",     "didr",           "sms_enabled",      "rec_enabled", "cdr_keep",
    "rec_keep",       "visible",        "name"};
// clang-format on
static_assert(std::size(system_admin_domain_columns) == 33);

bool is_system_admin_domain_column(const str& column);
