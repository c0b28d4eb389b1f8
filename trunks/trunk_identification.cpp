// Identification of a received request's trunk.
#include "trunks/trunk_identification.h"

#include <array>

#include "calls/number_formats.h"
#include "core/format.h"
#include "core/log.h"
#include "core/named_mutex.h"
#include "core/split_join.h"
#include "net/ip_adr.h"
#include "sip/inbound_processing.h"
#include "sip/receive_path.h"
#include "sip/sip_message.h"
#include "trunks/server_trunks.h"
#include "trunks/trunk_address_index.h"

namespace {

// Removes blanks inside the text as well as at its ends, so an address written "address /24" still
// gives a host that parses. The explicit length keeps an embedded NUL from cutting the result
// short.
str without_blanks(const str& text) {
    std::string out;
    for (char c : text.view())
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') out.push_back(c);
    return str(out.c_str(), static_cast<int>(out.size()));
}

// What the request offers to the tests, taken apart once.
struct request_view {
    str user;
    str host;  // lower case
    // Compared as a pair with the trunk's reg_account and reg_registrar; the user alone also
    // serves number expressions with the flag "f".
    str from_user, from_host;
    str to_user;
    str source_text;  // dotted IPv4, or IPv6 in brackets
    // The form in which the host of a trusted entry is compared, while the inbound set is searched
    // with the bracketed form.
    str source_bare;  // the same without brackets
    // Built from source_text, so an IPv6 address keeps its brackets and the colon before the port
    // stays distinct.
    str source_with_port;
    // Points into the message being identified, so the view must not outlive that message.
    const ip_adr* source = nullptr;
    transport_kind transport = transport_kind::other;
};

// What an address test found out. In both tests address_port is set only together with address, so
// by_scan can reject a trunk on address alone.
struct trunk_flags {
    bool address = false;
    bool address_port = false;
};

// The trusted set (discovered destinations "transport:address:port"): an
// entry of the request's transport at its source address, with its port or
// port 0 for every port.
trunk_flags test_trusted(const trunk& t, const request_view& r) {
    trunk_flags f;
    for (const str& entry : t.trusted_addresses) {
        trusted_entry e;
        // A request whose transport is "other" matches no entry, not even one that was parsed to
        // the same kind.
        if (!parse_trusted_entry(entry, e) || e.transport != r.transport || r.transport == transport_kind::other ||
            e.host != r.source_bare)
            continue;
        f.address = true;
        log_message(log_category::trunk, 9, "Find trunk: Trunk %s matches IP", format_arg_str(t.id));
        // A match of the address alone does not end the loop, because a later entry may also match
        // the port. Once both flags are set nothing more can be learned.
        if (e.port == 0 || e.port == r.source->port) {
            f.address_port = true;
            log_message(log_category::trunk, 9, "Find trunk: Trunk %s matches IP and port", format_arg_str(t.id));
            break;
        }
    }
    return f;
}

// The inbound set (the extra addresses as written, or resolved).
trunk_flags test_inbound(const trunk& t, const request_view& r) {
    trunk_flags f;
    // The most exact form is tried first, and it is the only one that proves the port. The walk
    // over the "address/bits" entries comes last, on the raw address bytes, and runs only when
    // both set lookups fail.
    if (t.inbound_addresses.count(r.source_with_port)) {
        f.address = f.address_port = true;
    } else if (t.inbound_addresses.count(r.source_text)) {
        f.address = true;
    } else {
        f.address = address_in_prefix_list(t.inbound_addresses, r.source->address);
    }
    if (f.address) log_message(log_category::trunk, 9, "Find trunk: Trunk %s matches IP", format_arg_str(t.id));
    if (f.address_port)
        log_message(log_category::trunk, 9, "Find trunk: Trunk %s matches IP and port", format_arg_str(t.id));
    return f;
}

// The trunk's names are compared as stored with the lower-case Request-URI host. A trunk that
// lists "localhost" matches whatever host the request names.
bool matches_domain(const trunk& t, const request_view& r) {
    for (const str& name : t.domain_names)
        if (name == r.host || name == "localhost") {
            log_message(log_category::trunk, 9, "Find trunk: Trunk %s matches domain %s", format_arg_str(t.id),
                        format_arg_str(name));
            return true;
        }
    return false;
}

// The number test: the Request-URI user in global form among the trunk's
// numbers, then the trunk's "!pattern!replacement!flags" expressions whose
// pattern ends in a digit group, of which the last decides.
bool matches_number(const trunk& t, const request_view& r, str& number) {
    // The caller's number is filled in even when nothing matches, so it means something only
    // together with a true result.
    number = format_number(0, r.user, t.glob, t.country_code, t.area_code);
    bool did = false;
    for (const str& n : t.numbers)
        if (n == number) did = true;
    log_message(log_category::trunk, 9, "Find trunk: Try expression %s for trunk %s", format_arg_str(t.dial_extension),
                format_arg_str(t.id));
    if (t.dial_extension.left(1) == "!") {
        static const str digit_tail("([0-9]+)$");
        for (const str& expression : split(t.dial_extension, ' ')) {
            const std::vector<str> parts = split(expression, '!');
            // The leading "!" gives an empty first part, so a complete expression has four: empty,
            // pattern, replacement and flags. Shorter ones are skipped, which makes parts[1] and
            // parts[3] valid below.
            if (parts.size() <= 3) continue;
            const str& pattern = parts[1];
            log_message(log_category::trunk, 9, "Find trunk: Try %s for %s", format_arg_str(pattern),
                        format_arg_str(t.id));
            // The digit tail has 9 characters, so a pattern needs at least one more in front of it
            // and the prefix below is never empty. For example "49123([0-9]+)$" leaves the prefix
            // "49123".
            if (pattern.length() < 10 || pattern.right(digit_tail.length()) != digit_tail) continue;
            const str prefix = pattern.left(pattern.length() - digit_tail.length());
            const str flags = parts[3].to_lower();
            // When both flags are given, "t" wins over "f"; with neither, the Request-URI user is
            // tested.
            const str& candidate = flags.contains_char('t')   ? r.to_user
                                   : flags.contains_char('f') ? r.from_user
                                                              : r.user;
            // This assigns instead of adding to the earlier result: a qualifying expression that
            // misses also undoes a hit in the trunk's numbers. The prefix may stand at any
            // position of the candidate, and an empty candidate never matches.
            did = !candidate.empty() && candidate.find(prefix) >= 0;
            log_message(log_category::trunk, 9, "Find trunk: Try %s for %s", format_arg_str(prefix),
                        format_arg_str(t.id));
        }
    }
    if (did)
        log_message(log_category::trunk, 9, "Find trunk: Trunk %s matches DID %s", format_arg_str(t.id),
                    format_arg_str(number));
    return did;
}

// The result slots in the order of their precedence; the last qualifying
// trunk in key order fills each.
enum slot : int { trunk_domain, number, from, user, address_port_domain, address_domain, address_port, address_only,
                  domain_only, slot_count };

// The entry for the number slot takes two arguments, the number and the trunk, while the others
// take one; by_scan treats that slot separately when it logs.
constexpr std::array<const char*, slot_count> slot_messages = {
    "Identify trunk (IP address, trunk domain) %s",
    "Identify trunk (IP address and DID %s match) %s",
    "Identify trunk (IP address and from match) %s",
    "Identify trunk (IP address and user match) %s",
    "Identify trunk (IP address/port and domain match) %s",
    "Identify trunk (IP address and domain match) %s",
    "Identify trunk (IP address/port match) %s",
    "Identify trunk (IP address match) %s",
    "Identify trunk (domain name match) %s",
};

// Looks the token up in the index that reset_trunk_registration_dialog fills. An unknown token or
// a disabled trunk gives the empty text, and find_trunk does not go on to the address scan after
// that.
str by_line(const str& line) {
    const trunk* t = find_from_index(trunk_line_index(), line);
    if (!t) {
        log_message(log_category::trunk, 8, "Trunk with line %s was not found on this system.", format_arg_str(line));
        return str();
    }
    const int32_t domain = static_cast<int32_t>(t->domain);
    if (t->disabled) {
        log_domain_message(log_category::trunk, 8, domain, "Trunk %s is disabled.", format_arg_str(t->id));
        return str();
    }
    log_domain_message(log_category::trunk, 8, domain, "Identify trunk (line match) %s",
                       format_arg_str(trunk_display(t->id)));
    return t->id;
}

// Takes the request apart once, then lets each candidate trunk fill the slots it qualifies for,
// and finally returns the first filled slot. If trunk 3 matches address and user and trunk 7 only
// the address, address_only ends with 7, but the user slot holds 3 and ranks higher, so 3 is
// returned.
str by_scan(const sip_message& m, bool no_domain_only) {
    request_view r;
    r.user = m.request_uri.get_user();
    r.host = m.request_uri.host_lowercase();
    const sip_uri from_uri = m.from().uri();
    r.from_user = from_uri.get_user();
    r.from_host = from_uri.host_lowercase();
    r.to_user = m.to().uri().get_user();
    r.source = &m.source;
    r.source_text = ip_bytes_to_string(m.source.address, true);
    r.source_bare = ip_bytes_to_string(m.source.address, false);
    r.source_with_port = str("%s:%d", format_arg_str(r.source_text), format_arg_int(m.source.port));
    r.transport = m.transport;
    log_message(log_category::trunk, 8, "Find trunk: Message RURI user %s, host %s", format_arg_str(r.user),
                format_arg_str(r.host));

    // The slots hold pointers into the server's trunks, so no trunk may be removed before the
    // chosen id is returned.
    std::array<const trunk*, slot_count> slots{};
    str slot_number;
    for (const str& id : trunk_address_candidates(r.source_bare, r.source_text, r.source_with_port)) {
        const trunk* candidate = find_server_trunk(id);
        // The index may name an id for which no trunk is found; it is passed over.
        if (!candidate) continue;
        const trunk& t = *candidate;
        if (t.direction == "o" || t.disabled) continue;
        // A trunk with extra addresses in aadr is judged by its inbound set alone, one without
        // them by its trusted set. Registration uses the same rule when it reports a trunk's
        // addresses.
        const trunk_flags f = t.aadr.empty() ? test_trusted(t, r) : test_inbound(t, r);
        const bool may_be_domain_only = t.outbound_proxy.empty() && t.aadr.empty();
        // Without an address match only the domain name can still count. Leaving here also spares
        // the number formatting and the expressions for this trunk.
        if (!f.address) {
            if (may_be_domain_only && matches_domain(t, r)) slots[domain_only] = &t;
            continue;
        }
        const bool user_match = !t.reg_account.empty() && t.reg_account == r.user;
        if (user_match) log_message(log_category::trunk, 9, "Find trunk: Trunk %s matches user", format_arg_str(id));
        const bool from_match = !t.reg_account.empty() && !t.reg_registrar.empty() && r.from_user == t.reg_account &&
                                r.from_host == t.reg_registrar;
        if (from_match) log_message(log_category::trunk, 9, "Find trunk: Trunk %s matches from", format_arg_str(id));
        const bool registrar_match = !t.reg_registrar.empty() && t.reg_registrar == r.host;
        const bool domain_match = matches_domain(t, r);
        str n;
        const bool number_match = matches_number(t, r, n);
        if (registrar_match) slots[trunk_domain] = &t;
        if (from_match) slots[from] = &t;
        if (user_match) slots[user] = &t;
        // The formatted number is kept along with the slot, because n differs per trunk and the
        // log line must show the winner's. A later match replaces both.
        if (number_match) {
            slots[number] = &t;
            slot_number = n;
        }
        if (f.address_port && domain_match) slots[address_port_domain] = &t;
        if (domain_match) slots[address_domain] = &t;
        if (f.address_port) slots[address_port] = &t;
        // Filled on every address match, so a match by domain name alone can win only when no
        // candidate's address matched.
        slots[address_only] = &t;
        if (may_be_domain_only && domain_match) slots[domain_only] = &t;
    }
    for (int s = 0; s < slot_count; ++s) {
        // no_domain_only suppresses just the last slot; the slots that include an address match
        // are unaffected.
        if (!slots[s] || (s == domain_only && no_domain_only)) continue;
        const str display = trunk_display(slots[s]->id);
        if (s == number)
            log_message(log_category::trunk, 8, slot_messages[s], format_arg_str(slot_number), format_arg_str(display));
        else
            log_message(log_category::trunk, 8, slot_messages[s], format_arg_str(display));
        return slots[s]->id;
    }
    log_message(log_category::trunk, 8, "Could not find a trunk (%d trunks)",
                format_arg_int(static_cast<int32_t>(server_trunks().size())));
    return str();
}

// Reduces the identification to yes or no for the receive path, whose slot takes a bool.
bool trunk_found(const sip_message& message, bool no_domain_only) {
    return !find_trunk(message, no_domain_only).empty();
}

}  // namespace

