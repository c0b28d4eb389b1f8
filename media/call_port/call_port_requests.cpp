// The requests of a call port's dialog: one completion step for every
// request the port sends (`send_request`), the small senders that build
// them, the route set learnt from received messages, the hang-up, the
// answers to non-INVITE requests, the trunk's options, and the call-setup
// figures of the session report.
//
// Route sets (RFC 3261 section 12.2.1.1): one entry per remote tag.  A
// request we receive fixes its entry from its Record-Route in order; a
// response to our INVITE gives its Record-Route reversed, and a 2xx fixes
// it.  The entry under the empty tag is the initial route set of a dialog
// we start; it also serves requests without remote tag (our INVITE and its
// CANCEL) and an ACK whose tag has no entry.
//
// Bounds: a request is refused when more than 20 were sent since the last
// response from 180 to 299, so a far end that never answers cannot make a
// port send without end.  Everything runs on the server timer thread under
// srv_run_mutex.
#include <climits>

#include "channel/reports.h"
#include "channel/server_settings.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/named_mutex.h"
#include "core/split_join.h"
#include "media/call_port/call_port.h"
#include "media/call_port/call_port_table.h"
#include "media/dialog_lookups.h"
#include "sip/digest_auth.h"
#include "sip/pending_packets.h"
#include "sip/receive_path.h"
#include "sip/registrar.h"
#include "sip/server_identity.h"

namespace {

// More unanswered requests than this are not sent.
constexpr int32_t unanswered_request_limit = 20;
const char* const request_blank_set = " \t\r\n";

bool is_method(const sip_message& m, const char* method) { return m.method == method; }

// The user part of our Contact: the first credential's user when it is a
// plain name, else the given user (the From or To user).
str contact_user(const str_pair_list& credentials, const str& party_user) {
    str name = credentials.empty() ? str() : credentials.front().name;
    if (!name.field(1, '@').empty()) return party_user;
    return name.empty() ? party_user : name;
}

// The digest answer for a request from the challenge the port keeps; empty
// when none is kept.  Raises the port's nonce count.
str port_digest_answer(call_port& p, const str& method, const str& uri) {
    if (p.auth_nonce.empty() || p.auth_realm.empty()) return str();
    str answer;
    if (!p.auth_qop.empty()) {
        digest_state state;
        state.qop = p.auth_qop;
        state.nonce_count = static_cast<uint32_t>(p.auth_nc > 0 ? p.auth_nc - 1 : 0);
        state.realm = p.auth_realm;
        state.nonce = p.auth_nonce;
        state.user = p.auth_user;
        state.password = p.auth_password;
        state.opaque = p.auth_opaque;
        state.header_name = p.auth_header;
        answer = next_authorization(state, method, uri);
    } else {
        str challenge("Digest realm=\"%s\",nonce=\"%s\"", format_arg_str(p.auth_realm), format_arg_str(p.auth_nonce));
        if (!p.auth_opaque.empty()) challenge += str(",opaque=\"%s\"", format_arg_str(p.auth_opaque));
        digest_state unused;
        answer = answer_challenge_header(p.auth_header, {challenge}, p.auth_realm, method, uri, p.auth_user,
                                         p.auth_password, unused);
    }
    ++p.auth_nc;
    return answer;
}

// The character a DTMF event code stands for in a relay body.
char dtmf_relay_character(int32_t code) {
    if (code >= '0' && code <= '9') code -= '0';
    if (code >= 0 && code <= 9) return static_cast<char>('0' + code);
    switch (code) {
        case 10:
            return '*';
        case 11:
            return '#';
        case 12:
        case 13:
        case 14:
        case 15:
            return static_cast<char>('A' + (code - 12));
        default:
            return 'F';
    }
}

// The Contact URI on this side's own SIP address for a trunk.
sip_uri contact_on_address(const ip_adr& adr) {
    sip_uri uri;
    uri.set_scheme(str("sip"));
    uri.set_host(ip_bytes_to_string(adr.address, true));
    uri.set_parameter(str("transport"), str("udp"));
    uri.set_port(str(adr.port, 0));
    return uri;
}

}  // namespace

