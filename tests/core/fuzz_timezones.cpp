// Fuzz target for the reading of "timezones.xml" and the conversions in the
// zones it defines.  Beyond not crashing: the check and the reader take any
// text, every zone read converts any time, any year's day marks have one
// mark per day of the year, and in a zone whose offsets stay within a day a
// local wall-clock time read back through get_time lands within a day of
// where it started.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/time_zone.h"
#include "core/xml.h"

namespace {
bool is_leap(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    str text(data, static_cast<int>(size));
    (void)xml_document_problem(text);
    // A fresh table for every input: GMT alone, then the text's zones.
    timezone_lock.lock("fuzz_timezones", 1);
    auto& zones = time_zone_table();
    for (auto it = zones.begin(); it != zones.end();) it = it->first == str("GMT") ? std::next(it) : zones.erase(it);
    timezone_lock.unlock("fuzz_timezones", 2);
    read_time_zone_text(text);

    std::vector<str> names;  // of the zones whose offsets stay within a day
    timezone_lock.lock("fuzz_timezones", 3);
    for (auto& [name, zone] : time_zone_table()) {
        int64_t reach = std::llabs(int64_t{zone.gmt_offset}) + std::llabs(int64_t{zone.dst_offset});
        if (reach < 86400) names.push_back(name);
        for (int32_t year : {1970, 2000, 2024, 2038, 2099}) {
            if (dst_year_days(zone, year).length() != (is_leap(year) ? 366 : 365)) abort();
        }
        for (uint32_t t : {0u, 86399u, 951782400u, 2147483647u, 4102444799u, 4294967295u})
            (void)get_localtime_in_zone(t, zone);
    }
    timezone_lock.unlock("fuzz_timezones", 4);
    for (const str& name : names) {
        int32_t year = 0, month = 0, day = 0;
        (void)local_day_start(1700000000u, name, year, month, day);
        uint32_t t = get_time(name, 2030, 6, 15, 12, 0, 0);
        if (t == 0) continue;
        local_time back = get_localtime3(t, name);
        if (back.year != 2030 || back.month != 6 || back.day < 14 || back.day > 16) abort();
    }
    return 0;
}
