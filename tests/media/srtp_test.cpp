// SRTP and SRTCP packets (RFC 3711) against libsrtp2 as the peer: a
// reference packet of each kind, both directions for both RTP tag lengths
// across the wrap of the sequence number (roll-over counter 0 to 1) and
// for SRTCP indexes past 65535, headers with CSRCs and an extension; then
// the single steps' edge cases (tag length 0, the roll-over candidates,
// keystream restart per packet, distinct SRTP and SRTCP keys), the replay
// windows and the refusal of short, forged and replayed packets.
#include <gtest/gtest.h>

#include <string>

#include "core/encoding.h"
#include "media/srtp/srtp_packets.h"
#include "srtp_peer.h"

namespace {

// The key and salt of libsrtp2's own reference packets.
const char* const reference_key = "E1F97A0D3E018BE0D64FA32C06DE41390EC675AD498AFEEBB6960B3AABE6";

std::string bytes_of(const str& s) { return std::string(s.view()); }
std::string unhex(const char* hex) { return bytes_of(hex_decode(str(hex))); }
std::string hex(const std::string& s) { return std::string(hex_encode(str(s.data(), static_cast<int>(s.size())), false).view()); }

struct tables {
    tables() { aes_build_tables(); }
};
const tables tables_built;

// A context keyed with 30 bytes of key and salt, tag length of the suite.
void key_context(srtp_context& ctx, const std::string& key_and_salt, int tag_length, const std::string& ssrc) {
    derive_srtp_keys(ctx, str(key_and_salt.data(), 16), str(key_and_salt.data() + 16, 14),
                     str(ssrc.data(), static_cast<int>(ssrc.size())));
    ctx.tag_length = tag_length;
}

std::string be32(uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
}

// An RTP packet with `csrcs` CSRC entries and, when `extension_words` is
// above 0, a header extension of that many words.
std::string rtp_packet(uint16_t sequence, uint32_t ssrc, int payload_length, int csrcs = 0, int extension_words = 0) {
    std::string p;
    p += static_cast<char>(0x80 | (extension_words > 0 ? 0x10 : 0) | csrcs);
    p += static_cast<char>(0);
    p += static_cast<char>(sequence >> 8);
    p += static_cast<char>(sequence);
    p += be32(sequence * 160u);
    p += be32(ssrc);
    for (int i = 0; i < csrcs; ++i) p += be32(0x1000u + static_cast<uint32_t>(i));
    if (extension_words > 0) {
        p += "\xBE\xDE";
        p += static_cast<char>(0);
        p += static_cast<char>(extension_words);
        for (int i = 0; i < extension_words; ++i) p += be32(0x22000000u + static_cast<uint32_t>(i));
    }
    for (int i = 0; i < payload_length; ++i) p += static_cast<char>(sequence * 3 + i);
    return p;
}

int header_length_of(const std::string& p) {
    int length = 12 + 4 * (p[0] & 0x0F);
    if (p[0] & 0x10) length += 4 + 4 * (static_cast<uint8_t>(p[static_cast<size_t>(length) + 2]) << 8 |
                                        static_cast<uint8_t>(p[static_cast<size_t>(length) + 3]));
    return length;
}

// An SR with one report block, 52 bytes.
std::string rtcp_packet(uint32_t ssrc, int n) {
    std::string p = std::string("\x81\xC8\x00\x0C", 4) + be32(ssrc);
    for (int i = 0; i < 44; ++i) p += static_cast<char>(n + i);
    return p;
}

std::string protect(srtp_context& ctx, const std::string& packet, uint32_t index) {
    str s(packet.data(), static_cast<int>(packet.size()));
    srtp_protect_packet(ctx, s, header_length_of(packet), index);
    return bytes_of(s);
}

srtp_verdict unprotect(srtp_context& ctx, const std::string& packet, std::string& plain,
                       srtp_stream stream = srtp_stream::media) {
    str s(packet.data(), static_cast<int>(packet.size()));
    srtp_verdict v = srtp_unprotect_packet(ctx, s, header_length_of(packet), stream);
    plain = bytes_of(s);
    return v;
}

std::string protect_rtcp(srtp_context& ctx, const std::string& packet, uint32_t index) {
    str s(packet.data(), static_cast<int>(packet.size()));
    srtcp_protect_packet(ctx, s, index);
    return bytes_of(s);
}

srtp_verdict unprotect_rtcp(srtp_context& ctx, const std::string& packet, std::string& plain) {
    str s(packet.data(), static_cast<int>(packet.size()));
    srtp_verdict v = srtcp_unprotect_packet(ctx, s);
    plain = bytes_of(s);
    return v;
}

std::string key_material(int seed) {
    std::string m;
    for (int i = 0; i < 30; ++i) m += static_cast<char>(seed * 31 + i * 7 + 1);
    return m;
}

}  // namespace

