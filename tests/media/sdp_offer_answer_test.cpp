// Taking the far end's SDP on a call port: repeats, payload types and the
// far end's codec order, packet time, RTCP address, old-style hold, the
// codec of an answer, the m-line that counts, SDES keys only over TLS
// (checked against libsrtp2 as the sender), answers that keep the offered
// profile, relaying to connected ports and the capabilities read from
// headers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/encoding.h"
#include "net/ip_adr.h"
#include "sdp_port_fixture.h"
#include "srtp_peer.h"
#include "tests/log_capture.h"

namespace {

std::string offer_with(const std::string& media) {
    return "v=0\no=- 7 7 IN IP4 10.0.0.5\ns=-\nc=IN IP4 10.0.0.5\nt=0 0\n" + media;
}

const std::string pcmu_pcma_te =
    "m=audio 4000 RTP/AVP 0 8 101\na=rtpmap:101 telephone-event/8000\na=fmtp:101 0-15\n";

// 30 bytes of key and salt, fixed so that libsrtp2 can use them too.
std::string sdes_key() {
    std::string k;
    for (int i = 0; i < 30; ++i) k += static_cast<char>(0x40 + i * 3);
    return k;
}

std::string crypto_line(const std::string& suite, const std::string& key, const std::string& tail = "") {
    str text = base64_encode(str(key.data(), static_cast<int>(key.size())), -1);
    return "a=crypto:3 " + suite + " inline:" + std::string(text.view()) + tail + "\n";
}

std::string rtp_packet(uint16_t sequence, const std::string& payload) {
    std::string p(12, '\0');
    p[0] = static_cast<char>(0x80);
    p[2] = static_cast<char>(sequence >> 8);
    p[3] = static_cast<char>(sequence);
    p[8] = 0x12;
    p[9] = 0x34;
    return p + payload;
}

ip_adr adr(const char* text, int32_t port) { return ip_adr::from_bytes(parse_ip_address(str(text)), port); }

}  // namespace

// The far end's formats give the payload maps (fixed types and rtpmap
// lines) and its codec order; telephone-event present means no in-band
// DTMF unless the control half asked for it.
TEST_F(sdp_port_test, offer_gives_payload_maps_and_codec_order) {
    struct dtmf_case {
        const char* mode;
        bool inband;
    };
    for (dtmf_case c : {dtmf_case{"", false}, dtmf_case{"true", true}, dtmf_case{"false", false}}) {
        SCOPED_TRACE(c.mode);
        call_port& p = new_port("maps@test");
        p.dtmf_mode_text = c.mode;
        EXPECT_TRUE(p.process_sdp(sdp_of(offer_with(pcmu_pcma_te)), false));
        EXPECT_EQ(p.sdp_state, 1u);
        EXPECT_EQ(p.payload_maps.codec_of(0), codec_pcmu);
        EXPECT_EQ(p.payload_maps.codec_of(8), codec_pcma);
        EXPECT_EQ(p.payload_maps.codec_of(101), codec_te8000);
        EXPECT_EQ(p.payload_maps.codecs, (std::vector<int32_t>{codec_pcmu, codec_pcma, codec_te8000}));
        EXPECT_EQ(p.inband_dtmf, c.inband);
        EXPECT_EQ(p.codec, -1) << "an offer chooses no codec";
        EXPECT_EQ(p.sdp_media_adr, adr("10.0.0.5", 4000));
        EXPECT_EQ(p.rtp_dest, adr("10.0.0.5", 4000));
        erase_call_port(p.index);
    }
    // Without telephone-event the DTMF goes in-band.
    call_port& p = new_port("inband@test");
    p.process_sdp(sdp_of(offer_with("m=audio 4000 RTP/AVP 0\n")), false);
    EXPECT_TRUE(p.inband_dtmf);
}

