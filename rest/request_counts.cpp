#include "rest/request_counts.h"

#include <algorithm>
#include <map>
#include <vector>

#include "core/log.h"
#include "core/no_destroy.h"
#include "rest/later_handlers.h"

namespace {
struct request_counts {
    std::map<str, int32_t> paths;
    int32_t total = 0;
};

request_counts& counts() {
    static no_destroy<request_counts> c;
    return c.value;
}

struct top_entry {
    const str* path;
    int32_t count;
    int32_t entered;  // order of entry into the list
};

// The most requested paths, walked in path order: a path enters while the
// list is short or when it beats the smallest count; at eleven the
// smallest (of equals, the earliest entered) leaves.
std::vector<top_entry> top_paths(const std::map<str, int32_t>& paths) {
    std::vector<top_entry> top;
    int32_t entered = 0;
    for (const auto& [path, count] : paths) {
        auto smallest = std::min_element(top.begin(), top.end(), [](const top_entry& a, const top_entry& b) {
            return a.count < b.count || (a.count == b.count && a.entered < b.entered);
        });
        if (static_cast<int32_t>(top.size()) >= rest_report_top && count <= smallest->count) continue;
        top.push_back({&path, count, entered++});
        if (static_cast<int32_t>(top.size()) > rest_report_top) top.erase(smallest);
    }
    std::sort(top.begin(), top.end(), [](const top_entry& a, const top_entry& b) {
        return a.count > b.count || (a.count == b.count && a.entered > b.entered);
    });
    return top;
}
}  // namespace

void rest_count_request(const str& path) {
    request_counts& c = counts();
    ++c.paths[path];
    ++c.total;
    if (c.total % rest_report_every != 0 && static_cast<int32_t>(c.paths.size()) < rest_report_paths) return;
    log_attached_lazy(log_category::webserver, 3, [&] {
        std::vector<top_entry> top = top_paths(c.paths);
        str detail;
        for (const top_entry& e : top) {
            if (!detail.empty()) detail += '\n';
            detail += str("%d: %s", format_arg_int(e.count), format_arg_str(*e.path));
        }
        return log_attached_line{str("Top %d REST out of %d requests", format_arg_int(static_cast<int32_t>(top.size())),
                                     format_arg_int(c.total)),
                                 detail};
    });
    c.paths.clear();
    c.total = 0;
}

int32_t rest_requests_counted() { return counts().total; }
int32_t rest_paths_counted() { return static_cast<int32_t>(counts().paths.size()); }

str rest_counters_text(const rest_table_counts& counts) {
    str out;
    auto member = [&](const char* name, int32_t value) {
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

str rest_counters_json() { return rest_counters_text(current_rest_table_counts()); }
