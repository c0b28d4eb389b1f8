// The source-address index of the server half's trunks.
#include "trunks/trunk_address_index.h"

#include <algorithm>
#include <map>
#include <set>

#include "core/no_destroy.h"
#include "trunks/server_trunks.h"

namespace {

// by_address and keys_of mirror each other: an id stands under an address exactly when that
// address is among its keys. Removal relies on this, since it visits only the listed keys.
struct address_index {
    std::map<str, std::vector<str>> by_address;  // address text -> trunk ids
    std::map<str, std::vector<str>> keys_of;     // trunk id -> its keys above
    std::set<str> with_blocks;                   // ids of trunks with "address/bits" entries
    std::set<str> domain_only;                   // ids of trunks a domain name alone may find
};

address_index& index() {
    static no_destroy<address_index> i;
    return i.value;
}

transport_kind transport_of_word(const str& word) {
    if (word.equals_nocase("udp")) return transport_kind::udp;
    if (word.equals_nocase("tcp")) return transport_kind::tcp;
    if (word.equals_nocase("tls")) return transport_kind::tls;
    // An unknown word does not reject the entry; its host is still indexed.
    return transport_kind::other;
}

void add_ids(std::vector<str>& out, const std::map<str, std::vector<str>>& from, const str& key) {
    auto it = from.find(key);
    if (it != from.end()) out.insert(out.end(), it->second.begin(), it->second.end());
}

}  // namespace

bool parse_trusted_entry(const str& entry, trusted_entry& out) {
    // The first colon ends the transport and the last one starts the port, so an IPv6 host may
    // hold colons: "udp:[2001:db8::1]:5060" gives host "2001:db8::1" and port 5060. With fewer
    // than two colons the result is false and out is untouched.
    const int colon = entry.find_char(':');
    if (colon < 0) return false;
    const str rest = entry.mid(colon + 1);
    const int port_colon = rest.find_last(str(":"));
    if (port_colon < 0) return false;
    out.transport = transport_of_word(entry.left(colon));
    out.host = rest.left(port_colon);
    if (out.host.length() > 1 && out.host.view()[0] == '[') out.host = out.host.substr(1, out.host.length() - 2);
    out.port = rest.mid(port_colon + 1).to_int();
    return true;
}

void index_trunk_addresses(const trunk& t) {
    // Old entries go first, so indexing again neither repeats the id nor leaves addresses the
    // trunk has lost.
    forget_trunk_addresses(t.id);
    address_index& x = index();
    // A set, since two entries may share a host, such as one address on ports 5060 and 5061, and
    // the id must stand only once under each key.
    std::set<str> keys;
    for (const str& entry : t.trusted_addresses) {
        trusted_entry e;
        if (parse_trusted_entry(entry, e)) keys.insert(e.host);
    }
    for (const str& entry : t.inbound_addresses) {
        keys.insert(entry);
        if (entry.find_char('/') >= 0) x.with_blocks.insert(t.id);
    }
    for (const str& key : keys) x.by_address[key].push_back(t.id);
    if (!keys.empty()) x.keys_of[t.id] = std::vector<str>(keys.begin(), keys.end());
    if (t.outbound_proxy.empty() && t.aadr.empty() && !t.domain_names.empty()) x.domain_only.insert(t.id);
}

void forget_trunk_addresses(const str& id) {
    address_index& x = index();
    // Both sets are cleared before the early return below, because a domain-only trunk may have no
    // keys at all.
    x.with_blocks.erase(id);
    x.domain_only.erase(id);
    auto keys = x.keys_of.find(id);
    if (keys == x.keys_of.end()) return;
    for (const str& key : keys->second) {
        auto ids = x.by_address.find(key);
        if (ids == x.by_address.end()) continue;
        std::erase(ids->second, id);
        if (ids->second.empty()) x.by_address.erase(ids);
    }
    x.keys_of.erase(keys);
}

void clear_trunk_address_index() { index() = address_index(); }

// Gives ids that may match, not matches: trunks with blocks and domain-only trunks are added
// without any test against the address, so the caller still has to decide.
std::vector<str> trunk_address_candidates(const str& bare, const str& text, const str& with_port) {
    const address_index& x = index();
    std::vector<str> out;
    add_ids(out, x.by_address, bare);
    if (!(text == bare)) add_ids(out, x.by_address, text);
    add_ids(out, x.by_address, with_port);
    out.insert(out.end(), x.with_blocks.begin(), x.with_blocks.end());
    out.insert(out.end(), x.domain_only.begin(), x.domain_only.end());
    // Sorting brings equal ids together for unique, since one trunk can be found under several
    // forms of the address and through both sets.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}
