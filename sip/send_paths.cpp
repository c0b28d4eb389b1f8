// The ways out of `send_packet`: the WebSocket of a dialog, an existing
// connection, a request routed from its URI (RFC 3263) and a response routed
// from its top Via (RFC 3261 section 18.2.2, RFC 3581).
//
// The pending packet takes the message (a copy of the caller's, or the
// caller's own when it hands it on) and gives it the CSeq number, the branch
// and the top Via.  The Via names the local side by placeholders only; the
// control half fills them for the socket that sends.
#include <cstdint>

#include "channel/reports.h"
#include "channel/server_settings.h"
#include "core/log.h"
#include "core/named_mutex.h"
#include "net/dns_resolver.h"
#include "net/ip_adr.h"
#include "sip/dialog_hashes.h"
#include "sip/kept_answers.h"
#include "sip/local_cseq.h"
#include "sip/response_route.h"
#include "sip/route_pending_packet.h"
#include "sip/send_packet.h"
#include "sip/text_lines.h"

namespace {

bool send_port_index(int32_t i) { return i >= 0 && i <= 1023; }

// The kind of a connection key: the text before its first colon.
str connection_kind(const str& key) {
    int colon = key.find_char(':');
    return colon < 0 ? key : key.left(colon);
}

// Keys whose packets go back on the connection they came from ("rest": a
// REST client's connection, whose final responses answer its request).
bool kind_is_connection(const str& kind) {
    for (const char* k : {"tcp", "tls", "ctcp", "ctls", "ttc", "ttl", "fcm", "rest"})
        if (kind == k) return true;
    return false;
}

bool dialog_flag(const sip_message& m) {
    return send_port_index(m.port_index) && (m.is_request || (m.status >= 180 && m.status <= 299));
}

void port_media_of(int32_t index, bool allocate, int32_t& domain, int32_t& rtp_port) {
    const sip_send_services& s = sip_send_services_to_install();
    if (s.port_media) s.port_media(index, allocate, domain, rtp_port);
}

// Back over the WebSocket connection the message came by or answers; no
// transaction, no routing.
void send_on_websocket(sip_message& m) {
    const int32_t i = m.port_index;
    const sip_send_services& s = sip_send_services_to_install();
    const str& method = m.cseq_method();
    str port_call_id;
    const bool websocket_port = send_port_index(i) && s.port_on_websocket && s.port_on_websocket(i, port_call_id);
    int32_t domain = 0;
    int32_t rtp_port = 0;
    if (websocket_port && !m.is_request) {
        port_media_of(i, true, domain, rtp_port);
        send_sip_via_connection(domain, i, m.connection, m.print(str("udp")), method, rtp_port, true, m.call_id(),
                                str(), str());
        return;
    }
    if (websocket_port && m.call_id() == port_call_id) {
        port_media_of(i, false, domain, rtp_port);
        send_sip_via_connection(domain, i, m.connection, m.print(str("udp")), method, rtp_port, true, str(), str(),
                                str());
        if (m.method == "ACK" || m.method == "CANCEL") return;
    } else if (!websocket_port && send_port_index(i) && m.is_request && m.method == "INVITE" &&
               m.request_uri.get_parameter(str("wrtc")) == "true") {
        port_media_of(i, true, domain, rtp_port);
        const name_addr& from = m.from();
        send_sip_via_connection(domain, i, m.connection, m.print(str("tls")), method, rtp_port, true, m.call_id(),
                                from.uri().get_user(), from.display_name());
        return;
    }
    send_sip_via_connection(static_cast<int32_t>(m.domain), 0, m.connection, m.print(str("udp")), method, 0, false,
                            str(), str(), str());
}

// Through an existing connection: a transaction for recognising answers and
// repetitions, no routing, no retransmission.
void send_on_connection(sip_message& copy, const str& kind) {
    if (!copy.is_request && copy.status >= 180 && copy.status <= 299 && copy.cseq_method() == "INVITE")
        report_connection_timeout(copy.connection, srv_read_registry(setting_max_call_duration).to_int());
    packet_handle h = pending_packet::make();
    pending_packet& p = pending_packet::of(h);
    link_pending_packet(copy.call_id(), h);
    p.destination.port = 0;
    p.resend_factor = 1;
    if (copy.is_request)
        add_top_via(copy, kind == "tcp" || kind == "ctcp" || kind == "ttc" ? str("SIP/2.0/TCP ") : str("SIP/2.0/TLS "));
    const int32_t i = copy.port_index;
    int32_t rtp_port = 0;
    if (send_port_index(i)) {
        int32_t domain = 0;
        port_media_of(i, true, domain, rtp_port);
        copy.domain = static_cast<uint32_t>(domain);
    }
    p.message = copy;
    arm_transaction_timeout(h);
    p.resend_timer.clear();
    sip_message& m = p.message;
    const name_addr& from = m.from();
    send_sip_via_connection(static_cast<int32_t>(m.domain), i, m.connection, m.print(kind), m.cseq_method(), rtp_port,
                            dialog_flag(m), m.call_id(), from.uri().get_user(), from.display_name());
}

// The steps of a request without preset steps: from the outbound proxy, an
// ENUM name, the first Route or the request URI.  True when the request is
// preset by an ENUM step.
bool add_uri_steps(pending_packet& p, const sip_message& m) {
    std::vector<str>& steps = p.route_steps;
    sip_uri target;
    if (m.strict_route || m.route().empty()) {
        if (!m.outbound_proxy.empty()) {
            if (m.outbound_proxy == "sip:loopback") {
                // The system's own SIP port on UDP, where the request comes
                // back in from the loopback device.
                steps.push_back(str("udp 127.0.0.1 %d",
                                    format_arg_int(first_listed_port(srv_read_registry(setting_ip_sip_udp_port), 5060))));
            } else {
                const str& proxy = m.outbound_proxy;
                int colon = proxy.find_char(':');
                str scheme = colon < 0 ? str() : proxy.left(colon).to_lower();
                target.assign(scheme == "sip" || scheme == "sips" ? proxy : str("sip:") + proxy);
            }
        } else if (m.request_uri.get_parameter(str("enum")).equals_nocase("true")) {
            // A number without digits names only the suffix: no ENUM step.
            str suffix = m.request_uri.host_lowercase();
            str name = enum_domain(m.request_uri.get_user(), suffix);
            if (!name.empty() && name != suffix) {
                log_message(log_category::sip, 8, "Converting phone %s into %s",
                            format_arg_str(m.request_uri.get_user()), format_arg_str(name));
                steps.push_back(str("enum ") + name);
                return true;
            }
            target = m.request_uri;
        } else {
            target = m.request_uri;
        }
    } else {
        target = m.route().front().uri();
    }
    p.target_host = target.host_lowercase();
    str maddr = target.get_parameter(str("maddr"));
    if (maddr.empty()) {
        steps.push_back(str("url ") + target.to_string());
        return false;
    }
    str transport = target.get_parameter(str("transport")).to_lower();
    if (transport.empty()) transport = str("udp");
    str port = target.get_port();
    if (port.empty()) port = transport == "tls" ? str("5061") : str("5060");
    steps.push_back(str("aaaa ") + transport + " " + maddr + " " + port);
    steps.push_back(str("a ") + transport + " " + maddr + " " + port);
    return false;
}

void send_request(sip_message& copy) {
    const char* missing = copy.from().uri().is_empty() ? "send_packet %s: From missing %s"
                          : copy.to().uri().is_empty() ? "send_packet %s: To missing %s"
                          : copy.call_id().empty()     ? "send_packet %s: Call-ID missing %s"
                                                       : nullptr;
    if (missing) {
        log_message(log_category::sip, 0, missing, format_arg_str(copy.method), format_arg_str(copy.call_id()));
        return;
    }
    packet_handle h = pending_packet::make();
    pending_packet& p = pending_packet::of(h);
    link_pending_packet(copy.call_id(), h);
    p.destination.port = 0;
    p.resend_factor = 1;
    p.retransmit = !(copy.method == "ACK");
    copy.branch = str(";branch=z9hG4bK-") + branch_key(copy);

    bool preset = false;
    const std::string_view discover = copy.discover.view();
    size_t pos = 0, begin = 0, end = 0;
    while (next_line(discover, pos, begin, end)) {
        if (begin == end) continue;
        p.route_steps.push_back(copy.discover.substr(static_cast<int>(begin), static_cast<int>(end - begin)));
        if (p.step_limit <= 99) p.step_limit += 4;
        preset = true;
    }
    if (!preset && copy.method == "CANCEL") {
        const str& tag = copy.from().tag();
        for (const packet_handle& other : pending_packets_of(copy.call_id())) {
            const pending_packet& q = pending_packet::of(other);
            if (!q.message.is_request || q.message.cseq() != copy.cseq() || !(q.message.from().tag() == tag) ||
                q.transport == ip_transport::none)
                continue;
            p.route_steps.push_back(str("%s %s %d", format_arg_str(ip_transport_text(q.transport)),
                                        format_arg_str(ip_bytes_to_string(q.destination.address, true)),
                                        format_arg_int(q.destination.port)));
            copy.branch = q.message.branch;
            break;
        }
    }
    if (!preset) add_uri_steps(p, copy);
    put_top_via(copy, str("SIP/2.0/XXX "));
    p.message = std::move(copy);
    p.connection_key = p.message.connection;
    arm_transaction_timeout(h);
    route_pending_packet(h);
}

void send_response(sip_message& copy) {
    const str& method = copy.cseq_method();
    if (method == "ACK") return;
    if (copy.via().empty()) {
        if (copy.source.address.empty() || copy.source.port == 0)
            log_message(log_category::sip, 3, "Via and source address are empty for %s, cannot send reply",
                        format_arg_str(copy.method));
        else
            log_message(log_category::sip, 3, "Via is empty for %s, cannot send reply to %s",
                        format_arg_str(copy.method),
                        format_arg_str(copy.source.to_string_with_transport(copy.transport)));
        return;
    }
    packet_handle h = pending_packet::make();
    pending_packet& p = pending_packet::of(h);
    link_pending_packet(copy.call_id(), h);
    p.route_steps = response_route_steps(copy.via().front(), copy.connection).steps;
    p.message = std::move(copy);
    p.connection_key = p.message.connection;
    arm_transaction_timeout(h);
    p.resend_factor = 1;
    const sip_message& m = p.message;
    p.retransmit =
        m.cseq_method() == "INVITE" &&
        (m.status >= 200 || (m.status >= 180 && m.status <= 199 && !m.get_header(str("RSeq"), str()).empty()));
    route_pending_packet(h);
}

// A new response supersedes the one of the same transaction still pending
// (the first in link order, a kept answer or a pending packet).
void drop_superseded_response(const sip_message& m) {
    const str& tag = m.from().tag();
    kept_answer* kept = nullptr;
    for (kept_answer* a : kept_answers_of(m.call_id())) {
        if (a->cseq == m.cseq() && a->cseq_method() == m.cseq_method().view() && a->from_tag() == tag.view()) {
            kept = a;
            break;
        }
    }
    for (const packet_handle& h : pending_packets_of(m.call_id())) {
        const pending_packet& p = pending_packet::of(h);
        const sip_message& old = p.message;
        if (old.is_request || old.cseq() != m.cseq() || !(old.cseq_method() == m.cseq_method()) ||
            !(old.from().tag() == tag))
            continue;
        if (kept && kept->link_order < p.link_order) break;
        erase_pending_packet(h, m.call_id());
        return;
    }
    if (kept) drop_kept_answer(kept);
}

}  // namespace

void send_packet(const sip_message& message) {
    sip_message copy = message;
    send_packet(std::move(copy));
}

void send_packet(sip_message&& message) {
    if (message.websocket) {
        send_on_websocket(message);
        return;
    }
    srv_run_mutex.must_own("send_packet", 1);
    if (!message.is_request) drop_superseded_response(message);
    if (message.is_request && !(message.method == "NOTIFY" && message.cseq() != 0))
        message.set_cseq(
            static_cast<uint32_t>(next_local_cseq(message.method, message.call_id(), message.from().tag())));
    const str kind = connection_kind(message.connection);
    if (kind_is_connection(kind)) {
        send_on_connection(message, kind);
        return;
    }
    if (message.is_request)
        send_request(message);
    else
        send_response(message);
}