// The first payload type met for a codec wins, fixed formats included.
TEST_F(sdp_port_test, first_payload_type_of_a_codec_wins) {
    call_port& p = new_port("first-pt@test");
    p.process_sdp(sdp_of(offer_with("m=audio 4000 RTP/AVP 0 96\na=rtpmap:0 PCMU/8000\na=rtpmap:96 PCMU/8000\n")),
                  false);
    EXPECT_EQ(p.payload_maps.payload_type_of(codec_pcmu), 0);
    EXPECT_EQ(p.payload_maps.codecs, (std::vector<int32_t>{codec_pcmu}));
    // A payload type outside 0 to 127 maps nothing.
    p.process_sdp(sdp_of(offer_with("m=audio 4002 RTP/AVP 300 9\na=rtpmap:300 G722/8000\n")), false);
    EXPECT_EQ(p.payload_maps.codec_of(300), -1);
    EXPECT_EQ(p.payload_maps.codecs, (std::vector<int32_t>{codec_g722}));
}

// A ptime that is not a positive multiple of 10 (or that is above 200)
// falls back to packet_size with a warning.
TEST_F(sdp_port_test, ptime_is_checked) {
    struct ptime_case {
        const char* line;
        int32_t ptime;
        const char* text;
        bool warned;
    };
    const ptime_case cases[] = {
        {"a=ptime:30", 30, "30", false},  {"a=ptime:25", 20, "", true},  {"a=ptime:0", 20, "", true},
        {"a=ptime:abc", 20, "", true},    {"a=ptime:500", 20, "", true}, {"a=PTIME:40", 40, "40", false},
    };
    for (const ptime_case& c : cases) {
        SCOPED_TRACE(c.line);
        log_capture log(log_category::media, 7);
        call_port& p = new_port("ptime@test");
        p.process_sdp(sdp_of(offer_with("m=audio 4000 RTP/AVP 0\n" + std::string(c.line) + "\n")), false);
        EXPECT_EQ(p.ptime, c.ptime);
        EXPECT_EQ(std::string(p.ptime_text.view()), c.text);
        EXPECT_EQ(log.text().find("Cannot process ptime") != std::string::npos, c.warned);
        EXPECT_EQ(log.text().find("Set packet length to") != std::string::npos, !c.warned);
        erase_call_port(p.index);
    }
}

// RTCP goes to the a=rtcp address and port, else to the c= address at the
// port the line names, else to the RTP port plus one.
TEST_F(sdp_port_test, rtcp_destination) {
    struct rtcp_case {
        const char* lines;
        ip_adr expected;
    };
    const rtcp_case cases[] = {
        {"a=rtcp:5001 IN IP4 10.0.0.9\n", adr("10.0.0.9", 5001)},
        {"a=rtcp:5001\n", adr("10.0.0.5", 5001)},
        {"", adr("10.0.0.5", 4001)},
        {"a=rtcp:5001 in ip6 fd00::9\n", adr("fd00::9", 5001)},
        {"a=rtcp:5001 IN XY 10.0.0.9\n", adr("10.0.0.5", 5001)},
        {"c=IN IP4 10.0.0.7\n", adr("10.0.0.7", 4001)},
    };
    for (const rtcp_case& c : cases) {
        SCOPED_TRACE(c.lines);
        call_port& p = new_port("rtcp@test");
        p.process_sdp(sdp_of(offer_with("m=audio 4000 RTP/AVP 0\n" + std::string(c.lines))), false);
        EXPECT_EQ(p.rtcp_dest, c.expected);
        erase_call_port(p.index);
    }
}

// c=IN IP4 0.0.0.0 from a desk phone puts the call on hold: our answer says
// recvonly.  The browser client uses that address without meaning hold.
TEST_F(sdp_port_test, old_style_hold) {
    for (bool webrtc : {false, true}) {
        SCOPED_TRACE(webrtc ? "browser client" : "desk phone");
        call_port& p = new_port("hold@test");
        p.is_webrtc = webrtc;
        p.process_sdp(sdp_of("v=0\no=- 1 1 IN IP4 0.0.0.0\ns=-\nc=IN IP4 0.0.0.0\nt=0 0\nm=audio 4000 RTP/AVP 0\n"),
                      false);
        EXPECT_EQ(std::string(p.remote_sdp.audio_direction().view()), webrtc ? "" : "sendonly");
        EXPECT_TRUE(p.rtcp_dest.is_empty()) << "no RTCP to the hold address";
        p.offered_codecs = {codec_pcmu};
        p.build_audio_media();
        EXPECT_EQ(std::string(p.local_sdp.audio_direction().view()), webrtc ? "sendrecv" : "recvonly");
        erase_call_port(p.index);
    }
}

