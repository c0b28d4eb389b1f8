// Every answer sent here is a response built from the request and sent with
// `send_packet`.  The To tag given to an initial request is a hash of the
// request, so a retransmitted initial request gets the same tag again.
#include "sip/inbound_processing.h"

#include "channel/reports.h"
#include "channel/server_settings.h"
#include "core/log.h"
#include "core/named_mutex.h"
#include "crypto/digest.h"
#include "net/ip_adr.h"
#include "sip/call_admission.h"
#include "sip/dialog_hashes.h"
#include "sip/digest_gates.h"
#include "sip/inbound_registrations.h"
#include "sip/receive_path.h"
#include "sip/registrar.h"
#include "sip/send_packet.h"
#include "sip/srv_packet_log.h"

namespace {

// Call ports are numbered 0 to 1023; -1 stands for no port. An index is tested here before it
// reaches a port service.
bool inbound_port_index(int32_t i) { return i >= 0 && i <= 1023; }

void answer(const sip_message& request, int32_t status, const char* reason) {
    send_packet(sip_message::response(status, str(reason), request));
}

// Empty when no lookup is installed or no trunk matches. The caller must hold `srv_run_mutex` once
// a lookup is installed.
str trunk_of(const sip_message& m) {
    const sip_inbound_services& s = sip_inbound_services_to_install();
    if (!s.find_trunk) return str();
    srv_run_mutex.must_own("travel_forward", 1);
    return s.find_trunk(m, false);
}

// A request over TLS (or WebSocket) whose sender names the address-of-record
// of a registration active on that very connection is vouched for by it.
void authenticate_by_transport(sip_message& m) {
    // The identity claimed is the From address, unless a P-Preferred-Identity header that is not
    // blank replaces it.
    name_addr identity = m.from();
    str preferred = m.get_header(str("P-Preferred-Identity"), str()).trim_set(whitespace_str);
    if (!preferred.empty()) identity = name_addr(preferred);
    for (const str& call_id : reg_call_ids_on(connection_index_key(m))) {
        const reg_instance* entry = find_reg_instance(call_id);
        if (!entry || !entry->answered) continue;
        // Being on the same connection is not enough: the registration must have been answered,
        // carry the same URI and have time left on its countdown. A sender naming another user's
        // address therefore stays unauthenticated.
        if (!identity.uri().equals(entry->from.uri()) || entry->reauth_countdown <= 0) continue;
        m.authenticated = true;
        log_domain_message(log_category::sip, 8, static_cast<int32_t>(entry->domain_id),
                           "Packet authenticated by transport layer");
        return;
    }
}

// The tag of an initial INVITE.  An INVITE that this system sent and that
// came back to it is refused as a loop unless it came from the loopback
// device or loop detection is off; it then goes to admission with the trunk
// that sent it (`trunk`).  False when it was refused.
bool tag_invite(sip_message& m, str& trunk) {
    const sip_receive_services& r = sip_receive_services_to_install();
    const sip_inbound_services& s = sip_inbound_services_to_install();
    const str call_id = m.call_id();
    const str from_tag = m.from().tag();
    // The From tag is looked up first as a port's local tag, which marks an INVITE this system
    // sent itself. Only when that fails is it looked up as a remote tag, which marks an INVITE
    // that a port already handles.
    const int32_t own = r.find_port ? r.find_port(call_id, from_tag, str(), true) : -1;
    if (!inbound_port_index(own)) {
        const int32_t i = r.find_port ? r.find_port(call_id, str(), from_tag, false) : -1;
        if (inbound_port_index(i)) {
            const int32_t domain = r.port_domain ? r.port_domain(i) : 0;
            log_domain_message(log_category::sip, 8, domain, "Tagging request with existing tag");
            // The port's own tag is used again so that the request stays in the dialog the port
            // already has; with the port index set, `travel_forward` then skips admission.
            m.to().set_tag(s.port_local_tag ? s.port_local_tag(i) : str());
            m.port_index = i;
            log_sip_rx(m, domain, i);
        }
    } else {
        // Only the exact text "false" turns detection off; an unset or misspelt value leaves it
        // on.
        if (!(srv_read_registry(setting_loop_detection) == "false")) {
            const bool loopback = ip_bytes_to_string(m.source.address, false) == "127.0.0.1" &&
                                  m.transport == transport_kind::udp && m.source == m.local;
            if (!loopback) {
                log_message(log_category::trunk, 9, "Reject loop packet");
                // The tag and port index are set before the 482 is built, because the response is
                // made from the request.
                make_local_tag(m);
                m.port_index = own;
                answer(m, 482, "Loop Detected");
                return false;
            }
            log_message(log_category::trunk, 9, "Accepting packet from loopback device");
        }
        // `own` is the port that sent the INVITE, so the returning request must not be handed to
        // it. The search below looks for the receiving port of the same call. Example: port 5 sent
        // the INVITE with tag "a"; if port 6 holds remote tag "a", the request is a repeat for
        // port 6; if no port does, the index stays -1 and the INVITE goes to admission as a new
        // call.
        m.port_index = -1;
        std::vector<port_tags> ports = s.ports_of_call ? s.ports_of_call(call_id) : std::vector<port_tags>();
        for (const port_tags& p : ports) {
            if (!inbound_port_index(p.index)) continue;
            log_message(log_category::trunk, 8, "Call-ID=%s local=%s remote=%s", format_arg_str(call_id),
                        format_arg_str(p.local_tag), format_arg_str(p.remote_tag));
            if (p.remote_tag == from_tag) {
                m.port_index = p.index;
                break;
            }
        }
        trunk = trunk_of(m);
        if (trunk.empty()) {
            log_message(log_category::trunk, 8, "Use loopback trunk for domain %s",
                        format_arg_str(m.request_uri.host_lowercase()));
            // A returning INVITE never leaves this branch with an empty trunk name; for an
            // ordinary INVITE `trunk` stays as the caller passed it.
            trunk = str("lo");
        }
    }
    if (!inbound_port_index(m.port_index)) {
        make_local_tag(m);
        log_message(log_category::trunk, 8, "Tag Call-ID=%s local=%s remote=%s", format_arg_str(call_id),
                    format_arg_str(m.to().tag()), format_arg_str(from_tag));
    }
    return true;
}

// The local tag of an initial request; false when the request was refused.
bool tag_initial_request(sip_message& m, str& trunk) {
    const str& method = m.method;
    if (method == "CANCEL") {
        const sip_inbound_services& s = sip_inbound_services_to_install();
        // The answer to a CANCEL must carry the tag of the call it cancels, so the port's tag is
        // copied; without a port or tag the To header stays untagged.
        if (inbound_port_index(m.port_index) && s.port_local_tag) {
            str tag = s.port_local_tag(m.port_index);
            if (!tag.empty()) m.to().set_tag(tag);
        }
    } else if (method == "INVITE") {
        return tag_invite(m, trunk);
    } else if (method == "REGISTER") {
        // Request URI, Call-ID and CSeq are the same in a retransmission, so it hashes to the same
        // tag, while the next REGISTER with a higher CSeq gets another one. The first 10 hex
        // digits are used.
        str text("%s %s %d", format_arg_str(m.request_uri.to_string()), format_arg_str(m.call_id()),
                 format_arg_int(static_cast<int32_t>(m.cseq())));
        m.to().set_tag(md5_hex(text).left(10));
    } else if (method == "SUBSCRIBE" || method == "PUBLISH" || method == "OPTIONS") {
        make_local_tag(m);
    }
    return true;
}

void answer_message(sip_message& m) {
    const str trunk = trunk_of(m);
    // True means the trunk gate has already sent a 401 or 403, so nothing more may be answered.
    if (!trunk.empty() && authenticate_trunk_request(trunk, m)) return;
    // This content type needs the `authenticated` flag itself; coming from a trunk or a registered
    // device does not replace it.
    if (!m.authenticated && m.content_type().field(0, ' ') == "x-pbx-config") {
        answer(m, 403, "Authentication Required");
        return;
    }
    const str registration = find_registration_of_request(m);
    // Only a trunk, an authenticated sender or a device registered from this
    // very transport, address and port may post messages in another's name.
    if (trunk.empty() && !m.authenticated && registration.empty()) {
        answer(m, 403, "Authentication Required");
        return;
    }
    const std::vector<sip_body_part>& bodies = m.bodies();
    // Only the first text of the first body is reported; a message without one is reported with
    // empty text.
    str text = bodies.empty() || bodies.front().texts.empty() ? str() : bodies.front().texts.front();
    // "s" is the compact form of the Subject header.
    report_instant_message(m.from().to_string(), m.to().to_string(), m.content_type(), text,
                           m.get_header(str("Subject"), str("s")), registration);
    answer(m, 200, "Ok");
}

void answer_options(sip_message& m) {
    // Any one of three reasons is enough: the setting, an answered registration on the same
    // connection, or a known trunk. The trunk lookup runs last, only when the others fail.
    // Otherwise the sender gets no answer at all.
    const bool answered = srv_read_registry(setting_out_of_dialog_options) == "true" ||
                          reg_answered_on(connection_index_key(m)) || !trunk_of(m).empty();
    if (!answered) return;
    sip_message ok = sip_message::response(200, str("Ok"), m);
    ok.add_header(str("Allow"), str(), str("INVITE, ACK, CANCEL, BYE, REFER, PRACK, INFO, UPDATE"));
    send_packet(ok);
}

// The ICE credentials of an answer: each media description (then, when the
// local password is still empty, the session level) with an ice-ufrag or
// ice-pwd overwrites the port's remote value and puts the local value the
// answer's headers name beside it.
void take_ice_credentials(int32_t index, const sip_message& m) {
    const sip_inbound_services& s = sip_inbound_services_to_install();
    const std::vector<sip_body_part>& bodies = m.bodies();
    // The port's values are read, changed and written back, so both slots are needed; without SDP
    // there is nothing to take.
    if (bodies.empty() || bodies.front().sdp.empty() || !s.port_ice || !s.set_port_ice) return;
    const sdp_session& sdp = bodies.front().sdp.front();
    const str ufrag = m.header_text(str("Local-Ice-Ufrag"));
    const str pwd = m.header_text(str("Local-Ice-Pwd"));
    port_ice_texts ice = s.port_ice(index);
    // User name and password are taken independently, so an answer with only one of them leaves
    // the other pair as the port had it. When several media descriptions carry values, the last
    // one wins.
    auto take = [&](const str& remote_ufrag, const str& remote_pwd) {
        if (!remote_ufrag.empty()) {
            ice.remote_ufrag = remote_ufrag;
            ice.local_ufrag = ufrag;
        }
        if (!remote_pwd.empty()) {
            ice.remote_pwd = remote_pwd;
            ice.local_pwd = pwd;
        }
    };
    for (const sdp_media& media : sdp.media)
        take(media.get_attribute(str("ice-ufrag")), media.get_attribute(str("ice-pwd")));
    // The test looks at the port's local password, which may also come from an earlier answer; in
    // that case the session level is not read.
    if (ice.local_pwd.empty()) take(sdp.get_attribute(str("ice-ufrag")), sdp.get_attribute(str("ice-pwd")));
    s.set_port_ice(index, ice);
}

void end_call(int32_t index, const str& reason) {
    const sip_inbound_services& s = sip_inbound_services_to_install();
    // The quality report is fetched and the hangup reported before the port is erased, since both
    // refer to the port by its index.
    str report = s.vq_session_report ? s.vq_session_report(index) : str();
    report_hangup(index, reason, report);
    if (s.erase_port) s.erase_port(index);
}

// The response finishes the call of its port: a failed INVITE before the
// answer, a CANCEL that timed out here, or any final answer to the BYE.
void end_call_when_finished(int32_t index, const sip_message& m) {
    const sip_inbound_services& s = sip_inbound_services_to_install();
    const str& method = m.cseq_method();
    const int32_t domain = static_cast<int32_t>(m.domain);
    // Read up front, because `end_call` erases the port.
    const str reason = s.hangup_reason ? s.hangup_reason(index) : str();
    // A failed INVITE inside a connected call, such as a 488 to a re-INVITE, does not end that
    // call. Without the `port_connected` slot a port counts as not connected.
    if (method == "INVITE" && m.status > 299 && !(s.port_connected && s.port_connected(index))) {
        log_domain_message(log_category::sip, 5, domain, "INVITE Response %d %s: Terminate %s",
                           format_arg_int(m.status), format_arg_str(m.reason), format_arg_str(m.call_id()));
        // `local_origin` limits this to a response generated here; a 481 from the other side to a
        // CANCEL leaves the call in place.
        end_call(index, reason);
    } else if (method == "CANCEL" && m.status > 299 && m.local_origin) {
        log_message(log_category::sip, 5, "CANCEL Response: Terminate %s", format_arg_str(m.call_id()));
        end_call(index, str("timeout"));
    } else if (method == "BYE" && m.status > 199) {
        // Any final status will do: a 200 and a 481 both mean that the other side no longer holds
        // the call.
        log_message(log_category::sip, 5, "BYE Response: Terminate %s", format_arg_str(m.call_id()));
        if (s.record_bye_delay) s.record_bye_delay(index);
        end_call(index, reason);
    }
}

}  // namespace

