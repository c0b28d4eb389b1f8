// The message of a pending packet is the working copy of `send_packet`:
// every send prints it afresh, so the text always matches the transport
// that carries it; only a retransmission over UDP, which goes to the same
// next hop unchanged, repeats the bytes printed for the send before.
#include "sip/send_packet.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "channel/reports.h"
#include "channel/server_settings.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/named_mutex.h"
#include "net/ip_adr.h"
#include "sip/dialog_hashes.h"
#include "sip/inbound_processing.h"
#include "sip/route_pending_packet.h"

namespace {

// Indexes 0 to 1023 count as call ports. With any other index a send skips the port lookup and
// never counts as part of a dialog.
bool call_port_index(int32_t i) { return i >= 0 && i <= 1023; }

// Replaces the protocol word of the top Via; the blanks behind it go too,
// the new word brings its own.
void set_via_protocol(sip_message& m, const str& protocol) {
    std::vector<str>& via = m.via();
    if (via.empty()) return;
    const str& v = via.front();
    int end = 0;
    while (end < v.length() && v.at(end) != ' ' && v.at(end) != '\t') ++end;
    while (end < v.length() && (v.at(end) == ' ' || v.at(end) == '\t')) ++end;
    // The first loop stops at the first blank, the second behind the blanks, so "SIP/2.0/UDP host"
    // with "SIP/2.0/TCP " becomes "SIP/2.0/TCP host". A Via without a blank is replaced whole. The
    // new text is complete before the assignment overwrites the string that v refers to.
    via.front() = protocol + v.substr(end, v.length() - end);
}

// The last step of every send; `repeat` sends the text of the send before
// again when there is one (a UDP retransmission).
void send_packet_text(const packet_handle& packet, bool repeat);

constexpr int64_t resend_unit_ms = 500;

// Relaxed order is enough: the number stands alone and no other data is published through it, so
// it can be read without srv_run_mutex.
std::atomic<uint64_t> packets_sent{0};
void count_packet_sent() { packets_sent.fetch_add(1, std::memory_order_relaxed); }

void arm_resend(const packet_handle& packet) {
    pending_packet& p = pending_packet::of(packet);
    // The product is formed in 64 bits and capped before the cast, so a factor that keeps doubling
    // cannot turn into a negative delay. Factor 1 gives 500 ms, factor 8 gives 4 s.
    const int64_t ms = std::min<int64_t>(p.resend_factor * resend_unit_ms, INT32_MAX);
    p.resend_timer.callback(sip_thread_queue, ms_to_ns(static_cast<int32_t>(ms)),
                            callback_argument(resend_packet, packet));
}

}  // namespace

// Serves both as the timer callback that repeats a UDP send and as the loop that takes concrete
// route steps. A packet that already has a UDP destination and wants retransmission is repeated;
// any other works through its steps.
void resend_packet(const packet_handle& packet) {
    srv_run_mutex.must_own("resend_packet", 1);
    pending_packet& p = pending_packet::of(packet);
    const sip_message& m = p.message;
    if (p.ended) return;
    if (p.retransmit && !p.destination.address.empty() && p.transport == ip_transport::udp && m.method != "DISCOVER") {
        // From 1 the factor goes 2, 4, 8 and then stays, so the gaps are 0.5, 1, 2, 4, 4 s and so
        // on. Only an INVITE request keeps doubling, to 8 s, 16 s and beyond; a response to an
        // INVITE is held at 4 s like the rest.
        if ((m.is_request && m.method == "INVITE") || p.resend_factor <= 7) p.resend_factor *= 2;
        send_packet_text(packet, true);
        // Doubling leaves a factor of 0 at 0, so such a packet is sent this once and no further
        // timer is set.
        if (p.resend_factor > 0) arm_resend(packet);
        return;
    }
    while (!p.route_steps.empty()) {
        const str step = p.route_steps.front();
        const str word = step.field(0, ' ');
        const ip_transport transport =
            word == "udp" || word == "tcp" || word == "tls" ? ip_transport_from_text(word) : ip_transport::none;
        if (transport == ip_transport::none) {
            // The step stays at the front of the list, because the resolver code starts from
            // there. The loop must end here, as the answer may come only later.
            route_pending_packet(packet);
            return;
        }
        p.transport = transport;
        p.destination = ip_adr::from_bytes(parse_ip_address(step.field(1, ' ')), step.field(2, ' ').to_int());
        // Removed before the send, so a later pass goes on with the next alternative instead of
        // this one.
        p.route_steps.erase(p.route_steps.begin());
        // A DISCOVER only collects: each concrete step adds one address under its connection name,
        // and the loop runs on until the steps are used up or one needs resolving.
        if (m.method == "DISCOVER") {
            const sip_send_services& s = sip_send_services_to_install();
            if (s.add_to_trusted) s.add_to_trusted(m.connection_name, p.transport, p.destination);
            continue;
        }
        send_a_packet(packet);
        // Checked after the step has set the transport: only UDP needs repeats, since TCP and TLS
        // deliver reliably themselves.
        if (p.retransmit && p.transport == ip_transport::udp) {
            p.resend_factor = 1;
            arm_resend(packet);
        }
        return;
    }
}

