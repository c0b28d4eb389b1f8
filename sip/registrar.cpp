// Stand-in for the server-side registrar with its bindings and connection index.
#include "sip/registrar.h"

#include <map>

#include "core/no_destroy.h"

namespace {
struct registrar_stand_in_state {
    std::map<str, std::set<str>> by_connection;  // connection-index key -> Call-IDs
    std::map<str, int32_t> domains;              // Call-ID -> domain id
};

registrar_stand_in_state& registrar_stand_in() {
    static no_destroy<registrar_stand_in_state> s;
    return s.value;
}
}  // namespace

void registrar_bind_connection(const str& key, const str& call_id, int32_t domain) {
    registrar_stand_in_state& s = registrar_stand_in();
    s.by_connection[key].insert(call_id);
    s.domains[call_id] = domain;
}

std::set<str> registrar_call_ids_on(const str& key) {
    registrar_stand_in_state& s = registrar_stand_in();
    auto it = s.by_connection.find(key);
    return it == s.by_connection.end() ? std::set<str>() : it->second;
}

bool registrar_entry(const str& call_id, int32_t& domain) {
    registrar_stand_in_state& s = registrar_stand_in();
    auto it = s.domains.find(call_id);
    if (it == s.domains.end()) return false;
    domain = it->second;
    return true;
}

void remove_registration(const str& call_id) {
    registrar_stand_in_state& s = registrar_stand_in();
    s.domains.erase(call_id);
    for (auto it = s.by_connection.begin(); it != s.by_connection.end();) {
        it->second.erase(call_id);
        it = it->second.empty() ? s.by_connection.erase(it) : std::next(it);
    }
}

bool registrar_entry_state_of(const str&, registrar_entry_state&) { return false; }

str registration_of_sender(const sip_message&) { return str(); }