// When the SDP answers our offer, the far end's first format is the codec,
// whatever our offer preferred.
TEST_F(sdp_port_test, answer_chooses_far_end_first_codec) {
    call_port& p = new_port("answer@test");
    p.offered_codecs = {codec_pcmu, codec_pcma};
    p.sdp_state = 3;
    take_reports();
    p.process_sdp(sdp_of(offer_with("m=audio 4000 RTP/AVP 8 0\n")), false);
    EXPECT_EQ(p.sdp_state, 2u);
    EXPECT_EQ(p.codec, codec_pcma);
    auto reports = take_reports();
    ASSERT_EQ(reports.size(), 1u) << "the codec goes to the control half";
    EXPECT_NE(reports[0].second.find("PCMA/8000"), std::string::npos);
}

// Only the first audio m-line with an RTP profile counts: a video line, an
// audio line with another profile before it and a second audio line after
// it are passed over.
TEST_F(sdp_port_test, first_usable_audio_line_counts) {
    call_port& p = new_port("mlines@test");
    server_setting("search_audio", "true");
    p.process_sdp(sdp_of(offer_with("m=video 5004 RTP/AVP 96\n"
                                    "m=audio 4100 udptl t38\n"
                                    "m=audio 4000 RTP/SAVPF 9\n"
                                    "m=audio 4200 RTP/AVP 0\n")),
                  false);
    EXPECT_EQ(p.sdp_media_adr.port, 4000);
    EXPECT_EQ(p.payload_maps.codecs, (std::vector<int32_t>{codec_g722}));
}

// A repeat of the last SDP, differing only in its key or in RTP/SAVP for
// RTP/AVP, is ignored while an offer or answer stands; a changed direction
// is a new SDP.
TEST_F(sdp_port_test, repeated_sdp_is_ignored) {
    call_port& p = new_port("repeat@test");
    std::string key_a = sdes_key(), key_b = sdes_key();
    key_b[0] = 'x';
    p.process_sdp(
        sdp_of(offer_with("m=audio 4000 RTP/AVP 0\n" + crypto_line("AES_CM_128_HMAC_SHA1_80", key_a))), true);
    ASSERT_EQ(p.sdp_state, 1u);
    {
        log_capture log(log_category::media, 8);
        p.process_sdp(
            sdp_of(offer_with("m=audio 4000 RTP/SAVP 0\n" + crypto_line("AES_CM_128_HMAC_SHA1_80", key_b))), true);
        EXPECT_NE(log.text().find("Ignore double SDP"), std::string::npos);
        EXPECT_EQ(std::string(p.srtp_rx_key.view()), key_a) << "the repeat changed nothing";
    }
    {
        log_capture log(log_category::media, 8);
        p.process_sdp(sdp_of(offer_with("m=audio 4000 RTP/AVP 0\na=sendonly\n")), true);
        EXPECT_EQ(log.text().find("Ignore double SDP"), std::string::npos);
        EXPECT_EQ(std::string(p.remote_sdp.audio_direction().view()), "sendonly");
    }
    // Our offer out: the same SDP again is the answer, not a repeat.
    p.sdp_state = 3;
    p.process_sdp(sdp_of(offer_with("m=audio 4000 RTP/AVP 0\na=sendonly\n")), true);
    EXPECT_EQ(p.sdp_state, 2u);
}