void arm_transaction_timeout(const packet_handle& packet) {
    pending_packet& p = pending_packet::of(packet);
    // A timeout of zero or less means 32 s, which is 64 times the 500 ms resend unit.
    const int32_t s = p.message.timeout_s > 0 ? p.message.timeout_s : 32;
    p.timeout_timer.callback(sip_thread_queue, s_to_ns(s), callback_argument(pending_packet_timeout, packet));
}

void pending_packet_timeout(const packet_handle& packet) {
    srv_run_mutex.must_own("pending_packet_timeout", 1);
    pending_packet& p = pending_packet::of(packet);
    const sip_message& m = p.message;
    const sip_send_services& s = sip_send_services_to_install();
    if (!p.answered) {
        // A response has no method of its own to test, so the CSeq tells that it belongs to an
        // INVITE. Only final responses (200 and up) wait for an ACK, and only a call port has a
        // call to disconnect.
        if (!m.is_request && m.cseq_method() == "INVITE" && m.status >= 200 && call_port_index(m.port_index)) {
            log_message(log_category::sip, 5, "Did not receive ACK, disconnecting call %s",
                        format_arg_str(m.call_id()));
            // An ACK is left out because SIP never answers one. Any other unanswered request gets
            // a 408 built here, which takes the response path as if the far end had sent it.
            if (s.ack_missing) s.ack_missing(m.port_index);
        } else if (m.is_request && m.method != "ACK") {
            sip_message timed_out = sip_message::response(408, str("Request Timeout"), m);
            timed_out.local_origin = true;
            travel_backward(timed_out);
        }
    }
    if (m.method == "DISCOVER" && !m.connection_name.empty() && s.discover_timed_out)
        s.discover_timed_out(m.connection_name);
    // Copied first, so that the erase does not depend on text inside the packet it removes.
    const str call_id = m.call_id();
    erase_pending_packet(packet, call_id);
}

void add_top_via(sip_message& request, const str& protocol) {
    // The branch must be set before the Via is built, since put_top_via reads it from the request.
    // The z9hG4bK prefix is the mark RFC 3261 requires of a branch.
    request.branch = str(";branch=z9hG4bK-") + branch_key(request);
    put_top_via(request, protocol);
}

// The protocol must end in a blank, as in "SIP/2.0/UDP ", because nothing separates it from the
// address here and set_via_protocol later looks for that blank. An OPTIONS request never carries
// rport, whatever the setting says; other requests do unless the setting is exactly "true".
void put_top_via(sip_message& request, const str& protocol) {
    str value;
    if (request.method == "OPTIONS")
        value =
            str("%s{x-pre-adr}:{x-pre-port}{x-pre-alias}%s", format_arg_str(protocol), format_arg_str(request.branch));
    else if (srv_read_registry(setting_no_rport) == "true")
        value = str("%s{x-pre-adr}:{x-pre-port}%s", format_arg_str(protocol), format_arg_str(request.branch));
    else
        value = str("%s{x-pre-adr}:{x-pre-port}%s;rport", format_arg_str(protocol), format_arg_str(request.branch));
    std::vector<str>& via = request.via();
    via.insert(via.begin(), value);
}

// One shared instance, created on the first call and used both to install the hooks and to call
// them. A hook may be left unset, so test each before calling it.
sip_send_services& sip_send_services_to_install() {
    static sip_send_services services;
    return services;
}

uint64_t sip_packets_sent() { return packets_sent.load(std::memory_order_relaxed); }

