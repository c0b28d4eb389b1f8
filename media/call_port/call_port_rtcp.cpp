// RTCP of a call port (call_port.h): the compound report every 5 s, the
// BYE, SRTCP protection, and what the port takes from the far end's
// reports.  The packets themselves are built and walked by rtcp_packets.h.
//
// Received RTCP (version 2) is accepted from the host of the far end's media
// source (any port): the learnt RTP source, or before RTP named one the
// host that sent RTCP first, or else the one the far end's SDP names.  A
// third party spraying the port is not heard and gets no reports.  Every
// walk is bounded by the datagram.
#include "channel/profiling.h"
#include "core/clock.h"
#include "core/timer.h"
#include "sip/server_identity.h"
#include "media/call_port/call_port.h"
#include "media/call_port/call_port_table.h"
#include "media/media_ports.h"
#include "media/rtcp_packets.h"
#include "media/srtp/srtp_packets.h"

void call_port::process_rtcp_sr(const str& sr, uint64_t now_ms) {
    static const int32_t counter = register_profile_counter("call_port::process_rtcp_sr");
    profile_scope scope(counter);
    rtcp_sr_view view = rtcp_read_sr(sr);
    rtcp_sr_state.last_sr_time = now_ms;
    rtcp_last_sr = view.lsr_of_sender;
    if (log_wanted(log_category::media, 9))
        log_line(log_category::media, 9,
                 str("Port %d: RTCP SR time=%d:%d timestamp=%d packets=%d octets=%d", format_arg_int(index),
                     format_arg_int(static_cast<int32_t>(view.ntp_seconds)),
                     format_arg_int(static_cast<int32_t>(view.ntp_fraction)),
                     format_arg_int(static_cast<int32_t>(view.rtp_timestamp)),
                     format_arg_int(static_cast<int32_t>(view.packets)),
                     format_arg_int(static_cast<int32_t>(view.octets))));
    rtcp_sr_blocks(sr, [&](const str& block) {
        if (block.left(4) != ssrc) return;
        rtcp_sr_state.remote_jitter = static_cast<int32_t>(rtcp_field(block, 12, 4));
        quality.add_rtt(rtcp_round_trip(now_ms, rtcp_field(block, 16, 4), rtcp_field(block, 20, 4)));
    });
}

namespace {

bool rtcp_host_expected(const call_port& p, const ip_adr& source) {
    if (media_address_usable(p.rtp_learned_adr)) return source.address == p.rtp_learned_adr.address;
    if (!p.rtcp_remote.is_empty()) return source.address == p.rtcp_remote.address;
    for (const ip_adr* named : {&p.rtcp_dest, &p.sdp_media_adr})
        if (media_address_usable(*named)) return source.address == named->address;
    return false;
}

constexpr int64_t rtcp_interval_ns = 5000000000;

}  // namespace

void call_port::send_rtcp_update(int32_t port_index) {
    static const int32_t counter = register_profile_counter("call_port::send_rtcp_update");
    profile_scope scope(counter);
    if (!valid_port_index(port_index)) return;
    call_port& p = call_ports[static_cast<size_t>(port_index)];
    p.send_rtcp_sr();
    // A pass-through port whose far end fell silent keeps the path open.
    if (p.pt_started && p.last_pt_time != 0 && ns_diff_s(clock_ns(), p.last_pt_time) > 5 && p.relay_sockets.empty())
        p.send_comfort_noise();
    p.rtcp_timer.callback(rtp_thread_queue, rtcp_interval_ns, callback_argument(call_port::send_rtcp_update, port_index));
}

