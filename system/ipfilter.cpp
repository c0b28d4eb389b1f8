/*
 * Decides whether a peer address is white, black or unlisted, and keeps the lists behind that
 * answer. Manual entries sit in one map per prefix length and win over automatic ones, which are
 * kept per transport with an expiry timer, a creation order and a count of white address-with-port
 * entries. Every address is first turned into an ipfilter_key, whose length tells a prefix from an
 * address with port; adding, checking, expiring and removing all go by that key. The check and the
 * changes to the lists hold ipfilter_mutex, and the calls that change the blacklisting are made
 * outside it.
 */
#include "system/ipfilter.h"

#include <iterator>
#include <list>
#include <map>
#include <vector>

#include "core/callback.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"
#include "core/no_destroy.h"
#include "core/split_join.h"
#include "core/timer.h"
#include "db/db_table.h"
#include "db/schema.h"
#include "system/blacklist.h"
#include "system/location_scope.h"

namespace {

// constinit makes the build fail if the mutex needed construction at run time, so static
// initialisers elsewhere can already use it.
constinit no_destroy<named_mutex> ipfilter_mutex_storage;

// The manual maps in the order in which a check walks them (longest first).
constexpr int32_t ipv4_lengths[] = {32, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 16, 8, 0};
// A length that is not listed has no manual map: for an IPv4 /18 manual_of returns null and
// ipfilter_add_manual stores nothing.
constexpr int32_t ipv6_lengths[] = {128, 96, 64, 0};
constexpr int ipv4_list_count = sizeof ipv4_lengths / sizeof ipv4_lengths[0];
constexpr int ipv6_list_count = sizeof ipv6_lengths / sizeof ipv6_lengths[0];
// The position of a length is also the index of its map and the number shown by
// ipfilter_statistics_json. Adding a length stops the build here until the counts are adjusted
// too.
static_assert(ipv4_list_count == 15 && ipv6_list_count == 4);

constexpr int automatic_list_count = 3;  // sip_udp, sip_stream, http

struct automatic_entry {
    bool white = false;
    timeout expiry;  // armed while the entry has a lifetime
    str comment;
    // List iterators stay valid while other elements come and go, so an entry leaves
    // creation_order without a search. It has to be set before erase_entry can run on the entry.
    std::list<ipfilter_key>::iterator created;  // its place in the creation order
};

// The three containers describe the same entries and have to change together: every entry has
// exactly one place in creation_order, and white_ports is derived from the entries. Erase through
// erase_entry, not from the map directly.
struct automatic_list {
    std::map<ipfilter_key, automatic_entry> entries;
    std::list<ipfilter_key> creation_order;  // oldest first
    // Whitelisting address-with-port entries per address bytes.
    std::map<str, int32_t> white_ports;
    // Set at the first eviction and kept from then on, so a list that stays full logs once and not
    // at every new entry.
    bool full_reported = false;
};

struct manual_entry {
    // The row of the access list table; the comment is read from there when listing, not stored
    // here.
    int32_t id = 0;
    bool white = false;
};
using manual_map = std::map<ipfilter_key, manual_entry>;

// Indexes carry meaning: automatic[0] is sip_udp, [1] sip_stream and [2] http, as in automatic_of
// and automatic_transports, while ipv4[i] and ipv6[i] belong to the prefix length at the same
// position of the length arrays.
struct filter_state {
    automatic_list automatic[automatic_list_count];
    manual_map ipv4[ipv4_list_count];
    manual_map ipv6[ipv6_list_count];
};

// Built on the first call; the language makes that happen once even when several threads arrive
// together.
filter_state& state() {
    static no_destroy<filter_state> s;
    return s.value;
}

// The automatic list of a transport; null for the manual one.
automatic_list* automatic_of(ipfilter_transport transport) {
    switch (transport) {
        case ipfilter_transport::sip_udp:
            return &state().automatic[0];
        case ipfilter_transport::sip_stream:
            return &state().automatic[1];
        case ipfilter_transport::http:
            return &state().automatic[2];
        case ipfilter_transport::manual:
            return nullptr;
    }
    return nullptr;
}

constexpr ipfilter_transport automatic_transports[automatic_list_count] = {
    ipfilter_transport::sip_udp, ipfilter_transport::sip_stream, ipfilter_transport::http};

using expiry_callback = void (*)(const str&);
// Each automatic transport has its own function because the timer passes only the encoded key,
// which does not name the list it belongs to.
expiry_callback expiry_of(ipfilter_transport transport) {
    switch (transport) {
        case ipfilter_transport::sip_udp:
            return bw_sip_udp_expires;
        case ipfilter_transport::sip_stream:
            return bw_sip_tcp_expires;
        case ipfilter_transport::http:
            return bw_http_expires;
        case ipfilter_transport::manual:
            return nullptr;
    }
    return nullptr;
}

// 48 is 32 address bits plus 16 port bits, 144 is 128 plus 16. No plain prefix has either length
// in the manual arrays, so length alone tells the two forms apart.
bool is_address_with_port(int32_t length) { return length == 48 || length == 144; }

bool is_ipv6(const ip_adr& address) { return address.address.length() == 16; }

// The manual map of the family and length; null when there is none.
manual_map* manual_of(bool ipv6, int32_t length) {
    filter_state& s = state();
    if (ipv6) {
        for (int i = 0; i < ipv6_list_count; ++i)
            if (ipv6_lengths[i] == length) return &s.ipv6[i];
    } else {
        for (int i = 0; i < ipv4_list_count; ++i)
            if (ipv4_lengths[i] == length) return &s.ipv4[i];
    }
    return nullptr;
}

// With a port the key keeps address and port; otherwise the port is dropped and the bits beyond
// length are cleared, so that every address of the same network gives the same key.
ipfilter_key key_for(const ip_adr& address, int32_t length) {
    ipfilter_key k = ipfilter_key::from_address(address);
    return is_address_with_port(length) ? k : ipfilter_key::prefix(k, length);
}

ipfilter_verdict verdict_of(bool white) { return white ? ipfilter_verdict::white : ipfilter_verdict::black; }

// The white-port count of the key's address, changed by `delta`; the
// address leaves the counts at 0.  Under ipfilter_mutex.
void change_white_ports(automatic_list& list, const ipfilter_key& key, int32_t delta) {
    // Counting by bare address lets the ports of one peer add up: white entries for ports 5060 and
    // 5062 give a count of 2.
    str address = ipfilter_key::address_bytes(key);
    auto it = list.white_ports.find(address);
    if (it == list.white_ports.end()) {
        if (delta > 0) list.white_ports.emplace(address, delta);
        return;
    }
    it->second += delta;
    if (it->second <= 0) list.white_ports.erase(it);
}

// Erases an entry and its place in the creation order; its timer is
// cleared with it.  Under ipfilter_mutex.
void erase_entry(automatic_list& list, std::map<ipfilter_key, automatic_entry>::iterator it) {
    // Comes first, because the key and the created iterator live in the entry that the last line
    // destroys.
    if (it->second.white && is_address_with_port(it->first.length)) change_white_ports(list, it->first, -1);
    list.creation_order.erase(it->second.created);
    list.entries.erase(it);
}

// Shared by explicit removal and by the expiry timers. A key that is no longer listed is ignored,
// so a late timer does no harm to other entries.
void remove_automatic(ipfilter_transport transport, const ipfilter_key& key) {
    automatic_list* list = automatic_of(transport);
    if (!list) return;
    named_lock lock(ipfilter_mutex, "ipfilter_remove_address", 1);
    auto it = list->entries.find(key);
    if (it != list->entries.end()) erase_entry(*list, it);
}

// Common body of the three timer functions: turns the 20-byte argument back into a key and removes
// that entry. An argument of another length is logged and removes nothing.
void expire(const char* scope_name, ipfilter_transport transport, const str& encoded) {
    location_scope scope(scope_name);
    ipfilter_key key;
    if (!ipfilter_key::decode(encoded, key)) {
        log_message(log_category::general, 0, "Bitstring length does not match");
        return;
    }
    remove_automatic(transport, key);
}

str bytes_text(const str& bytes) { return ip_bytes_to_string(bytes, true); }

// Remaining lifetime in whole seconds, 0 when permanent.
int32_t remaining_s(const automatic_entry& e) { return seconds_until_timeout(e.expiry); }

str manual_comment(int32_t id) { return memory_table(table_id::accesslist).get(id, str("comment")); }
}  // namespace