// One object for the whole process; its slots may be empty, which is why they are tested before
// use.
sip_inbound_services& sip_inbound_services_to_install() {
    static sip_inbound_services services;
    return services;
}

// Names the connection a request came over, by transport and source. Registrations are looked up
// under this key, so the same device sending from another port counts as another connection.
str connection_index_key(const sip_message& message) {
    return transport_name(message.transport) + ":" + message.source.to_string();
}

void travel_forward(sip_message& m) {
    // Responses are routed by the Via headers, so a request without one could not be answered.
    if (m.via().empty()) return;
    // Must come before any gate, because the gates let a request pass once `authenticated` is set.
    if (m.transport == transport_kind::tls) authenticate_by_transport(m);
    str trunk;
    // A To tag means the request belongs to an existing dialog, so only untagged ones are given a
    // tag. False means the 482 is already sent.
    if (m.to().tag().empty() && !tag_initial_request(m, trunk)) return;
    if (m.method == "REGISTER" || m.method == "SUBSCRIBE") {
        forward_registration(m);
        return;
    }
    // An INVITE that already has a port, such as a retransmission, skips admission. When admission
    // returns false, the port index is still examined below.
    if (m.method == "INVITE" && m.port_index < 0 && admit_invite(m, trunk)) return;
    if (inbound_port_index(m.port_index)) {
        forward_to_call_port(m);
        return;
    }
    // An ACK is never answered, so one without a port is dropped.
    if (m.method == "ACK") return;
    answer_out_of_dialog(m);
}