// SDES keys are read only from an SDP that came over TLS; over UDP the
// line is ignored and the port drops its own key.
TEST_F(sdp_port_test, sdes_key_only_over_tls) {
    std::string key = sdes_key();
    std::string media = "m=audio 4000 RTP/SAVP 0\n" + crypto_line("AES_CM_128_HMAC_SHA1_80", key);
    call_port& clear = new_port("udp@test");
    ASSERT_FALSE(clear.srtp_tx_key.empty());
    clear.process_sdp(sdp_of(offer_with(media)), false);
    EXPECT_TRUE(clear.srtp_rx_key.empty());
    EXPECT_TRUE(clear.srtp_tx_key.empty());
    clear.offered_codecs = {codec_pcmu};
    clear.build_audio_media();
    EXPECT_EQ(std::string(clear.local_sdp.print(true).view()).find("a=crypto"), std::string::npos);

    call_port& secure = new_port("tls@test");
    str tx_key = secure.srtp_tx_key;
    secure.process_sdp(sdp_of(offer_with(media)), true);
    EXPECT_EQ(std::string(secure.srtp_rx_key.view()), key);
    EXPECT_EQ(secure.srtp_tx_key, tx_key) << "our own key stays";
    EXPECT_EQ(secure.crypto_tag, 3);
    EXPECT_EQ(std::string(secure.sdp_profile.view()), "RTP/SAVP");
    EXPECT_EQ(secure.srtp_rx.tag_length, 10);
    EXPECT_EQ(secure.srtp_tx.tag_length, 10);
}

// An answer keeps each stream's profile: an RTP/SAVP offer whose key the
// port cannot take (it came over UDP) is refused with port 0, without a
// key, and no media goes to it; over TLS it is answered in RTP/SAVP with
// our key; a best-effort offer (RTP/AVP with a key) over UDP is answered
// in plain RTP on our port.
TEST_F(sdp_port_test, an_answer_keeps_the_offered_profile) {
    const struct {
        const char* profile;
        bool secure;
        const char* m_line;
        bool crypto;
        int32_t media_port;  // where our RTP goes
    } cases[] = {
        {"RTP/SAVP", false, "m=audio 0 RTP/SAVP 0", false, 0},
        {"RTP/SAVP", true, "m=audio {x-pre-lport} RTP/SAVP 0", true, 4000},
        {"RTP/AVP", false, "m=audio {x-pre-lport} RTP/AVP 0", false, 4000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + (c.secure ? " over TLS" : " over UDP"));
        call_port& p = new_port(c.secure ? "tls@test" : "udp@test");
        p.process_sdp(sdp_of(offer_with(std::string("m=audio 4000 ") + c.profile + " 0\n" +
                                        crypto_line("AES_CM_128_HMAC_SHA1_80", sdes_key()))),
                      c.secure);
        p.offered_codecs = {codec_pcmu};
        p.build_audio_media();
        const std::string answer(p.local_sdp.print(true).view());
        EXPECT_NE(answer.find(std::string(c.m_line) + "\r\n"), std::string::npos) << answer;
        EXPECT_EQ(answer.find("a=crypto") != std::string::npos, c.crypto) << answer;
        EXPECT_EQ(p.sdp_media_adr.port, c.media_port);
    }
}

// The suites, tag lengths and MKI of SDES lines; lines we cannot use are
// passed over and the first usable one counts.
TEST_F(sdp_port_test, sdes_lines) {
    std::string key = sdes_key();
    std::string short_key = key.substr(0, 20);
    struct sdes_case {
        std::string lines;
        bool keyed;
        const char* suite;
        int32_t tag_length;
        uint32_t mki_value;
        int32_t mki_length;
    };
    const sdes_case cases[] = {
        {crypto_line("AES_CM_128_HMAC_SHA1_32", key), true, "AES_CM_128_HMAC_SHA1_32", 4, 0, 0},
        {crypto_line("AES_CM_128_HMAC_SHA1_0", key), true, "AES_CM_128_HMAC_SHA1_0", 0, 0, 0},
        {crypto_line("AES_CM_128_HMAC_SHA1_80", key, "|2^20|7:2"), true, "AES_CM_128_HMAC_SHA1_80", 10, 7, 2},
        {crypto_line("AES_CM_128_HMAC_SHA1_80", key, "|5:9"), true, "AES_CM_128_HMAC_SHA1_80", 10, 5, 4},
        {crypto_line("AES_256_CM_HMAC_SHA1_80", key) + crypto_line("AES_CM_128_HMAC_SHA1_32", key), true,
         "AES_CM_128_HMAC_SHA1_32", 4, 0, 0},
        {crypto_line("AES_CM_128_HMAC_SHA1_80", short_key), false, "", 0, 0, 0},
        {"a=crypto:1 AES_CM_128_HMAC_SHA1_80 key:abc\n", false, "", 0, 0, 0},
    };
    for (const sdes_case& c : cases) {
        SCOPED_TRACE(c.lines);
        call_port& p = new_port("sdes@test");
        p.process_sdp(sdp_of(offer_with("m=audio 4000 RTP/SAVP 0\n" + c.lines)), true);
        EXPECT_EQ(!p.srtp_rx_key.empty(), c.keyed);
        EXPECT_EQ(!p.srtp_tx_key.empty(), c.keyed);
        if (c.keyed) {
            EXPECT_EQ(std::string(p.crypto_suite.view()), c.suite);
            EXPECT_EQ(p.srtp_rx.tag_length, c.tag_length);
            EXPECT_EQ(p.srtp_rx.mki_value, c.mki_value);
            EXPECT_EQ(p.srtp_rx.mki_length, c.mki_length);
        }
        erase_call_port(p.index);
    }
}

