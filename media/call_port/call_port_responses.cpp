// The dialog state of a call port and the responses to its own requests.
//
// The control half sets the state as a SIP status code (`set_state_code`);
// the port turns each change into SIP: a provisional or final response to
// the INVITE it received, the INVITE of a dialog it starts, or the hang-up.
// Responses that the SIP stack matches to the port's requests come to
// `process_response`: the open-request bookkeeping, the SDP, and for our
// INVITE the ACK, PRACK (RFC 3262), the SRTP key check, a followed
// redirect and the report to the control half.
//
// State moves (status codes): up to 199 anything; from 200 to 299 only to
// 200 or more; from 300 on never again.  The far end's answer to the INVITE
// of a dialog we start moves that dialog to the answer's code.  Server
// timer thread, under srv_run_mutex.
#include "channel/reports.h"
#include "channel/server_settings.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/split_join.h"
#include "media/call_port/call_port.h"
#include "media/call_port/call_port_table.h"
#include "media/dialog_lookups.h"
#include "sip/inbound_processing.h"
#include "sip/pending_packets.h"
#include "sip/srv_packet_log.h"
#include "system/registry.h"

namespace {

bool has_sdp(const sip_message& m) { return !m.bodies().empty() && !m.bodies().front().sdp.empty(); }

// The parameter "nextnonce" of an Authentication-Info value.
str next_nonce(const str& value) {
    for (const str& part : split(value, ',')) {
        str p = part.trim_set(str(" \t\r\n"));
        int eq = p.find_char('=');
        if (eq <= 0 || !p.left(eq).trim_set(str(" \t")).equals_nocase("nextnonce")) continue;
        return p.mid(eq + 1).trim_set(str(" \t\"")).trim_set(str(" \t"));
    }
    return str();
}

}  // namespace

void call_port::set_state_code(int32_t code, const str& reason) {
    if ((call_state > 199 && code <= 199) || call_state > 299) return;
    if (log_wanted(log_category::media, 8))
        log_line(log_category::media, 8,
                 str("Port %d: state code from %d to %d", format_arg_int(index), format_arg_int(call_state),
                     format_arg_int(code)));
    const int32_t old = call_state;
    if (code > 1000) {
        code -= 1000;
        completed_elsewhere = true;
    }
    call_state = code;
    call_state_reason = reason;
    if (!queued_requests.empty()) {
        std::vector<sip_message> queued;
        queued.swap(queued_requests);
        for (sip_message& request : queued) process_invite(request, true);
    }
    if (call_state == old) return;
    if (call_state >= 300) {
        hangup(str("bye"));
    } else if (call_state >= 200) {
        if (!is_incoming) return;
        if (!offered_codecs.empty()) {
            answer_call();
        } else {
            if (log_wanted(log_category::media, 5))
                log_line(log_category::media, 5, str("Port %d: Available codec list is empty", format_arg_int(index)));
            call_state = 415;
            call_state_reason = str("Unsupported Media Type");
            hangup(str("bye"));
        }
    } else if (!is_incoming) {
        update_available_codecs();
        build_audio_media();
        setup_start_time = clock_ns();
        setup_result = str("NR");
        send_invite();
    } else {
        prepare_answer();
        if (offered_codecs.empty() && !remote_sdp.media.empty()) {
            if (log_wanted(log_category::media, 5))
                log_line(log_category::media, 5, str("Port %d: Available codec list is empty", format_arg_int(index)));
            call_state = 415;
            call_state_reason = str("Unsupported Media Type");
            hangup(str("bye"));
        }
    }
}