named_mutex& ipfilter_mutex = ipfilter_mutex_storage.value;

// The range is checked before the cast, and out stays untouched when the code is refused.
bool ipfilter_transport_from_code(int32_t code, ipfilter_transport& out) {
    if (code < 0 || code > 3) return false;
    out = static_cast<ipfilter_transport>(code);
    return true;
}

const char* ipfilter_transport_name(ipfilter_transport transport) {
    switch (transport) {
        case ipfilter_transport::manual:
            return "manual";
        case ipfilter_transport::sip_udp:
            return "udp";
        case ipfilter_transport::sip_stream:
            return "tcp";
        case ipfilter_transport::http:
            return "http";
    }
    return "manual";
}

// ---- keys ----

ipfilter_key ipfilter_key::from_address(const ip_adr& address) {
    ipfilter_key k;
    int n = address.address.length();
    if (n > 16) n = 16;
    if (n > 0) std::memcpy(k.bytes.data(), address.address.c_str(), static_cast<size_t>(n));
    k.port = static_cast<uint16_t>(address.port);
    k.length = static_cast<uint16_t>(8 * n + 16);
    return k;
}

// Copies the whole bytes, then masks the one that is split. For 20 bits whole is 2 and 4 bits
// remain: 0xff00 >> 4 ends in 0xf0, so a third byte of 47 (0x2f) becomes 32 (0x20). At 128 bits
// nothing remains, so the masking never touches index 16.
ipfilter_key ipfilter_key::prefix(const ipfilter_key& key, int32_t n) {
    if (n < 0) n = 0;
    if (n > 128) n = 128;
    ipfilter_key k;
    int whole = n / 8;
    for (int i = 0; i < whole; ++i) k.bytes[static_cast<size_t>(i)] = key.bytes[static_cast<size_t>(i)];
    if (n % 8 != 0)
        k.bytes[static_cast<size_t>(whole)] =
            static_cast<uint8_t>(key.bytes[static_cast<size_t>(whole)] & (0xff00 >> (n % 8)));
    k.port = 0;
    k.length = static_cast<uint16_t>(n);
    return k;
}

