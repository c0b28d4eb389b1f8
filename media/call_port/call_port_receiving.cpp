// The receive path of a call port: every datagram of its RTP socket, sorted
// (proxy media, STUN, DTLS, RTCP on the RTP port, ZRTP, RTP), checked
// against the stream the port receives, counted and handed to the local
// consumers and the connected ports; and the choice of RTP pass-through
// mode (call_port.h).
//
// A datagram comes from anyone who can reach the port: every read stays
// inside it (rtp_header_length), and an unusable one is captured and
// dropped without an answer.  Only the far end's media source is heard
// (media_source_open): a third party spraying the port is counted and
// dropped, whatever its datagrams look like, and never becomes the
// destination.  The first valid RTP (version 2, a payload type of the
// dialog, a header that fits) names that source.
#include "channel/profiling.h"
#include "channel/reports.h"
#include "channel/server_settings.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/named_mutex.h"
#include "media/call_port/call_port_table.h"
#include "media/codec_registry.h"
#include "media/rtp_header.h"
#include "media/rtp_receiving.h"
#include "media/rtp_sending.h"

namespace {

bool in_table(int32_t i) { return i >= 0 && i < call_port_count; }

void capture(call_port& p, const str& datagram, const ip_adr& source, uint64_t time) {
    if (p.capturing()) p.pcap_add_rtp(datagram, source, p.local_rtp_adr, time);
}

// The first bytes that RFC 7983 sorts into STUN, ZRTP, DTLS, RTP and RTCP;
// proxy mode relays nothing else.
bool demultiplexable(int first) { return first <= 3 || (first >= 16 && first <= 63) || (first >= 128 && first <= 191); }

// Proxy mode and ZRTP: the datagram goes unchanged to every peer, which
// takes its SSRC.
void pass_unchanged(call_port& p, const str& datagram, uint64_t receive_time) {
    str ssrc = datagram.substr(8, 4);
    for (int32_t i : port_snapshot(p.peers)) {
        if (!in_table(i)) continue;
        call_port& peer = call_ports[static_cast<size_t>(i)];
        if (peer.is_free()) continue;
        peer.ssrc = ssrc;
        peer.send_rtp_passthrough(datagram, receive_time);
    }
}

bool is_zrtp_message(const str& datagram) { return datagram.at(0) == 0x10 && rtp_u32(datagram, 4) == 0x5A525450; }

void follow_zrtp(call_port& p, const str& datagram) {
    if (!is_zrtp_message(datagram)) return;
    str type = datagram.substr(16, 8);
    if (type == "Conf2ACK" || type == "Confirm2") p.zrtp_active = true;
    if (type == "GoClear " || type == "ClearACK") p.zrtp_active = false;
}

// RFC 3550 section 5.1: with the P bit the last byte counts the padding,
// at least itself and no more than the payload.
bool padding_fits(const str& datagram, int header_length) {
    if (!(datagram.at(0) & 0x20)) return true;
    int count = datagram.at(datagram.length() - 1);
    return count >= 1 && count <= datagram.length() - header_length;
}

// A payload type of this dialog: in its payload map, among the relayed
// video types, or a format of an m-line of the far end's SDP.
bool payload_type_negotiated(const call_port& p, int payload_type) {
    if (p.payload_maps.codec_of(payload_type) >= 0 || p.relay_payload_types.count(payload_type)) return true;
    for (const sdp_media& m : p.remote_sdp.media)
        for (const str& format : m.formats)
            if (format.is_integer() && format.to_int() == payload_type) return true;
    return false;
}

// The SSRC rules for a packet of an admitted source: the first SSRC is
// adopted; a new one starts a new stream.  The SSRC is compared where it
// lies in the datagram and copied only when the port takes it.
void follow_stream(call_port& p, const str& datagram, const ip_adr& source, bool& new_stream) {
    if (p.remote_ssrc.empty()) {
        p.remote_ssrc = datagram.substr(8, 4);
        if (!p.srtp_rx_key.empty()) p.init_srtp_rx();
        return;
    }
    if (p.remote_ssrc.view() == datagram.view().substr(8, 4) || p.last_rx_time == 0) return;
    if (p.log_wanted(log_category::media, 5)) {
        if (source == p.rtp_learned_adr)
            p.log_line(log_category::media, 5, str("Port %d: Tuning to new SSRC", format_arg_int(p.index)));
        else
            p.log_line(log_category::media, 5,
                       str("Port %d: Tuning to new SSRC from %s", format_arg_int(p.index),
                           format_arg_str(source.to_string())));
    }
    p.remote_ssrc = datagram.substr(8, 4);
    new_stream = true;
    p.foreign_packets = 0;
    p.rx_ext_seq = 0x8000;
    if (!p.srtp_rx_key.empty()) p.init_srtp_rx();
}

// RFC 5761 section 4: RTCP packet types 192 to 223 in the second byte.
bool is_rtcp_type(int second) { return second >= 192 && second <= 223; }

}  // namespace