void call_port::process_response(sip_message& response) {
    log_sip_rx(response, static_cast<int32_t>(domain), index);
    const int32_t status = response.status;
    if (status >= 180 && status <= 299 && setup_result == "NR") {
        setup_delay_ms = ns_diff_ms(clock_ns(), setup_start_time);
        setup_result = str("RG");
        if (!trunk.empty() && trunk != "0") {
            setup_fail_count = get_service_access_fail_count(trunk);
            reset_service_access_fail_count(trunk);
        }
    }
    if (status >= 180 && status <= 299) unanswered_requests = 0;

    if (session_audit_pending) {
        if (status == 404 || status == 408 || status > 479 || response.local_origin) {
            hdr_reason = str("Preemption;cause=3;text=\"Media Timeout\"");
            if (log_wanted(log_category::media, 5))
                log_line(log_category::media, 5, str("Port %d: RTP timeout", format_arg_int(index)));
            report_admin_email(
                static_cast<int32_t>(domain), setting_name(setting_email_rtp_timeout), str("RTP timeout"),
                str("The call between %s and %s has been disconnected because of media timeout (%d seconds), %d/%d "
                    "packets have been received/sent\r\n",
                    format_arg_str(local_party.uri().to_string()), format_arg_str(remote_party.uri().to_string()),
                    format_arg_int(static_cast<int32_t>(rtp_timeout)), format_arg_int(static_cast<int32_t>(rx_packets)),
                    format_arg_int(static_cast<int32_t>(tx_packets))),
                str());
            hangup(str("oneway"));
        }
        session_audit_pending = false;
        last_rx_time = clock_ns();
        if (log_wanted(log_category::sip, 8))
            log_line(log_category::sip, 8, str("Port %d: Received response for audit", format_arg_int(index)));
    }

    if (status > 199) {
        if (!request_sent->method.empty() && response.cseq_method() == request_sent->cseq_method()) {
            if (log_wanted(log_category::sip, 7))
                log_line(log_category::sip, 7, str("Port %d: Clear last request", format_arg_int(index)));
            stop_message_repetition(request_sent->call_id(), request_sent->cseq(), request_sent->cseq_method());
            request_sent.clear();
            if (status > 399 && response.local_origin && response.cseq_method() == "CANCEL" &&
                !invite_sent->method.empty()) {
                // Our CANCEL timed out: the INVITE fails as if the far end
                // had answered 408.
                sip_message timed_out = sip_message::response(408, str("Request Timeout"), *invite_sent);
                timed_out.local_origin = true;
                travel_backward(timed_out);
            }
        } else if (!invite_sent->method.empty() && response.cseq_method() == invite_sent->cseq_method()) {
            if (log_wanted(log_category::sip, 7))
                log_line(log_category::sip, 7, str("Port %d: Clear last INVITE", format_arg_int(index)));
            stop_message_repetition(invite_sent->call_id(), invite_sent->cseq(), invite_sent->cseq_method());
            invite_sent.clear();
        } else if (!response.local_origin && log_wanted(log_category::sip, 8)) {
            log_line(log_category::sip, 8,
                     str("Port %d: Response does not correspond to open request", format_arg_int(index)));
        }
    }

    process_message_sdp(response);
    read_peer_capabilities(response);
    str nonce = next_nonce(response.get_header(str("Authentication-Info"), str()));
    if (!nonce.empty()) auth_nonce = nonce;

    if (response.cseq_method() == "INVITE")
        process_invite_response(response);
    else
        clear_request_sent();
}

void call_port::clear_request_sent() { request_sent.clear(); }