// Turns an address-with-port key into the key of the same address for all ports: 48 becomes 32 and
// 144 becomes 128. It leaves the address bytes unmasked.
ipfilter_key ipfilter_key::whole_address(const ipfilter_key& key) {
    ipfilter_key k = key;
    k.port = 0;
    k.length = key.length > 63 ? 128 : 32;
    return k;
}

// IPv4 keys reach at most 48, so 64 or more means IPv6. The smaller of the two lengths is used for
// clearing: a key of length 48 keeps 32 bits, a /24 keeps 24 and gets a zero last byte.
str ipfilter_key::address_bytes(const ipfilter_key& key) {
    int count = key.length >= 64 ? 16 : 4;
    ipfilter_key cleared = prefix(key, key.length < 8 * count ? key.length : 8 * count);
    return str(cleared.bytes.data(), count);
}

str ipfilter_key::address_text(const ipfilter_key& key) { return bytes_text(address_bytes(key)); }

// Fixed layout of 20 bytes: 16 of address, then port and length with the high byte first. Port
// 5060 (0x13c4) is stored as 19, 196. decode reads the same layout, so both have to change
// together.
str ipfilter_key::encode() const {
    uint8_t out[20];
    std::memcpy(out, bytes.data(), 16);
    out[16] = static_cast<uint8_t>(port >> 8);
    out[17] = static_cast<uint8_t>(port);
    out[18] = static_cast<uint8_t>(length >> 8);
    out[19] = static_cast<uint8_t>(length);
    return str(out, 20);
}

