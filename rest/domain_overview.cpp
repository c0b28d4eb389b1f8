/*
 * Answers two independent system queries. For the domain list, count_domains gathers figures from
 * registrations, users, extensions and trunks into one map keyed by domain, and domain_info then
 * joins them with each domain's own row, so the cost is one pass per table rather than one per
 * domain. The address query picks a destination, asks for the local address used towards it and
 * adds a port from the registry.
 */
#include "rest/domain_overview.h"

#include <map>
#include <set>
#include <vector>

#include "accounts/account_names.h"
#include "calls/capture_setting.h"
#include "core/address_text.h"
#include "core/decimal.h"
#include "core/format.h"
#include "core/log.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "net/host_address.h"
#include "net/ip_adr.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "system/registry.h"
#include "web/http_request.h"

namespace {

void ov_unsupported(http_request& c) {
    log_domain_message(log_category::webserver, 4, c.domain_id, "REST: Unsupported call for domain admins");
    rest_answer_not_found(c);
}

// The field registered counts extensions with at least one binding, while bindings counts the
// registrations themselves: an extension with three phones adds 1 to the first and 3 to the
// second.
struct domain_counts {
    int32_t extensions = 0, registered = 0, accounts = 0, bindings = 0;
    bool capture = false;
};

// Entries come into being with zeros at first use of a domain number. A number that belongs to no
// domain row does no harm, since domain_info walks the domains and not this map.
std::map<int32_t, domain_counts> count_domains() {
    std::map<int32_t, domain_counts> counts;
    std::set<int32_t> bound;
    db_table& registrations = memory_table(table_id::registrations);
    // Only rows with an empty "event" count as bindings. This pass must come before the walk over
    // the users, which needs the complete set of bound accounts.
    for (int row : registrations.select(str("event"), str())) {
        int32_t account = registrations.get(row, str("fuser")).to_int();
        bound.insert(account);
        ++counts[account_domain(account)].bindings;
    }
    db_table& users = memory_table(table_id::users);
    for (int account = users.first(); account > 0; account = users.next(account)) {
        domain_counts& d = counts[users.get(account, str("domain")).to_int()];
        ++d.accounts;
        // Accounts of other types stay in the accounts total but do not enter the share of
        // registered extensions.
        if (users.get(account, str("type")) != "extensions") continue;
        ++d.extensions;
        if (bound.contains(account)) ++d.registered;
    }
    db_table& extensions = memory_table(table_id::extensions);
    for (int row = extensions.first(); row > 0; row = extensions.next(row)) {
        str capture = extensions.get(row, str("pcap"));
        if (capture.empty()) continue;
        if (!pcap_setting_active(capture)) {
            extensions.set(row, str("pcap"), str(), db_write::silent);
            continue;
        }
        // An extension row is led back to its account by searching "users" for the type and the
        // row number; the account then gives the domain.
        int32_t account = users.find2(str("type"), str("extensions"), str("id"), decimal(row));
        counts[account_domain(account)].capture = true;
    }
    // A trunk names its domain itself. The empty test comes first, so that the setting is checked
    // only for trunks that have one.
    db_table& trunks = memory_table(table_id::trunks);
    for (int trunk = trunks.first(); trunk > 0; trunk = trunks.next(trunk))
        if (!trunks.get(trunk, str("pcap")).empty() && check_pcap_setting(trunk))
            counts[trunks.get(trunk, str("domain")).to_int()].capture = true;
    return counts;
}

str domain_info(http_request& c) {
    std::map<int32_t, domain_counts> counts = count_domains();
    // Affects only the "visible" member: a system administrator sees true for every domain, and
    // others get false for a hidden one, which still stays in the list.
    bool super = rest_is_super_admin(c, false);
    db_table& domains = memory_table(table_id::domains);
    db_table& aliases = memory_table(table_id::domain_alias);
    std::vector<str> items;
    for (int32_t d = domains.first(); d > 0; d = domains.next(d)) {
        std::vector<str> names;
        for (int32_t a : aliases.select(str("domain"), decimal(d)))
            names.push_back(str("%j", format_arg_str(aliases.get(a, str("name")))));
        const domain_counts& n = counts[d];
        // A whole percentage, rounded by adding half the divisor: 2 of 3 gives (200 + 1) / 3 = 67.
        // Without extensions it is -1, which also avoids a division by zero. It goes out as
        // "registrations", whereas "regs" carries the number of bindings.
        int32_t share = n.extensions == 0 ? -1 : (n.registered * 100 + n.extensions / 2) / n.extensions;
        items.push_back(
            str("{\"id\":%d,\"display\":%j,\"name\":%j,\"alias\":[%s],\"country\":%j,\"extensions\":%d,"
                "\"accounts\":%d,\"visible\":%s,\"pcap\":%s,\"registrations\":%d,\"regs\":%d}",
                format_arg_int(d), format_arg_str(domains.get(d, str("display"))), format_arg_str(domain_name(d)),
                format_arg_str(join(names, ',')), format_arg_str(domains.get(d, str("country_code"))),
                format_arg_int(n.extensions), format_arg_int(n.accounts),
                format_arg_bool(super || domains.get(d, str("visible")) != "false"), format_arg_bool(n.capture),
                format_arg_int(share), format_arg_int(n.bindings)));
    }
    return str("[%s]", format_arg_str(join(items, ',')));
}

// The last word of the setting that is a whole number; 0 when none is.
int32_t last_port(const str& ports) {
    // Later numbers replace earlier ones and other words are passed over: "80 8080 x" gives 8080.
    // A leading minus is accepted as part of the number, but a lone "-" is not a number.
    int32_t port = 0;
    for (const str& word : split(ports, ' ')) {
        std::string_view digits = word.view();
        if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
        if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos) port = word.to_int();
    }
    return port;
}

str address_lookup(const str& address, const str& protocol) {
    str destination = is_ipv4_text(address) ? address : str("8.8.8.8");
    int setting = protocol == "tftp"    ? setting_ip_tftp_port
                  : protocol == "https" ? setting_ip_https_port
                                        : setting_ip_http_port;
    // An empty result means that no local address was found; the answer then has an empty "ip" and
    // still names the port.
    str local = get_ip_adr(parse_ip_address(destination));
    return str("{\"ip\":%j,\"port\":%d}", format_arg_str(local.empty() ? str() : ip_bytes_to_string(local, false)),
               format_arg_int(last_port(ctrl_read_registry(setting))));
}

}  // namespace

void rest_system_domaininfo(http_request& c, const str& method, const str&) {
    if (method == "GET") return rest_answer_json(c, domain_info(c));
    ov_unsupported(c);
}

void rest_system_getip(http_request& c, const str& method, const str&, const str& address, const str& protocol) {
    if (method == "GET") return rest_answer_json(c, address_lookup(address, protocol));
    // Writing is acknowledged with an empty object and changes nothing.
    if (method == "POST" || method == "PUT") return rest_answer_json(c, str("{}"));
    ov_unsupported(c);
}
