// The cache half of the resolver: storing, expiry, eviction, lookups through
// the hosts file and CNAME entries, and the JSON listing.
#include <algorithm>

#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"
#include "net/dns_resolver.h"
#include "net/hosts_file.h"

namespace {
// The text of an entry that counts against dns_cache_text_limit, with a
// share for the map nodes and the timer.
constexpr int64_t cache_entry_overhead = 256;

int64_t cache_entry_size(const str& key, const str& value) {
    return key.length() + value.length() + cache_entry_overhead;
}


bool cache_is_address(dns_record_type type) { return type == dns_record_type::a || type == dns_record_type::aaaa; }

// The first address of an A or AAAA value: up to a blank or a line end.
str cache_first_address(const str& value) {
    for (int i = 0; i < value.length(); ++i) {
        int c = value.at(i);
        if (c == ' ' || c == '\r' || c == '\n') return value.left(i);
    }
    return value;
}

// The hosts file's address for the name when it has the type's family.
bool cache_from_hosts(const str& name, dns_record_type type, str& out) {
    str text = hosts_file_lookup(name);
    if (text.empty()) return false;
    int want = type == dns_record_type::a ? 4 : 16;
    if (parse_ip_address(text).length() != want) return false;
    out = text;
    return true;
}
}  // namespace

void dns_resolver::add_cache(const str& name, const str& value, int32_t ttl, dns_record_type type, bool append) {
    if (ttl <= 0) {
        log_message(log_category::dns, 6, "DNS: TTL %d is less that 1 sec, default it to 1", format_arg_int(ttl));
        ttl = 1;
    }
    named_lock guard(dns_mutex, "add_cache", 1);
    str key = key_of(type, name);
    uint64_t due = clock_ns() + static_cast<uint64_t>(std::min<int64_t>(s_to_ns(ttl), max_timer_delay_ns));
    auto it = cache_.find(key);
    int64_t length = value.length() + (append && it != cache_.end() ? it->second.value.length() + 1 : 0);
    if (length > dns_cache_value_limit) {
        log_message(log_category::dns, 2, "DNS: %d bytes for %s are too many, not stored", format_arg_int64(length), format_arg_str(key));
        return;
    }
    if (it != cache_.end()) {
        dns_cache_entry& e = it->second;
        by_expiry_.erase({e.due, key});
        int64_t before = static_cast<int64_t>(e.value.length());
        if (append) {
            e.value += lf_str + value;
            due = std::min(due, e.due);
        } else {
            e.value = value;
        }
        cache_text_ += static_cast<int64_t>(e.value.length()) - before;
        evict_for(0, false);
        e.due = due;
        by_expiry_.insert({due, key});
        e.expiry.callback_at(sip_thread_queue, due, callback_argument(dns_resolver::unregister_entry, key));
        return;
    }
    evict_for(cache_entry_size(key, value), true);
    dns_cache_entry& e = cache_[key];
    e.value = value;
    e.due = due;
    cache_text_ += cache_entry_size(key, value);
    by_expiry_.insert({due, key});
    e.expiry.callback_at(sip_thread_queue, due, callback_argument(dns_resolver::unregister_entry, key));
    log_attached_lazy(log_category::dns, 8, [&] {
        return log_attached_line{str("DNS: Add %s (ttl=%d)", format_arg_str(key), format_arg_int(ttl)), value};
    });
}

void dns_resolver::evict_for(int64_t text_bytes, bool new_entry) {
    while (!by_expiry_.empty() &&
           ((new_entry && static_cast<int32_t>(cache_.size()) >= dns_cache_entry_limit) ||
            cache_text_ + text_bytes > dns_cache_text_limit)) {
        str key = by_expiry_.begin()->second;
        log_message(log_category::dns, 8, "DNS: %s evicted", format_arg_str(key));
        erase_entry(cache_.find(key));
    }
}

void dns_resolver::erase_entry(std::map<str, dns_cache_entry>::iterator it) {
    if (it == cache_.end()) return;
    cache_text_ -= cache_entry_size(it->first, it->second.value);
    by_expiry_.erase({it->second.due, it->first});
    cache_.erase(it);
}

void dns_resolver::unregister_entry(const str& key) {
    dns_resolver& self = server_dns_resolver;
    named_lock guard(dns_mutex, "unregister_entry", 1);
    auto it = self.cache_.find(key);
    // A store that renewed the entry after its old timer fired keeps it.
    if (it == self.cache_.end() || ns_diff(it->second.due, clock_ns()) > 0) return;
    self.erase_entry(it);
    log_message(log_category::dns, 8, "DNS: %s expired", format_arg_str(key));
}

bool dns_resolver::cache_lookup(const str& name, dns_record_type type, str& out, bool whole) {
    out.clear();
    str given = dns_query_name(name);
    str n = with_search_domain(given);
    if (n.empty()) return false;
    // The hosts file wins over the cache for addresses; a short name is
    // looked up there as written too.
    if (cache_is_address(type) && ((!(given == n) && cache_from_hosts(given, type, out)) || cache_from_hosts(n, type, out)))
        return true;
    named_lock guard(dns_mutex, "cache_lookup", 1);
    for (int step = 0; step <= dns_cname_chain_limit; ++step) {
        if (step > 0 && cache_is_address(type) && cache_from_hosts(n, type, out)) return true;
        auto it = cache_.find(key_of(type, n));
        if (it != cache_.end()) {
            out = cache_is_address(type) && !whole ? cache_first_address(it->second.value) : it->second.value;
            return true;
        }
        if (type == dns_record_type::cname) return false;
        auto alias = cache_.find(key_of(dns_record_type::cname, n));
        if (alias == cache_.end() || alias->second.value.empty()) return false;
        n = lookup_name(alias->second.value.field(0, ' '));
        if (n.empty()) return false;
    }
    // A chain this long (or a loop) does not resolve.
    return true;
}

str dns_resolver::dns_canonical_name(const str& name) {
    named_lock guard(dns_mutex, "dns_canonical_name", 1);
    str r = name;
    for (int step = 0; step < dns_cname_chain_limit; ++step) {
        str out;
        if (!cache_lookup(r, dns_record_type::cname, out, false)) break;
        str next = out.field(0, ' ');
        if (next.empty() || next == r) break;
        r = next;
    }
    return r;
}

str dns_resolver::json_stringify() {
    named_lock guard(dns_mutex, "json_stringify", 1);
    uint64_t now = clock_ns();
    str out("[");
    bool first = true;
    for (const auto& [key, e] : cache_) {
        int blank = key.find_char(' ');
        int64_t left = std::max<int64_t>(ns_to_s_rounded(ns_diff(e.due, now)), 0);
        if (!first) out += ',';
        first = false;
        out += str("{\"type\":%j,\"name\":%j,\"value\":%j,\"duration\":%j}", format_arg_str(key.left(blank)),
                   format_arg_str(key.mid(blank + 1)), format_arg_str(e.value),
                   format_arg_int(static_cast<int32_t>(std::min<int64_t>(left, INT32_MAX))));
    }
    out += ']';
    return out;
}

int32_t dns_resolver::cache_entry_count() {
    named_lock guard(dns_mutex, "cache_entry_count", 1);
    return static_cast<int32_t>(cache_.size());
}

int64_t dns_resolver::cache_text_bytes() {
    named_lock guard(dns_mutex, "cache_text_bytes", 1);
    return cache_text_;
}
