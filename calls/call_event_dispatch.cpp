// Time-out dispatch.
#include "calls/call_event_dispatch.h"

#include "calls/call_applications.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"
#include "db/schema.h"

namespace {

db_table& cobjs() { return memory_table(table_id::cobjs); }
db_table& legs() { return memory_table(table_id::legs); }

int32_t call_domain_of(int32_t call) { return cobjs().get(call, str("domain")).to_int(); }

}  // namespace

void dispatch_timeout(int32_t call, int32_t leg, const str& name, const str& argument) {
    // The prepaid charging tick belongs to the call routing itself and never
    // reaches an application.
    if (name == str("tocrg")) return;
    str type = cobjs().get(call, str("type"));
    log_domain_message(log_category::general, 9, call_domain_of(call), "Call %d: Timeout type=%s arg1=%s arg2=%s",
                       format_arg_int(call), format_arg_str(type), format_arg_str(name), format_arg_str(argument));
    const call_application_handlers* app = call_application_of(type);
    if (app && app->on_timeout) app->on_timeout(call, leg, name, argument);
}

bool leg_stamp_elapsed(int32_t leg, int32_t interval_ms, uint64_t now) {
    str stamp = legs().get(leg, str("stamp"));
    if (stamp.empty()) return true;
    return static_cast<int64_t>(now) - static_cast<int64_t>(parse_seconds_ms(stamp)) >= interval_ms;
}