void answer_out_of_dialog(sip_message& m) {
    const str& method = m.method;
    // Checked before the method: whatever else arrives under the Call-ID of a registration gets
    // 500, even a MESSAGE or OPTIONS.
    if (find_reg_instance(m.call_id()))
        answer(m, 500, "Not Implemented");
    else if (method == "NOTIFY")
        answer(m, 404, "Not Available");
    else if (method == "MESSAGE")
        answer_message(m);
    else if (method == "OPTIONS")
        answer_options(m);
    else if (method == "BYE" || method == "CANCEL")
        answer(m, 481, "Call/Transaction Does Not Exist");
    else
        answer(m, 501, "Not Supported");
}

void travel_backward(sip_message& m) {
    // A 100 only confirms receipt at the next hop and says nothing about the call.
    if (m.via().empty() || m.status == 100) return;
    const sip_inbound_services& s = sip_inbound_services_to_install();
    const str& method = m.cseq_method();
    if (method == "REGISTER" || method == "OPTIONS") {
        str mode;
        int32_t domain = 0;
        // The trunk's mode must fit the method: a trunk in mode "options" takes responses to
        // OPTIONS but not to REGISTER. What does not fit goes on to the port handling below.
        if (s.trunk_registration && s.trunk_registration(m.call_id(), mode, domain) &&
            ((mode == "register" && method == "REGISTER") || (mode == "options" && method == "OPTIONS"))) {
            srv_run_mutex.must_own("travel_backward", 1);
            log_sip_rx(m, domain, m.port_index);
            if (s.trunk_register_response) s.trunk_register_response(m.call_id(), m);
            return;
        }
    }
    if (method == "MESSAGE") {
        // A MESSAGE is matched by its Call-ID alone and needs no port.
        report_message_response(m.call_id());
        return;
    }
    const int32_t i = m.port_index;
    // A late response may name a port that has since been freed, so the port must still be in use.
    if (!inbound_port_index(i) || !s.port_in_use || !s.port_in_use(i)) return;
    if (m.header_text(str("Proxy-Mode")) == "true" && s.set_proxy_mode) s.set_proxy_mode(i);
    // The port processes the response and takes its ICE values first; `end_call_when_finished`
    // must stay last because it may erase the port.
    if (s.process_response) s.process_response(i, m);
    if (m.websocket && s.set_webrtc) s.set_webrtc(i);
    take_ice_credentials(i, m);
    end_call_when_finished(i, m);
}
