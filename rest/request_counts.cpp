/*
 * Keeps a running tally of requests per path, which is logged and emptied from time to time, and
 * renders the sizes of some handler tables as compact JSON. The tally getters read the current
 * round, so they return 0 right after a report. Collecting the table sizes is separate from
 * formatting them, so the formatter works on whatever counts it is given.
 */
#include "rest/request_counts.h"

#include <map>

#include "core/log.h"
#include "core/no_destroy.h"
#include "core/top_counts.h"
#include "rest/app_notify_caches.h"
#include "rest/login/auth_tokens.h"
#include "rest/user_sip.h"

namespace {
// Both fields are raised and reset together, so total equals the sum of the counts in paths.
struct request_counts {
    std::map<str, int> paths;
    int32_t total = 0;
};

// Built on the first call, so it does not depend on the initialization order of other source
// files.
request_counts& counts() {
    static no_destroy<request_counts> c;
    return c.value;
}
}  // namespace

void rest_count_request(const str& path) {
    request_counts& c = counts();
    ++c.paths[path];
    ++c.total;
    // Because total restarts at 0 with each report, the remainder is first 0 at request 10000 of a
    // round.
    if (c.total % rest_report_every != 0 && static_cast<int32_t>(c.paths.size()) < rest_report_paths) return;
    log_attached_lazy(log_category::webserver, 3, [&] {
        int lines = 0;
        // This has to run before the return statement: it fills in lines, which the headline
        // formatted there already uses.
        str detail = top_count_lines(c.paths, lines);
        return log_attached_line{str("Top %d REST out of %d requests", format_arg_int(lines), format_arg_int(c.total)),
                                 detail};
    });
    // The log callback reads the tally by reference, so clearing comes after the log call.
    c.paths.clear();
    c.total = 0;
}

int32_t rest_requests_counted() { return counts().total; }
int32_t rest_paths_counted() { return static_cast<int32_t>(counts().paths.size()); }

str rest_counters_text(const rest_table_counts& counts) {
    str out;
    auto member = [&](const char* name, int32_t value) {
        // Skipping zeros here also keeps the commas right, as one is added only once out has
        // content. With 3 tokens and the rest 0, the text is {"authorized_tokens":3}.
        if (value == 0) return;
        if (!out.empty()) out += ',';
        out += str("\"%s\":%d", format_arg_cstr(name), format_arg_int(value));
    };
    member("async_sip_packets", counts.async_sip_packets);
    member("authorized_tokens", counts.authorized_tokens);
    member("notify_app_user_cache", counts.notify_app_user_cache);
    member("notify_app_cobj_cache", counts.notify_app_cobj_cache);
    return str("{%s}", format_arg_str(out));
}

rest_table_counts current_rest_table_counts() {
    rest_table_counts counts;
    counts.authorized_tokens = auth_token_count();
    counts.async_sip_packets = static_cast<int32_t>(rest_async_sip_connections().size());
    counts.notify_app_user_cache = static_cast<int32_t>(notify_app_user_cache().size());
    counts.notify_app_cobj_cache = static_cast<int32_t>(notify_app_cobj_cache().size());
    return counts;
}

str rest_counters_json() { return rest_counters_text(current_rest_table_counts()); }