// The key read from the SDP decrypts what libsrtp2 protects with it.
TEST_F(sdp_port_test, sdes_key_decrypts_libsrtp2_packets) {
    std::string key = sdes_key();
    for (bool tag80 : {true, false}) {
        SCOPED_TRACE(tag80 ? "80-bit tag" : "32-bit tag");
        call_port& p = new_port("srtp@test");
        const char* suite = tag80 ? "AES_CM_128_HMAC_SHA1_80" : "AES_CM_128_HMAC_SHA1_32";
        p.process_sdp(sdp_of(offer_with("m=audio 4000 RTP/SAVP 0\n" + crypto_line(suite, key))), true);
        srtp_peer sender(key, tag80, true);
        ASSERT_TRUE(sender.ready);
        for (uint16_t n = 0; n < 20; ++n) {
            std::string payload(160, static_cast<char>(n));
            std::string packet = sender.protect(rtp_packet(static_cast<uint16_t>(1000 + n), payload));
            str datagram(packet.data(), static_cast<int>(packet.size()));
            str plain;
            ASSERT_TRUE(p.srtp_check_received(datagram, 12, plain, false)) << n;
            EXPECT_EQ(std::string(plain.view()), payload);
        }
        erase_call_port(p.index);
    }
}

// The media of a connected call that is not plain audio is relayed: each
// m-line with a port gets a socket pair here and on the peer, the peer
// offers it pointing at its own sockets, and a T.38 line stops the ports'
// own RTP.
TEST_F(sdp_port_test, relay_to_connected_port) {
    call_port& a = new_port("relay-a@test");
    call_port& b = new_port("relay-b@test");
    connect(a, b);
    a.rtp_dest = adr("10.0.0.1", 7000);
    a.process_sdp(sdp_of(offer_with("m=audio 4000 RTP/AVP 0\n"
                                    "m=video 5004 RTP/AVP 96\na=rtpmap:96 H264/90000\na=rtcp:5010 IN IP4 10.0.0.6\n"
                                    "m=video 0 RTP/AVP 97\n")),
                  false);
    EXPECT_EQ(a.sdp_relay, 2u);
    EXPECT_EQ(b.sdp_relay, 2u);
    ASSERT_EQ(a.relay_sockets.count(1), 1u);
    EXPECT_EQ(a.relay_sockets.count(2), 0u) << "a refused m-line gets no sockets";
    const relay_socket_pair& own = a.relay_sockets[1];
    EXPECT_TRUE(own.rtp.is_open());
    EXPECT_EQ(own.rtcp.local_port(), own.rtp.local_port() + 1);
    EXPECT_EQ(own.rtp_dest, adr("10.0.0.5", 5004));
    EXPECT_EQ(own.rtcp_dest, adr("10.0.0.6", 5010));
    EXPECT_EQ(a.relay_sockets.count(0), 1u) << "the audio line is relayed too";
    ASSERT_EQ(b.relay_sockets.count(1), 1u);
    EXPECT_TRUE(b.relay_sockets[1].rtp.is_open());
    EXPECT_EQ(a.rtp_dest, adr("10.0.0.1", 7000)) << "no T.38: own RTP goes on";

    sdp_session relayed = b.relayed_sdp();
    ASSERT_EQ(relayed.media.size(), 3u);
    EXPECT_EQ(std::string(relayed.media[0].port.view()), "{x-pre-lport}");
    EXPECT_EQ(relayed.media[1].port.to_int(), b.relay_sockets[1].rtp.local_port());
    EXPECT_EQ(std::string(relayed.media[2].port.view()), "0");
    EXPECT_EQ(lines_of(relayed.media[1]),
              "a=rtpmap:96 H264/90000\na=rtcp:" + std::to_string(b.relay_sockets[1].rtcp.local_port()) + "\n");
    EXPECT_EQ(std::string(relayed.connection_address.view()), "{x-pre-adrs}");
    EXPECT_EQ(relayed.session_id, b.local_sdp.session_id);

    // A further SDP while relaying is relayed again (state 3).
    a.process_sdp(sdp_of(offer_with("m=audio 4000 RTP/AVP 0\nm=video 5006 RTP/AVP 96\n")), false);
    EXPECT_EQ(a.sdp_relay, 3u);
    EXPECT_EQ(b.sdp_relay, 3u);
}