bool ipfilter_key::decode(const str& text, ipfilter_key& out) {
    if (text.length() != 20) return false;
    const auto* p = reinterpret_cast<const uint8_t*>(text.c_str());
    std::memcpy(out.bytes.data(), p, 16);
    out.port = static_cast<uint16_t>(p[16] << 8 | p[17]);
    out.length = static_cast<uint16_t>(p[18] << 8 | p[19]);
    return true;
}

// ---- check ----

ipfilter_verdict ipfilter_check(const ip_adr& address, ipfilter_transport transport) {
    ipfilter_key k = ipfilter_key::from_address(address);
    filter_state& s = state();
    named_lock lock(ipfilter_mutex, "ipfilter_check", 1);
    if (is_ipv6(address)) {
        for (int i = 0; i < ipv6_list_count; ++i) {
            if (s.ipv6[i].empty()) continue;
            // The maps are searched for equal keys, so the address has to be cut to the length of
            // each map first.
            auto it = s.ipv6[i].find(ipfilter_key::prefix(k, ipv6_lengths[i]));
            if (it != s.ipv6[i].end()) return verdict_of(it->second.white);
        }
    } else {
        for (int i = 0; i < ipv4_list_count; ++i) {
            if (s.ipv4[i].empty()) continue;
            auto it = s.ipv4[i].find(ipfilter_key::prefix(k, ipv4_lengths[i]));
            if (it != s.ipv4[i].end()) return verdict_of(it->second.white);
        }
    }
    automatic_list* list = automatic_of(transport);
    if (!list) return ipfilter_verdict::none;
    // An entry for this very port comes before the whole address, so a white port passes although
    // its address is blacklisted.
    auto it = list->entries.find(k);
    if (it != list->entries.end()) return verdict_of(it->second.white);
    const ipfilter_key whole = ipfilter_key::whole_address(k);
    // A blacklisted address is blacklisted on every transport, whichever
    // list holds its entry.
    for (const automatic_list& any : s.automatic) {
        auto black = any.entries.find(whole);
        if (black != any.entries.end() && !black->second.white) return ipfilter_verdict::black;
    }
    // Black entries for the whole address have already returned in the loop, so one found here is
    // white.
    return list->entries.count(whole) ? ipfilter_verdict::white : ipfilter_verdict::none;
}

// An unlisted address is allowed as well; only a black verdict refuses.
bool ipfilter_allowed(const ip_adr& address, ipfilter_transport transport) {
    return ipfilter_check(address, transport) != ipfilter_verdict::black;
}

// ---- changes ----

