#include "billing/cdr_times.h"

#include "core/clock.h"
#include "core/date_text.h"
#include "core/format.h"
#include "core/time_zone.h"

str cdr_compact_time(uint32_t seconds, const str& zone) {
    local_time t = get_localtime3(seconds, zone);
    return str("%04d%02d%02d%02d%02d%02d", format_arg_int(t.year), format_arg_int(t.month), format_arg_int(t.day),
               format_arg_int(t.hour), format_arg_int(t.minute), format_arg_int(t.second));
}

str cdr_start_date(int32_t account, const str& time) {
    auto seconds = static_cast<uint32_t>(parse_seconds_ms(time) / 1000);
    return format_local_date(seconds, extension_timezone(account));
}

void cdr_cached_local_time(str& cache, const str& zone) {
    if (!cache.empty()) return;
    cache = format_local_time(static_cast<uint32_t>(now_ms() / 1000), zone);
}
