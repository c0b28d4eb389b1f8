// The unavailable periods of an agent from the availability log.
#include "apps/acd/acd_availability_history.h"

#include <map>

#include "core/clock.h"
#include "core/format.h"
#include "db/disk_table.h"
#include "db/schema.h"

namespace {

// Log rows are replayed into on/off state, and each stretch of unavailability is cut to the
// requested window before being stored or printed as JSON. The replay relies on rows arriving in
// time order. Clamping moves a time outside the window to its nearer edge.
uint64_t clamped(uint64_t time, const availability_window& w) {
    return time < w.begin ? w.begin : time > w.end ? w.end : time;
}

}  // namespace

void availability_segments(int32_t agent, availability_window& window) {
    disk_table& log = disk_table_of(table_id::login);
    // Both keys start as true, so an agent with no rows counts as available throughout.
    std::map<str, bool> keys{{str("login"), true}, {str("dnd"), true}};
    bool available = true;
    uint64_t last_change = 0;
    for (int32_t row : log.select(str("e"), str(agent, 0))) {
        keys[log.get(row, str("r"))] = log.get(row, str("a")) == "true";
        uint64_t time = parse_seconds_ms(log.get(row, str("t")));
        bool now_available = true;
        for (const auto& [key, value] : keys) now_available = now_available && value;
        // Only a change of the combined state matters. Login off at 100, do-not-disturb on at 120,
        // login on at 150 and do-not-disturb off at 200 make one period, 100 to 200.
        if (now_available == available) continue;
        if (!available && last_change != 0 && time != 0) {
            uint64_t start = clamped(last_change, window), end = clamped(time, window);
            // A period wholly outside the window collapses to one edge and is dropped: 200 to 500
            // in a window of 1000 to 2000 becomes 1000 to 1000.
            if (start < end) window.segments.emplace_back(start, end);
        }
        last_change = time;
        available = now_available;
    }
    if (available || last_change == 0 || last_change < window.begin || last_change >= window.end) return;
    if (window.now < window.end)
        window.since = last_change;
    else
        window.segments.emplace_back(last_change, window.end);
}

str agent_availability_json(int32_t agent, uint64_t now, uint64_t begin, uint64_t end) {
    availability_window window;
    window.begin = begin;
    window.end = end;
    window.now = now;
    availability_segments(agent, window);
    str segments;
    for (const auto& [start, stop] : window.segments) {
        if (!segments.empty()) segments += ',';
        segments += str("[%s,%s]", format_arg_str(format_seconds_ms(start)), format_arg_str(format_seconds_ms(stop)));
    }
    str since = window.since == 0 ? str() : str(",\"since\":%s", format_arg_str(format_seconds_ms(window.since)));
    return str("{\"begin\":%s,\"end\":%s,\"now\":%s,\"segments\":[%s]%s}", format_arg_str(format_seconds_ms(begin)),
               format_arg_str(format_seconds_ms(end)), format_arg_str(format_seconds_ms(now)), format_arg_str(segments),
               format_arg_str(since));
}