void call_port::process_invite_response(sip_message& response) {
    const int32_t status = response.status;
    learn_route_set(response);
    str early_media;
    if (status >= 180 && status <= 199) {
        provisional_received = true;
        early_media = response.get_header(str("P-Early-Media"), str());
    }
    for (const str& option : response.get_header_values(str("Require"), str(), true, ',')) {
        if (option.trim_set(str(" \t")) != "100rel") continue;
        str rack = response.get_header(str("RSeq"), str()).trim_set(str(" \t")) + str(" ") + str(response.cseq(), 0) +
                   str(" ") + response.cseq_method();
        send_prack(response.to().tag(), rack);
    }
    if (status >= 200 && status <= 299) {
        invite_timer.clear();
        str tag = response.to().tag();
        if (hangup_started) {
            if (log_wanted(log_category::media, 7))
                log_line(log_category::media, 7, str("Port %d: Call disconnected, sending BYE", format_arg_int(index)));
            send_ack(tag);
            send_bye(tag);
        } else {
            answer_time = clock_ns();
            remote_party.set_tag(tag);
            // The answer is the dialog's state from now on: a dialog we
            // started otherwise stays at the 100 of its start, and its
            // far end's re-INVITEs would go unanswered and no re-INVITE
            // of ours could be sent in it.
            if (call_state < 200) {
                call_state = status;
                call_state_reason = response.reason;
            }
            send_ack(tag);
            if (srtp_required && srtp_rx_key.empty()) {
                send_bye(tag);
                if (log_wanted(log_category::media, 5))
                    log_line(log_category::media, 5,
                             str("Port %d: Did not receive a SRTP key, sending 415 Unsupported Media Type",
                                 format_arg_int(index)));
                call_response_report r;
                r.port = index;
                r.status = 415;
                r.reason = str("Unsupported Media Type");
                r.cseq = response.cseq();
                r.method = response.cseq_method();
                r.response = response.text();
                r.user_agent = user_agent;
                report_call_response(r);
            }
            if (log_wanted(log_category::media, 7))
                log_line(log_category::media, 7,
                         str("Port %d: Determine pass-through mode after receiving response", format_arg_int(index)));
            determine_pt_mode();
            for (int32_t peer : peers)
                if (valid_port_index(peer)) call_ports[static_cast<size_t>(peer)].determine_pt_mode();
        }
        invite_pending = false;
    } else if (status >= 300) {
        if (!response.local_origin) send_ack_failure(response.to().tag());
        invite_pending = false;
        if (follow_redirect && response.contact().size() == 1 && status <= 399) {
            log_message(log_category::sip, 5, "Redirecting call");
            invite_pending = true;
            final_response_done = false;
            remote_party.set_tag(str());
            route_set[str()].routes = {name_addr::from_uri(response.contact().front().uri())};
            log_route_set(str());
            outbound_proxy.clear();
            send_invite();
            return;
        }
    }
    call_response_report r;
    r.port = index;
    r.status = status;
    r.reason = response.reason;
    r.cseq = response.cseq();
    r.method = response.cseq_method();
    r.direction = remote_sdp.audio_direction();
    if (response.contact().size() == 1) r.contact = response.contact().front().format();
    r.has_sdp = has_sdp(response);
    r.early_media = early_media;
    r.response = response.text();
    r.user_agent = user_agent;
    report_call_response(r);
}

bool call_port::process_message_sdp(sip_message& message) {
    if (has_sdp(message)) {
        const sdp_session& sdp = message.bodies().front().sdp.front();
        dialog_trunk t;
        if (!trunk.empty() && find_dialog_trunk(trunk, t, "process_message_sdp") && t.sdp_option == "mlines" &&
            sdp.media.size() > 1) {
            if (log_wanted(log_category::media, 5))
                log_line(log_category::media, 5,
                         str("Port %d: Reject SDP with multiple SDP m-lines", format_arg_int(index)));
            return false;
        }
        bool result = process_sdp(sdp, message.transport == transport_kind::tls);
        remote_sdp_text = message.body();
        if (message.is_request && sdp_relay != 0) {
            sip_message trying = sip_message::response(100, str("Trying"), message);
            port_send_message(std::move(trying));
        }
        return result;
    }
    if (message.is_request && message.method == "INVITE") {
        remote_sdp.reset();
    } else if (!message.is_request && message.status > 299 && sdp_relay == 2) {
        log_message(log_category::sip, 5, "Re-INVITE was rejected");
        sdp_relay = 0;
        for (int32_t peer : peers) {
            if (!valid_port_index(peer)) continue;
            call_port& other = call_ports[static_cast<size_t>(peer)];
            other.sdp_relay = 0;
            if (!other.invite_received->method.empty()) other.send_invite_response(message.status, message.reason);
        }
    }
    return true;
}
