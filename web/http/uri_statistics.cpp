/*
 * Counts request names in one process-wide map and, when either limit is reached, logs the most
 * frequent and starts again from zero.
 */
#include "web/http/uri_statistics.h"

#include <map>

#include "core/log.h"
#include "core/no_destroy.h"
#include "core/top_counts.h"

namespace {
struct uri_counts {
    std::map<str, int> counts;
    int total = 0;
};

uri_counts& state() {
    static no_destroy<uri_counts> s;
    return s.value;
}

}  // namespace

void count_http_uri(const str& name) {
    uri_counts& s = state();
    ++s.counts[name];
    ++s.total;
    // Request 9 999 returns and request 10 000 reports, as does the 1 000th different name.
    if (s.total % uri_report_requests != 0 && static_cast<int>(s.counts.size()) < uri_report_names) return;
    log_attached_lazy(log_category::webserver, 3, [&] {
        int lines = 0;
        str detail = top_count_lines(s.counts, lines);
        return log_attached_line{
            str("Top %d HTTP URI out of %d requests", format_arg_int(lines), format_arg_int(s.total)), detail};
    });
    // Cleared only after the log call, whose lambda reads both values.
    s.counts.clear();
    s.total = 0;
}

void reset_uri_statistics_for_test() { state() = uri_counts(); }
