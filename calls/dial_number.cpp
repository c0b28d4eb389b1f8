// UNFINISHED: dialling is not routed yet; the call is only logged.
#include "calls/dial_number.h"

#include "core/format.h"
#include "core/log.h"

void dial_number(int32_t user, int32_t dial_plan, int32_t call, const str& number) {
    log_message(log_category::general, 5, "Call %d of user %d dials %s under dial plan %d", format_arg_int(call),
                format_arg_int(user), format_arg_str(number), format_arg_int(dial_plan));
}
