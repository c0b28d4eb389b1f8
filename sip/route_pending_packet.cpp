// The route steps and their table.  Each step routine takes the step at the
// front of the list (the text it is given) and tells whether routing stops
// for now (sent, or a DNS answer awaited) or goes on with the next step.
// Steps come partly from outside (a Via, a DNS answer), so every word is
// checked before use and a step that makes no sense is dropped.
#include "sip/route_pending_packet.h"

#include <initializer_list>
#include <iterator>
#include <string_view>

#include "core/address_text.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/named_mutex.h"
#include "core/regex.h"
#include "net/dns_resolver.h"
#include "net/ip_adr.h"
#include "net/net_settings.h"
#include "sip/dns_record_order.h"
#include "sip/inbound_processing.h"
#include "sip/kept_answers.h"
#include "sip/send_packet.h"

namespace {

// After go_on the loop in route_pending_packet reads the front of the list again, so a routine
// that returns it must have removed its own step first. Otherwise the same step would run until
// the step limit ends the routing.
enum class route_verdict { stop, go_on };
using step_routine = route_verdict (*)(const packet_handle&, const str&);

// An empty list is left alone, so a routine may call this without checking.
void drop_front(pending_packet& p) {
    if (!p.route_steps.empty()) p.route_steps.erase(p.route_steps.begin());
}

// Puts the step in front of the remaining ones: of several put one after
// another, the last runs first.
void put_front(pending_packet& p, const str& step) { p.route_steps.insert(p.route_steps.begin(), step); }

// The words joined by single blanks, built in one buffer.
str step_words(std::initializer_list<std::string_view> words) {
    // Starting from the number of words leaves room for the blanks between them.
    size_t n = words.size();
    for (std::string_view w : words) n += w.size();
    str out;
    out.reserve(static_cast<int>(n));
    bool first = true;
    for (std::string_view w : words) {
        if (!first) out += ' ';
        out.append(w.data(), static_cast<int>(w.size()));
        first = false;
    }
    return out;
}

bool known_transport_name(const str& t) { return t == "udp" || t == "tcp" || t == "tls"; }

// Only hex digits and colons, at least one colon.
bool looks_ipv6(const str& host) {
    bool colon = false;
    for (char c : host.view()) {
        if (c == ':')
            colon = true;
        else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return colon;
}

// Only digits and dots, exactly three dots.
bool looks_ipv4(const str& host) {
    int dots = 0;
    for (char c : host.view()) {
        if (c == '.')
            ++dots;
        else if (c < '0' || c > '9')
            return false;
    }
    return dots == 3;
}

// The length test keeps "[]" out: brackets with nothing between them are no address.
bool bracketed(const str& host) { return host.length() > 2 && host.at(0) == '[' && host.at(host.length() - 1) == ']'; }

// A DNS answer text cut into its lines (address lists end lines with LF,
// record lists with CR LF); empty lines are skipped.
std::vector<str> answer_lines(const str& answer) {
    std::vector<str> lines;
    str rest = answer;
    while (!rest.empty()) {
        // Trimming removes the CR that a record line may still carry, and turns a line of blanks
        // into an empty one, which is then skipped.
        str line = rest.take_line().trim_set(whitespace_str);
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

const sip_send_services& route_services() { return sip_send_services_to_install(); }

// The cached answer for the name and type; false after asking the resolver
// (the packet's routing resumes from the callback).
bool cached_answer(const packet_handle& h, const str& name, dns_record_type type, str& out, bool whole) {
    dns_resolver& r = server_dns_resolver;
    // Lookup and request must use the same canonical name, or the resumed step would not find the
    // answer it waited for.
    const str canonical = r.dns_canonical_name(name);
    if (r.cache_lookup(canonical, type, out, whole)) return true;
    // The callback runs route_pending_packet from the start of its loop, which takes the front
    // step again. A caller that gets false must therefore return stop with its step still in
    // front; the second run then finds the answer in the cache.
    r.request_dns(canonical, type, callback_argument(route_pending_packet, h));
    return false;
}

// udp, tcp and tls: the next hop is known.
route_verdict route_step_concrete(const packet_handle& h, const str& step) {
    pending_packet& p = pending_packet::of(h);
    // Dropped before anything can fail, so that the same hop is not tried twice.
    drop_front(p);
    const ip_transport transport = ip_transport_from_text(step.field(0, ' '));
    const str address_text = step.field(1, ' ');
    const str address = parse_ip_address(address_text);
    const str port = step.field(2, ' ');
    p.transport = transport;
    p.destination = ip_adr::from_bytes(address, port.to_int());
    // Comes before the general failure is set below, so that the reason "Insecure Transport Layer"
    // is the one that remains for the answer if no later step sends.
    if (transport == ip_transport::udp && refuse_insecure_transport(p)) return route_verdict::go_on;
    // Kept in the packet, not reported yet: routing_failed uses it if the remaining steps lead
    // nowhere.
    p.set_failure(500, str("Network Failure"));
    // A step whose address or port does not read (from a peer's Via or a
    // DNS answer) has nowhere to go.
    if ((is_host_name(address_text) && !bracketed(address_text)) || !port.is_integer() || p.destination.port <= 0 ||
        p.destination.port > 65535)
        return route_verdict::go_on;
    const sip_message& m = p.message;
    // Going on instead of stopping lets a DISCOVER visit the remaining steps too, so the addresses
    // of several targets are handed over, not just the first.
    if (m.method == "DISCOVER") {
        if (route_services().add_to_trusted)
            route_services().add_to_trusted(m.connection_name, transport, p.destination);
        return route_verdict::go_on;
    }
    send_a_packet(h);
    // UDP may lose the packet, so it is sent again after 500 ms, the T1 of RFC 3261, until
    // something stops the timer. Other sends need no repeat; the timer is cleared there because an
    // earlier UDP hop of the same packet may have left it running.
    if (transport == ip_transport::udp && p.retransmit) {
        p.resend_factor = 1;
        p.resend_timer.callback(sip_thread_queue, ms_to_ns(500), callback_argument(resend_packet, h));
    } else {
        p.resend_timer.clear();
        keep_answer(h);
    }
    return route_verdict::stop;
}

// The three kinds share one routine, which reads the transport from the first word of the step.
// The separate names fill the rows of the table below.
route_verdict route_step_udp(const packet_handle& h, const str& step) { return route_step_concrete(h, step); }
route_verdict route_step_tcp(const packet_handle& h, const str& step) { return route_step_concrete(h, step); }
route_verdict route_step_tls(const packet_handle& h, const str& step) { return route_step_concrete(h, step); }

// Steps "aaaa" and then "a" (so the A lookup runs first), each only while
// its address family is in use.
void put_address_steps(pending_packet& p, const str& transport, const str& host, const str& port) {
    if (net_ipv6_enabled) put_front(p, str("aaaa ") + transport + " " + host + " " + port);
    if (net_ipv4_enabled) put_front(p, str("a ") + transport + " " + host + " " + port);
}

// Turns a SIP URI into the next step along the lines of RFC 3263. An address becomes a concrete
// hop, a name with a port goes straight to its addresses, and a name without one is looked up by
// NAPTR first.
route_verdict route_step_url(const packet_handle& h, const str& step) {
    pending_packet& p = pending_packet::of(h);
    drop_front(p);
    const sip_uri uri(step.field(1, ' '));
    const str transport = uri.get_parameter(str("transport")).to_lower();
    const str host = uri.host_lowercase();
    const str port = uri.get_port();
    if (host.empty()) return route_verdict::go_on;
    const bool secure = transport == "tls" || uri.get_scheme().equals_nocase("sips");
    const char* kind = secure ? "tls" : transport == "tcp" ? "tcp" : "udp";
    if (bracketed(host) || !is_host_name(host)) {
        const std::string_view number = port.empty() ? std::string_view(secure ? "5061" : "5060") : port.view();
        put_front(p, step_words({kind, host.view(), number}));
    } else if (!port.empty()) {
        // An explicit port rules out NAPTR and SRV, since an SRV record would bring a port of its
        // own.
        put_address_steps(p, str(kind), host, port);
    } else if (secure || transport == "tcp" || transport == "udp") {
        // The third word limits the NAPTR records to this transport; without it, as below, a
        // record for udp, tcp or tls may be taken.
        put_front(p, str("naptr ") + host + " " + kind);
    } else {
        put_front(p, str("naptr ") + host);
    }
    return route_verdict::go_on;
}

// The transport of an SRV name by its labels (an ENUM answer names the
// service in the target): "_sips._tcp" or "_tls" gives tls, "_tcp" tcp,
// anything else udp.
str srv_transport_of(const str& target) {
    const str t = target.to_lower();
    if (t.find(str("_sips._tcp")) >= 0 || t.find(str("_tls")) >= 0) return str("tls");
    if (t.find(str("_tcp")) >= 0) return str("tcp");
    return str("udp");
}

// The marks of a NAPTR record.
struct naptr_marks {
    bool s = false, a = false, u = false, p = false;
    bool sip = false, sips = false, d2u = false, d2t = false, e2u = false;
};

naptr_marks read_marks(const str& flags, const str& services) {
    naptr_marks m;
    for (char c : flags.view()) {
        // Setting this bit turns an ASCII capital into its small letter, so "S" and "s" count
        // alike.
        switch (c | 0x20) {
            case 's':
                m.s = true;
                break;
            case 'a':
                m.a = true;
                break;
            case 'u':
                m.u = true;
                break;
            case 'p':
                m.p = true;
                break;
            default:
                break;
        }
    }
    // Cuts at colons and plus signs, so "SIP+D2U" sets sip and d2u, and "E2U+sip" sets e2u and
    // sip. The first empty part ends the walk.
    for (int i = 0;; ++i) {
        str part = services.field_of_set(i, str(":+"));
        if (part.empty()) break;
        part = part.to_upper();
        if (part == "SIP") m.sip = true;
        if (part == "SIPS") m.sips = true;
        if (part == "D2U") m.d2u = true;
        if (part == "D2T") m.d2t = true;
        if (part == "E2U" || part == "E2T") m.e2u = true;
    }
    return m;
}

// The steps one NAPTR record yields, in the order S, A, U, P.
std::vector<str> naptr_record_steps(pending_packet& p, bool enum_step, const str& transport, const str& record) {
    std::vector<str> steps;
    const naptr_marks m = read_marks(record.field(2, ' '), record.field(3, ' '));
    const str regex = record.field(4, ' ');
    str target = record.field(5, ' ');
    if (!regex.empty() && !(regex == "-")) {
        // The expression works on the user part of the request URI, for ENUM the dialled number.
        // If it yields nothing, the target of the record stands.
        str applied = regex_apply(p.message.request_uri.get_user(), regex);
        if (!applied.empty()) target = applied;
    }
    // A single dot is the DNS way of saying that there is no target.
    if (target.empty() || target == ".") return steps;
    auto no_flag = [&] {
        if (!m.s && !m.a && !m.u && !m.p) log_message(log_category::sip, 1, "NAPTR: No flag set");
    };
    auto address_steps = [&](const char* t, const char* port) {
        if (net_ipv6_enabled)
            steps.push_back(str("aaaa %s %s %s", format_arg_cstr(t), format_arg_str(target), format_arg_cstr(port)));
        if (net_ipv4_enabled)
            steps.push_back(str("a %s %s %s", format_arg_cstr(t), format_arg_str(target), format_arg_cstr(port)));
    };
    // Plain NAPTR: the service must fit the transport asked for, and an empty transport accepts
    // each of the three. "SIP+D2T" fits tcp or an empty word but yields nothing when udp was asked
    // for.
    if (!enum_step) {
        const char* t = nullptr;
        const char* port = "5060";
        if (m.sip && m.d2u && (transport == "udp" || transport.empty()))
            t = "udp";
        else if (m.sip && m.d2t && (transport == "tcp" || transport.empty()))
            t = "tcp";
        else if (m.sips && m.d2t && (transport == "tls" || transport.empty())) {
            t = "tls";
            port = "5061";
        }
        if (!t) return steps;
        // The caller puts these in front one by one, so they run in reverse: a record with flags S
        // and A has its address lookups run before the SRV lookup.
        if (m.s) steps.push_back(str("srv %s %s", format_arg_cstr(t), format_arg_str(target)));
        if (m.a) address_steps(t, port);
        if (m.u) steps.push_back(str("url ") + target);
        if (m.p) {
            steps.push_back(str("url ") + target);
            log_message(log_category::sip, 1, "P Flag on NAPTR record ignored");
        }
        no_flag();
        return steps;
    }
    if (!m.e2u) return steps;
    if (m.s) steps.push_back(str("srv ") + srv_transport_of(target) + " " + target);
    if (m.a) address_steps("udp", "5060");
    // The U flag gives a new URI, so the request is readdressed to it and routing starts over from
    // there. Steps left from the old address would lead to the wrong place and are cleared.
    if (m.u) {
        p.message.request_uri.assign(target);
        p.route_steps.clear();
        steps.push_back(str("url ") + target);
    }
    if (m.p) log_message(log_category::sip, 1, "P Flag on NAPTR record ignored");
    no_flag();
    return steps;
}

// A name without NAPTR records: SRV for the usual SIP services, then its
// addresses.
void put_default_steps(pending_packet& p, const str& host, const str& uri_port, const str& transport) {
    // The port matters to the address steps alone; an SRV record brings its own.
    const str port = !uri_port.empty() ? uri_port : str(transport == "tls" ? "5061" : "5060");
    const char* kind = transport == "tls" ? "tls" : transport == "tcp" ? "tcp" : "udp";
    if (net_ipv4_enabled)
        put_front(p, str("a %s %s %s", format_arg_cstr(kind), format_arg_str(host), format_arg_str(port)));
    if (net_ipv6_enabled)
        put_front(p, str("aaaa %s %s %s", format_arg_cstr(kind), format_arg_str(host), format_arg_str(port)));
    if (transport == "udp" || transport.empty()) put_front(p, str("srv udp _sip._udp.") + host);
    if (transport == "tcp" || transport.empty()) put_front(p, str("srv tcp _sip._tcp.") + host);
    if (transport == "tls" || transport.empty()) {
        put_front(p, str("srv tls _sips._tcp.") + host);
        put_front(p, str("srv tls _sip._tls.") + host);
    }
}

// Serves both "naptr" and "enum" steps; the first word decides how the records are read. The
// second word is a host with an optional port, the third an optional transport.
route_verdict route_step_naptr(const packet_handle& h, const str& step) {
    pending_packet& p = pending_packet::of(h);
    const bool enum_step = step.field(0, ' ') == "enum";
    const str word = step.field(1, ' ');
    const str host = split_host(word).to_lower();
    const str port = split_port(word);
    const str transport = step.field(2, ' ');
    str answer;
    if (host.empty()) {
        drop_front(p);
        return route_verdict::go_on;
    }
    // The step is still in front here, as cached_answer requires, and is dropped once the answer
    // is there.
    if (!cached_answer(h, host, dns_record_type::naptr, answer, false)) return route_verdict::stop;
    drop_front(p);
    // No records at all leads to the usual SRV names. Records of which none fits add no steps, and
    // routing goes on with what is already in the list.
    if (answer.empty()) {
        put_default_steps(p, host, port, transport);
        return route_verdict::go_on;
    }
    for (const str& record : sort_dns_records(answer, false)) {
        std::vector<str> steps = naptr_record_steps(p, enum_step, transport, record);
        if (steps.empty()) continue;
        for (const str& s : steps) put_front(p, s);
        // The first record in sorted order that yields steps is the one used; the later ones are
        // not tried as a fallback.
        break;
    }
    return route_verdict::go_on;
}

route_verdict route_step_enum(const packet_handle& h, const str& step) { return route_step_naptr(h, step); }

// A step with a transport word that names none is dropped.
bool transport_word_known(pending_packet& p, const str& transport) {
    if (known_transport_name(transport)) return true;
    log_message(log_category::sip, 0, "Unknown transport layer %s", format_arg_str(transport));
    drop_front(p);
    return false;
}

route_verdict route_step_srv(const packet_handle& h, const str& step) {
    pending_packet& p = pending_packet::of(h);
    // Set before the lookup, so that an answer without a usable target ends with this reason,
    // unless a later step sets another.
    p.set_failure(500, str("Address Resolution Problem"));
    const str transport = step.field(1, ' ');
    if (!transport_word_known(p, transport)) return route_verdict::go_on;
    str answer;
    if (!cached_answer(h, step.field(2, ' '), dns_record_type::srv, answer, false)) return route_verdict::stop;
    drop_front(p);
    // The preferred target must run first: the groups go in front from the
    // last record to the first (RFC 2782 order: priority, then a random
    // share of the weight).
    std::vector<str> records = sort_dns_records(answer, true);
    const bool discover = p.message.method == "DISCOVER";
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        str target = it->field(2, ' ');
        const str port = it->field(3, ' ');
        // Takes the root dot off, so "sip.example.com." becomes "sip.example.com". The length test
        // leaves a lone "." whole for the next line, which skips it: RFC 2782 uses it for a
        // service that is not offered.
        if (target.length() > 1 && target.at(target.length() - 1) == '.') target = target.left(target.length() - 1);
        if (target.empty() || target == "." || !port.is_integer()) continue;
        if (is_host_name(target)) {
            put_address_steps(p, transport, target, port);
            // A DISCOVER follows the addresses of each target, which takes about four steps: two
            // lookups and the hop that each yields. The limit grows to make room, but not once it
            // is above 99, so that a long answer cannot stretch the routing without end.
            if (discover && p.step_limit <= 99) p.step_limit += 4;
        } else {
            put_front(p, transport + " " + target + " " + port);
        }
    }
    return route_verdict::go_on;
}

route_verdict route_step_address(const packet_handle& h, const str& step, bool ipv6) {
    pending_packet& p = pending_packet::of(h);
    p.set_failure(500, str("Address Resolution Failed"));
    const str transport = step.field(1, ' ');
    if (!transport_word_known(p, transport)) return route_verdict::go_on;
    const str host = step.field(2, ' ');
    str port = step.field(3, ' ');
    if (port.empty()) port = str("5060");
    // An address of the other family cannot serve this lookup: an "a" step drops 2001:db8::1 and
    // an "aaaa" step drops 192.0.2.7.
    if ((ipv6 ? looks_ipv4(host) : looks_ipv6(host)) || host.empty()) {
        drop_front(p);
        return route_verdict::go_on;
    }
    str address;
    if (bracketed(host) || !is_host_name(host)) {
        address = host;
    } else {
        str answer;
        if (!cached_answer(h, host, ipv6 ? dns_record_type::aaaa : dns_record_type::a, answer, false))
            return route_verdict::stop;
        std::vector<str> lines = answer_lines(answer);
        // The first line alone is used; further addresses of the name do not become steps.
        if (!lines.empty()) address = lines.front();
    }
    // Must come before the new step is put in, or it would remove that one instead.
    drop_front(p);
    if (address.empty()) return route_verdict::go_on;
    const str first = address.field(0, ' ');
    // The answer named another host, so the lookup is repeated for that name with the same family.
    // Names that point at each other in a circle are stopped by the step limit.
    if (is_host_name(first) && !bracketed(first))
        put_front(p, str(ipv6 ? "aaaa " : "a ") + transport + " " + first + " " + port);
    else
        put_front(p, transport + " " + first + " " + port);
    return route_verdict::go_on;
}

route_verdict route_step_a(const packet_handle& h, const str& step) { return route_step_address(h, step, false); }
route_verdict route_step_aaaa(const packet_handle& h, const str& step) { return route_step_address(h, step, true); }

// An address or network with prefix length ("192.0.2.0/24").
bool is_network_text(const str& value) {
    int slash = value.find_char('/');
    if (slash < 0 || value.mid(slash + 1).find_char('/') >= 0) return false;
    const str address = value.left(slash);
    return (looks_ipv4(address) || looks_ipv6(address)) && value.mid(slash + 1).is_integer();
}

// Collects the addresses behind a trunk's host for add_to_inbound; nothing is sent. Addresses and
// networks are handed over as written, names are looked up in both families.
route_verdict route_step_discover(const packet_handle& h, const str& step) {
    pending_packet& p = pending_packet::of(h);
    p.set_failure(500, str("Address Resolution Failed"));
    const str value = step.field(1, ' ');
    const str& trunk = p.message.connection_name;
    const sip_send_services& s = route_services();
    const str host = split_host(value);
    if (is_network_text(value) || looks_ipv4(host) || looks_ipv6(host)) {
        if (s.add_to_inbound) s.add_to_inbound(trunk, value);
        drop_front(p);
        return route_verdict::go_on;
    }
    const int32_t port = split_port(value).to_int();
    str v4, v6;
    // Both answers must be there before anything is handed over. If the second lookup has to wait,
    // the step runs again from its start, and entries added in between would be added twice.
    if (!cached_answer(h, host, dns_record_type::a, v4, true)) return route_verdict::stop;
    if (!cached_answer(h, host, dns_record_type::aaaa, v6, true)) return route_verdict::stop;
    drop_front(p);
    std::vector<str> lines = answer_lines(v4);
    for (const str& line : answer_lines(v6)) lines.push_back(line);
    for (const str& line : lines) {
        const str entry = port > 0 ? line + str(":%d", format_arg_int(port)) : line;
        // A name in the answer goes round again as its own step and keeps the port.
        if (is_host_name(line) && !bracketed(line))
            put_front(p, str("discover ") + entry);
        else if (s.add_to_inbound)
            s.add_to_inbound(trunk, entry);
    }
    return route_verdict::go_on;
}

struct route_step_row {
    std::string_view kind;
    step_routine routine;
};

// A new kind of step needs a row here; without one route_pending_packet logs it as unknown and
// drops it.
constexpr route_step_row route_step_rows[] = {
    {"udp", route_step_udp},     {"tcp", route_step_tcp},           {"tls", route_step_tls}, {"url", route_step_url},
    {"naptr", route_step_naptr}, {"enum", route_step_enum},         {"srv", route_step_srv}, {"a", route_step_a},
    {"aaaa", route_step_aaaa},   {"discover", route_step_discover},
};

step_routine routine_of(const str& kind) {
    // Kinds are compared exactly, so the code that builds steps must write them in small letters.
    for (const route_step_row& row : route_step_rows)
        if (row.kind == kind.view()) return row.routine;
    return nullptr;
}

// The steps ran out without a destination.
void routing_failed(const packet_handle& h) {
    pending_packet& p = pending_packet::of(h);
    const sip_message& m = p.message;
    // For a DISCOVER this is the regular end, not a failure: its concrete steps return go_on, so
    // the list runs empty once the addresses are collected.
    if (m.method == "DISCOVER") {
        log_message(log_category::sip, 8, "Trunk %s: Received reply for discover method",
                    format_arg_str(m.connection_name));
        const sip_send_services& s = route_services();
        if (s.finish_trusted_address) s.finish_trusted_address(m.connection_name);
        // Copied before the erase, because the message belongs to the packet that is being
        // removed.
        const str call_id = m.call_id();
        erase_pending_packet(h, call_id);
        return;
    }
    log_message(log_category::sip, 6, "Could not determine destination address on %d",
                format_arg_int(static_cast<int32_t>(p.id)));
    // SIP has no response to an ACK, so its failure ends with the log line.
    if (m.method == "ACK") return;
    // Code and reason come from the step that set a failure last, so the answer tells about the
    // latest attempt rather than the first.
    sip_message failure = sip_message::response(p.failure_code, p.failure_reason, m);
    failure.local_origin = true;
    travel_backward(failure);
}

}  // namespace

// True means refused, with the failure already set; the caller then has to leave the transport
// unused.
bool refuse_insecure_transport(pending_packet& packet) {
    if (!packet.message.require_tls) return false;
    packet.set_failure(500, str("Insecure Transport Layer"));
    return true;
}

// Runs the steps from the front until one stops or none is left. It is both the first entry and
// the DNS callback, so it keeps no state of its own: the list and the step count live in the
// packet and carry over from call to call.
void route_pending_packet(const packet_handle& packet) {
    srv_run_mutex.must_own("route_pending_packet", 1);
    const packet_handle h = packet;  // the steps may drop the other handles
    pending_packet& p = pending_packet::of(h);
    // A lookup can outlast the transaction (each may take 19.5 s): what it
    // finds then is not used.
    if (p.ended) return;
    while (!p.route_steps.empty()) {
        // A copy, because the routines erase the front of the list while they still read the words
        // of the step.
        const str step = p.route_steps.front();
        log_message(log_category::sip, 9, "Resolve %d: %s", format_arg_int(static_cast<int32_t>(p.id)),
                    format_arg_str(step));
        // The limit ends chains that feed themselves, such as names that refer to each other. The
        // count is tested before it is raised, so a limit of 99 lets 100 steps run.
        if (p.step_count > p.step_limit) {
            log_message(log_category::sip, 1, "Cannot route packet %d (too many iterations): %s",
                        format_arg_int(static_cast<int32_t>(p.id)), format_arg_str(step));
            p.route_steps.clear();
            return;
        }
        // A step that waits for DNS counts again when it is resumed, so a lookup that was not
        // cached costs two.
        ++p.step_count;
        const str kind = step.field(0, ' ');
        step_routine routine = routine_of(kind);
        if (!routine) {
            log_message(log_category::sip, 0, "Internal error: Unknown DNS resolve type %s", format_arg_str(kind));
            drop_front(p);
            // An unknown kind costs its own step alone; the ones behind it still get their turn.
            continue;
        }
        // Nothing may be done with the step list after a stop: the packet is sent, or its callback
        // will take over.
        if (routine(h, step) == route_verdict::stop) return;
    }
    // Also reached when the packet came with no steps at all.
    routing_failed(h);
}
