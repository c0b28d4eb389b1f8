// Inbound calls: admission and the call-port hand-off.
#include "sip/call_admission.h"

#include "channel/reports.h"
#include "core/format.h"
#include "core/log.h"
#include "sip/inbound_processing.h"
#include "sip/inbound_registrations.h"
#include "sip/invite_guards.h"
#include "sip/receive_path.h"
#include "sip/send_packet.h"
#include "system/ipfilter.h"

namespace {
bool in_port_range(int32_t index) { return index >= 0 && index < 1024; }

bool refuse(sip_message& request, int32_t status, const char* reason) {
    send_packet(sip_message::response(status, str(reason), request));
    return true;
}

// An overload is temporary (RFC 3261 21.5.4): 503 with the seconds after
// which the caller may try again, never 501, which says "never".
bool refuse_overload(sip_message& request, const char* line, int32_t retry_after_s) {
    log_message(log_category::sip, 3, line);
    sip_message answer = sip_message::response(503, str("Service Unavailable"), request);
    answer.add_header(str("Retry-After"), str(), str(retry_after_s, 0));
    send_packet(answer);
    return true;
}

// The rate guard's window; the media load and the call ports take longer
// to recover.
constexpr int32_t rate_retry_after_s = 1;
constexpr int32_t load_retry_after_s = 5;

// A source that the access filter lists (a registered phone, a trunk's
// address), that its transport vouches for, or the address of a trunk (a
// trunk named by the INVITE's headers alone is not enough: anyone can
// write them).  `trunk`: the INVITE came back to this system.
bool trusted_source(const sip_message& request, const str& trunk) {
    if (request.authenticated || !trunk.empty()) return true;
    ipfilter_transport t =
        request.transport == transport_kind::udp ? ipfilter_transport::sip_udp : ipfilter_transport::sip_stream;
    if (ipfilter_check(request.source, t) == ipfilter_verdict::white) return true;
    const sip_inbound_services& s = sip_inbound_services_to_install();
    return s.find_trunk && !s.find_trunk(request, true).empty();
}

// The ICE credentials of the offer, when both are given and differ from the
// port's: stored with the local ones of the headers; a browser call
// restarts its media session.  True when they were taken.
bool take_ice(int32_t index, const str& ufrag, const str& pwd, const str& local_ufrag, const str& local_pwd) {
    const sip_inbound_services& s = sip_inbound_services_to_install();
    const call_port_services& c = call_port_services_to_install();
    if (ufrag.empty() || pwd.empty() || !s.port_ice || !s.set_port_ice) return false;
    port_ice_texts ice = s.port_ice(index);
    if (ufrag == ice.remote_ufrag && pwd == ice.remote_pwd) return false;
    ice.remote_ufrag = ufrag;
    ice.remote_pwd = pwd;
    ice.local_ufrag = local_ufrag;
    ice.local_pwd = local_pwd;
    s.set_port_ice(index, ice);
    if (c.is_webrtc && c.is_webrtc(index) && c.ice_restart) c.ice_restart(index);
    return true;
}

void carry_ice(int32_t index, const sip_message& request) {
    const std::vector<sip_body_part>& bodies = request.bodies();
    if (bodies.empty() || bodies.front().sdp.empty()) return;
    const sdp_session& sdp = bodies.front().sdp.front();
    str local_ufrag = request.get_header(str("Local-Ice-Ufrag"), str());
    str local_pwd = request.get_header(str("Local-Ice-Pwd"), str());
    for (const sdp_media& m : sdp.media)
        take_ice(index, m.get_attribute(str("ice-ufrag")), m.get_attribute(str("ice-pwd")), local_ufrag, local_pwd);
    const sip_inbound_services& s = sip_inbound_services_to_install();
    if (s.port_ice && s.port_ice(index).local_pwd.empty())
        take_ice(index, sdp.get_attribute(str("ice-ufrag")), sdp.get_attribute(str("ice-pwd")), local_ufrag, local_pwd);
}
}  // namespace

call_port_services& call_port_services_to_install() {
    static call_port_services s;
    return s;
}

bool admit_invite(sip_message& request, const str& trunk) {
    if (request.contact().empty()) return refuse(request, 400, "Bad Request");
    if (invite_rate_guard(request.source, trusted_source(request, trunk)))
        return refuse_overload(request, "DoS protection: Not accepting more calls", rate_retry_after_s);
    if (cpu_limit_exceeded(request.from().format(), request.to().format()))
        return refuse_overload(request, "CPU limit: Not accepting more calls", load_retry_after_s);
    if (arrived_with_to_tag(request)) return refuse(request, 481, "Call/Transaction Does Not Exist");

    const call_port_services& c = call_port_services_to_install();
    int32_t index = c.allocate_port ? c.allocate_port(request.call_id(), request.to().tag()) : -1;
    if (!in_port_range(index))
        return refuse_overload(request, "No call ports: Not accepting more calls", load_retry_after_s);
    request.port_index = index;

    str port_trunk = trunk;
    const sip_inbound_services& s = sip_inbound_services_to_install();
    if (port_trunk.empty() && s.find_trunk) port_trunk = s.find_trunk(request, false);
    if (c.prepare_incoming) c.prepare_incoming(index, request, port_trunk);

    if (request.transport == transport_kind::udp && !request.received.empty()) {
        str proxy("sip:%s;transport=udp", format_arg_str(request.source.to_string()));
        if (c.set_outbound_proxy) c.set_outbound_proxy(index, proxy);
        const sip_receive_services& r = sip_receive_services_to_install();
        int32_t domain = r.port_domain ? r.port_domain(index) : 0;
        log_domain_message(log_category::sip, 8, domain,
                           "Using outbound proxy %s because UDP packet source did not match the via header",
                           format_arg_str(proxy));
    }
    return false;
}

void forward_to_call_port(sip_message& request) {
    const int32_t index = request.port_index;
    if (!in_port_range(index)) return;
    const call_port_services& c = call_port_services_to_install();
    const sip_inbound_services& s = sip_inbound_services_to_install();
    if (c.clear_trying) c.clear_trying(index);
    if (request.to().tag().empty() && s.port_local_tag) request.to().set_tag(s.port_local_tag(index));
    if (request.websocket && s.set_webrtc) s.set_webrtc(index);
    if (request.header_text(str("Proxy-Mode")) == "true" && s.set_proxy_mode) s.set_proxy_mode(index);
    carry_ice(index, request);
    if (c.process_request) c.process_request(index, request);

    bool failed_ack = request.method == "ACK" && c.final_invite_status && c.final_invite_status(index) > 299;
    if (!(request.method == "BYE") && !failed_ack) return;
    str report = s.vq_session_report ? s.vq_session_report(index) : str();
    report_hangup(index, str("reject"), report);
    if (s.erase_port) s.erase_port(index);
}
