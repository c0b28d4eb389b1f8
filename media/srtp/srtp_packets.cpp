// Whole-packet SRTP and SRTCP (srtp_packets.h).
#include "media/srtp/srtp_packets.h"

#include "crypto/byte_order.h"

namespace {

// The roll-over candidates in the order they are tried: the counter, +1,
// -1, +2, +3, and finally 0 (a stream that started again).
constexpr int srtp_packets_rollover_steps[] = {0, 1, -1, 2, 3, 255};

uint8_t* srtp_packets_bytes(str& packet) { return reinterpret_cast<uint8_t*>(packet.c_str_writable()); }

}  // namespace

void srtp_protect_packet(srtp_context& ctx, str& packet, int header_length, uint32_t index) {
    if (header_length < 0 || header_length > packet.length()) return;
    uint8_t* bytes = srtp_packets_bytes(packet);
    // Encryption has to come first: the tag covers the encrypted payload, and this call also moves
    // the media roll-over counter that the tag is computed under. Index 0x00020005 sets it to 2,
    // with sequence number 5.
    srtp_encrypt_rtp(ctx, bytes + header_length, packet.length() - header_length, index);
    uint8_t tag[20];
    int n = srtp_protect_rtp(ctx, bytes, packet.length(), srtp_stream::media, tag);
    // The append comes last because `bytes` points into the packet's buffer, which may move as it
    // grows.
    if (n > 0) packet.append(reinterpret_cast<const char*>(tag), n);
}

srtp_verdict srtp_unprotect_packet(srtp_context& ctx, str& packet, int header_length, srtp_stream stream) {
    int tag_length = ctx.tag_length < 0 ? 0 : ctx.tag_length > 20 ? 20 : ctx.tag_length;
    int mki_length = ctx.mki_length < 0 ? 0 : ctx.mki_length;
    // RFC 3711: the MKI sits between the encrypted payload and the tag and
    // is not authenticated.
    int trailer = tag_length > 0 ? tag_length + mki_length : 0;
    // A 12-byte header with a 10-byte tag and a 4-byte MKI needs at least 26 bytes. The minimum of
    // 12 also keeps the reads of the sequence number and SSRC inside the packet.
    if (header_length < 12 || packet.length() - header_length < trailer) return srtp_verdict::malformed;
    const auto* bytes = reinterpret_cast<const uint8_t*>(packet.c_str());
    uint16_t sequence = static_cast<uint16_t>(bytes[2] << 8 | bytes[3]);
    const uint8_t* ssrc = bytes + 8;
    // A reference, so that after a successful srtp_check_rollover it already reads as the matched
    // counter.
    uint32_t& counter = ctx.rollover[static_cast<int>(stream)];
    if (tag_length > 0) {
        uint32_t before = counter;
        const uint8_t* tag = bytes + packet.length() - tag_length;
        int portion = packet.length() - trailer;
        bool authentic = false;
        sha1_context hashed = srtp_hash_portion(ctx, bytes, portion);
        // A failed try leaves the counter alone, so each step counts from the same start: counter
        // 7 tries 7, 8, 6, 9, 10 and 0.
        for (int step : srtp_packets_rollover_steps) {
            if (srtp_check_rollover(ctx, tag, tag_length, hashed, step, stream)) {
                authentic = true;
                break;
            }
        }
        if (!authentic) return srtp_verdict::wrong_tag;
        srtp_replay_guard& window = ctx.session().rtp_replay[static_cast<int>(stream)];
        // Built from the matched counter, not from `before`: counter 1 and sequence 5 give 65541.
        uint64_t index = static_cast<uint64_t>(counter) << 16 | sequence;
        if (!srtp_replay_fresh(window, ssrc, index)) {
            counter = before;
            return srtp_verdict::replayed;
        }
        srtp_replay_note(window, ssrc, index);
    }
    // `ssrc` points into the packet, which the next line replaces, so the bytes are copied out
    // first.
    uint8_t ssrc_copy[4] = {ssrc[0], ssrc[1], ssrc[2], ssrc[3]};
    packet = packet.left(packet.length() - trailer);
    // srtp_decrypt_rtp sets only the SSRC part of the counter block, so the index must be in place
    // before it.
    srtp_set_rtp_index(ctx, sequence, stream);
    int payload = packet.length() - header_length;
    if (payload > 0) srtp_decrypt_rtp(ctx, srtp_packets_bytes(packet) + header_length, payload, ssrc_copy);
    return srtp_verdict::accepted;
}

void srtcp_protect_packet(srtp_context& ctx, str& packet, uint32_t index) {
    if (packet.length() < 8) return;
    index &= 0x7FFFFFFF;
    srtp_encrypt_rtcp(ctx, srtp_packets_bytes(packet) + 8, packet.length() - 8, index);
    uint8_t word[4];
    store_be32(word, index | 0x80000000u);
    // The index word goes in before the tag so that the tag covers the E flag and index too.
    packet.append(reinterpret_cast<const char*>(word), 4);
    srtcp_add_tag(ctx, packet);
}

srtp_verdict srtcp_unprotect_packet(srtp_context& ctx, str& packet) {
    // With a 10-byte tag and a 4-byte MKI, a 60-byte packet has its index word at 42 and its
    // encrypted part in bytes 8 to 41.
    int trailer = srtcp_tag_length(ctx) + (ctx.mki_length < 0 ? 0 : ctx.mki_length);
    // The 8 clear bytes of the first RTCP header, the E flag and index.
    int index_at = packet.length() - trailer - 4;
    if (index_at < 8) return srtp_verdict::malformed;
    const auto* bytes = reinterpret_cast<const uint8_t*>(packet.c_str());
    if (!srtcp_check_tag(ctx, bytes, packet.length())) return srtp_verdict::wrong_tag;
    uint32_t word = load_be32(bytes + index_at);
    uint32_t index = word & 0x7FFFFFFF;
    if (!srtp_replay_fresh(ctx.session().rtcp_replay, bytes + 4, index)) return srtp_verdict::replayed;
    // Noted while `bytes` still points at the uncut packet, and only once tag and freshness have
    // passed.
    srtp_replay_note(ctx.session().rtcp_replay, bytes + 4, index);
    uint8_t ssrc[4] = {bytes[4], bytes[5], bytes[6], bytes[7]};
    packet = packet.left(index_at);
    if (word & 0x80000000u) srtp_decrypt_rtcp(ctx, srtp_packets_bytes(packet) + 8, index_at - 8, index, ssrc);
    return srtp_verdict::accepted;
}