namespace {
// Adds an entry or updates the one with the same key; an update keeps its place in the creation
// order. Logging and dropping connections wait until ipfilter_mutex is released.
void add_automatic_entry(const ip_adr& address, int32_t length, bool white, ipfilter_transport transport,
                         int32_t duration, const str& comment) {
    automatic_list* list = automatic_of(transport);
    if (!list) return;
    ipfilter_key key = key_for(address, length);
    bool report_full = false;
    {
        named_lock lock(ipfilter_mutex, "ipfilter_add_address", 2);
        auto it = list->entries.find(key);
        bool is_new = it == list->entries.end();
        if (is_new) {
            // Checked for new keys only. One entry leaves before one enters, so the size stays at
            // the limit; the front of creation_order is the oldest, whatever lifetime it has left.
            if (static_cast<int32_t>(list->entries.size()) >= ipfilter_automatic_limit) {
                report_full = !list->full_reported;
                list->full_reported = true;
                erase_entry(*list, list->entries.find(list->creation_order.front()));
            }
            it = list->entries.emplace(key, automatic_entry{}).first;
            it->second.created = list->creation_order.insert(list->creation_order.end(), key);
        }
        automatic_entry& e = it->second;
        // The white-port count follows the kind of every address-with-port
        // entry, so it always equals the number of such whitelisting entries.
        if (is_address_with_port(key.length) && (is_new ? white : white != e.white))
            change_white_ports(*list, key, white ? 1 : -1);
        // Assigned only after the count above, which compares the old kind with the new one: white
        // turned black counts -1, a new black entry changes nothing.
        e.white = white;
        // An update without a comment keeps the earlier one.
        if (!comment.empty()) e.comment = comment;
        // A lifetime is only ever extended: with 30 seconds left, a duration of 60 arms the timer
        // anew and 20 changes nothing. 0 makes the entry permanent, and a later positive duration
        // leaves it so. A negative duration does not touch the timer.
        if (duration == 0) {
            e.expiry.clear();
        } else if (duration > 0 && (is_new || e.expiry.is_armed()) &&
                   (is_new || seconds_until_timeout(e.expiry) < duration)) {
            // The timer carries the encoded key, not a pointer, so it stays valid even when the
            // entry is gone by the time it runs.
            e.expiry.callback(http_thread_queue, static_cast<int64_t>(s_to_ns(duration)),
                              callback_argument(expiry_of(transport), key.encode()));
        }
    }
    if (report_full)
        log_message(log_category::general, 1,
                    "IP access filter: the %s list holds %d entries; the oldest entries make room",
                    format_arg_cstr(ipfilter_transport_name(transport)), format_arg_int(ipfilter_automatic_limit));
    if (white && transport != ipfilter_transport::sip_udp)
        blacklist_drop_connections(ipfilter_key::address_bytes(key), transport);
}
}  // namespace

// The caller has to hold ctrl_run_mutex. White or black, the entry also discards the
// authentication failures recorded for the address.
void ipfilter_add_address(const ip_adr& address, int32_t length, bool white, ipfilter_transport transport,
                          int32_t duration, const str& comment) {
    ctrl_run_mutex.must_own("ipfilter_add_address", 1);
    blacklist_drop_failures(address);
    add_automatic_entry(address, length, white, transport, duration, comment);
}

// Unlike ipfilter_add_address it keeps the recorded failures, and it always lists the exact port
// as white: 4 address bytes give length 48, 16 give 144.
void ipfilter_admit_peer(const ip_adr& address, ipfilter_transport transport, int32_t duration, const str& comment) {
    ctrl_run_mutex.must_own("ipfilter_admit_peer", 1);
    add_automatic_entry(address, 8 * address.address.length() + 16, true, transport, duration, comment);
}

// An entry with the same prefix is overwritten, id included, so the last call wins. The failures
// of the address are dropped even when the length has no map.
void ipfilter_add_manual(const ip_adr& address, int32_t length, bool white, int32_t id) {
    blacklist_drop_failures(address);
    ipfilter_key key = ipfilter_key::prefix(ipfilter_key::from_address(address), length);
    manual_map* map = manual_of(is_ipv6(address), length);
    if (!map) return;
    {
        named_lock lock(ipfilter_mutex, "ipfilter_add_manual", 1);
        manual_entry& e = (*map)[key];
        e.id = id;
        e.white = white;
    }
    if (white) {
        str bytes = ipfilter_key::address_bytes(key);
        blacklist_drop_connections(bytes, ipfilter_transport::http);
        blacklist_drop_connections(bytes, ipfilter_transport::sip_stream);
    }
}