// An empty key sends straight to the address, with the connection name passed along; otherwise the
// key selects the way and the name is not used. The packet is counted here, so callers must not
// count it again.
void send_udp_text(int32_t domain, int32_t index, const ip_adr& destination, const str& key, const str& connection_name,
                   const str& text, const str& method, int32_t media_port, bool dialog) {
    count_packet_sent();
    if (key.empty())
        send_sip_to_address(domain, index, destination, str("udp"), text, method, media_port, dialog, str(),
                            connection_name);
    else
        send_sip_via_ctrl(domain, index, key, destination, text, method, media_port, dialog);
}

void send_a_packet(const packet_handle& packet) { send_packet_text(packet, false); }

namespace {

void send_packet_text(const packet_handle& packet, bool repeat) {
    srv_run_mutex.must_own("send_a_packet", 1);
    pending_packet& p = pending_packet::of(packet);
    sip_message& m = p.message;
    const int32_t index = m.port_index;
    int32_t media_port = 0;
    if (call_port_index(index)) {
        const sip_send_services& s = sip_send_services_to_install();
        int32_t domain = 0;
        int32_t rtp_port = 0;
        // Addresses are kept as raw bytes: 16 of them mean IPv6.
        const bool ipv6 = p.destination.address.length() == 16;
        if (s.port_for_call && s.port_for_call(index, m.call_id(), ipv6, domain, rtp_port)) {
            m.domain = static_cast<uint32_t>(domain);
            media_port = rtp_port;
        } else if (m.cseq_method() == "INVITE") {
            if (log_enabled(log_category::sip, 6))
                log_message(log_category::sip, 6,
                            m.is_request ? "Port %d: Don't send INVITE request %s to %s:%d on expired port"
                                         : "Port %d: Don't send INVITE response %s to %s:%d on expired port",
                            format_arg_int(index), format_arg_str(m.call_id()),
                            format_arg_str(ip_bytes_to_string(p.destination.address, true)),
                            format_arg_int(p.destination.port));
            return;
        }
    }
    // On a call port, requests and responses from 180 to 299 count as dialog traffic: a 180 or 200
    // does, a 100 or 486 does not.
    const bool dialog = call_port_index(index) && (m.is_request || (m.status >= 180 && m.status <= 299));
    const int32_t domain = static_cast<int32_t>(m.domain);
    const str& method = m.cseq_method();

    switch (p.transport) {
        case ip_transport::udp: {
            // A repeat with no stored text is printed like a first send. The key is stored
            // together with the text, so later repeats take the same way.
            if (!repeat || p.sent_text.empty()) {
                set_via_protocol(m, str("SIP/2.0/UDP "));
                str key = p.connection_key;
                if (key.empty() && !m.connection_name.empty()) {
                    const sip_send_services& s = sip_send_services_to_install();
                    // A trunk number above 0 becomes a key, 7 giving "trunk:7"; with 0 the key
                    // stays empty and the packet goes to the plain address.
                    int32_t number = s.trunk_connection ? s.trunk_connection(m.connection_name) : 0;
                    if (number > 0) key = str("trunk:%d", format_arg_int(number));
                }
                p.sent_text = m.print(str("udp"));
                p.connection_key = key;
            }
            send_udp_text(domain, index, p.destination, p.connection_key, m.connection_name, p.sent_text, method,
                          media_port, dialog);
            return;
        }
        case ip_transport::tcp:
        case ip_transport::tls: {
            const str name = ip_transport_text(p.transport);
            // The Via must be changed before the message is printed below. The lower-case name
            // goes to the printer and the sender, the upper-case one into the Via.
            set_via_protocol(m, str("SIP/2.0/%s ", format_arg_str(name.to_upper())));
            if (p.connection_key.empty()) {
                // Without a connection key the port is needed to reach the destination, so nothing
                // is sent or counted when it is not positive. With a key the destination is not
                // consulted at all.
                if (p.destination.port <= 0) return;
                count_packet_sent();
                send_sip_to_address(domain, index, p.destination, name, m.print(name), method, media_port, dialog,
                                    p.target_host, m.connection_name);
            } else {
                count_packet_sent();
                send_sip_via_connection(domain, index, p.connection_key, m.print(name), method, media_port, dialog,
                                        str(), str(), str());
            }
            return;
        }
        case ip_transport::none:
            break;
    }
    log_message(log_category::sip, 0, "send_a_packet: Transport %s not supported",
                format_arg_str(ip_transport_text(p.transport)));
}

}  // namespace
