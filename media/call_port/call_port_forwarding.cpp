// Forwarding received RTP to the connected ports (rtp_receiving.h).
//
// Three ways: relay packets (video and other relayed payload types) are
// re-protected for each peer and sent as they are; a peer in RTP
// pass-through mode sends the payload re-stamped with its own sequence,
// timestamp and SSRC; every other peer gets the audio cut into 10 ms
// frames for its mixer, or a telephone event for its event sender.
#include <utility>
#include <vector>

#include "core/log.h"
#include "core/no_destroy.h"
#include "core/random.h"
#include "media/call_port/call_port_table.h"
#include "media/codec_registry.h"
#include "media/rtp_header.h"
#include "media/rtp_receiving.h"
#include "media/rtp_sending.h"
#include "media/srtp/srtp_packets.h"

namespace {

constexpr size_t relay_queue_limit = 256;

bool has_destination(const call_port& p) {
    return (p.use_ipv4 && !p.rtp_socket.destination().address.empty()) ||
           (p.use_ipv6 && !p.rtp_socket6.destination().address.empty()) || p.multicast;
}

void log_peer(call_port& peer, const char* what) {
    if (!peer.log_wanted(log_category::media, 8)) return;
    for (const udp_socket* s : {peer.use_ipv4 ? &peer.rtp_socket : nullptr, peer.use_ipv6 ? &peer.rtp_socket6 : nullptr})
        if (s)
            peer.log_line(log_category::media, 8,
                          str(what, format_arg_int(peer.index), format_arg_str(s->destination().to_string())));
}

// Relay packets: queued on the receiving port until the first peer can
// take them, then all sent in arrival order.
void relay_to(call_port& from, call_port& peer, const received_rtp& r) {
    if (!has_destination(peer)) return;
    // Held for a peer that waits for its keys: at most relay_queue_limit
    // packets, the oldest dropped first, whatever the far end sends.
    std::vector<held_relay_packet>& held = from.relay_packets;
    if (held.size() >= relay_queue_limit) held.erase(held.begin());
    held.push_back({*r.datagram, r.payload});
    if (peer.media_blocked()) return;
    // Every held packet goes out in one call per socket, gathered in a
    // list that the RTP thread reuses packet after packet.
    static no_destroy<std::vector<str>> gathered;
    std::vector<str>& packets = gathered.value;
    packets.clear();
    for (const held_relay_packet& h : held) {
        const str& d = h.datagram;
        if (d.length() < r.header_length) continue;
        str packet = d.left(r.header_length) + h.payload;
        if (!peer.srtp_tx_key.empty()) {
            // The relayed stream keeps its own SSRC and sequence number; its
            // roll-over counter is taken as 0.
            srtp_context& tx = peer.srtp_tx;
            uint8_t* bytes = reinterpret_cast<uint8_t*>(packet.c_str_writable());
            tx.rollover[static_cast<int>(srtp_stream::media)] = 0;
            srtp_set_rtp_index(tx, static_cast<uint16_t>(rtp_u16(d, 2)), srtp_stream::media);
            srtp_set_rtp_ssrc(tx, bytes + 8);
            aes_cm_crypt_bytes(tx.session().rtp, bytes + r.header_length, packet.length() - r.header_length);
            uint8_t tag[20];
            int n = srtp_protect_rtp(tx, bytes, packet.length(), srtp_stream::media, tag);
            if (n > 0) packet.append(reinterpret_cast<const char*>(tag), n);
        }
        packets.push_back(std::move(packet));
    }
    const int count = static_cast<int>(packets.size());
    if (peer.use_ipv4) peer.rtp_socket.send_many(packets.data(), count);
    if (peer.use_ipv6) peer.rtp_socket6.send_many(packets.data(), count);
    packets.clear();
    held.clear();
}

// RTP pass-through: true when forwarding stops here (the packet went to
// the peer, or the peer cannot send yet); false when the peer takes the
// packet as a transcoding peer.
bool pass_through_to(call_port& from, call_port& peer, const received_rtp& r) {
    if (peer.ptime != from.ptime) {
        if (peer.log_wanted(log_category::media, 6))
            peer.log_line(log_category::media, 6,
                          str("Port %d: Different packet size (%d and %d), falling back to transcoding",
                              format_arg_int(peer.index), format_arg_int(peer.ptime), format_arg_int(from.ptime)));
        peer.pt_mode = 0;
        start_sending(peer);
        return false;
    }
    int32_t p = peer.payload_maps.payload_type_of(r.codec);
    bool suits = p >= 0 && (!peer.strict_codec || peer.codec == r.codec || is_telephone_event(r.codec) ||
                            r.codec == codec_cn || r.codec == codec_internal);
    if (!suits) {
        if (peer.codec >= 0) {
            if (peer.log_wanted(log_category::media, 6))
                peer.log_line(log_category::media, 6,
                              str("Port %d: Different Codecs (local %s, remote %s), falling back to transcoding",
                                  format_arg_int(peer.index),
                                  format_arg_str(r.codec < 0 ? str("Unknown") : codec_rtpmap_name(r.codec)),
                                  format_arg_str(codec_rtpmap_name(peer.codec))));
            peer.pt_mode = 0;
            start_sending(peer);
        }
        return false;
    }
    if (!has_destination(peer) || peer.media_blocked()) return true;
    int marker = r.marker;
    if (r.new_stream) {
        peer.ssrc = random_bytes(4);
        if (!peer.srtp_tx_key.empty()) peer.init_srtp_tx();
        peer.pt_started = true;
        peer.pt_seq_offset = 0;
        peer.pt_ts_offset = 0;
        marker = 0x80;
        log_peer(peer, "Port %d: New SSRC to %s");
    } else if (!peer.pt_started) {
        peer.pt_started = true;
        peer.pt_seq_offset = peer.tx_seq - r.ext_seq;
        peer.pt_ts_offset = static_cast<int32_t>(static_cast<uint32_t>(peer.tx_timestamp) - r.timestamp);
        marker = 0x80;
        log_peer(peer, "Port %d: Begin passthrough to %s");
    }
    peer.tx_seq = r.ext_seq + peer.pt_seq_offset;
    peer.tx_timestamp = static_cast<int32_t>(r.timestamp + static_cast<uint32_t>(peer.pt_ts_offset));
    peer.send_rtp_passthrough_media_aware(r.payload, marker, p, r.receive_time);
    return true;
}

// A received telephone-event packet for a transcoding peer.  The event
// ends on the far end's end packet and on a marker (a new event); later
// copies of an ended event are not relayed again.
void relay_event_to(call_port& from, call_port& peer, const received_rtp& r) {
    bool end = (r.payload.at(1) & 0x80) != 0;
    if (from.relay_event_ended && r.timestamp == from.relay_event_ended_timestamp) return;
    if (r.marker || end) {
        peer.flush_sender(from.index, sender_kind::peer);
        from.tx_event = -1;
        if (end) {
            from.relay_event_ended = true;
            from.relay_event_ended_timestamp = r.timestamp;
        }
        return;
    }
    int32_t code = r.payload.at(0);
    if (code > 15) return;
    // The event's key: its timestamp as the packet carries it.
    const uint32_t t = r.timestamp;
    str key(static_cast<char>(t >> 24), static_cast<char>(t >> 16), static_cast<char>(t >> 8), static_cast<char>(t));
    peer.queue_sender_event(from.index, sender_kind::peer, static_cast<int32_t>(t), key, code);
}

struct piece_rule {
    int32_t codec;
    int size;
};
constexpr piece_rule fixed_pieces[] = {
    {codec_pcmu, 80}, {codec_pcma, 80}, {codec_g726_32, 40}, {codec_g722, 80}, {codec_g729, 10},
};

// The audio of the packet in 10 ms pieces into the peer's slot of this
// port.
void cut_audio_to(const call_port& from, call_port& peer, const received_rtp& r) {
    const str& payload = r.payload;
    // RTP timestamps wrap (RFC 3550 section 5.1): counted unsigned.
    uint32_t t = r.timestamp;
    auto hand = [&](uint32_t ts, const str& piece) {
        peer.add_audio_packet(from.index, sender_kind::peer, r.codec, static_cast<int32_t>(ts), piece);
    };
    for (const piece_rule& rule : fixed_pieces) {
        if (rule.codec != r.codec) continue;
        for (int at = 0; at < payload.length(); at += rule.size, t += 80)
            if (at + rule.size <= payload.length()) hand(t, payload.substr(at, rule.size));
        return;
    }
    if (r.codec == codec_gsm) {
        bool long_frames = payload.length() % 65 == 0;
        int size = long_frames ? 65 : 33;
        int empties = long_frames ? 3 : 1;
        for (int at = 0; at + size <= payload.length(); at += size) {
            hand(t, payload.substr(at, size));
            for (int k = 1; k <= empties; ++k) hand(t + 80 * k, str());
            t += 80 * (empties + 1);
        }
        return;
    }
    if (r.codec == codec_opus) hand(t, payload);
}

}  // namespace

void forward_received_rtp(call_port& from, const received_rtp& r) {
    for (int32_t i : port_snapshot(from.peers)) {
        if (i < 0 || i >= call_port_count) continue;
        call_port& peer = call_ports[static_cast<size_t>(i)];
        if (peer.is_free()) continue;
        if (r.relay) {
            relay_to(from, peer, r);
            return;
        }
        if (peer.pt_mode == 1) {
            if (pass_through_to(from, peer, r)) return;
        }
        if (is_telephone_event(r.codec))
            relay_event_to(from, peer, r);
        else
            cut_audio_to(from, peer, r);
    }
}
