// Stand-in for the call detail records and billing code.
#include "billing/cdr_date.h"

#include "core/clock.h"
#include "core/date_text.h"
#include "core/time_zone.h"

str cdr_local_date(int32_t account, const str& time) {
    auto seconds = static_cast<uint32_t>(parse_seconds_ms(time) / 1000);
    return format_local_date(seconds, account_timezone(account));
}
