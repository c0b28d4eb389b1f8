// The receive-side SRTP check of a call port against libsrtp2 as the
// sender: keys from DTLS key material in both roles and both tag lengths,
// packets across a sequence-number wrap (the roll-over counter follows),
// a stream that starts again, and packets with a wrong tag, cut short or
// under another key, which are refused and counted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/named_mutex.h"
#include "media/call_port/call_port.h"
#include "media/codec_registry.h"
#include "media/srtp/aes_cm.h"
#include "tests/log_capture.h"
#include "srtp_peer.h"

namespace {

std::string rtp_packet(uint16_t sequence, uint32_t ssrc, const std::string& payload) {
    std::string p(12, '\0');
    p[0] = static_cast<char>(0x80);
    p[1] = 0;
    p[2] = static_cast<char>(sequence >> 8);
    p[3] = static_cast<char>(sequence);
    p[4] = 0;
    p[7] = static_cast<char>(sequence & 0xFF);
    for (int i = 0; i < 4; ++i) p[static_cast<size_t>(8 + i)] = static_cast<char>(ssrc >> (24 - 8 * i));
    return p + payload;
}

std::string payload_of(int n) {
    std::string s;
    for (int i = 0; i < 160; ++i) s += static_cast<char>(n * 7 + i);
    return s;
}

// The 60 bytes of DTLS-SRTP key material: client key, server key, client
// salt, server salt.
std::string key_material() {
    std::string m;
    for (int i = 0; i < 60; ++i) m += static_cast<char>(i * 13 + 5);
    return m;
}

// Checks one datagram as the RTP receiver does: the header is 12 bytes,
// the payload everything after it.
bool receive(call_port& port, const std::string& datagram, std::string& plain) {
    str d(datagram.data(), static_cast<int>(datagram.size()));
    str payload = d.substr(12, d.length() - 12);
    bool ok = port.srtp_check_received(d, 12, payload, false);
    plain.assign(payload.view());
    return ok;
}

struct tables_built {
    tables_built() {
        aes_build_tables();
        register_codecs();
    }
};
const tables_built built;

}  // namespace

// libsrtp2 protects with the client's half of the material; our port, the
// server, accepts and decrypts every packet, across the wrap of the
// sequence number, for both tag lengths.
TEST(call_port_srtp, accepts_libsrtp2_packets_across_the_rollover) {
    srv_run_mutex.lock("call_port_srtp_test", 1);
    std::string material = key_material();
    for (bool tag80 : {true, false}) {
        SCOPED_TRACE(tag80 ? "80-bit tag" : "32-bit tag");
        call_port port;
        port.index = 3;
        port.set_srtp_keys(str(material.data(), 60), str(tag80 ? "\x00\x01" : "\x00\x02", 2), str(), str("server"));
        EXPECT_EQ(port.srtp_rx.tag_length, tag80 ? 10 : 4);
        std::string client = material.substr(0, 16) + material.substr(32, 14);
        srtp_peer sender(client, tag80, true);
        uint16_t sequence = 65500;
        for (int n = 0; n < 200; ++n, ++sequence) {
            std::string plain;
            ASSERT_TRUE(receive(port, sender.protect(rtp_packet(sequence, 0x11223344, payload_of(n))), plain)) << n;
            ASSERT_EQ(plain, payload_of(n)) << n;
        }
        EXPECT_EQ(port.srtp_rx.rollover[0], 1u) << "the roll-over counter followed the wrap";
        EXPECT_EQ(port.srtp_auth_failures, 0);
        EXPECT_EQ(port.rx_ext_seq, static_cast<int32_t>(1 << 16 | (sequence - 1)));
    }
    srv_run_mutex.unlock("call_port_srtp_test", 1);
}

// A wrong tag, a packet cut short, one under other keys: refused, counted,
// and the roll-over counter stays; the next good packet passes.  The port's
// own role decides which half of the material it receives with.
TEST(call_port_srtp, refuses_forged_packets) {
    srv_run_mutex.lock("call_port_srtp_test", 1);
    std::string material = key_material();
    call_port port;
    port.index = 4;
    port.set_srtp_keys(str(material.data(), 60), str("\x00\x01", 2), str(), str("client"));
    std::string server = material.substr(16, 16) + material.substr(46, 14);
    std::string client = material.substr(0, 16) + material.substr(32, 14);
    srtp_peer sender(server, true, true), wrong_role(client, true, true);
    std::string plain;
    std::string good = sender.protect(rtp_packet(100, 7, payload_of(1)));
    std::string forged = good;
    forged[forged.size() - 1] = static_cast<char>(forged.back() ^ 1);
    EXPECT_FALSE(receive(port, forged, plain));
    std::string flipped = good;
    flipped[20] = static_cast<char>(flipped[20] ^ 0x40);
    EXPECT_FALSE(receive(port, flipped, plain)) << "a changed payload byte";
    EXPECT_FALSE(receive(port, good.substr(0, 15), plain)) << "shorter than header and tag";
    EXPECT_FALSE(receive(port, wrong_role.protect(rtp_packet(101, 7, payload_of(2))), plain));
    EXPECT_EQ(port.srtp_auth_failures, 4);
    EXPECT_EQ(port.srtp_rx.rollover[0], 0u);
    ASSERT_TRUE(receive(port, good, plain));
    EXPECT_EQ(plain, payload_of(1));
    str too_short_key("short", 5);
    port.set_srtp_keys(too_short_key, str("\x00\x01", 2), str(), str("client"));
    EXPECT_TRUE(receive(port, sender.protect(rtp_packet(102, 7, payload_of(3))), plain))
        << "material of the wrong size leaves the keys as they were";
    srv_run_mutex.unlock("call_port_srtp_test", 1);
}

