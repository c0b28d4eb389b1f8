// The handlers of the requests that arrive in a call port's dialog once the
// control half has taken it up: INVITE (the replayed first one and every
// re-INVITE, hold and resume included), CANCEL, BYE, PRACK, UPDATE, NOTIFY
// and OPTIONS (call_port.h).  The dialog code has checked the request and
// taken its SDP (process_sdp) before the handler runs.
//
// A BYE that follows a stretch without media on the other leg sends the
// administrators a notice, so a user who hung up on silence is noticed.
//
// Server timer thread under srv_run_mutex; the RTP thread reads what the
// re-INVITE handler changes (hold, SSRC, sequence, SRTP context) under the
// same lock.
#include "channel/reports.h"
#include "channel/server_settings.h"
#include "core/clock.h"
#include "core/random.h"
#include "media/call_port/call_port.h"
#include "media/call_port/call_port_table.h"
#include "media/dialog_lookups.h"
#include "net/ip_adr.h"
#include "sip/pending_packets.h"
#include "sip/server_identity.h"
#include "system/registry.h"

namespace {

// A time-out setting in seconds, at least 10.
int32_t timeout_setting(int setting) {
    int32_t seconds = srv_read_registry(setting).to_int();
    return seconds < 10 ? 10 : seconds;
}

str media_mode(const sdp_session& sdp) {
    str mode = sdp.audio_direction();
    return mode.empty() ? str("sendrecv") : mode;
}

bool is_hold_mode(const str& mode) { return mode == "recvonly" || mode == "sendonly" || mode == "inactive"; }

void raise_version(sdp_session& sdp) { sdp.session_version = sdp.session_version.increment_decimal(); }

// The one connected port in use; nullptr unless there is exactly one.
call_port* only_peer(const call_port& p) {
    if (p.peers.size() != 1) return nullptr;
    int32_t i = *p.peers.begin();
    if (i < 0 || i >= call_port_count || call_ports[static_cast<size_t>(i)].is_free()) return nullptr;
    return &call_ports[static_cast<size_t>(i)];
}

// One leg's part of the no-media notice.
str leg_report(const char* title, call_port& p, bool blank_negative_rx_codec) {
    str rx_codec = blank_negative_rx_codec && p.rx_codec < 0 ? str() : codec_rtpmap_name(p.rx_codec);
    return str(
        "%s:\r\n\r\nPackets (Tx/Rx): %d %d\r\nCodec (Tx/Rx): %s %s\r\nAddress: %s\r\nSDP-State (Local/Remote): %s "
        "%s\r\nSequence-Number (Tx/Rx): %d %d\r\nUser-Agent: %s\r\nCall-Quality:\r\n%s\r\n",
        format_arg_str(str(title)), format_arg_int(static_cast<int32_t>(p.tx_packets)),
        format_arg_int(static_cast<int32_t>(p.rx_packets)), format_arg_str(codec_rtpmap_name(p.codec)),
        format_arg_str(rx_codec), format_arg_str(ip_bytes_to_string(p.sip_source.address, true)),
        format_arg_str(media_mode(p.local_sdp)), format_arg_str(media_mode(p.remote_sdp)), format_arg_int(p.tx_seq),
        format_arg_int(p.rx_ext_seq), format_arg_str(p.user_agent), format_arg_str(p.vq_session_report()));
}

// The notice when the other leg had received no media for more than 5 s
// (and less than 5 minutes) when this side hung up.
void report_missing_media(call_port& p) {
    call_port* other = only_peer(p);
    if (!p.media_seen || !other || other->last_rx_time == 0) return;
    int32_t d = ns_diff_ms(clock_ns(), other->last_rx_time);
    if (d <= 5000 || d > 299999) return;
    log_domain_message(log_category::app, 6, static_cast<int32_t>(p.domain),
                       "The call port %d local sdp mode %s, remote sdp mode %s, other port %d local sdp mode %s, "
                       "remote sdp mode %s",
                       format_arg_int(p.index), format_arg_str(media_mode(p.local_sdp)),
                       format_arg_str(media_mode(p.remote_sdp)), format_arg_int(other->index),
                       format_arg_str(media_mode(other->local_sdp)), format_arg_str(media_mode(other->remote_sdp)));
    str text("One side of the call between %s and %s did not receive media for %d.%d s. It seems the user "
             "disconnected the call because of that. The SIP messages are attached.\r\n\r\n",
             format_arg_str(p.local_party.uri().to_string()), format_arg_str(p.remote_party.uri().to_string()),
             format_arg_int(d / 1000), format_arg_int(d % 1000 / 100));
    text += leg_report("The call leg that disconectecd the call", p, false);
    text += leg_report("The other call leg", *other, true);
    report_admin_email(static_cast<int32_t>(p.domain), setting_name(setting_email_bye_no_media),
                       str("User disconnects call "), text, str());
}

}  // namespace