void call_port::send_request(sip_message&& request) {
    int32_t previous = unanswered_requests++;
    if (previous > unanswered_request_limit) {
        if (log_wanted(log_category::sip, 5))
            log_line(log_category::sip, 5,
                     str("Port %d: Too many failed requests (%d)", format_arg_int(index),
                         format_arg_int(unanswered_requests)));
        return;
    }
    const str identities[][2] = {{str("P-Asserted-Identity"), hdr_p_asserted_identity},
                                 {str("P-Preferred-Identity"), hdr_p_preferred_identity},
                                 {str("Remote-Party-ID"), hdr_remote_party_id},
                                 {str("Privacy"), hdr_privacy},
                                 {str("P-Charging-Vector"), hdr_p_charging_vector}};
    for (const auto& [name, value] : identities)
        if (!value.empty()) request.add_header(name, str(), value);
    if (!hdr_referred_by.empty() && is_method(request, "INVITE")) {
        bool short_names = srv_read_registry(setting_short_header).to_lower() == "true";
        request.add_header(short_names ? str("b") : str("Referred-By"), str(), hdr_referred_by);
    }
    if (!custom_headers.empty()) {
        for (const str& line : split(custom_headers, '\n')) {
            int colon = line.find_char(':');
            if (colon <= 0) continue;
            request.add_header(line.left(colon).trim_set(str(request_blank_set)), str(),
                               line.mid(colon + 1).trim_set(str(request_blank_set)));
        }
    }

    const str remote_tag = request.to().tag();
    auto entry = route_set.find(remote_tag);
    bool without_remote_tag = remote_tag.empty();
    if (entry == route_set.end() && is_method(request, "ACK")) {
        entry = route_set.find(str());
        without_remote_tag = true;
    }
    if (entry == route_set.end() || entry->second.routes.empty()) return;
    const std::vector<name_addr>& routes = entry->second.routes;
    request.route().clear();
    if (routes.front().uri().has_parameter(str("lr"))) {
        request.route().assign(routes.begin(), routes.end() - 1);
        request.request_uri = routes.back().uri();
        request.strict_route = false;
    } else {
        request.request_uri = routes.front().uri();
        request.route().assign(routes.begin() + 1, routes.end());
        request.strict_route = true;
    }

    add_contact(request, contact_user(inbound_credentials, request.from().uri().get_user()));
    if (without_remote_tag || proxy_fixed) request.outbound_proxy = outbound_proxy;
    request.local = local_sip_adr;
    request.connection = contact_text;
    request.credentials = inbound_credentials;
    if (!auth_header.empty()) {
        str answer = port_digest_answer(*this, request.method, request.request_uri.to_string());
        if (!answer.empty()) request.add_header(auth_header, str(), answer);
    }
    request.port_index = index;
    request.domain = domain;

    if (!is_method(request, "ACK")) {
        if (is_method(request, "INVITE")) {
            if (!invite_sent->method.empty() && log_wanted(log_category::sip, 5))
                log_line(log_category::sip, 5, str("Port %d: Last INVITE request not finished", format_arg_int(index)));
            invite_sent.hold_outline(request);
        } else {
            if (!request_sent->method.empty() && log_wanted(log_category::sip, 5))
                log_line(log_category::sip, 5,
                         str("Port %d: Sending %s before the last request %s is finished", format_arg_int(index),
                             format_arg_str(request.method), format_arg_str(request_sent->method)));
            request_sent.hold_outline(request);
        }
    }
    port_send_message(std::move(request));
}

void call_port::add_contact(sip_message& message, const str& user) {
    contact_uri.set_user(user);
    message.contact().clear();
    if (message.cseq_method() == "CANCEL" || is_method(message, "CANCEL")) return;
    message.contact().push_back(name_addr::from_uri(contact_uri));
}

void call_port::add_response_contact(sip_message& response) {
    add_contact(response, contact_user(inbound_credentials, response.to().uri().get_user()));
}

void call_port::make_contact() { contact_uri = contact_template_uri(contact_text); }

namespace {
sip_message dialog_request(const call_port& p, const char* method) {
    return sip_message::request(str(method), p.local_party, p.remote_party, p.call_id, str(method));
}
}  // namespace