TEST_F(sdp_port_test, relayed_t38_stops_own_rtp) {
    call_port& a = new_port("t38-a@test");
    call_port& b = new_port("t38-b@test");
    connect(a, b);
    a.rtp_dest = adr("10.0.0.1", 7000);
    b.rtp_dest = adr("10.0.0.2", 7000);
    a.rtcp_started = b.rtcp_started = true;
    a.process_sdp(sdp_of(offer_with("m=image 4000 udptl t38\na=T38FaxVersion:0\n")), false);
    EXPECT_EQ(a.sdp_relay, 2u);
    EXPECT_TRUE(a.rtp_dest.is_empty());
    EXPECT_TRUE(b.rtp_dest.is_empty());
    EXPECT_FALSE(a.rtcp_started || b.rtcp_started);
}

// With search_audio an SDP with audio among other media is taken as audio
// by a connected port; without it the SDP is relayed.
TEST_F(sdp_port_test, search_audio_decides_relay) {
    for (bool search : {false, true}) {
        SCOPED_TRACE(search ? "search_audio" : "all audio");
        server_setting("search_audio", search ? "true" : "false");
        call_port& a = new_port("search-a@test");
        call_port& b = new_port("search-b@test");
        connect(a, b);
        a.process_sdp(sdp_of(offer_with("m=audio 4000 RTP/AVP 0\nm=video 5004 RTP/AVP 96\n")), false);
        EXPECT_EQ(a.sdp_relay, search ? 0u : 2u);
        EXPECT_EQ(a.payload_maps.codecs.empty(), !search);
        release_all();
    }
}

// Capabilities from headers in any case and form; UPDATE once seen stays.
TEST_F(sdp_port_test, peer_capabilities) {
    call_port& p = new_port("caps@test");
    sip_message first = sip_message::parse_text(
        str("INVITE sip:a@b SIP/2.0\r\nk: timer, 100REL\r\nu: talk, Telephone-Event;rate=8000\r\n"
            "Allow: INVITE, ACK, update;x=1\r\nUser-Agent: phone/1\r\nContent-Length: 0\r\n\r\n"));
    p.read_peer_capabilities(first);
    EXPECT_TRUE(p.peer_100rel);
    EXPECT_TRUE(p.peer_telephone_event);
    EXPECT_TRUE(p.peer_update);
    EXPECT_EQ(std::string(p.user_agent.view()), "phone/1");
    sip_message second = sip_message::parse_text(
        str("SIP/2.0 200 OK\r\nAllow: INVITE, ACK\r\nSupported: 100relx\r\nContent-Length: 0\r\n\r\n"));
    p.read_peer_capabilities(second);
    EXPECT_TRUE(p.peer_update) << "only ever set";
    EXPECT_EQ(std::string(p.user_agent.view()), "phone/1") << "no User-Agent keeps the last one";

    call_port& q = new_port("caps2@test");
    q.read_peer_capabilities(second);
    EXPECT_FALSE(q.peer_100rel);
    EXPECT_FALSE(q.peer_update);
}