void call_port::send_rtcp_sr() {
    static const int32_t counter = register_profile_counter("call_port::send_rtcp_sr");
    profile_scope scope(counter);
    if (!t38_dest.is_empty() || !relay_sockets.empty() || ssrc.empty() || remote_ssrc.empty()) return;
    rtcp_sr_fields f;
    f.ssrc = ssrc;
    f.now_ms = now_ms();
    uint64_t now_ns = clock_ns();
    f.tx_timestamp = tx_timestamp;
    f.tx_packets = tx_packets;
    f.tx_octets = tx_octets;
    f.remote_ssrc = remote_ssrc;
    f.rx_packets = rx_packets;
    f.missing_frames = missing_frames;
    f.rx_ext_seq = rx_ext_seq;
    f.jitter_ms = quality.jitter_ms();
    f.last_sr = rtcp_last_sr;
    f.last_sr_time = rtcp_sr_state.last_sr_time;
    quality.build_voip_metrics(remote_ssrc, codec, ptime);
    quality.build_stat_summary(remote_ssrc);
    str xr = quality.build_xr(remote_ssrc, ssrc, now_ns);
    str compound = get_rtcp_packet(rtcp_sender_report(f)) + get_rtcp_packet(rtcp_sdes(ssrc, rtcp_cname, server_identity())) +
                   get_rtcp_packet(xr);
    send_rtcp_packet(compound);
    rtcp_sr_state.local_voip_metrics = quality.voip_metrics_block;
}

void call_port::send_rtcp_packet(const str& packet) {
    static const int32_t counter = register_profile_counter("call_port::send_rtcp_packet");
    profile_scope scope(counter);
    str sent = packet;
    if (!srtp_tx_key.empty()) {
        uint32_t srtcp = static_cast<uint32_t>(srtcp_index++) & 0x7FFFFFFF;
        srtcp_protect_packet(srtp_tx, sent, srtcp);
    }
    // A browser multiplexes RTCP with its RTP (its SDP has rtcp-mux): the
    // report takes the RTP path, from the address its checks reached.
    if (is_webrtc) {
        udp_socket& rtp = rtp_dest.address.length() == 16 ? rtp_socket6 : rtp_socket;
        if (rtp.destination().port == 0) return;
        rtp.send(sent);
        if (capturing()) pcap_add_rtp(packet, local_rtp_adr, rtp.destination(), clock_ns());
        return;
    }
    if (rtcp_dest.is_empty()) return;
    udp_socket& socket = rtcp_dest.address.length() == 16 ? rtcp_socket6 : rtcp_socket;
    socket.set_destination(rtcp_dest);
    socket.send(sent);
    if (capturing() && !local_rtcp_adr.is_empty()) pcap_add_rtp(packet, local_rtcp_adr, rtcp_dest, clock_ns());
}

void call_port::send_rtcp_bye(const str& reason) {
    static const int32_t counter = register_profile_counter("call_port::send_rtcp_bye");
    profile_scope scope(counter);
    if (!rtcp_started) return;
    rtcp_started = false;
    send_rtcp_packet(get_rtcp_packet(rtcp_bye(ssrc, reason)));
}

void call_port::on_rtcp(const str& datagram, const ip_adr& source, uint64_t receive_time) {
    static const int32_t counter = register_profile_counter("call_port::on_rtcp");
    profile_scope scope(counter);
    if (datagram.empty()) return;
    if ((datagram.at(0) & 0xC0) != 0x80 || !rtcp_host_expected(*this, source)) {
        if (capturing()) pcap_add_rtp(datagram, source, local_rtcp_adr, receive_time);
        return;
    }
    str packet = datagram;
    if (!srtp_rx_key.empty() && !srtcp_check_received(packet, source)) {
        if (capturing()) pcap_add_rtp(datagram, source, local_rtcp_adr, receive_time);
        return;
    }
    if (local_rtp_adr.is_empty()) set_local_media_adr(source);
    if (capturing()) pcap_add_rtp(packet, source, local_rtcp_adr, receive_time);
    last_rx_time = receive_time;
    rtcp_remote = source;
    if (symmetric_rtp) rtcp_dest = source;
    uint64_t now = now_ms();
    rtcp_walk(packet, [&](int type, const str& part) {
        if (type == 200 && part.substr(4, 4) == remote_ssrc && !remote_ssrc.empty()) process_rtcp_sr(part, now);
        if (type != 207 || remote_ssrc.empty() || part.substr(4, 4) != remote_ssrc) return;
        rtcp_xr_walk(part, [&](int block_type, const str& block) {
            if (block_type == 4) quality.note_rrtr(block, receive_time);
            if (block_type == 5) quality.process_dlrr(block, ssrc, now);
            if (block_type == 7) rtcp_sr_state.remote_voip_metrics = block;
        });
    });
}
