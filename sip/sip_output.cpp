// The control half's output of SIP packets and the wake-up of mobile apps.
#include "sip/sip_output.h"

#include "channel/dns_answers.h"
#include "channel/item_tags.h"
#include "channel/message.h"
#include "core/callback.h"
#include "core/clock.h"
#include "core/encoding.h"
#include "core/file.h"
#include "core/log.h"
#include "core/no_destroy.h"
#include "core/random.h"
#include "db/db_table.h"
#include "db/schema.h"
#include "net/listening_ports.h"
#include "net/webclient.h"
#include "sip/sip_transmit.h"
#include "system/ipfilter.h"
#include "system/location_scope.h"
#include "system/registry.h"
#include "system/target_settings.h"

namespace {
// Stays in index when the payload has no registration item, so a message without one can be told
// apart from call port 0.
constexpr int32_t out_no_port = 65536;

// The packet of message 58 with where it goes.
struct sip_output {
    // The call port for most kinds of key; send_to_app uses the same number as the wakeup id under
    // which an INVITE is held.
    int32_t index = out_no_port;
    int32_t domain = 0;
    str media_port;
    // Empty means that destination and transport alone choose the way out; otherwise the part
    // before the first ":" does.
    str key;
    ip_adr destination;
    str transport;
    str packet;
    str target_host;
    bool trust = false;
    str connection_name;
    str name, number, call_id;  // a push call's caller
};

// An absent registration item must leave index at out_no_port, hence the check before reading it;
// the other fields are read without one.
sip_output read_sip_output(const str& payload) {
    msg_fields f(payload);
    sip_output o;
    if (f.has(msg_tag::registration)) o.index = f.to_int(msg_tag::registration);
    o.domain = f.to_int(msg_tag::domain);
    o.media_port = f.text(msg_tag::media_port);
    o.key = f.text(msg_tag::key);
    o.destination = ip_adr::from_bytes(f.text(msg_tag::address), f.to_int(msg_tag::transport_port));
    o.transport = f.text(msg_tag::packet_transport);
    o.packet = f.text(msg_tag::packet);
    o.target_host = f.text(msg_tag::target_host);
    // The mere presence of the item sets the flag; its value is not looked at.
    o.trust = f.has(msg_tag::trust);
    o.connection_name = f.text(msg_tag::peer_name);
    o.name = f.text(msg_tag::push_name);
    o.number = f.text(msg_tag::push_number);
    o.call_id = f.text(msg_tag::push_call_id);
    return o;
}

// Trusts the address with its port in the IP access list for the longest
// allowed call.
void trust_sip_destination(const ip_adr& address, ipfilter_transport transport) {
    // The setting is read anew for each trusted packet, so a changed call duration applies from
    // the next packet on.
    str seconds;
    ctrl_read_registry(setting_max_call_duration, seconds);
    ipfilter_admit_peer(address, transport, seconds.to_int(), str());
}

void send_on_udp(const sip_output& o, udp_socket& socket) {
    // The access list entry is made before the packet leaves, so the peer's answer cannot arrive
    // ahead of it.
    if (o.trust) trust_sip_destination(o.destination, ipfilter_transport::sip_udp);
    send_sip_udp(o.domain, o.index, socket, o.destination, o.packet, o.media_port);
}

// The first SIP UDP socket of the destination's family, or null.
udp_socket* udp_socket_of_family(const ip_adr& destination) {
    // Families are told apart by the length of the raw address, 4 bytes for IPv4 and 16 for IPv6.
    // The result points into the socket table, so use it at once and do not keep it.
    for (auto& [n, s] : sip_udp_sockets())
        if (s.is_open() && s.local_address_bytes().length() == destination.address.length()) return &s;
    return nullptr;
}

// Logs the whole key when there is one. Do not call it for an "fcm:" key, whose rest is a push
// token that may only be logged masked.
void drop_unserved(const sip_output& o, const char* destination) {
    log_message(log_category::sip, 9, "SIP packet for %s (%s) dropped: not available", format_arg_cstr(destination),
                format_arg_str(o.key.empty() ? o.destination.to_string() : o.key));
}

// Domain 0 gives an empty name, which the outbound slot takes as "any connection will do".
str domain_name_of(int32_t domain) {
    return domain == 0 ? str() : memory_table(table_id::domains).get(domain, str("name"));
}

// A TCP or TLS destination given by address or by an outbound key.
void send_outbound(const sip_output& o, bool tls, bool wake_loop) {
    const sip_output_services& services = sip_output_services_to_install();
    if (!services.outbound) {
        drop_unserved(o, "an outbound connection");
        return;
    }
    bool started = services.outbound(o.domain, o.index, o.destination, tls, o.target_host, domain_name_of(o.domain),
                                     o.connection_name, o.packet, o.media_port);
    // The main loop polls a new connection only once its poll returns.
    if (started && wake_loop) dns_answer_server_end().send(str("X"));
}

void send_by_address(const sip_output& o) {
    if (o.transport == "udp") {
        if (udp_socket* s = udp_socket_of_family(o.destination)) send_on_udp(o, *s);
        return;
    }
    // Every transport other than "udp" ends here, and only the exact text "tls" asks for TLS;
    // anything else goes out as plain TCP.
    send_outbound(o, o.transport == "tls", true);
}

void send_on_connection(const sip_output& o, int32_t id) {
    const sip_output_services& services = sip_output_services_to_install();
    // Both slots are needed: the first tells whether the connection still exists and who its peer
    // is, the second writes the packet.
    if (!services.accepted_peer || !services.accepted) {
        drop_unserved(o, "an accepted connection");
        return;
    }
    ip_adr peer;
    if (!services.accepted_peer(id, peer)) return;
    // The peer comes from the connection itself, because a key of this kind names only a
    // connection id and o.destination need not describe it.
    if (o.trust) trust_sip_destination(peer, ipfilter_transport::sip_stream);
    services.accepted(o.domain, o.index, id, o.packet, o.media_port);
}

void send_to_trunk_port(const sip_output& o, int32_t port) {
    udp_socket* found = nullptr;
    // Port and address family must both match, and the first match is kept. With port 5062 open on
    // IPv4 only and an IPv6 destination nothing matches, so the packet leaves from the first open
    // IPv6 socket, whatever its port.
    for (auto& [n, s] : sip_udp_sockets())
        if (s.is_open() && s.local_port() == port && s.local_address_bytes().length() == o.destination.address.length())
            found = found ? found : &s;
    if (!found) found = udp_socket_of_family(o.destination);
    if (found) send_on_udp(o, *found);
}

// A push token in a log line: its first characters only.
str masked_token(const str& token) { return token.length() <= 8 ? str("...") : token.left(6) + str("..."); }

// The method of the printer's items: the start of the first item's payload.
str method_of_items(const str& items) {
    msg_fields f(items);
    // Six characters are enough, as INVITE and CANCEL are both that long. "INVITE sip:..." gives
    // "INVITE", while an ACK gives "ACK si" and a response "SIP/2.", which match neither branch in
    // send_to_app.
    return f.size() == 0 ? str() : f.payload_at(0).left(6);
}

// A wakeup is sent without follow-up: the relay's answer changes nothing, and a held INVITE simply
// runs into its expiry if the app never wakes.
void ignore_push_answer(const str&, const str&, const str&, int32_t, const str&, const http_header_list&) {}

void send_to_app(const sip_output& o, const str& token) {
    // Only INVITE and CANCEL have an effect here; any other packet for a sleeping app is dropped
    // without a log line.
    str method = method_of_items(o.packet);
    str id_text = str("%d", format_arg_int(o.index));
    if (method == "INVITE") {
        // A repeated INVITE with the same id reuses the entry: its packet is replaced, its timer
        // set again and another push sent.
        fcm_call& call = fcm_calls()[o.index];
        call.domain = o.domain;
        call.id = o.index;
        // Kept as the printer's items, not as finished text, because the connection whose address
        // and port must be filled in does not exist yet.
        call.packet = o.packet;
        call.media_port = o.media_port;
        call.call_id = o.call_id;
        // The timer carries the id rather than a pointer to the entry, so the expiry looks the
        // call up afresh.
        call.timer.callback(http_thread_queue, s_to_ns(fcm_call_lifetime_s), callback_argument(fcm_call_expired, o.index));
        log_domain_message(log_category::sip, 5, o.domain, "Wakeup for ID %d from %s (%s)", format_arg_int(o.index),
                           format_arg_str(o.number), format_arg_str(o.call_id));
        send_app_wakeup(o.domain, token, str("{\"id\":%j}", format_arg_str(id_text)), o.call_id, o.number, o.name);
    } else if (method == "CANCEL") {
        auto it = fcm_calls().find(o.index);
        // Nothing is held any more, for example after the expiry, so there is no wakeup to take
        // back and no push is sent.
        if (it == fcm_calls().end()) return;
        log_message(log_category::sip, 5, "Cancel FCM call %d", format_arg_int(o.index));
        fcm_calls().erase(it);
        send_app_wakeup(o.domain, token, str("{\"id\":%j,\"action\":\"cancel\"}", format_arg_str(id_text)), o.call_id,
                        str(), str());
    }
}

// The fields of a key split at ":".
std::vector<str> key_fields(const str& key) {
    std::vector<str> out;
    int from = 0;
    // The loop runs one step past the last character so that the final field is closed too. Empty
    // fields are kept, so positions stay fixed: "tud:3::5060" gives "tud", "3", "" and "5060".
    for (int i = 0; i <= key.length(); ++i) {
        if (i == key.length() || key.at(i) == ':') {
            out.push_back(key.substr(from, i - from));
            from = i + 1;
        }
    }
    return out;
}

// An outbound key's destination: host (IPv6 in brackets), ":" and port.
ip_adr outbound_destination(const str& rest) {
    return ip_adr::from_bytes(parse_ip_address(split_host(rest)), split_port(rest).to_int());
}


// scheme://host/path of a URL; false when it has no "://".
bool push_url_parts(const str& url, str& scheme, str& host, str& path) {
    int sep = url.find(str("://"));
    // Position 0 would mean an empty scheme, which is refused like a missing separator.
    if (sep <= 0) return false;
    scheme = url.left(sep).to_lower();
    str rest = url.mid(sep + 3);
    int slash = rest.find_char('/');
    // A port stays part of the host and a query part of the path; without a slash the path becomes
    // "/".
    host = slash < 0 ? rest : rest.left(slash);
    path = slash < 0 ? str("/") : rest.mid(slash);
    return !host.empty();
}
}  // namespace