void call_port::send_bye(const str& tag) {
    sip_message bye = dialog_request(*this, "BYE");
    if (!hdr_reason.empty()) bye.add_header(str("Reason"), str(), hdr_reason);
    bye_time = clock_ns();
    send_request(std::move(bye));
    remote_party.set_tag(tag);
}

void call_port::send_cancel() {
    if (!trunk.empty() && setup_delay_ms < 0) increase_service_access_fail_count(trunk);
    if (!invite_pending) return;
    for (const packet_handle& h : pending_packets_of(call_id)) pending_packet::of(h).resend_timer.clear();
    sip_message cancel = dialog_request(*this, "CANCEL");
    if (completed_elsewhere)
        cancel.add_header(str("Reason"), str(), str("SIP;cause=200;text=\"Call completed elsewhere\""));
    cancel.to().set_tag(str());
    cancel.cancel_of_invite = true;
    send_request(std::move(cancel));
}

void call_port::send_ack(const str& tag) {
    remote_party.set_tag(tag);
    sip_message ack = dialog_request(*this, "ACK");
    ack.connection = contact_text;
    send_request(std::move(ack));
}

void call_port::send_ack_failure(const str& tag) {
    sip_message ack = dialog_request(*this, "ACK");
    ack.connection = contact_text;
    ack.cancel_of_invite = true;
    if (!tag.empty() && ack.to().tag().empty()) ack.to().set_tag(tag);
    send_request(std::move(ack));
}

void call_port::send_prack(const str& tag, const str& rack) {
    str key = tag + str(" ") + rack;
    if (!prack_sent.insert(key).second) return;
    sip_message prack = dialog_request(*this, "PRACK");
    prack.to().set_tag(tag);
    prack.set_header(str("RAck"), str(), rack);
    remote_party.set_tag(tag);
    send_request(std::move(prack));
}

void call_port::send_info(const str& content_type, const str& body) {
    sip_message info = dialog_request(*this, "INFO");
    if (!content_type.empty() || !body.empty()) info.bodies().push_back(sip_body_part(body, content_type));
    send_request(std::move(info));
}

void call_port::send_dtmf_info(int32_t event_code) {
    str body("Signal= ");
    body += dtmf_relay_character(event_code);
    body += "\r\nDuration= 160";
    send_info(str("application/dtmf-relay"), body);
}

void call_port::send_aoc_info(const str& body) { send_info(str("application/vnd.etsi.aoc+xml"), body); }

void call_port::send_text_info(const str& body) { send_info(str("text/plain"), body); }

void call_port::send_notify_talk(const str& event) {
    sip_message notify = dialog_request(*this, "NOTIFY");
    notify.add_header(str("Event"), str(), event);
    send_request(std::move(notify));
}

void call_port::hangup(const str& cause) {
    if (hangup_started) {
        if (hangup_cause != "forced_cleanup") {
            rtp_timer.callback(sip_thread_queue, static_cast<int64_t>(s_to_ns(30)),
                               callback_argument(call_port::rtp_hangup, index));
            hangup_cause = str("forced_cleanup");
            if (log_wanted(log_category::media, 5))
                log_line(log_category::media, 5,
                         str("Port %d: 30 seconds callback set for force cleanup", format_arg_int(index)));
        } else if (log_wanted(log_category::media, 5)) {
            log_line(log_category::media, 5,
                     str("Port %d: Port was already in state %s", format_arg_int(index), format_arg_str(hangup_cause)));
        }
        return;
    }
    hangup_started = true;
    if (log_wanted(log_category::media, 8))
        log_line(log_category::media, 8,
                 str("Port %d: Send hangup with reason %s", format_arg_int(index), format_arg_str(cause)));
    hangup_cause = cause;
    disconnect_reason = str("OR");
    if (answer_time != 0) {
        send_bye(remote_party.tag());
    } else if (is_incoming && !invite_received->method.empty()) {
        // A hang-up of our own before the control half refused the call
        // (time-outs, overload) still needs a final status.
        if (call_state >= 300)
            send_invite_response(call_state, call_state_reason);
        else
            send_invite_response(480, str("Temporarily Unavailable"));
    } else if (invite_pending) {
        send_cancel();
    } else if (log_wanted(log_category::media, 1)) {
        log_line(log_category::media, 1, str("Port %d: Could not cancel the call", format_arg_int(index)));
    }
    send_rtcp_bye(str("Disconnect Call"));
    sending = false;
    local_sdp.set_audio_direction(str("sendrecv"));
    media_expected = false;
    set_rtp_timeout(8);
}