// libsrtp2's reference packets: the RTP packet 800f1234... with the 80-bit
// tag, and an SRTCP packet with index 1.
TEST(srtp, reference_packets) {
    std::string key = unhex(reference_key);
    srtp_context tx;
    key_context(tx, key, 10, unhex("CAFEBABE"));
    std::string plain = unhex("800F1234DECAFBADCAFEBABE") + std::string(16, '\xAB');
    std::string sealed = protect(tx, plain, 0x1234);
    EXPECT_EQ(hex(sealed), "800f1234decafbadcafebabe4e55dc4ce79978d88ca4d215949d2402b78d6acc99ea179b8dbb");
    std::string rtcp = unhex("81C8000BCAFEBABE") + std::string(16, '\xAB');
    EXPECT_EQ(hex(protect_rtcp(tx, rtcp, 1)),
              "81c8000bcafebabe7128035be487b9bdbef89041f977a5a880000001993e08cd54d6c1230798");

    srtp_context rx;
    key_context(rx, key, 10, std::string(4, '\0'));
    std::string out;
    ASSERT_EQ(unprotect(rx, sealed, out), srtp_verdict::accepted);
    EXPECT_EQ(out, plain);
    ASSERT_EQ(unprotect_rtcp(rx, protect_rtcp(tx, rtcp, 1), out), srtp_verdict::accepted);
    EXPECT_EQ(out, rtcp);
}

// Ours protects and libsrtp2 unprotects, and the reverse, for both tag
// lengths: 300 packets from sequence 65400, so the roll-over counter goes
// from 0 to 1 on both sides; every tenth packet has CSRCs and a header
// extension.  SRTCP in both directions, ours with indexes from 70000.
TEST(srtp, interoperates_with_libsrtp2_across_the_rollover) {
    struct suite {
        const char* name;
        bool tag80;
        int tag_length;
    };
    for (const suite& s : {suite{"AES_CM_128_HMAC_SHA1_80", true, 10}, suite{"AES_CM_128_HMAC_SHA1_32", false, 4}}) {
        SCOPED_TRACE(s.name);
        std::string key = key_material(s.tag_length);
        srtp_peer their_rx(key, s.tag80, false), their_tx(key, s.tag80, true);
        ASSERT_TRUE(their_rx.ready && their_tx.ready);
        srtp_context our_tx, our_rx;
        key_context(our_tx, key, s.tag_length, be32(0x5EED0001));
        key_context(our_rx, key, s.tag_length, std::string(4, '\0'));
        for (uint32_t index = 65400; index < 65700; ++index) {
            int csrcs = index % 10 == 0 ? 2 : 0, extension = index % 10 == 0 ? 1 : 0;
            std::string plain = rtp_packet(static_cast<uint16_t>(index), 0x5EED0001, 160, csrcs, extension);
            std::string ours = protect(our_tx, plain, index);
            ASSERT_EQ(ours.size(), plain.size() + static_cast<size_t>(s.tag_length));
            ASSERT_EQ(their_rx.unprotect(ours), plain) << "libsrtp2 refused our packet " << index;

            std::string theirs = their_tx.protect(plain);
            ASSERT_FALSE(theirs.empty());
            EXPECT_EQ(theirs, ours) << "both sides make the same packet " << index;
            std::string out;
            ASSERT_EQ(unprotect(our_rx, theirs, out), srtp_verdict::accepted) << index;
            ASSERT_EQ(out, plain) << index;
        }
        EXPECT_EQ(our_rx.rollover[0], 1u);
        EXPECT_EQ(our_tx.rollover[0], 1u);

        for (uint32_t n = 0; n < 20; ++n) {
            std::string plain = rtcp_packet(0x5EED0001, static_cast<int>(n));
            std::string ours = protect_rtcp(our_tx, plain, 70000 + n);
            ASSERT_EQ(ours.size(), plain.size() + 14) << "E flag and index, and a 10-byte tag for both suites";
            ASSERT_EQ(their_rx.unprotect(ours, srtp_peer::kind::rtcp), plain) << n;
            std::string theirs = their_tx.protect(plain, srtp_peer::kind::rtcp);
            std::string out;
            ASSERT_EQ(unprotect_rtcp(our_rx, theirs, out), srtp_verdict::accepted) << n;
            ASSERT_EQ(out, plain) << n;
        }
    }
}