bool relay_datagram_plausible(const call_port& p, int32_t line, const str& datagram, bool is_rtp) {
    if (line < 0 || static_cast<size_t>(line) >= p.relay_sdp.media.size()) return true;
    const sdp_media& m = p.relay_sdp.media[static_cast<size_t>(line)];
    if (m.protocol.find(str("RTP/")) < 0) return true;
    int first = datagram.at(0);
    if (!demultiplexable(first)) return false;
    if (first < 128) return true;
    if (datagram.length() < 8) return false;
    int second = datagram.at(1);
    if (is_rtcp_type(second)) return true;
    if (!is_rtp) return false;
    int header_length = rtp_header_length(datagram);
    if (header_length < 0 || !padding_fits(datagram, header_length)) return false;
    for (const str& format : m.formats)
        if (format.is_integer() && format.to_int() == (second & 0x7F)) return true;
    return false;
}

void call_port::on_rtp(const str& datagram, const ip_adr& source, uint64_t receive_time) {
    static const int32_t counter = register_profile_counter("call_port::on_rtp");
    profile_scope scope(counter);
    if (datagram.empty()) return;
    if (local_rtp_adr.is_empty()) set_local_media_adr(source);
    // Whether the datagram may come from this address at all: a third
    // party's datagrams never reach a consumer, a peer or the learnt source.
    bool open = media_source_open(source, receive_time);
    if (proxy_mode) {
        if (datagram.length() < 12 || !demultiplexable(datagram.at(0))) return;
        if (!open) return drop_foreign_media(datagram, source);
        note_media_source(source, receive_time);
        pass_unchanged(*this, datagram, receive_time);
        return;
    }
    if (datagram.length() <= 11) {
        capture(*this, datagram, source, receive_time);
        return;
    }
    int first = datagram.at(0);
    if (first == 0 || first == 1) {
        capture(*this, datagram, source, receive_time);
        if (!open) return drop_foreign_media(datagram, source);
        last_rx_time = receive_time;
        on_stun(datagram, source);
        return;
    }
    if (first >= 20 && first <= 23) {
        capture(*this, datagram, source, receive_time);
        if (!open) return drop_foreign_media(datagram, source);
        note_media_source(source, receive_time);
        report_dtls_output(call_id, str("dtlsinput"), datagram);
        return;
    }
    int second = datagram.at(1);
    if ((first & 0xC0) == 0x80 && (second == 200 || second == 201 || second == 202 || second == 205)) {
        on_rtcp(datagram, source, receive_time);
        return;
    }
    if (first == 0x10 || zrtp_active) {
        // A ZRTP message, or with ZRTP running its SRTP, from the source.
        if (!(first == 0x10 ? is_zrtp_message(datagram) : (first & 0xC0) == 0x80) || !open) {
            capture(*this, datagram, source, receive_time);
            if (!open) drop_foreign_media(datagram, source);
            return;
        }
        follow_zrtp(*this, datagram);
        note_media_source(source, receive_time);
        pass_unchanged(*this, datagram, receive_time);
        return;
    }
    received_rtp r;
    r.payload_type = second & 0x7F;
    r.codec = payload_maps.codec_of(r.payload_type);
    if ((first & 0xC0) != 0x80) {
        if (source == rtp_learned_adr) last_rx_time = receive_time;
        capture(*this, datagram, source, receive_time);
        return;
    }
    r.header_length = rtp_header_length(datagram);
    // A CSRC list, an extension or padding that claims more than the
    // datagram holds.
    if (r.header_length < 0 || !padding_fits(datagram, r.header_length)) {
        capture(*this, datagram, source, receive_time);
        return;
    }
    r.relay = relay_payload_types.count(r.payload_type) || (r.payload_type >= 77 && r.payload_type <= 95);
    // Only payload types of the dialog name a source or are relayed as
    // they came; the learnt source's others are counted and go no further
    // than the port (its telephone events are learnt below).
    bool learnt = source == rtp_learned_adr;
    if ((r.relay || !learnt) && !payload_type_negotiated(*this, r.payload_type)) {
        capture(*this, datagram, source, receive_time);
        return;
    }
    if (!open) {
        capture(*this, datagram, source, receive_time);
        drop_foreign_media(datagram, source);
        return;
    }
    if (!r.relay) follow_stream(*this, datagram, source, r.new_stream);
    // The payload stays in the datagram's buffer (and the jitter buffer
    // shares it): a copy per packet would cost a buffer of its own.
    r.payload = datagram.substr_shared(r.header_length, datagram.length() - r.header_length);
    int32_t previous = rx_ext_seq;
    if (srtp_rx_key.empty()) {
        if (!r.relay) {
            int32_t s = static_cast<int32_t>(rtp_u16(datagram, 2));
            int32_t e = static_cast<int32_t>((static_cast<uint32_t>(rx_ext_seq) & 0xFFFF0000u) | static_cast<uint32_t>(s));
            if (static_cast<int64_t>(e) - rx_ext_seq < -32768) e += 0x10000;
            rx_ext_seq = e;
        }
    } else if (!srtp_check_received(datagram, r.header_length, r.payload, r.relay)) {
        capture(*this, datagram, source, receive_time);
        return;
    }
    if (capturing()) capture(*this, datagram.left(r.header_length) + r.payload, source, receive_time);
    if (!ice_pwd_local.empty() && srtp_rx_key.empty()) return;
    note_media_source(source, receive_time);
    if (rx_packets == 0 && log_wanted(log_category::media, 9))
        log_line(log_category::media, 9, str("Port %d: Received first RTP packet", format_arg_int(index)));
    rx_packets += 1;
    rx_octets += static_cast<uint32_t>(datagram.length());
    media_seen = true;
    rx_codec = r.codec;
    r.timestamp = rtp_u32(datagram, 4);
    r.marker = second & 0x80;
    int arrival = static_cast<int>(ns_to_8khz_samples(static_cast<int64_t>(receive_time)));
    quality.add_transit(r.timestamp, arrival);
    last_rx_time = receive_time;
    if (quality.xr_enabled) quality.note_packet(rx_ext_seq, r.timestamp, arrival);
    // A repeat of the packet before is dropped, except the repeated end
    // packet of a telephone event (RFC 4733 section 2.5.1.4): the peers get
    // all three copies as sent, and the event is still reported once.
    bool event_end = is_telephone_event(r.codec) && r.payload.length() >= 4 && (r.payload.at(1) & 0x80) != 0;
    if (rx_ext_seq == previous && !r.relay && !event_end) return;
    if (rfc4733_payload_types.empty() && r.payload.length() == 4 && r.payload.at(0) <= 11) {
        if (log_wanted(log_category::media, 7))
            log_line(log_category::media, 7,
                     str("Port %d: Received RFC4733 DTMF on codec %d", format_arg_int(index), format_arg_int(r.payload_type)));
        rfc4733_payload_types.push_back(r.payload_type);
    }
    // A running audio fax owns the received audio as it owns the sent one.
    // While it sends (answer tone, DIS, CFR, MCF) it hears nothing, but the
    // packets still pass the jitter buffer: left behind, the buffer would
    // hold the last packet before the pause, the first ones after it would
    // never follow it in sequence, and the page would end as a gap.
    if (!fax_modem.is_idle()) {
        str samples;
        bool lost = false;
        run_through_jitter_buffer(rx_ext_seq, r.codec, r.payload, r.new_stream, samples, lost);
        if (!fax_modem.is_receiving()) return;
        if (!samples.empty()) fax_modem.fax_audio_in(samples, lost);
        if (fax_modem.gap_in_page()) {
            if (log_wanted(log_category::media, 5))
                log_line(log_category::media, 5, str("Port %d: Gap detected in page", format_arg_int(index)));
            hangup(str("bye"));
        }
        return;
    }
    // Decoded audio only when a local consumer needs it (recordings,
    // listeners, detectors, the conference); peers in pass-through mode
    // get the packet undecoded.
    str decoded;
    bool gap = false;
    bool detect = fax_tone_detect || (rfc4733_payload_types.empty() && inband_dtmf);
    if (detect || detect_hangup_tone || !recordings.empty() || !listeners.empty() || conference_id != 0)
        run_through_jitter_buffer(rx_ext_seq, r.codec, r.payload, r.new_stream, decoded, gap);
    for (int32_t type : rfc4733_payload_types) {
        if (type != r.payload_type) continue;
        if (r.payload.at(0) == 192 && peers.empty()) {
            send_rtp_passthrough_media_aware(r.payload, 0, r.payload_type, receive_time);
            return;
        }
        // An event is reported once, however many packets carry it.
        if (r.timestamp != last_event_timestamp && !r.payload.empty()) {
            last_event_timestamp = r.timestamp;
            take_media_dtmf(r.payload.at(0));
        }
    }
    if (detect && !decoded.empty()) {
        detect_inband_dtmf(decoded);
        convert_inband_dtmf(r, decoded.length());
    }
    if (detect_hangup_tone && !decoded.empty() && !tone_detector.detected) {
        tone_detector.feed(decoded);
        if (tone_detector.detected) {
            // No time left for the activity audit: the hang-up follows on
            // the server timer thread.
            rtp_timeout = 0;
            rtp_timer.callback(sip_thread_queue, static_cast<int64_t>(ms_to_ns(10)),
                               callback_argument(call_port::rtp_hangup, index));
        }
    }
    if ((!recordings.empty() || !listeners.empty()) && !decoded.empty())
        for (int at = 0; at < decoded.length(); at += 160) add_recording(decoded.substr(at, 160));
    feed_conference(r.payload_type, r.payload, decoded);
    r.datagram = &datagram;
    r.ext_seq = rx_ext_seq;
    r.receive_time = receive_time;
    forward_received_rtp(*this, r);
}