// Needs the same length the entry was added with: removing a /24 leaves a /32 inside it alone.
// Removing a key that is not listed does nothing.
void ipfilter_remove_address(const ip_adr& address, int32_t length, ipfilter_transport transport) {
    ipfilter_key key = key_for(address, length);
    if (transport != ipfilter_transport::manual) {
        remove_automatic(transport, key);
        return;
    }
    manual_map* map = manual_of(is_ipv6(address), length);
    if (!map) return;
    named_lock lock(ipfilter_mutex, "ipfilter_remove_address", 2);
    map->erase(key);
}

void ipfilter_clear_manual() {
    filter_state& s = state();
    named_lock lock(ipfilter_mutex, "ipfilter_clear_manual", 1);
    for (manual_map& m : s.ipv4) m.clear();
    for (manual_map& m : s.ipv6) m.clear();
}

void bw_sip_udp_expires(const str& key) { expire("Remove SIP/UDP entry", ipfilter_transport::sip_udp, key); }
void bw_sip_tcp_expires(const str& key) { expire("Remove SIP/TCP entry", ipfilter_transport::sip_stream, key); }
void bw_http_expires(const str& key) { expire("Remove HTTP entry", ipfilter_transport::http, key); }

// ---- queries of the blacklisting ----

int32_t ipfilter_white_ports(const str& address_bytes, ipfilter_transport transport) {
    automatic_list* list = automatic_of(transport);
    if (!list) return 0;
    auto it = list->white_ports.find(address_bytes);
    return it == list->white_ports.end() ? 0 : it->second;
}

// Asks for exactly this key, length included: an address listed with a port does not count as the
// whole address being listed.
bool ipfilter_has_automatic(const ipfilter_key& key, ipfilter_transport transport) {
    automatic_list* list = automatic_of(transport);
    if (!list) return false;
    return list->entries.count(key) != 0;
}

// Removes the white address-with-port entries of one address on one transport. Black entries and
// entries for the whole address stay. Anything but 4 or 16 bytes is ignored.
void ipfilter_end_admissions(const str& address_bytes, ipfilter_transport transport) {
    automatic_list* list = automatic_of(transport);
    if (!list || (address_bytes.length() != 4 && address_bytes.length() != 16)) return;
    // The keys of one address lie together, ordered by their bytes first;
    // the length tells the address-with-port form of its family (an IPv6
    // address can share the 16 bytes of an IPv4 one).
    const ipfilter_key form = ipfilter_key::from_address(ip_adr::from_bytes(address_bytes, 0));
    named_lock lock(ipfilter_mutex, "ipfilter_end_admissions", 1);
    for (auto it = list->entries.lower_bound(ipfilter_key{form.bytes, 0, 0});
         it != list->entries.end() && it->first.bytes == form.bytes;) {
        // Taken before the erase, which invalidates the iterator of the erased entry.
        auto next = std::next(it);
        if (it->second.white && it->first.length == form.length) erase_entry(*list, it);
        it = next;
    }
}

// ---- listings ----

str ipfilter_entries_json() {
    filter_state& s = state();
    std::vector<str> elements;
    for (int t = 0; t < automatic_list_count; ++t) {
        const char* name = ipfilter_transport_name(automatic_transports[t]);
        for (const auto& [key, e] : s.automatic[t].entries)
            elements.push_back(
                str("{\"adr\":%j,\"port\":%d,\"mask\":%d,\"type\":\"%s\",\"duration\":%d,\"enabled\":%j,\"comment\":%j}",
                    format_arg_str(ipfilter_key::address_text(key)), format_arg_int(key.port),
                    format_arg_int(key.length), format_arg_cstr(name), format_arg_int(remaining_s(e)),
                    format_arg_bool(e.white), format_arg_str(e.comment)));
    }
    auto manual = [&](const manual_map& map) {
        for (const auto& [key, e] : map)
            elements.push_back(str("{\"adr\":%j,\"mask\":%d,\"type\":\"manual\",\"comment\":%j,\"enabled\":%j,\"id\":%d}",
                                   format_arg_str(ipfilter_key::address_text(key)), format_arg_int(key.length),
                                   format_arg_str(manual_comment(e.id)), format_arg_bool(e.white),
                                   format_arg_int(e.id)));
    };
    for (const manual_map& m : s.ipv4) manual(m);
    for (const manual_map& m : s.ipv6) manual(m);
    return str("[") + join(elements, ',') + str("]");
}