// The single steps' edge cases.
TEST(srtp, context_steps) {
    std::string key = key_material(1);
    srtp_context ctx;
    key_context(ctx, key, 0, be32(7));

    // Tag length 0: no RTP tag, SRTCP still tagged with 10 bytes.
    uint8_t tag[20];
    EXPECT_EQ(srtp_protect_rtp(ctx, reinterpret_cast<const uint8_t*>("x"), 1, srtp_stream::media, tag), 0);
    std::string plain = rtp_packet(5, 7, 20);
    EXPECT_EQ(protect(ctx, plain, 5).size(), plain.size());
    EXPECT_EQ(srtcp_tag_length(ctx), 10);
    std::string out;
    srtp_context rx;
    key_context(rx, key, 0, std::string(4, '\0'));
    EXPECT_EQ(unprotect(rx, protect(ctx, plain, 5), out), srtp_verdict::accepted);
    EXPECT_EQ(out, plain);
    ASSERT_EQ(unprotect_rtcp(rx, protect_rtcp(ctx, rtcp_packet(7, 1), 3), out), srtp_verdict::accepted);

    // Roll-over candidates: -1 on 0 tries 0xFFFFFFFF, 255 tries 0; a
    // failure leaves the counter, a match stores it.
    ctx.tag_length = 10;
    std::string sealed = protect(ctx, plain, 0xFFFF0000u | 5);  // counter 0xFFFF
    ctx.rollover[0] = 0;
    rx.tag_length = 10;
    const auto* bytes = reinterpret_cast<const uint8_t*>(sealed.data());
    int portion = static_cast<int>(sealed.size()) - 10;
    EXPECT_FALSE(srtp_check_rollover(rx, bytes + portion, 10, srtp_hash_portion(rx, bytes, portion), -1, srtp_stream::media));
    EXPECT_EQ(rx.rollover[0], 0u);
    rx.rollover[0] = 0x10000;
    EXPECT_TRUE(srtp_check_rollover(rx, bytes + portion, 10, srtp_hash_portion(rx, bytes, portion), -1, srtp_stream::media));
    EXPECT_EQ(rx.rollover[0], 0xFFFFu);
    std::string at_zero = protect(ctx, plain, 5);
    bytes = reinterpret_cast<const uint8_t*>(at_zero.data());
    EXPECT_TRUE(srtp_check_rollover(rx, bytes + portion, 10, srtp_hash_portion(rx, bytes, portion), 255, srtp_stream::media));
    EXPECT_EQ(rx.rollover[0], 0u);
    EXPECT_TRUE(srtp_check_rollover(rx, bytes + portion, 10, srtp_hash_portion(rx, bytes, portion), 0, srtp_stream::relay));
    rx.rollover[1] = 0;
    rx.rollover[0] = 0xFFFFFFFFu;
    EXPECT_TRUE(srtp_check_rollover(rx, bytes + portion, 10, srtp_hash_portion(rx, bytes, portion), 1, srtp_stream::media))
        << "+1 on 0xFFFFFFFF wraps to 0";

    // Every packet's keystream starts at block 0: an odd-length payload
    // before does not shift the next one.
    srtp_context a, b;
    key_context(a, key, 10, be32(7));
    key_context(b, key, 10, be32(7));
    std::string p1 = rtp_packet(1, 7, 33), p2 = rtp_packet(2, 7, 40);
    protect(a, p1, 1);
    EXPECT_EQ(protect(a, p2, 2), protect(b, p2, 2));

    // SRTP and SRTCP keys differ: the same bytes encrypt differently.
    uint8_t d1[32] = {}, d2[32] = {};
    srtp_encrypt_rtp(a, d1, 32, 9);
    srtp_encrypt_rtcp(a, d2, 32, 9);
    EXPECT_NE(std::string(reinterpret_cast<char*>(d1), 32), std::string(reinterpret_cast<char*>(d2), 32));

    // SRTCP indexes above 65535 reach counter block bytes 10 and 11.
    srtp_set_rtcp_index(a, 0x00012345);
    EXPECT_EQ(a.session().rtcp.counter_block[10] ^ a.session().rtcp.saved_iv[10], 0x00);
    EXPECT_EQ(a.session().rtcp.counter_block[11] ^ a.session().rtcp.saved_iv[11], 0x01);
    EXPECT_EQ(a.session().rtcp.counter_block[12] ^ a.session().rtcp.saved_iv[12], 0x23);
    EXPECT_EQ(a.session().rtcp.counter_block[13] ^ a.session().rtcp.saved_iv[13], 0x45);

    // Derivation sets both counters back to 0; clear keeps the relay one.
    a.rollover[0] = 4;
    a.rollover[1] = 6;
    key_context(a, key, 10, be32(7));
    EXPECT_EQ(a.rollover[0], 0u);
    EXPECT_EQ(a.rollover[1], 0u);
    a.rollover[0] = 4;
    a.rollover[1] = 6;
    a.clear();
    EXPECT_EQ(a.rollover[0], 0u);
    EXPECT_EQ(a.rollover[1], 6u);
    EXPECT_TRUE(a.ssrc.empty());
}