str find_trunk(const sip_message& m, bool no_domain_only) {
    // A connection name that belongs to no trunk is not an error: the request goes on to the line
    // and address tests. The mutex is checked only for those.
    if (!m.connection_name.empty()) {
        if (const trunk* t = find_server_trunk(m.connection_name)) {
            log_domain_message(log_category::trunk, 9, static_cast<int32_t>(t->domain),
                               "Identify trunk by connection %s", format_arg_str(t->id));
            return t->id;
        }
    }
    srv_run_mutex.must_own("find_trunk", 1);
    const str line = m.request_uri.get_parameter(str("line"));
    // A line token is final: when it is present, the address scan is not tried even if the token
    // finds nothing.
    if (!line.empty()) return by_line(line);
    return by_scan(m, no_domain_only);
}

bool address_in_prefix_list(const std::set<str>& prefixes, const str& address) {
    for (const str& entry : prefixes) {
        const int slash = entry.find_char('/');
        // Exactly one slash is required, so plain addresses and entries with a second slash are
        // passed over.
        if (slash < 0 || entry.mid(slash + 1).find_char('/') >= 0) continue;
        const str host = without_blanks(entry.left(slash));
        const str bits_text = entry.mid(slash + 1);
        if (host.empty() || !bits_text.is_integer()) continue;
        const str bytes = parse_ip_address(host);
        const int32_t bits = bits_text.to_int();
        // Equal length means the same family, 4 bytes or 16, and keeps the indexing below within
        // both texts. The bits may run from 0 to 32 or 128.
        if (bytes.length() != address.length() || bits < 0 || bits > 8 * bytes.length()) continue;
        bool inside = true;
        for (int i = 0; i < bytes.length() && inside; ++i) {
            const int left = bits - 8 * i;
            // For /20 the bits left per byte are 20, 12, 4 and -4, which give the masks 0xff,
            // 0xff, 0xf0 and 0. With /0 every mask is 0, so each address of that family lies
            // inside.
            const int mask = left >= 8 ? 0xff : left <= 0 ? 0 : (0xff << (8 - left)) & 0xff;
            inside = (bytes.at(i) & mask) == (address.at(i) & mask);
        }
        if (inside) return true;
    }
    return false;
}

// Fills two slots with the same identification: inbound processing gets the trunk's id, the
// receive path only whether there is one.
void install_trunk_identification() {
    sip_inbound_services_to_install().find_trunk = find_trunk;
    sip_receive_services_to_install().trunk_found = trunk_found;
}