// Joins two kinds of counts in one array: the white ports per address kept here, and the
// connection counts that the blacklisting appends to the same vector.
str ipfilter_counters_json() {
    filter_state& s = state();
    std::vector<str> elements;
    for (int t = 0; t < automatic_list_count; ++t) {
        const char* name = ipfilter_transport_name(automatic_transports[t]);
        for (const auto& [address, count] : s.automatic[t].white_ports)
            elements.push_back(str("{\"type\":\"white\",\"transport\":\"%s\",\"adr\":%j,\"count\":%d}",
                                   format_arg_cstr(name), format_arg_str(bytes_text(address)), format_arg_int(count)));
    }
    blacklist_connection_counts_json(elements);
    return str("[") + join(elements, ',') + str("]");
}

str ipfilter_statistics_json() {
    filter_state& s = state();
    std::vector<str> members;
    // Sizes of 0 are left out, so a name that is absent from the object means an empty container.
    auto member = [&](const str& name, size_t n) {
        if (n != 0) members.push_back(str("\"%s\":%d", format_arg_str(name), format_arg_int(static_cast<int32_t>(n))));
    };
    member(str("auto_sip_udp"), s.automatic[0].entries.size());
    member(str("auto_sip_tcp"), s.automatic[1].entries.size());
    member(str("auto_http"), s.automatic[2].entries.size());
    member(str("white_ports_sip_udp"), s.automatic[0].white_ports.size());
    member(str("white_ports_sip_tcp"), s.automatic[1].white_ports.size());
    member(str("white_ports_http"), s.automatic[2].white_ports.size());
    member(str("accept_sip_tcp"), static_cast<size_t>(blacklist_connection_count_size(ipfilter_transport::sip_stream)));
    member(str("accept_http"), static_cast<size_t>(blacklist_connection_count_size(ipfilter_transport::http)));
    // The number is the index of the map, not the prefix length: ipv4_manual[0] is /32 and
    // ipv4_manual[14] is /0.
    for (int i = 0; i < ipv4_list_count; ++i) member(str("ipv4_manual[%d]", format_arg_int(i)), s.ipv4[i].size());
    for (int i = 0; i < ipv6_list_count; ++i) member(str("ipv6_manual[%d]", format_arg_int(i)), s.ipv6[i].size());
    member(str("authentication_failures"), static_cast<size_t>(auth_failure_count()));
    member(str("authentication_list"), static_cast<size_t>(auth_list_count()));
    return str("{") + join(members, ',') + str("}");
}

// Covers the same functions that expiry_of hands to the timers; a new automatic transport needs a
// line in both.
void register_ipfilter_callbacks() {
    register_callback_name(bw_sip_udp_expires, "bw_sip_udp_expires");
    register_callback_name(bw_sip_tcp_expires, "bw_sip_tcp_expires");
    register_callback_name(bw_http_expires, "bw_http_expires");
}

// Clears each automatic list as a whole, so no counts or creation places outlast their entries,
// and lets the full message appear again.
void ipfilter_reset_for_test() {
    filter_state& s = state();
    {
        named_lock lock(ipfilter_mutex, "ipfilter_reset_for_test", 1);
        for (automatic_list& l : s.automatic) {
            l.entries.clear();
            l.creation_order.clear();
            l.white_ports.clear();
            l.full_reported = false;
        }
    }
    // Takes ipfilter_mutex itself, so the block above ends before this call.
    ipfilter_clear_manual();
    blacklist_reset_for_test();
}
