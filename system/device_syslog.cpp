#include "system/device_syslog.h"

#include <map>
#include <set>

#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"
#include "core/no_destroy.h"
#include "system/registry.h"

namespace {
constexpr int32_t highest_syslog_priority = 191;  // facility 23, severity 7

struct syslog_state {
    std::map<str, std::set<int32_t>> owners;
    std::map<int32_t, std::list<device_syslog_record>> records;
    int64_t clamp_logged = 0;  // the last out-of-range limit that was logged
    bool clamp_logged_any = false;
};

syslog_state& syslog_store() {
    static no_destroy<syslog_state> s;
    return s.value;
}

bool syslog_digit(int c) { return c >= '0' && c <= '9'; }

// The list limit of setting syslog_max_size, read for every datagram.
int64_t syslog_line_limit() {
    str text;
    ctrl_read_registry(setting_syslog_max_size, text);
    int64_t limit = text.to_int64();
    int64_t clamped = limit < 0 || limit > device_syslog_max_limit ? device_syslog_max_limit : limit;
    syslog_state& st = syslog_store();
    if (clamped != limit && !(st.clamp_logged_any && st.clamp_logged == limit)) {
        st.clamp_logged_any = true;
        st.clamp_logged = limit;
        log_message(log_category::general, 2, "Device syslog: syslog_max_size %s is out of range, keeping %d lines",
                    format_arg_str(text), format_arg_int64(clamped));
    }
    return clamped;
}
}  // namespace

bool parse_syslog_priority(const str& text, int32_t& priority, str& message) {
    int n = text.length();
    if (n < 3 || text.at(0) != '<') return false;
    for (int digits = 1; digits <= 3; ++digits) {
        // "<" digits ">" and at least one byte of message.
        if (n <= digits + 2 || text.at(digits + 1) != '>') continue;
        bool all = true;
        int32_t value = 0;
        for (int i = 1; i <= digits; ++i) {
            all = all && syslog_digit(text.at(i));
            value = value * 10 + (text.at(i) - '0');
        }
        if (!all) continue;
        priority = value;
        message = text.substr(digits + 2, n - digits - 2);
        return true;
    }
    return false;
}

bool device_syslog_receive(const str& address, const str& text) {
    syslog_state& st = syslog_store();
    auto owner = st.owners.find(address);
    if (owner == st.owners.end()) return false;
    int32_t priority = 0;
    device_syslog_record record;
    if (!parse_syslog_priority(text, priority, record.msg) || priority > highest_syslog_priority) return true;
    record.time = now_ms();
    record.level = priority % 8;
    record.facility = priority / 8;
    uint64_t limit = static_cast<uint64_t>(syslog_line_limit());
    for (int32_t account : owner->second) {
        std::list<device_syslog_record>& list = st.records[account];
        while (list.size() > limit) list.pop_front();
        list.push_back(record);
    }
    return true;
}

void device_syslog_add_id(int32_t account, const str& address) {
    if (account != 0) syslog_store().owners[address].insert(account);
}

void device_syslog_remove_id(int32_t account, const str& address) {
    if (account == 0) return;
    syslog_state& st = syslog_store();
    auto it = st.owners.find(address);
    if (it == st.owners.end()) return;
    it->second.erase(account);
    if (it->second.empty()) st.owners.erase(it);
}

str device_syslog_json(int32_t account) {
    auto it = syslog_store().records.find(account);
    if (it == syslog_store().records.end()) return str("[]");
    str items;
    for (const device_syslog_record& r : it->second) {
        if (!items.empty()) items += ',';
        items +=
            str("{\"time\":%d,\"level\":%d,\"facility\":%d,\"msg\":%j}", format_arg_int64(static_cast<int64_t>(r.time)),
                format_arg_int(r.level), format_arg_int(r.facility), format_arg_str(r.msg));
    }
    return str("[%s]", format_arg_str(items));
}

str device_syslog_stats() {
    syslog_state& st = syslog_store();
    int64_t messages = 0;
    for (const auto& [account, list] : st.records) messages += static_cast<int64_t>(list.size());
    str out;
    if (messages > 0) out += str("\"messages\":%d", format_arg_int64(messages));
    if (!st.owners.empty()) {
        if (!out.empty()) out += ',';
        out += str("\"users\":%d", format_arg_int64(static_cast<int64_t>(st.owners.size())));
    }
    return str("{%s}", format_arg_str(out));
}

const std::list<device_syslog_record>& device_syslog_records(int32_t account) {
    static const no_destroy<std::list<device_syslog_record>> none;
    auto it = syslog_store().records.find(account);
    return it == syslog_store().records.end() ? none.value : it->second;
}

void reset_device_syslog_for_test() {
    syslog_state& st = syslog_store();
    st.owners.clear();
    st.records.clear();
    st.clamp_logged_any = false;
}