str push_code() {
    static no_destroy<str> code;
    // An empty text means not loaded yet; after the first call the file is not read again while
    // the process runs.
    if (!code.value.empty()) return code.value;
    const str file("push_code.txt");
    // Trimmed so that a line end in the file does not become part of the code. A missing or blank
    // file leads to a new code below.
    code.value = read_file(file, true).trim_set(whitespace_str);
    if (code.value.empty()) {
        code.value = random_token16();
        // If writing fails, the new code still serves until the process ends, but the next start
        // makes a different one.
        if (!write_file(code.value, file))
            log_message(log_category::general, 4, "Push code could not be written to %s", format_arg_str(file));
    }
    return code.value;
}

std::map<int32_t, fcm_call>& fcm_calls() {
    static no_destroy<std::map<int32_t, fcm_call>> calls;
    return calls.value;
}

sip_output_services& sip_output_services_to_install() {
    static sip_output_services services;
    return services;
}

// Splits the key into kind and rest and hands the packet to the matching sender. A kind that no
// branch knows drops the packet without a log line.
void send_via_sip_client(const str& payload) {
    sip_output o = read_sip_output(payload);
    if (o.key.empty()) {
        send_by_address(o);
        return;
    }
    // Only the first ":" splits, so an outbound key such as "ctcp:[::1]:5060" keeps its bracketed
    // host and port whole in rest.
    int colon = o.key.find_char(':');
    str kind = colon < 0 ? o.key : o.key.left(colon);
    str rest = colon < 0 ? str() : o.key.mid(colon + 1);
    if (kind == "udp") {
        // The number is looked up as the socket's key in the table, not as a position; a closed or
        // missing socket drops the packet.
        auto it = sip_udp_sockets().find(rest.to_int());
        if (it != sip_udp_sockets().end() && it->second.is_open()) send_on_udp(o, it->second);
    } else if (kind == "tcp" || kind == "tls") {
        // Both kinds take the same path, since the connection already exists and only its id
        // matters.
        send_on_connection(o, rest.to_int());
    } else if (kind == "fcm") {
        send_to_app(o, rest);
    } else if (kind == "trunk") {
        send_to_trunk_port(o, rest.to_int());
    } else if (kind == "ctcp" || kind == "ctls") {
        // Replaces the address read from the payload; the log lines and send_outbound below use
        // the one from the key.
        o.destination = outbound_destination(rest);
        if (o.domain != 0)
            log_domain_message(log_category::sip, 9, o.domain, "Sending from SIP client to %s in domain %s",
                               format_arg_str(o.destination.to_string()), format_arg_str(domain_name_of(o.domain)));
        else
            log_message(log_category::sip, 9, "Sending from SIP client %s %s", format_arg_str(o.destination.to_string()),
                        format_arg_str(kind));
        send_outbound(o, kind == "ctls", false);
    } else if (kind == "rest") {
        const sip_output_services& services = sip_output_services_to_install();
        if (services.rest)
            services.rest(o.domain, o.index, rest.to_int(), o.packet, o.media_port);
        else
            drop_unserved(o, "a REST client");
    } else if (kind == "tud") {
        // The whole key is split, so field 0 is the kind, 1 the tunnel number, 2 the peer's
        // address in hex and 3 its port. Hex keeps a raw address byte equal to ":" from splitting
        // the key.
        std::vector<str> f = key_fields(o.key);
        if (f.size() < 4) return;
        const sip_output_services& services = sip_output_services_to_install();
        if (!services.tunnel_udp) {
            drop_unserved(o, "a UDP tunnel");
            return;
        }
        ip_adr peer = ip_adr::from_bytes(hex_decode(f[2]), f[3].to_int());
        services.tunnel_udp(o.domain, o.index, f[1].to_int(), peer, o.destination, o.packet, o.media_port);
        if (o.trust) trust_sip_destination(o.destination, ipfilter_transport::sip_udp);
    } else if (kind == "ttc" || kind == "ttl") {
        std::vector<str> f = key_fields(o.key);
        // Only field 2, the connection id, is used here, but a key with fewer than five fields is
        // dropped.
        if (f.size() < 5) return;
        const sip_output_services& services = sip_output_services_to_install();
        if (!services.tunnel_stream) {
            drop_unserved(o, "a tunnel connection");
            return;
        }
        int32_t id = f[2].to_int();
        ip_adr peer;
        // The peer is trusted only after the tunnel has taken the packet. The accepted_peer slot
        // is installed separately, so it is checked before the call.
        if (services.tunnel_stream(o.domain, o.index, id, o.packet, o.media_port) && o.trust &&
            services.accepted_peer && services.accepted_peer(id, peer))
            trust_sip_destination(peer, ipfilter_transport::sip_stream);
    }
}

