/*
 * Answers host names from a parsed copy of the hosts file, held in one process-wide hosts_state. A
 * lookup first refreshes the copy if it is too old, then searches the map; set_hosts_file_path
 * resets the same state. Both take hosts_file_lock before they call hosts(), and parse_hosts
 * relies on its caller holding it.
 */
#include "net/hosts_file.h"

#include <map>

#include "core/address_text.h"
#include "core/clock.h"
#include "core/file.h"
#include "core/no_destroy.h"
#include "core/shared_words.h"
#include "net/ip_adr.h"

namespace {
constexpr int32_t hosts_reread_ms = 2000;

struct hosts_state {
    std::map<str, str> table;
    str content;           // the content last parsed
    uint64_t read_at = 0;  // clock_ns of the last read; 0 before the first
    str path{"/etc/hosts"};
};
hosts_state& hosts() {
    static no_destroy<hosts_state> s;
    return s.value;
}
constinit no_destroy<named_mutex> hosts_lock_storage;

void parse_hosts(hosts_state& s, str content) {
    s.table.clear();
    while (!content.empty()) {
        str line = content.take_line().trim_set(whitespace_str);
        if (line.empty() || line.at(0) == '#') continue;
        str address = line.field_of_set(0, whitespace_str);
        if (is_host_name(address) || parse_ip_address(address) == ipv4_any_bytes) continue;
        // Names are separated by blanks or tabs, as the resolver library reads them.
        str names = line.mid(address.length());
        for (int i = 0; i < names.length();) {
            while (i < names.length() && (names.at(i) == ' ' || names.at(i) == '\t')) ++i;
            int start = i;
            while (i < names.length() && names.at(i) != ' ' && names.at(i) != '\t') ++i;
            if (i > start) s.table[names.substr(start, i - start).to_lower()] = address;
        }
    }
}
}  // namespace

named_mutex& hosts_file_lock = hosts_lock_storage.value;

str hosts_file_lookup(const str& name) {
    named_lock guard(hosts_file_lock, "hosts_file_lookup", 1);
    hosts_state& s = hosts();
    uint64_t now = clock_ns();
    if (s.read_at == 0 || ns_diff_ms(now, s.read_at) > hosts_reread_ms) {
        // Zero means "never read", so a clock value of 0 is stored as 1. The time is set whatever
        // the read yields, so a missing file is not tried again at every lookup.
        s.read_at = now == 0 ? 1 : now;
        str content = read_file(s.path, true);
        if (!(content == s.content)) {
            s.content = content;
            parse_hosts(s, content);
        }
    }
    // Names already in lower case are searched as they are; only the others need a converted copy.
    bool lower = true;
    for (char c : name.view()) lower = lower && !(c >= 'A' && c <= 'Z');
    auto it = s.table.find(lower ? name : name.to_lower());
    return it == s.table.end() ? str() : it->second;
}

void set_hosts_file_path(const str& path) {
    named_lock guard(hosts_file_lock, "set_hosts_file_path", 1);
    hosts_state& s = hosts();
    s.path = path;
    // The old content must go together with the table: if the new file held the same text, the
    // comparison in the lookup would find no change and leave the table empty.
    s.content.clear();
    s.table.clear();
    s.read_at = 0;
}
