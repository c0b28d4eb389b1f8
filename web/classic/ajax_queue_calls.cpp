// The polled queue view (see the header).
#include "web/classic/ajax_queue_calls.h"

#include <map>

#include "apps/acd/acd_live_views.h"
#include "core/clock.h"
#include "core/escape.h"
#include "core/format.h"
#include "core/named_mutex.h"
#include "web/classic/form_permissions.h"
#include "web/http/web_sessions.h"

namespace {

// Renders a queue's calls as XML and keeps the answer in a map by queue number. ajax_acd_calls
// looks there first and lets still_fresh decide whether the kept text may go out again; otherwise
// it renders the rows and overwrites the entry. The map is shared by all sessions, so
// ctrl_run_mutex must be held.
struct ajax_cache_entry {
    uint64_t expiry = 0;  // clock_ns
    str text;
};

std::map<int32_t, ajax_cache_entry>& ajax_acd_calls_cache() {
    static std::map<int32_t, ajax_cache_entry> cache;
    return cache;
}

constexpr uint64_t cache_lifetime_ns = 5000000000;

// At least half a second left, in whole seconds rounded as the expiry
// test counts them.
bool still_fresh(const ajax_cache_entry& entry, uint64_t now) {
    // Past the expiry the unsigned difference wraps, and the cast makes it negative, hence not
    // fresh. With 500000000 ns left the sum gives 1, with 499999999 it gives 0, so an answer is
    // reused until it is 4.5 seconds old.
    const int64_t left = static_cast<int64_t>(entry.expiry - now);
    return (left + 500000000) / 1000000000 > 0;
}

}  // namespace

str ajax_acd_calls(int32_t queue, const http_session& session, const str& connected, const str& ringing,
                   const str& other) {
    ctrl_run_mutex.must_own("ajax_acd_calls", 0);
    const uint64_t now = clock_ns();
    auto& cache = ajax_acd_calls_cache();
    if (auto it = cache.find(queue); it != cache.end() && still_fresh(it->second, now)) return it->second.text;
    const str rows =
        acd_call_table_rows(form_value(session.properties, "domain").to_int(), queue, connected, ringing, other);
    ajax_cache_entry& entry = cache[queue];
    entry.text = str("<?xml version=\"1.0\"?>\r\n<ResultSet><Calls>%s</Calls></ResultSet>\r\n",
                     format_arg_str(xml_escape(rows)));
    entry.expiry = now;
    add_ns(entry.expiry, cache_lifetime_ns);
    return entry.text;
}

str ajax_acd_calls_cached() { return str(static_cast<int32_t>(ajax_acd_calls_cache().size()), 0); }

str ajax_acd_agents_cached() { return str("0"); }