void call_port::process_reinvite(const sip_message&) {
    if (call_state >= 300) {
        send_invite_response(call_state, call_state_reason);
    } else if (call_state >= 200 && !final_response_done) {
        answer_call();
    } else if (call_state >= 200 && sdp_relay != 0) {
        set_rtp_timeout(timeout_setting(setting_timeout_hold));
    } else if (call_state >= 200) {
        renegotiate_media();
    }
    final_response_done = true;
}

// After a hold the far end gets a new key and a new stream, when the key
// travels in the SDP.  A WebRTC port's keys come from its DTLS handshake,
// which a re-INVITE does not repeat: the browser keeps decrypting with
// those, so the port keeps its key and its stream.
bool call_port::renews_key_after_hold() const {
    return remote_hold && !srtp_tx_key.empty() && !is_webrtc;
}

void call_port::renegotiate_media() {
    update_available_codecs();
    if (renews_key_after_hold()) {
        srtp_tx_key = random_bytes(30);
        refresh_crypto_line();
        raise_version(local_sdp);
        init_srtp_tx();
    }
    sdp_session before = local_sdp;
    build_audio_media();
    if (local_sdp.print(true) != before.print(true)) raise_version(local_sdp);
    offer_answer_update();
    str mode = media_mode(remote_sdp);
    report_hold(index, mode);
    if (is_hold_mode(mode)) {
        remote_hold = true;
        keep_alive_count = 0;
        set_rtp_timeout(timeout_setting(setting_timeout_hold));
        determine_pt_mode();
        return;
    }
    if (renews_key_after_hold()) {
        // A new stream after the hold: the far end takes it as a new
        // source and no packet index repeats under the new key.
        ssrc = random_bytes(4);
        tx_seq = (random_int() & 0x7FFF) + 0x4000;
        init_srtp_tx();
    }
    remote_hold = false;
    encoder_ready = false;
    for (int32_t i : peers)
        if (i >= 0 && i < call_port_count && !call_ports[static_cast<size_t>(i)].is_free())
            call_ports[static_cast<size_t>(i)].flush_sender(index, sender_kind::peer);
    set_rtp_timeout(timeout_setting(setting_timeout_connected));
    determine_pt_mode();
}

void call_port::process_cancel(sip_message& request) {
    answer_request(200, str("Ok"), request.cseq(), request.cseq_method(), str(), str());
    if (answer_time != 0) {
        send_bye(remote_party.tag());
    } else {
        send_invite_response(487, str("Request Terminated"));
        call_state = 487;
    }
    report_hangup(index, str("cancel"), vq_session_report());
}

void call_port::process_bye(sip_message& request) {
    sip_message response = sip_message::response(200, str("Ok"), request);
    add_response_contact(response);
    str agent = server_identity();
    if (!agent.empty()) response.add_header(str("User-Agent"), str(), agent);
    port_send_message(std::move(response));
    report_missing_media(*this);
    send_rtcp_bye(str("Call Disconnected"));
    disconnect_reason = "AN";
    report_hangup(index, str("bye"), vq_session_report());
}

void call_port::process_prack(sip_message& request) {
    answer_request(200, str("Ok"), request.cseq(), request.cseq_method(), str(), str());
    str rack = request.get_header(str("RAck"), str());
    stop_message_repetition(request.call_id(), rack.field(1, ' ').to_unsigned(), rack.field(2, ' '));
}

void call_port::process_update(sip_message& request) {
    bool offer = !request.bodies().empty() && !request.bodies().front().sdp.empty();
    if (offer) {
        update_available_codecs();
        raise_version(local_sdp);
        build_audio_media();
        set_sdp_role();
        sdp_state = 5;
        choose_codec();
    }
    sip_message response = sip_message::response(200, str("Ok"), *request_received);
    add_response_contact(response);
    if (offer) {
        set_sdp_role();
        response.bodies().push_back(sip_body_part::from_sdp(local_sdp));
    }
    port_send_message(std::move(response));
    request_received.clear();
}

void call_port::process_notify(sip_message& request) {
    answer_request(200, str("Ok"), request.cseq(), request.cseq_method(), str(), str());
}

void call_port::process_options(sip_message& request) {
    answer_request(200, str("Ok"), request.cseq(), request.cseq_method(), str(), str());
}
