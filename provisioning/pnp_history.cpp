#include "provisioning/pnp_history.h"

#include <deque>
#include <map>

#include "accounts/account_names.h"
#include "core/clock.h"
#include "net/ip_adr.h"

namespace {

struct history_log {
    int32_t count = 0;
    std::deque<pnp_history_entry> entries;
};

std::map<int32_t, std::map<int32_t, history_log>> histories;
int32_t next_id = 1;

const history_log* find_log(int32_t account) {
    auto domain = histories.find(account_domain(account));
    if (domain == histories.end()) return nullptr;
    auto log = domain->second.find(account);
    return log == domain->second.end() ? nullptr : &log->second;
}

const pnp_history_entry* find_entry(int32_t account, int32_t id) {
    const history_log* log = find_log(account);
    if (!log) return nullptr;
    for (const pnp_history_entry& e : log->entries)
        if (e.id == id) return &e;
    return nullptr;
}

}  // namespace

void pnp_history_add(int32_t domain, int32_t account, pnp_history_entry entry) {
    history_log& log = histories[domain][account];
    ++log.count;
    while (static_cast<int32_t>(log.entries.size()) >= pnp_history_entry_limit) log.entries.pop_front();
    entry.id = next_id++;
    log.entries.push_back(std::move(entry));
}

str pnp_history_json(int32_t account) {
    const history_log* log = find_log(account);
    str list;
    if (log) {
        for (const pnp_history_entry& e : log->entries) {
            if (!list.empty()) list += ",";
            list += str("{\"id\":%d,\"from\":%j,\"header\":%j,\"when\":%j,\"filename\":%j,\"transport\":%j,"
                        "\"template\":%j,\"encoding\":%j,\"size\":%d}",
                        format_arg_int(e.id), format_arg_str(ip_bytes_to_string(e.ip, true)), format_arg_str(e.header),
                        format_arg_str(format_seconds_ms(static_cast<uint64_t>(e.time_ms))),
                        format_arg_str(e.filename), format_arg_str(e.transport), format_arg_str(e.template_name),
                        format_arg_str(e.encoding), format_arg_int(e.size));
        }
    }
    return str("{\"count\":%d,\"history\":[%s]}", format_arg_int(log ? log->count : 0), format_arg_str(list));
}

void pnp_history_clear(int32_t account) {
    auto domain = histories.find(account_domain(account));
    if (domain != histories.end()) domain->second.erase(account);
}

void pnp_history_drop(int32_t domain, int32_t account) {
    if (account == 0) {
        histories.erase(domain);
        return;
    }
    auto logs = histories.find(domain);
    if (logs != histories.end()) logs->second.erase(account);
}

str pnp_history_content(int32_t account, int32_t id) {
    const pnp_history_entry* e = find_entry(account, id);
    return e ? e->content : str();
}

str pnp_history_mime_type(int32_t account, int32_t id) {
    const pnp_history_entry* e = find_entry(account, id);
    if (!e || e->encoding != "image") return str("text/plain");
    str tail = e->filename.length() >= 4 ? e->filename.mid(e->filename.length() - 4) : e->filename;
    if (tail == ".bmp") return str("image/bmp");
    if (tail == ".gif") return str("image/gif");
    if (tail == ".tif") return str("image/tiff");
    if (tail == ".jpg") return str("image/jpeg");
    return str("image/png");
}

void reset_pnp_history_for_test() {
    histories.clear();
    next_id = 1;
}