void call_port::answer_request(int32_t status, const str& reason, uint32_t cseq, const str& cseq_method,
                               const str& header_name, const str& header_value) {
    if (request_received->method.empty() || request_received->cseq() != cseq ||
        request_received->cseq_method() != cseq_method)
        return;
    sip_message response = sip_message::response(status, reason, *request_received);
    add_response_contact(response);
    str identity = server_identity();
    if (!identity.empty()) response.add_header(str("User-Agent"), str(), identity);
    if (!hdr_p_asserted_identity.empty())
        response.add_header(str("P-Asserted-Identity"), str(), hdr_p_asserted_identity);
    if (!header_name.empty()) response.add_header(header_name, str(), header_value);
    port_send_message(std::move(response));
    if (status >= 200) request_received.clear();
}

void call_port::learn_route_set(const sip_message& message) {
    str key;
    if (message.is_request) {
        if (message.contact().empty()) return;
        key = message.from().tag();
        route_set_entry& entry = route_set[key];
        if (!entry.fixed) {
            entry.routes = message.record_route();
            entry.routes.push_back(message.contact().front());
        } else if (message.method == "INVITE") {
            if (!entry.routes.empty()) entry.routes.pop_back();
            entry.routes.push_back(message.contact().front());
        }
        entry.fixed = true;
    } else {
        if (message.status >= 300) return;
        key = message.to().tag();
        name_addr target;
        if (!message.contact().empty()) {
            target = message.contact().front();
        } else {
            auto own = route_set.find(key);
            auto initial = route_set.find(str());
            if (own != route_set.end() && !own->second.routes.empty())
                target = own->second.routes.back();
            else if (initial != route_set.end() && !initial->second.routes.empty())
                target = initial->second.routes.back();
            else
                return;
        }
        route_set_entry& entry = route_set[key];
        if (!entry.fixed) {
            entry.routes.assign(message.record_route().rbegin(), message.record_route().rend());
            entry.routes.push_back(target);
            entry.fixed = message.status >= 200;
        }
    }
    log_route_set(key);
}

void call_port::log_route_set(const str& tag) {
    static str& kept = *new str;
    if (kept.empty()) kept = srv_read_registry(setting_log_sip_routing);
    if (kept != "true") return;
    str text;
    for (const auto& [key, entry] : route_set) {
        text += key.empty() ? str("Route:") : str("Route %s:", format_arg_str(key));
        bool first = true;
        for (const name_addr& route : entry.routes) {
            if (!first) text += ",";
            text += " ";
            text += route.to_string();
            first = false;
        }
        if (entry.fixed) text += " (fixed)";
        text += "\r\n";
    }
    if (!outbound_proxy.empty()) text += str("Outbound Proxy: %s\r\n", format_arg_str(outbound_proxy));
    if (!log_wanted(log_category::sip, 5)) return;
    str title = tag.empty() ? str("Port %d: Route Set:", format_arg_int(index))
                            : str("Port %d: Route Set (tag=%s):", format_arg_int(index), format_arg_str(tag));
    log_line(log_category::sip, 5, title + str("\r\n") + text);
}

