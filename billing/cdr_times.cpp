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

uint32_t cdr_whole_seconds(const str& time) { return static_cast<uint32_t>(parse_seconds_ms(time) / 1000); }

str cdr_date_time(uint32_t seconds, const str& zone) {
    if (seconds == 0) return str();
    local_time t = get_localtime3(seconds, zone);
    return str("%04d-%02d-%02d %02d:%02d:%02d", format_arg_int(t.year), format_arg_int(t.month), format_arg_int(t.day),
               format_arg_int(t.hour), format_arg_int(t.minute), format_arg_int(t.second));
}

str cdr_hhmmss(int64_t seconds) {
    if (seconds < 0) seconds = 0;
    return str("%d:%02d:%02d", format_arg_int(static_cast<int32_t>(seconds / 3600)),
               format_arg_int(static_cast<int32_t>(seconds / 60 % 60)),
               format_arg_int(static_cast<int32_t>(seconds % 60)));
}
