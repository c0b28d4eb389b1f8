// The domain columns of the system administrator (see the header).
#include "accounts/domain_columns.h"

#include <iterator>

namespace {
// clang-format off
constexpr const char* system_admin_columns[] = {
    "max_extensions", "max_attendants", "max_callingcards", "max_hunts",   "max_hoots",
    "max_srvflags",   "max_ivrnodes",   "max_alerts",       "max_acds",    "max_conferences",
    "max_colines",    "max_calls",      "max_trunk_calls",  "max_trunk_notify", "max_call_duration",
    "max_regs",       "parm1",          "parm2",            "parm3",       "billing_start",
    "google_voice2text_key", "bill_admin", "bill_data",     "bill_plan",   "voice2text",
    "spamreject",     "didr",           "sms_enabled",      "rec_enabled", "cdr_keep",
    "rec_keep",       "visible",        "name"};
// clang-format on
static_assert(std::size(system_admin_columns) == 33);
}  // namespace

bool is_system_admin_domain_column(const str& column) {
    for (const char* name : system_admin_columns)
        if (column == name) return true;
    return false;
}