void call_port::set_initial_route(const std::vector<name_addr>& routes, const str& proxy, const str& registration_key) {
    route_set[str()].routes = routes;
    outbound_proxy = proxy;
    dialog_trunk t;
    if (!registration_key.empty()) {
        // The registrar's binding: a phone behind NAT (the registrar's flow
        // label) is reached where its requests come from, over UDP at their
        // source address and over TCP or TLS on their connection, whatever
        // its Contact names.
        if (const reg_instance* reg = find_reg_instance(registration_key)) {
            if (user_agent.empty()) user_agent = reg->user_agent;
            // The binding keeps one Contact, the last entry of its route set.
            if (!reg->route_set.empty() && reg->route_set.back().uri().has_parameter(str("wrtc"))) is_webrtc = true;
            if (reg->nat_detected) {
                contact_text = reg->connection;
                if (reg->transport == transport_kind::udp) {
                    outbound_proxy = str("sip:%s;transport=%s", format_arg_str(reg->source_address.to_string()),
                                         format_arg_str(str("udp")));
                    proxy_fixed = true;
                    log_message(log_category::sip, 9, "Using outbound proxy %s because of flow-label",
                                format_arg_str(outbound_proxy));
                }
            } else {
                str kind = reg->connection.field(0, ':');
                if (kind == "ttc" || kind == "ttl" || kind == "tud") contact_text = reg->connection;
            }
        }
    } else if (!trunk.empty() && find_dialog_trunk(trunk, t, "set_initial_route") && t.registration_transport >= 1 &&
               t.registration_transport <= 3) {
        static const char* const names[] = {"", "udp", "tcp", "tls"};
        outbound_proxy =
            str("sip:") + t.registration_adr.to_string() + str(";transport=") + str(names[t.registration_transport]);
        log_message(log_category::sip, 9, "Using outbound proxy %s because of registration trunk",
                    format_arg_str(outbound_proxy));
    }
    log_route_set(str());
}

void call_port::set_trunk(const str& trunk_name) {
    trunk = trunk_name;
    if (trunk_name.empty()) {
        local_sip_adr = ip_adr();
        make_contact();
        ring_limit = static_cast<uint32_t>(srv_read_registry(setting_max_ring_duration).to_int() + 32);
        port_range_begin = static_cast<uint32_t>(srv_read_registry(setting_port_begin).to_int());
        port_range_end = static_cast<uint32_t>(srv_read_registry(setting_port_end).to_int());
        detect_hangup_tone = false;
        convert_dtmf = false;
        rtcp_xr = true;
        use_sdes.clear();
        bool symmetric = srv_read_registry(setting_symmetrical_rtp).equals_nocase("true");
        // The RTP destination follows the flag when the media path chooses
        // it next.
        symmetric_rtp = symmetric;
        return;
    }
    if (trunk_name != "lo") {
        dialog_trunk t;
        if (!find_dialog_trunk(trunk_name, t, "set_trunk")) return;
        local_sip_adr = t.own_adr;
        if (t.rfcrtp) symmetric_rtp = false;
        proxy_fixed = t.behind_nat;
        rtcp_xr = t.rtcpxr;
        use_sdes = t.use_sdes;
        port_range_begin =
            t.rtp_begin ? t.rtp_begin : static_cast<uint32_t>(srv_read_registry(setting_port_begin).to_int());
        port_range_end = t.rtp_end ? t.rtp_end : static_cast<uint32_t>(srv_read_registry(setting_port_end).to_int());
        detect_hangup_tone = t.analog;
        convert_dtmf = t.dtmf;
        if (!local_sip_adr.is_empty()) {
            contact_uri = contact_on_address(local_sip_adr);
            return;
        }
        if (!t.contact_hdr.empty()) {
            contact_uri = sip_uri(t.contact_hdr);
            return;
        }
    } else if (!local_sip_adr.is_empty()) {
        contact_uri = contact_on_address(local_sip_adr);
        return;
    }
    make_contact();
}

void call_port::note_bye_response() {
    if (bye_time != 0) disconnect_delay_ms = ns_diff_ms(clock_ns(), bye_time);
}

void call_port::ack_no_ok_timeout(int32_t port_index) {
    if (!valid_port_index(port_index)) return;
    call_port& p = call_ports[static_cast<size_t>(port_index)];
    p.hangup_cause = str("timeout");
    p.disconnect_reason = str("OR");
    report_hangup(port_index, p.hangup_cause, p.vq_session_report());
    erase_call_port(port_index);
}

void call_port::final_response_unacknowledged(int32_t port_index) {
    if (!valid_port_index(port_index)) return;
    call_port& p = call_ports[static_cast<size_t>(port_index)];
    if (p.answer_time == 0)
        ack_no_ok_timeout(port_index);
    else
        p.hangup(str("timeout"));
}