void call_port::on_stun(const str& datagram, const ip_adr& source) {
    if (datagram.length() < 20 || rtp_u16(datagram, 0) != 0x0001 || !ice_pwd_remote.empty()) return;
    int n = source.address.length();
    str answer;
    answer += static_cast<char>(0x01);
    answer += static_cast<char>(0x01);
    answer += static_cast<char>(0);
    answer += static_cast<char>(n + 8);
    answer += str("\x21\x12\xA4\x42", 4);
    answer += datagram.substr(8, 12);
    answer += str("\x00\x01", 2);
    answer += static_cast<char>(0);
    answer += static_cast<char>(n + 4);
    answer += static_cast<char>(0);
    answer += static_cast<char>(n == 16 ? 2 : 1);
    answer += static_cast<char>(source.port >> 8 & 0xFF);
    answer += static_cast<char>(source.port & 0xFF);
    answer += source.address;
    send_rtp_passthrough(answer, clock_ns());
}

void call_port::determine_pt_mode() {
    srv_run_mutex.must_own("determine_pt_mode", 1);
    if (srv_read_registry(setting_allow_pass_through) == "false") return;
    int named = 0;
    for (const sender_slot& slot : senders)
        if (slot.source >= 0) ++named;
    bool qualifies = play_file.empty() && moh_source.name.empty() && recordings.empty() && listeners.empty() &&
                     !remote_hold && conference_id == 0 && peers.size() == 1 && named == 1;
    uint32_t mode = qualifies ? 1 : 0;
    if (mode == pt_mode) return;
    pt_mode = mode;
    if (mode == 1) {
        if (log_wanted(log_category::media, 7))
            log_line(log_category::media, 7, str("Port %d: RTP pass-through mode", format_arg_int(index)));
        sending = false;
        return;
    }
    if (log_wanted(log_category::media, 7))
        log_line(log_category::media, 7, str("Port %d: Media-aware pass-through mode", format_arg_int(index)));
    start_sending(*this);
    restart_rtp_clock();
}

void call_port::receive_t38(const str& datagram, const ip_adr& source, uint64_t receive_time) {
    static const int32_t counter = register_profile_counter("receive_t38");
    profile_scope scope(counter);
    if (datagram.empty()) return;
    if (capturing()) {
        if (local_t38_adr.is_empty())
            local_t38_adr = (source.address.length() == 16 ? t38_socket6 : t38_socket).local_address_towards(source.address);
        pcap_add_rtp(datagram, source, local_t38_adr, receive_time);
    }
    if (!t38.is_active() || !t38.receive_udptl(datagram)) return;  // RTP on the T.38 socket moves nothing
    if (!(source == t38_dest)) {
        log_line(log_category::media, 6,
                 str("Port %d: Receiving T.38 from %s", format_arg_int(index), format_arg_ip_adr(source)));
        t38_dest = source;
        (source.address.length() == 16 ? t38_socket6 : t38_socket).set_destination(source);
    }
    last_media_time = receive_time;
}