// 1500 packets with a wrong tag give the drop line at the 10th, 100th and
// 1000th only; replays of an accepted packet are dropped and counted apart.
TEST(call_port_srtp, bad_tags_are_logged_at_a_bounded_rate) {
    srv_run_mutex.lock("call_port_srtp_test", 1);
    std::string material = key_material();
    call_port port;
    port.index = 5;
    port.set_srtp_keys(str(material.data(), 60), str("\x00\x01", 2), str(), str("server"));
    srtp_peer sender(material.substr(0, 16) + material.substr(32, 14), true, true);
    log_capture log(log_category::media, 4);
    std::string good = sender.protect(rtp_packet(1, 9, payload_of(1)));
    std::string plain;
    ASSERT_TRUE(receive(port, good, plain));
    for (int n = 0; n < 1500; ++n) {
        std::string forged = sender.protect(rtp_packet(static_cast<uint16_t>(2 + n), 9, payload_of(n)));
        forged[forged.size() - 1 - static_cast<size_t>(n % 10)] ^= 0x10;
        ASSERT_FALSE(receive(port, forged, plain));
    }
    EXPECT_EQ(port.srtp_auth_failures, 1500);
    EXPECT_EQ(log.text(),
              "Port 5: Dropped 10 SRTP packets with wrong MAC\n"
              "Port 5: Dropped 100 SRTP packets with wrong MAC\n"
              "Port 5: Dropped 1000 SRTP packets with wrong MAC\n");
    for (int n = 0; n < 10; ++n) EXPECT_FALSE(receive(port, good, plain)) << "replay " << n;
    EXPECT_EQ(port.srtp_replays, 10);
    EXPECT_EQ(port.srtp_auth_failures, 1500);
    EXPECT_NE(log.text().find("Port 5: Dropped 10 replayed SRTP packets"), std::string::npos);
    srv_run_mutex.unlock("call_port_srtp_test", 1);
}

// SRTCP from libsrtp2 is accepted and decrypted; 150 packets with a wrong
// tag give the discard line with the sender's address at the 1st, 10th and
// 100th only; a replayed SRTCP packet is dropped as a replay.
TEST(call_port_srtp, srtcp_check_and_bounded_discard_lines) {
    srv_run_mutex.lock("call_port_srtp_test", 1);
    std::string material = key_material();
    call_port port;
    port.index = 6;
    port.set_srtp_keys(str(material.data(), 60), str("\x00\x02", 2), str(), str("server"));
    srtp_peer sender(material.substr(0, 16) + material.substr(32, 14), false, true);
    std::string sr = std::string("\x81\xC8\x00\x06", 4) + std::string("\x00\x00\x00\x09", 4) + std::string(20, 'r');
    std::string sealed = sender.protect(sr, srtp_peer::kind::rtcp);
    ASSERT_EQ(sealed.size(), sr.size() + 14) << "the 32-bit suite still tags SRTCP with 80 bits";
    ip_adr from = ip_adr::from_bytes(str("\xC0\x00\x02\x07", 4), 7001);
    str packet(sealed.data(), static_cast<int>(sealed.size()));
    ASSERT_TRUE(port.srtcp_check_received(packet, from));
    EXPECT_EQ(std::string(packet.view()), sr);

    log_capture log(log_category::media, 7);
    for (int n = 0; n < 150; ++n) {
        std::string forged = sender.protect(sr, srtp_peer::kind::rtcp);
        forged[9 + static_cast<size_t>(n % 10)] ^= 0x01;
        str p(forged.data(), static_cast<int>(forged.size()));
        ASSERT_FALSE(port.srtcp_check_received(p, from));
    }
    EXPECT_EQ(port.srtcp_auth_failures, 150);
    // The log folds the equal lines into one repeat line, written when
    // another line follows.
    log_message(log_category::media, 1, "end of the flood");
    EXPECT_EQ(log.text(),
              "Port 6: Discard SRTCP packet from 192.0.2.7:7001 with wrong MAC\n"
              "Last message repeated 3 times\n"
              "end of the flood\n");
    str again(sealed.data(), static_cast<int>(sealed.size()));
    EXPECT_FALSE(port.srtcp_check_received(again, from));
    EXPECT_EQ(port.srtp_replays, 1);
    srv_run_mutex.unlock("call_port_srtp_test", 1);
}