void send_app_wakeup(int32_t domain, const str& token, const str& message, const str& call_id, const str& number,
                     const str& name) {
    if (token.empty()) return;
    log_domain_message(log_category::general, 7, domain, "App wakeup for call with %s %s and token %s",
                       format_arg_str(name), format_arg_str(number), format_arg_str(masked_token(token)));
    str url, scheme, host, path;
    ctrl_read_registry(setting_push_url, url);
    if (url.empty()) {
        log_message(log_category::general, 5, "App wakeup not sent: push_url is empty");
        return;
    }
    if (!push_url_parts(url, scheme, host, path)) {
        log_message(log_category::general, 5, "App wakeup not sent: push_url %s is no URL", format_arg_str(url));
        return;
    }
    // The message is itself JSON text and goes in as a string value; this whole text then becomes
    // the string "message" of the body below. Each %j escapes one level, so do not replace it with
    // %s.
    str fcm = str("{\"data\":{\"message\":%j,\"forceStart\":\"1\"},\"to\":%j,\"priority\":\"high\"}",
                  format_arg_str(message), format_arg_str(token));
    str body;
    // Without a call id the caller's number and name are left out as well, even if they are set.
    if (!call_id.empty())
        body = str("{\"code\":%j,\"message\":%j,\"callid\":%j,\"number\":%j,\"name\":%j}", format_arg_str(push_code()),
                   format_arg_str(fcm), format_arg_str(call_id), format_arg_str(number), format_arg_str(name));
    else
        body = str("{\"code\":%j,\"message\":%j}", format_arg_str(push_code()), format_arg_str(fcm));
    webclient::send(domain, str(), scheme, host, path, str("POST"), body,
                    http_header_list(str("Content-Type"), str("application/json")), ignore_push_answer, 1,
                    is_guarded_host(host));
}

void fcm_call_expired(int32_t id) {
    location_scope scope("FCM call erase");
    log_message(log_category::sip, 5, "Expiring FCM call %d ", format_arg_int(id));
    // Erasing by id does nothing when the entry is already gone. The erase also destroys the
    // entry's timer, so nothing may use the call afterwards.
    fcm_calls().erase(id);
}
