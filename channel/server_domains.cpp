// The server half's domain table (server_domains.h).
#include "channel/server_domains.h"

#include "channel/item_tags.h"
#include "channel/message.h"
#include "core/named_mutex.h"
#include "core/no_destroy.h"
#include "net/ip_adr.h"

// Callers get the live map, not a copy: an iterator or element reference taken from it dies when
// soap_replicate_domains clears the table, so none may outlive the hold on srv_run_mutex.
std::map<str, int32_t>& srv_domain_ids() {
    static no_destroy<std::map<str, int32_t>> ids;
    return ids.value;
}

std::map<int32_t, std::set<str>>& srv_domain_addresses() {
    static no_destroy<std::map<int32_t, std::set<str>>> addresses;
    return addresses.value;
}

void soap_replicate_domains(const str& payload) {
    srv_run_mutex.must_own("soap_replicate_domains", 0);
    std::map<str, int32_t>& ids = srv_domain_ids();
    std::map<int32_t, std::set<str>>& addresses = srv_domain_addresses();
    ids.clear();
    addresses.clear();
    msg_fields f(payload);
    for (int i = 0; i < f.size(); ++i) {
        if (f.tag_at(i) != msg_tag::domain) continue;
        msg_fields domain(f.payload_at(i));
        int32_t id = domain.to_int(msg_tag::domain_id);
        std::set<str> names;
        std::set<str> literals;
        for (const str& name : domain.all(msg_tag::host_name)) {
            names.insert(name);
            str bytes = parse_ip_address(name);
            if ((bytes.length() == 4 || bytes.length() == 16) && bytes != str('\0', bytes.length()))
                literals.insert(bytes);
        }
        // Tested before either table is touched, so a dropped item leaves no trace in them.
        if (id == 0) continue;
        addresses[id] = std::move(literals);
        for (const str& name : names) ids[name] = id;
    }
}