// Short, forged and replayed packets are refused and change nothing; the
// replay window takes late packets inside it once, refuses those behind
// it, and starts again for another SSRC; a replay that matched the
// previous roll-over counter does not move the counter back.
TEST(srtp, refuses_short_forged_and_replayed_packets) {
    std::string key = key_material(3);
    srtp_context tx, rx;
    key_context(tx, key, 10, be32(1));
    key_context(rx, key, 10, std::string(4, '\0'));
    std::string out;
    std::string p100 = protect(tx, rtp_packet(100, 1, 20), 100);
    EXPECT_EQ(unprotect(rx, p100.substr(0, 21), out), srtp_verdict::malformed);
    std::string forged = p100;
    forged[14] ^= 1;
    EXPECT_EQ(unprotect(rx, forged, out), srtp_verdict::wrong_tag);
    ASSERT_EQ(unprotect(rx, p100, out), srtp_verdict::accepted);
    EXPECT_EQ(unprotect(rx, p100, out), srtp_verdict::replayed);

    std::string p300 = protect(tx, rtp_packet(300, 1, 20), 300);
    ASSERT_EQ(unprotect(rx, p300, out), srtp_verdict::accepted);
    EXPECT_EQ(unprotect(rx, protect(tx, rtp_packet(250, 1, 20), 250), out), srtp_verdict::accepted) << "late, inside";
    EXPECT_EQ(unprotect(rx, protect(tx, rtp_packet(250, 1, 20), 250), out), srtp_verdict::replayed);
    EXPECT_EQ(unprotect(rx, protect(tx, rtp_packet(172, 1, 20), 172), out), srtp_verdict::replayed)
        << "128 behind the highest";
    EXPECT_EQ(unprotect(rx, protect(tx, rtp_packet(173, 1, 20), 173), out), srtp_verdict::accepted);

    // Another SSRC under the same key has its own window, and the first
    // keeps its own meanwhile.
    srtp_context other;
    key_context(other, key, 10, be32(2));
    EXPECT_EQ(unprotect(rx, protect(other, rtp_packet(5, 2, 20), 5), out), srtp_verdict::accepted);
    EXPECT_EQ(unprotect(rx, p300, out), srtp_verdict::replayed);

    // Counter 1 after a wrap; a replay of a packet of counter 0 matches the
    // -1 candidate but is refused, and the counter stays 1.
    std::string before_wrap = protect(tx, rtp_packet(65535, 1, 20), 65535);
    ASSERT_EQ(unprotect(rx, before_wrap, out), srtp_verdict::accepted);
    ASSERT_EQ(unprotect(rx, protect(tx, rtp_packet(0, 1, 20), 0x10000), out), srtp_verdict::accepted);
    EXPECT_EQ(rx.rollover[0], 1u);
    EXPECT_EQ(unprotect(rx, before_wrap, out), srtp_verdict::replayed);
    EXPECT_EQ(rx.rollover[0], 1u);

    // The relay stream keeps its own counter and window.
    EXPECT_EQ(unprotect(rx, p100, out, srtp_stream::relay), srtp_verdict::accepted);

    // SRTCP: short, forged, replayed; E flag clear is only cut.
    std::string r = protect_rtcp(tx, rtcp_packet(1, 4), 9);
    EXPECT_EQ(unprotect_rtcp(rx, r.substr(0, 21), out), srtp_verdict::malformed);
    std::string bad = r;
    bad[9] ^= 1;
    EXPECT_EQ(unprotect_rtcp(rx, bad, out), srtp_verdict::wrong_tag);
    ASSERT_EQ(unprotect_rtcp(rx, r, out), srtp_verdict::accepted);
    EXPECT_EQ(out, rtcp_packet(1, 4));
    EXPECT_EQ(unprotect_rtcp(rx, r, out), srtp_verdict::replayed);
    str clear(rtcp_packet(1, 5).data(), 52);
    clear.append("\x00\x00\x00\x0A", 4);
    srtcp_add_tag(tx, clear);
    ASSERT_EQ(unprotect_rtcp(rx, bytes_of(clear), out), srtp_verdict::accepted);
    EXPECT_EQ(out, rtcp_packet(1, 5));
}

// A peer that puts an MKI before the tag: the MKI is skipped and not
// authenticated, for RTP and SRTCP.
TEST(srtp, skips_the_peer_mki) {
    std::string key = key_material(4);
    srtp_context tx, rx;
    key_context(tx, key, 4, be32(1));
    key_context(rx, key, 4, std::string(4, '\0'));
    rx.mki_length = 2;
    rx.mki_value = 0x0102;
    std::string plain = rtp_packet(10, 1, 30);
    std::string sealed = protect(tx, plain, 10);
    sealed.insert(sealed.size() - 4, "\x01\x02");
    std::string out;
    ASSERT_EQ(unprotect(rx, sealed, out), srtp_verdict::accepted);
    EXPECT_EQ(out, plain);
    std::string r = protect_rtcp(tx, rtcp_packet(1, 1), 1);
    r.insert(r.size() - 10, "\x01\x02");
    ASSERT_EQ(unprotect_rtcp(rx, r, out), srtp_verdict::accepted);
    EXPECT_EQ(out, rtcp_packet(1, 1));
}
