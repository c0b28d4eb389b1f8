// A call port's RTP on loopback, on the hand clock: the 10 ms send clock
// and its catch-up, generated packets (sequence, timestamp, SSRC, marker),
// silence suppression, the receive path's SSRC and sequence rules, a third
// party spraying the port, learning again after new media, its bounded
// header walk, RTP pass-through between two ports, transcoding
// PCMA to PCMU through the sender slots (SNR), relayed telephone events,
// the mixing primitives and the link commands, a late burst of received
// audio kept whole by a recording.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "channel/item_tags.h"
#include "channel/rtp_thread.h"
#include "channel/message.h"
#include "codec_test_support.h"
#include "core/encoding.h"
#include "core/file.h"
#include "core/named_mutex.h"
#include "media/audio_coding.h"
#include "media/call_port/call_port_table.h"
#include "media/codec_registry.h"
#include "media/conference_mixer.h"
#include "media/media_ports.h"
#include "media/rtp_header.h"
#include "media/rtp_loop_media.h"
#include "media/pcap_records.h"
#include "media/rtp_sending.h"
#include "media/wav_files.h"
#include "tests/media/audio_requests.h"
#include "tests/hand_clock.h"
#include "tests/log_capture.h"
#include "tests/media/rtp_port_fixture.h"
#include "tests/run_command.h"

// ptime 20: one packet every second tick, consecutive sequence numbers,
// timestamps +160, the port's SSRC, the marker on the first packet only.
TEST_F(rtp_media, the_send_clock_sends_one_packet_per_packet_time) {
    call_port& a = media_port("send-1", codec_pcmu, 20, far_a);
    start_sending(a);
    run_ms(1000);
    std::vector<heard_packet> heard = hear(far_a);
    ASSERT_GE(heard.size(), 49u);
    ASSERT_LE(heard.size(), 51u);
    for (size_t k = 0; k < heard.size(); ++k) {
        EXPECT_EQ(heard[k].payload_type, 0) << k;
        EXPECT_EQ(heard[k].marker != 0, k == 0) << k;
        EXPECT_EQ(heard[k].ssrc, a.ssrc) << k;
        EXPECT_EQ(heard[k].payload.length(), 160) << k;
        if (k == 0) continue;
        EXPECT_EQ(heard[k].seq, (heard[k - 1].seq + 1) & 0xFFFF) << k;
        EXPECT_EQ(heard[k].timestamp, heard[k - 1].timestamp + 160) << k;
    }
    EXPECT_EQ(a.tx_packets, heard.size());
    EXPECT_EQ(a.tx_octets, 160 * heard.size());

    // tshark reads the same stream as RTP: version 2, PCMU, the marker on
    // the first packet only, consecutive sequence numbers, +160 timestamps.
    if (system("tshark -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "tshark is not installed";
    str file = pcap_file_header();
    for (size_t k = 0; k < heard.size(); ++k)
        file += pcap_record(1700000000000000ull + k * 20000, a.local_rtp_adr, a.rtp_dest, heard[k].raw);
    std::string name = scratch("sent_rtp.pcap");
    file_of_bytes(name, file.c_str(), static_cast<size_t>(file.length()));
    int status = 0;
    std::string fields = run_command("HOME=. tshark -n -r " + name + " -d udp.port==" +
                                         std::to_string(a.rtp_dest.port) +
                                         ",rtp -T fields -e rtp.version -e rtp.p_type -e rtp.marker -e rtp.seq "
                                         "-e rtp.timestamp 2>/dev/null </dev/null",
                                     &status);
    ASSERT_EQ(status, 0) << fields;
    std::string expected;
    for (size_t k = 0; k < heard.size(); ++k)
        expected += "2\t0\t" + std::string(k == 0 ? "1" : "0") + "\t" + std::to_string((heard[0].seq + k) & 0xFFFF) +
                    "\t" + std::to_string(static_cast<uint32_t>(heard[0].timestamp + 160 * k)) + "\n";
    // Older tshark prints the marker as True/False.
    for (auto [word, digit] : {std::pair{"\tTrue\t", "\t1\t"}, std::pair{"\tFalse\t", "\t0\t"}})
        for (size_t at = fields.find(word); at != std::string::npos; at = fields.find(word))
            fields.replace(at, strlen(word), digit);
    EXPECT_EQ(fields, expected);
}

// Behind by 30 ms the ticks run back to back until the due time is reached
// again; behind by more than 40 ms the missed ticks are dropped.
TEST_F(rtp_media, the_clock_catches_up_at_most_40_ms) {
    call_port& a = media_port("clock", codec_pcmu, 10, far_a);
    start_sending(a);
    a.rtcp_timer.clear();  // only the clock in the queue
    uint64_t due = rtp_clock_due();
    advance_clock_ms(30);
    int ran = run_due_timers(rtp_thread_queue, 10);
    EXPECT_EQ(ran, 3);  // the late tick and the two missed ones back to back
    EXPECT_EQ(rtp_clock_due(), due + 3 * rtp_tick_ns);
    hear(far_a);
    advance_clock_ms(100);
    ran = run_due_timers(rtp_thread_queue, 10);
    // The late tick finds itself more than 40 ms behind: one immediate
    // tick follows, and the next one comes 20 ms later.
    EXPECT_EQ(ran, 2);
    EXPECT_EQ(rtp_clock_due(), clock_ns() + 2 * rtp_tick_ns);
    // With no port sending the clock stops.
    a.sending = false;
    run_ms(20);
    EXPECT_EQ(rtp_clock_due(), 0u);
}

// A failed dialog never starts sending.
TEST_F(rtp_media, a_failed_dialog_does_not_send) {
    call_port& a = media_port("failed", codec_pcmu, 20, far_a);
    a.call_state = 486;
    start_sending(a);
    EXPECT_FALSE(a.sending);
    EXPECT_EQ(rtp_clock_due(), 0u);
}

// The only sender delivers nothing: 50 packets are skipped, the 51st goes
// out as coded silence, and only sent packets advance the sequence.
TEST_F(rtp_media, silence_of_the_only_sender_is_suppressed_but_for_one_packet_in_51) {
    call_port& a = media_port("quiet-a", codec_pcmu, 20, far_a);
    call_port& b = media_port("quiet-b", codec_pcmu, 20, far_b);
    b.add_rtp_dest(a.index);  // a's one sender slot: b, which sends nothing
    a.sending = true;
    for (int k = 0; k < 120; ++k) a.send_rtp();
    std::vector<heard_packet> heard = hear(far_a);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[1].seq, (heard[0].seq + 1) & 0xFFFF);
    EXPECT_EQ(a.missing_frames, 240u);
}

// Received packets: the first SSRC is adopted silently; a new SSRC from the
// learned address is taken at once; another address is ignored while the
// learnt source keeps sending (two lines for 250 packets), also after
// 100 ms of its silence, and taken only once it has been silent for the
// media time-out.
TEST_F(rtp_media, the_ssrc_rules_keep_a_second_source_out) {
    call_port& a = media_port("ssrc", codec_pcmu, 20, far_a);
    udp_socket intruder;
    ASSERT_TRUE(intruder.open(0, str("127.0.0.1")));
    str payload(static_cast<unsigned char>(0xFF), 160);
    log_capture log(log_category::media, 5);
    deliver(a, rtp_packet(0, 0, 100, 1000, str("AAAA"), payload), far_a);
    EXPECT_EQ(a.remote_ssrc, str("AAAA"));
    EXPECT_EQ(a.rx_packets, 1u);
    for (int k = 0; k < 250; ++k) deliver(a, rtp_packet(0, 0, 500 + k, 9000, str("BBBB"), payload), intruder);
    EXPECT_EQ(a.rx_packets, 1u);
    EXPECT_EQ(a.remote_ssrc, str("AAAA"));
    // Lines at the 101st and the 202nd (the log folds the repeated text).
    EXPECT_NE(log.text().find("Ignoring media from 127.0.0.1"), std::string::npos);
    EXPECT_EQ(a.foreign_packets, 250 - 202);
    deliver(a, rtp_packet(0, 0, 7, 50, str("CCCC"), payload), far_a);
    EXPECT_EQ(a.remote_ssrc, str("CCCC"));
    EXPECT_NE(log.text().find("Tuning to new SSRC\n"), std::string::npos);
    advance_clock_ms(100);
    deliver(a, rtp_packet(0, 0, 600, 9000, str("BBBB"), payload), intruder);
    EXPECT_EQ(a.remote_ssrc, str("CCCC")) << "100 ms of silence hand over nothing";
    EXPECT_EQ(a.rtp_dest.port, far_a.local_port());
    advance_clock_ms(static_cast<int32_t>(a.rtp_timeout) * 1000);
    deliver(a, rtp_packet(0, 0, 601, 9160, str("BBBB"), payload), intruder);
    EXPECT_EQ(a.remote_ssrc, str("BBBB"));
    EXPECT_EQ(a.rtp_dest.port, intruder.local_port());
    EXPECT_NE(log.text().find("Tuning to new SSRC from 127.0.0.1"), std::string::npos);
    EXPECT_NE(log.text().find("Media source moves from 127.0.0.1:" + std::to_string(far_a.local_port())),
              std::string::npos);
}

// A third party sprays the port from another address while the far end's
// stream runs with gaps of 150 ms: whatever it sends (RTP of a type of the
// dialog with its own SSRC or the far end's, a telephone event, relay and
// unknown payload types, a bad version, padding that claims too much,
// ZRTP, DTLS, STUN, RTCP, noise), it is never learnt, never reaches the
// peer and gets nothing back, and the far end's stream goes on untouched.
TEST_F(rtp_media, a_third_party_spraying_the_port_is_never_heard) {
    call_port& a = media_port("spray-a", codec_pcmu, 20, far_a);
    call_port& b = media_port("spray-b", codec_pcmu, 20, far_b);
    a.set_rtp_dest({b.index});
    b.set_rtp_dest({a.index});
    a.determine_pt_mode();
    b.determine_pt_mode();
    ASSERT_EQ(b.pt_mode, 1u);  // what a takes in reaches far_b unchanged
    udp_socket intruder;
    ASSERT_TRUE(intruder.open(0, str("127.0.0.2")));
    ip_adr from_intruder = ip_adr::from_bytes(parse_ip_address(str("127.0.0.2")), intruder.local_port());
    str heard_payload(static_cast<unsigned char>(0x55), 160), sprayed(static_cast<unsigned char>(0xAA), 160);
    str padded = rtp_packet(0, 0, 7004, 0, str("EVIL"), sprayed);
    padded.set_at(0, 0xA0);
    padded.set_at(padded.length() - 1, 200);
    str noise;
    for (int k = 0; k < 172; ++k) noise += static_cast<char>((k * 73 + 41) & 0xFF);
    struct spray_case {
        str datagram;
        const char* what;
    };
    const spray_case cases[] = {
        {rtp_packet(0, 0, 7000, 9000, str("EVIL"), sprayed), "a type of the dialog, its own SSRC"},
        {rtp_packet(0, 0, 7000, 9000, str("FARA"), sprayed), "a type of the dialog, the far end's SSRC"},
        {rtp_packet(1, 101, 7001, 9000, str("FARA"), str("\x05\x80\x00\xA0", 4)), "a telephone event"},
        {rtp_packet(0, 80, 7002, 0, str("EVIL"), sprayed), "a relay type"},
        {rtp_packet(0, 99, 7003, 0, str("EVIL"), sprayed), "a type nobody offered"},
        {str("\x40\x00", 2) + rtp_packet(0, 0, 1, 0, str("EVIL"), sprayed).mid(2), "version 1"},
        {padded, "padding longer than the payload"},
        {str("\x10\x00\x00\x01ZRTPEVIL\x50\x5A\x00\x10" "Confirm2", 24) + sprayed, "ZRTP"},
        {str("\x16\xFE\xFD\x00\x00\x00\x00\x00\x00\x00\x00\x00\x10", 13) + sprayed, "DTLS"},
        {str("\x00\x01\x00\x00\x21\x12\xA4\x42" "ABCDEFGHIJKL", 20), "STUN"},
        {str("\x80\xC8\x00\x06", 4) + str("EVIL") + str(static_cast<unsigned char>(0), 20), "RTCP"},
        {noise, "noise"},
    };
    log_capture log(log_category::media, 5);
    uint32_t seq = 100, sent = 0;
    for (const spray_case& c : cases) {
        for (int k = 0; k < 3; ++k) {
            deliver(a, rtp_packet(0, 0, seq, seq * 160, str("FARA"), heard_payload), far_a);
            ++seq;
            ++sent;
            advance_clock_ms(150);
            for (int n = 0; n < 5; ++n) a.on_rtp(c.datagram, from_intruder, clock_ns());
        }
        EXPECT_EQ(a.rx_packets, sent) << c.what;
        EXPECT_EQ(a.rtp_learned_adr.port, far_a.local_port()) << c.what;
        EXPECT_EQ(a.rtp_dest.port, far_a.local_port()) << c.what;
        EXPECT_EQ(a.remote_ssrc, str("FARA")) << c.what;
        EXPECT_FALSE(a.zrtp_active) << c.what;
        EXPECT_TRUE(a.rtcp_dest.address != from_intruder.address) << c.what;
        std::vector<heard_packet> heard = hear(far_b);
        EXPECT_EQ(heard.size(), 3u) << c.what;
        for (const heard_packet& h : heard) EXPECT_EQ(h.payload, heard_payload) << c.what;
        EXPECT_TRUE(take_reports().empty()) << c.what << ": reported to the control half";
    }
    // A datagram stamped before the far end's latest one (read in an
    // earlier batch, handled after it) finds the source just as loud.
    deliver(a, rtp_packet(0, 0, seq, seq * 160, str("FARA"), heard_payload), far_a);
    hear(far_b);
    for (int n = 0; n < 5; ++n)
        a.on_rtp(rtp_packet(0, 0, 7100, 9000, str("EVIL"), sprayed), from_intruder, clock_ns() - ms_to_ns(5));
    EXPECT_EQ(a.rtp_learned_adr.port, far_a.local_port()) << "a datagram stamped in the past";
    EXPECT_EQ(log.text().find("Tuning to new SSRC"), std::string::npos);
    EXPECT_EQ(log.text().find("Media source moves"), std::string::npos);
    // The other direction goes to the far end, none of it to the intruder.
    deliver(b, rtp_packet(0, 0, 1, 160, str("FARB"), heard_payload), far_b);
    EXPECT_EQ(hear(far_a).size(), 1u);
    str got;
    ip_adr from;
    EXPECT_FALSE(intruder.receive(got, from)) << "the intruder got " << got.length() << " bytes";
}

// The learning starts afresh with new media: a NAT'd far end whose SDP
// names an address it never sends from moves to a new source port with a
// re-INVITE, and the next packet from the new port is its source while the
// old one still sends; a re-INVITE that keeps the address (hold) keeps the
// source, and so does the first SDP, which may come after the first RTP.
// A packet from the address the SDP names always takes over.
TEST_F(rtp_media, new_media_in_a_reinvite_is_learnt_again) {
    call_port& a = media_port("relearn", codec_pcmu, 20, far_a);
    udp_socket old_port, new_port;
    ASSERT_TRUE(old_port.open(0, str("127.0.0.1")));
    ASSERT_TRUE(new_port.open(0, str("127.0.0.1")));
    auto offer = [&](int media_port, const char* direction) {
        std::string text = "v=0\r\no=- 1 2 IN IP4 192.0.2.10\r\ns=-\r\nc=IN IP4 192.0.2.10\r\nt=0 0\r\nm=audio " +
                           std::to_string(media_port) + " RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=" + direction + "\r\n";
        a.process_sdp(sdp_session(str(text.c_str())), false);
    };
    str payload(static_cast<unsigned char>(0xFF), 160);
    uint32_t seq = 1;
    auto from = [&](udp_socket& s) { deliver(a, rtp_packet(0, 0, seq, seq * 160, str("NATS"), payload), s), ++seq; };
    a.sdp_media_adr = ip_adr();  // RTP comes before the SDP of the answer
    from(old_port);
    EXPECT_EQ(a.rtp_dest.port, old_port.local_port());
    offer(4000, "sendrecv");
    EXPECT_EQ(a.rtp_dest.port, old_port.local_port()) << "the first SDP keeps the source";
    from(new_port);
    EXPECT_EQ(a.rtp_dest.port, old_port.local_port()) << "the learnt source still sends";
    offer(4000, "sendonly");
    from(new_port);
    EXPECT_EQ(a.rtp_dest.port, old_port.local_port()) << "the same media address keeps the source";
    offer(4002, "sendrecv");
    EXPECT_EQ(a.rtp_dest, ip_adr::from_bytes(parse_ip_address(str("192.0.2.10")), 4002));
    from(new_port);
    EXPECT_EQ(a.rtp_dest.port, new_port.local_port());
    uint32_t taken = a.rx_packets;
    from(old_port);
    EXPECT_EQ(a.rx_packets, taken) << "the old port is a stranger now";
    EXPECT_EQ(a.rtp_dest.port, new_port.local_port());
    // The address the far end's SDP names needs no waiting.
    a.sdp_media_adr = ip_adr::from_bytes(parse_ip_address(str("127.0.0.1")), far_a.local_port());
    from(far_a);
    EXPECT_EQ(a.rtp_dest.port, far_a.local_port());
}

// Sequence numbers: a step from 65535 to 0 adds a roll-over; a repeated
// number is counted but goes no further.
TEST_F(rtp_media, the_extended_sequence_rolls_over_and_duplicates_stop) {
    call_port& a = media_port("seq", codec_pcmu, 20, far_a);
    str payload(static_cast<unsigned char>(0xFF), 160);
    deliver(a, rtp_packet(0, 0, 65535, 0, str("AAAA"), payload), far_a);
    int32_t before = a.rx_ext_seq;
    deliver(a, rtp_packet(0, 0, 0, 160, str("AAAA"), payload), far_a);
    EXPECT_EQ(a.rx_ext_seq, before + 1);
    EXPECT_EQ(a.rx_ext_seq & 0xFFFF, 0);
    deliver(a, rtp_packet(0, 0, 0, 160, str("AAAA"), payload), far_a);
    EXPECT_EQ(a.rx_packets, 3u);
}

// The header walk stays inside the datagram: a CSRC count or an extension
// length that claims more is dropped uncounted; a walk that fits is taken.
TEST_F(rtp_media, header_walks_that_claim_too_much_are_dropped) {
    struct walk_case {
        std::string bytes;  // the first header byte and what follows the SSRC
        int expected_length;
        const char* why;
    };
    auto header = [](uint8_t first, const std::string& tail) {
        std::string h;
        h += static_cast<char>(first);
        h += std::string("\x00\x00\x01\x00\x00\x00\x10", 7);
        h += "SSRC";
        return h + tail;
    };
    const walk_case cases[] = {
        {header(0x80, std::string(4, 'x')), 12, "no CSRC, no extension"},
        {header(0x82, std::string(8, 'x')), 20, "two CSRCs fit exactly"},
        {header(0x8F, std::string(59, 'x')), -1, "fifteen CSRCs, one byte short"},
        {header(0x90, std::string("\xBE\xDE\x00\x01", 4) + "abcd"), 20, "extension of one word"},
        {header(0x90, std::string("\xBE\xDE\xFF\xFF", 4) + "abcd"), -1, "extension claims 65535 words"},
        {header(0x90, std::string("\xBE", 1)), -1, "extension header cut off"},
        {std::string("\x80\x00", 2), -1, "shorter than a header"},
    };
    for (const walk_case& c : cases)
        EXPECT_EQ(rtp_header_length(str(c.bytes.data(), static_cast<int>(c.bytes.size()))), c.expected_length)
            << c.why;
    call_port& a = media_port("walk", codec_pcmu, 20, far_a);
    const std::string& bad = cases[4].bytes;
    deliver(a, str(bad.data(), static_cast<int>(bad.size())), far_a);
    EXPECT_EQ(a.rx_packets, 0u);
}

// Two PCMU ports in RTP pass-through: the first packet after the switch
// carries the marker and continues the peer's own sequence; a gap in the
// received sequence is reproduced; the payload passes unchanged.
TEST_F(rtp_media, pass_through_restamps_with_the_peers_own_sequence) {
    call_port& a = media_port("pt-a", codec_pcmu, 20, far_a);
    call_port& b = media_port("pt-b", codec_pcmu, 20, far_b);
    a.set_rtp_dest({b.index});
    b.set_rtp_dest({a.index});
    a.determine_pt_mode();
    b.determine_pt_mode();
    ASSERT_EQ(a.pt_mode, 1u);
    ASSERT_EQ(b.pt_mode, 1u);
    int32_t b_seq = b.tx_seq;
    uint32_t b_ts = static_cast<uint32_t>(b.tx_timestamp);
    str payload("0123456789", 10);
    deliver(a, rtp_packet(0, 0, 1000, 5000, str("FARA"), payload), far_a);
    deliver(a, rtp_packet(0, 0, 1001, 5160, str("FARA"), payload), far_a);
    deliver(a, rtp_packet(0, 0, 1003, 5480, str("FARA"), payload), far_a);
    std::vector<heard_packet> heard = hear(far_b);
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_TRUE(heard[0].marker);
    EXPECT_FALSE(heard[1].marker);
    EXPECT_EQ(heard[0].seq, static_cast<uint32_t>(b_seq) & 0xFFFF);
    EXPECT_EQ(heard[0].timestamp, b_ts);
    EXPECT_EQ(heard[1].seq, (heard[0].seq + 1) & 0xFFFF);
    EXPECT_EQ(heard[2].seq, (heard[0].seq + 3) & 0xFFFF);
    EXPECT_EQ(heard[2].timestamp, b_ts + 480);
    EXPECT_EQ(hex_encode(heard[2].ssrc, false), hex_encode(b.ssrc, false));
    EXPECT_EQ(heard[2].payload, payload);
    // A new SSRC: the peer draws a fresh SSRC and sends the sender's own
    // numbers, with the marker.
    advance_clock_ms(200);
    deliver(a, rtp_packet(0, 0, 42, 777, str("NEWS"), payload), far_a);
    heard = hear(far_b);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_TRUE(heard[0].marker);
    EXPECT_EQ(heard[0].seq, 42u);
    EXPECT_EQ(heard[0].timestamp, 777u);
    EXPECT_EQ(heard[0].ssrc, b.ssrc);
}

// A port's RTP socket read through the RTP loop's media side: one datagram
// a pass while it keeps up; once a datagram was already waiting when the
// previous pass was woken, everything else it holds in the same pass, in
// order, as the peer hears it.  A port whose DTLS may still start stays at
// one a pass.  The wait ends are the test's: the first pass "ended" ten
// seconds on, so what was sent before the second pass was waiting then.
TEST_F(rtp_media, a_socket_that_fell_behind_is_served_whole_in_one_pass) {
    struct backlog_case {
        const char* what;
        bool ice;               // the port may still start DTLS
        uint32_t after_second;  // packets the peer heard after the second pass
    };
    for (const backlog_case& c : {backlog_case{"plain RTP", false, 6}, backlog_case{"ICE before DTLS", true, 2}}) {
        SCOPED_TRACE(c.what);
        call_port& a = media_port(c.ice ? "behind-ice-a" : "behind-a", codec_pcmu, 20, far_a);
        call_port& b = media_port(c.ice ? "behind-ice-b" : "behind-b", codec_pcmu, 20, far_b);
        a.set_rtp_dest({b.index});
        b.set_rtp_dest({a.index});
        a.determine_pt_mode();
        b.determine_pt_mode();
        if (c.ice) {
            a.ice_pwd_remote = str("far-password");
            a.dtls_started = false;
        }
        far_a.set_destination(ip_adr::from_bytes(parse_ip_address(str("127.0.0.1")), a.rtp_socket.local_port()));
        auto send = [&](uint32_t k) {
            far_a.send(rtp_packet(0, 0, 100 + k, 160 * k, str("FARA"), str(static_cast<unsigned char>(k), 160)));
        };
        event_set& set = rtp_event_set();
        auto pass = [&](uint64_t wait_end) {
            int ready = set.wait(0);
            if (ready > 0) serve_media_sockets(set, ready, wait_end);
        };
        std::vector<uint32_t> heard_order;
        auto listen = [&] {
            for (const heard_packet& h : hear(far_b)) heard_order.push_back(static_cast<uint32_t>(h.payload.at(0)));
        };
        send(1);
        pass(clock_ns() + s_to_ns(10));
        listen();
        EXPECT_EQ(heard_order.size(), 1u);
        for (uint32_t k = 2; k <= 6; ++k) send(k);
        pass(clock_ns() + s_to_ns(11));
        listen();
        EXPECT_EQ(heard_order.size(), c.after_second);
        for (int more = 0; more < 8; ++more) pass(clock_ns() + s_to_ns(12 + more));
        listen();
        EXPECT_EQ(heard_order, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
        EXPECT_EQ(a.rx_packets, 6u);
        erase_call_port(a.index);
        erase_call_port(b.index);
    }
}

// A transfer: b relays a in pass-through, a hangs up and c is connected
// to b before b sends a packet of its own.  What b sends of c continues
// b's sequence and timestamp, whatever numbers c's far end uses (a jump
// backwards makes the far end's jitter buffer drop every packet as late).
TEST_F(rtp_media, pass_through_continues_the_peers_numbers_when_the_source_changes) {
    udp_socket far_c;
    ASSERT_TRUE(far_c.open(0, str("127.0.0.1")));
    call_port& a = media_port("src-a", codec_pcmu, 20, far_a);
    call_port& b = media_port("src-b", codec_pcmu, 20, far_b);
    call_port& c = media_port("src-c", codec_pcmu, 20, far_c);
    auto item = [](int32_t i) { return msg_item(msg_tag::port, str("%d", format_arg_int(i))); };
    soap_connect_calls(item(a.index) + item(b.index));
    ASSERT_EQ(b.pt_mode, 1u);
    str payload("0123456789", 10);
    deliver(c, rtp_packet(0, 0, 100, 16000, str("FARC"), payload), far_c);  // c talks before it is connected
    deliver(a, rtp_packet(0, 0, 30000, 900000, str("FARA"), payload), far_a);
    deliver(a, rtp_packet(0, 0, 30001, 900160, str("FARA"), payload), far_a);
    std::vector<heard_packet> before = hear(far_b);
    ASSERT_EQ(before.size(), 2u);
    erase_call_port(a.index);
    soap_connect_calls(item(b.index) + item(c.index));
    ASSERT_EQ(b.pt_mode, 1u);
    deliver(c, rtp_packet(0, 0, 101, 16160, str("FARC"), payload), far_c);
    deliver(c, rtp_packet(0, 0, 102, 16320, str("FARC"), payload), far_c);
    std::vector<heard_packet> after = hear(far_b);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].ssrc, before[1].ssrc);
    EXPECT_TRUE(after[0].marker);
    EXPECT_EQ(after[0].seq, (before[1].seq + 1) & 0xFFFF);
    EXPECT_EQ(after[0].timestamp, before[1].timestamp + 160);
    EXPECT_EQ(after[1].seq, (before[1].seq + 2) & 0xFFFF);
    EXPECT_EQ(after[1].timestamp, before[1].timestamp + 320);
}

// A peer with another packet time falls back to transcoding.
TEST_F(rtp_media, a_different_packet_time_falls_back_to_transcoding) {
    call_port& a = media_port("ptime-a", codec_pcmu, 20, far_a);
    call_port& b = media_port("ptime-b", codec_pcmu, 30, far_b);
    a.set_rtp_dest({b.index});
    b.set_rtp_dest({a.index});
    b.determine_pt_mode();
    ASSERT_EQ(b.pt_mode, 1u);
    log_capture log(log_category::media, 6);
    deliver(a, rtp_packet(0, 0, 1, 160, str("FARA"), str(static_cast<unsigned char>(0xFF), 160)), far_a);
    EXPECT_EQ(b.pt_mode, 0u);
    EXPECT_NE(log.text().find("Different packet size (30 and 20), falling back to transcoding"), std::string::npos);
    EXPECT_EQ(b.senders[static_cast<size_t>(b.find_sender(a.index, sender_kind::peer))].backlog(), 2);
}

// PCMA received on one port leaves the other as PCMU: decoded into the mix
// and coded again, with the audio intact (SNR of the round trip).
TEST_F(rtp_media, pcma_is_transcoded_to_pcmu_through_the_sender_slots) {
    call_port& a = media_port("tx-a", codec_pcma, 20, far_a);
    call_port& b = media_port("tx-b", codec_pcmu, 20, far_b);
    a.set_rtp_dest({b.index});
    b.set_rtp_dest({a.index});
    start_sending(b);
    hear(far_b);
    std::vector<int16_t> speech = sine(8000, 440, 8000);
    codec_state coder;
    for (int k = 0; k < 50; ++k) {
        std::vector<int16_t> chunk(speech.begin() + 160 * k, speech.begin() + 160 * (k + 1));
        str pcma = encode_audio(coder, codec_pcma, samples_str(chunk));
        deliver(a, rtp_packet(k == 0, 8, 10 + k, 160 * k, str("FARA"), pcma), far_a);
        run_ms(20);
    }
    std::vector<heard_packet> heard = hear(far_b);
    ASSERT_GE(heard.size(), 45u);
    codec_state decoder;
    std::vector<int16_t> out;
    for (const heard_packet& h : heard) {
        EXPECT_EQ(h.payload_type, 0);
        std::vector<int16_t> s = samples_of(decode_audio(decoder, codec_pcmu, h.payload, true));
        out.insert(out.end(), s.begin(), s.end());
    }
    EXPECT_GE(best_level_matched_snr_db(speech, out), 30.0);
}

// A relayed digit: the peer's first event packet has the marker, later
// ones the same timestamp and growing durations; the far end's end packet
// gives three identical end packets sharing one sequence number; late
// copies of the ended event are not relayed again; the next audio packet
// has the marker.
TEST_F(rtp_media, relayed_telephone_events_end_with_three_end_packets) {
    call_port& a = media_port("ev-a", codec_pcmu, 20, far_a);
    call_port& b = media_port("ev-b", codec_pcmu, 20, far_b);
    a.set_rtp_dest({b.index});
    b.set_rtp_dest({a.index});
    a.rfc4733_payload_types.push_back(101);
    start_sending(b);
    run_ms(40);
    hear(far_b);
    auto event = [](int duration, bool end) {
        str e;
        e += static_cast<char>(5);
        e += static_cast<char>(end ? 0x8A : 0x0A);
        e += static_cast<char>(duration >> 8);
        e += static_cast<char>(duration & 0xFF);
        return e;
    };
    uint16_t seq = 200;
    for (int d = 160; d <= 800; d += 160) {
        deliver(a, rtp_packet(d == 160, 101, seq++, 16000, str("FARA"), event(d, false)), far_a);
        run_ms(20);
    }
    for (int k = 0; k < 3; ++k) deliver(a, rtp_packet(0, 101, seq++, 16000, str("FARA"), event(800, true)), far_a);
    run_ms(20);
    for (int k = 0; k < 2; ++k) deliver(a, rtp_packet(0, 101, seq++, 16000, str("FARA"), event(800, true)), far_a);
    deliver(a, rtp_packet(0, 0, seq++, 16800, str("FARA"), str(static_cast<unsigned char>(0xFF), 160)), far_a);
    run_ms(40);
    std::vector<heard_packet> heard = hear(far_b);
    std::vector<heard_packet> events, ends, audio_after;
    for (const heard_packet& h : heard) {
        if (h.payload_type == 101 && (h.payload.at(1) & 0x80)) ends.push_back(h);
        else if (h.payload_type == 101) events.push_back(h);
        else if (!ends.empty()) audio_after.push_back(h);
    }
    ASSERT_GE(events.size(), 3u);
    EXPECT_TRUE(events[0].marker);
    for (size_t k = 1; k < events.size(); ++k) {
        EXPECT_FALSE(events[k].marker);
        EXPECT_EQ(events[k].timestamp, events[0].timestamp);
        EXPECT_GT(rtp_u16(events[k].payload, 2), rtp_u16(events[k - 1].payload, 2));
    }
    ASSERT_EQ(ends.size(), 3u);
    EXPECT_EQ(ends[0].seq, ends[2].seq);
    EXPECT_EQ(ends[0].payload, ends[1].payload);
    ASSERT_FALSE(audio_after.empty());
    EXPECT_TRUE(audio_after[0].marker);
    EXPECT_EQ(audio_after[0].seq, (ends[0].seq + 1) & 0xFFFF);
}

// Mixing: sums clamp at ±32767; music at gain 32768 is mixed at half
// level; a fade stops at its target; late frames slot in by timestamp.
TEST_F(rtp_media, mixing_clamps_scales_and_orders_frames) {
    str d = samples_str({30000, -30000, 100, 0});
    call_port::add_signal(d, samples_str({10000, -10000, -50, 7}));
    EXPECT_EQ(samples_of(d), (std::vector<int16_t>{32767, -32767, 50, 7}));
    call_port& a = media_port("mix", codec_pcmu, 20, far_a);
    a.moh_gain = 32768;
    str m = samples_str({0, 0, 0});
    a.mix_moh(m, samples_str({1000, -1000, 3}));
    EXPECT_EQ(samples_of(m), (std::vector<int16_t>{500, -500, 1}));
    a.moh_gain = 65536;
    a.moh_gain_step = -30000;
    a.moh_gain_target = 0;
    str f = samples_str({0, 0, 0, 0});
    a.mix_moh(f, samples_str({1000, 1000, 1000, 1000}));
    EXPECT_EQ(samples_of(f), (std::vector<int16_t>{1000, 542, 84, 0}));
    EXPECT_EQ(a.moh_gain_step, 0);

    call_port& b = media_port("mix-b", codec_pcmu, 20, far_b);
    b.add_rtp_dest(a.index);
    for (int32_t ts : {160, 320, 240, 320, 80})
        a.add_audio_packet(b.index, sender_kind::peer, codec_pcmu, ts, str(static_cast<char>(ts / 80), 1));
    sender_slot& slot = a.senders[static_cast<size_t>(a.find_sender(b.index, sender_kind::peer))];
    std::vector<int32_t> order;
    for (int k = slot.read; k != slot.write; k = (k + 1) % sender_ring_size)
        order.push_back(slot.frame_timestamps[static_cast<size_t>(k)]);
    EXPECT_EQ(order, (std::vector<int32_t>{80, 160, 240, 320, 320}));
}

// The mode choice: one peer and nothing to process gives pass-through;
// a listener, music on hold, a play list or a second peer gives
// media-aware mode again.
TEST_F(rtp_media, pass_through_needs_one_peer_and_nothing_to_process) {
    call_port& a = media_port("mode-a", codec_pcmu, 20, far_a);
    call_port& b = media_port("mode-b", codec_pcmu, 20, far_b);
    call_port& c = media_port("mode-c", codec_pcmu, 20, far_b);
    b.add_rtp_dest(a.index);
    a.add_rtp_dest(b.index);
    a.determine_pt_mode();
    EXPECT_EQ(a.pt_mode, 1u);
    EXPECT_FALSE(a.sending);
    a.add_listener(c.index);
    EXPECT_EQ(a.pt_mode, 0u);
    EXPECT_TRUE(a.sending);
    a.remove_listener(c.index);
    EXPECT_EQ(a.pt_mode, 1u);
    a.remote_hold = true;
    a.determine_pt_mode();
    EXPECT_EQ(a.pt_mode, 0u);
    a.remote_hold = false;
    a.add_rtp_dest(c.index);
    a.determine_pt_mode();
    EXPECT_EQ(a.pt_mode, 0u);  // two peers
}

// Command 10 links every listed port with every other; a free port in the
// list stops the command before anything changes.
TEST_F(rtp_media, connect_calls_makes_a_mesh_or_nothing) {
    call_port& a = media_port("cc-a", codec_pcmu, 20, far_a);
    call_port& b = media_port("cc-b", codec_pcmu, 20, far_b);
    call_port& c = media_port("cc-c", codec_pcmu, 20, far_b);
    auto item = [](int32_t i) { return msg_item(msg_tag::port, str("%d", format_arg_int(i))); };
    log_capture log(log_category::media, 5);
    soap_connect_calls(item(a.index) + item(b.index) + item(1000));
    EXPECT_NE(log.text().find("Call already disconnected"), std::string::npos);
    EXPECT_TRUE(a.peers.empty());
    soap_connect_calls(item(a.index) + item(b.index) + item(c.index));
    EXPECT_EQ(a.peers, (std::set<int32_t>{b.index, c.index}));
    EXPECT_EQ(b.peers, (std::set<int32_t>{a.index, c.index}));
    EXPECT_EQ(c.peers, (std::set<int32_t>{a.index, b.index}));
    EXPECT_GE(c.find_sender(a.index, sender_kind::peer), 0);
    EXPECT_GE(c.find_sender(b.index, sender_kind::peer), 0);
    EXPECT_TRUE(a.sending);
}

// Without ICE a plain Binding request on the media port is answered with a
// MAPPED-ADDRESS of the source; with ICE the loop has answered it already.
TEST_F(rtp_media, plain_stun_is_answered_only_without_ice) {
    call_port& a = media_port("stun", codec_pcmu, 20, far_a);
    str request("\x00\x01\x00\x00\x21\x12\xA4\x42" "ABCDEFGHIJKL", 20);
    deliver(a, request, far_a);
    str got;
    ip_adr from;
    ASSERT_TRUE(far_a.receive(got, from));
    EXPECT_EQ(rtp_u16(got, 0), 0x0101u);
    EXPECT_EQ(got.substr(8, 12), str("ABCDEFGHIJKL"));
    EXPECT_EQ(rtp_u16(got, 26), static_cast<uint32_t>(far_a.local_port()));
    EXPECT_EQ(got.mid(28), parse_ip_address(str("127.0.0.1")));
    a.ice_pwd_remote = str("their-password");
    deliver(a, request, far_a);
    EXPECT_FALSE(far_a.receive(got, from));
}

// A port with a listener decodes what it receives through the jitter
// buffer (one packet of delay) into its record ring; the listener then
// hears the received audio in the port's mix.
TEST_F(rtp_media, received_audio_reaches_the_listener_through_the_jitter_buffer) {
    call_port& a = media_port("heard-a", codec_pcmu, 20, far_a);
    call_port& l = media_port("heard-l", codec_pcmu, 20, far_b);
    a.add_listener(l.index);
    std::vector<int16_t> tone = sine(480, 1000, 8000);
    codec_state coder;
    for (int k = 0; k < 3; ++k) {
        std::vector<int16_t> chunk(tone.begin() + 160 * k, tone.begin() + 160 * (k + 1));
        deliver(a, rtp_packet(0, 0, 50 + k, 160 * k, str("FARA"), encode_audio(coder, codec_pcmu, samples_str(chunk))),
                far_a);
    }
    EXPECT_EQ(a.record_backlog(), 4);  // packets 50 and 51 played, 52 held
    str heard = a.get_10ms(codec_pcmu);
    EXPECT_EQ(heard.length(), 80);
    sender_slot& slot = l.senders[static_cast<size_t>(l.find_sender(a.index, sender_kind::listener))];
    ASSERT_EQ(slot.backlog(), 1);
    std::vector<int16_t> mix = samples_of(slot.frames[static_cast<size_t>(slot.read)]);
    std::vector<int16_t> first(tone.begin(), tone.begin() + 80);
    EXPECT_GE(level_matched_snr_db(first, mix, 0), 30.0);
}

// A recording keeps every packet the port receives.  Both ends stalled:
// for 300 ms no tick ran and the far end's packets then came at once, more
// than the send clock takes in a tick.  The recording still gets all of
// them, and right after the burst it lags the call no more than
// `record_lag_chunks`.  The packet the jitter buffer still holds at the end
// is the only one missing from the file.
TEST_F(rtp_media, a_late_burst_of_received_audio_reaches_the_recording_whole) {
    call_port& a = media_port("burst", codec_pcmu, 20, far_a);
    const str file("burst.wav");
    a.add_record_file(str("mailbox"), file, wav_linear_mono, 0, false);
    start_sending(a);
    a.rtcp_timer.clear();
    const str loud(static_cast<unsigned char>(0x80), 160);  // µ-law: every sample far from 0
    uint32_t seq = 100;
    auto receive = [&](int packets) {
        for (int k = 0; k < packets; ++k, ++seq) deliver(a, rtp_packet(0, 0, seq, 160 * seq, str("FARB"), loud), far_a);
    };
    for (int k = 0; k < 10; ++k) {
        receive(1);
        run_ms(20);
    }
    advance_clock_ms(300);
    receive(15);
    run_due_timers(rtp_thread_queue, 10);
    EXPECT_LE(a.record_backlog(), record_lag_chunks);
    for (int k = 0; k < 10; ++k) {
        receive(1);
        run_ms(20);
    }
    run_ms(300);  // the ring runs empty; the trimmed end is silence
    a.add_record_file(str("mailbox"), str(), 0, 0, false);
    serve_audio_requests();
    const str wav = read_file(file, true);
    unlink(file.c_str());
    ASSERT_TRUE(is_wav_linear_mono(wav));
    int heard = 0;
    for (int16_t v : samples_of(wav.mid(wav_header_length(wav_linear_mono)))) heard += v != 0;
    EXPECT_EQ(heard, (35 - 1) * 160);
}

// The delete of a file that a port still records into (the stop comes
// only afterwards): the recording ends at the delete and its last append is
// served before it, so the file is gone and the late stop writes nothing.
TEST_F(rtp_media, a_deleted_file_is_not_written_again_by_its_recording) {
    call_port& a = media_port("deleted-rec", codec_pcmu, 20, far_a);
    const str file("deleted-rec.wav");
    a.add_record_file(str("prompt"), file, wav_ulaw_mono, 0, false);
    start_sending(a);
    a.rtcp_timer.clear();
    run_ms(500);
    soap_delete_file(msg_item(msg_tag::audio_file, file) + msg_item(msg_tag::option, "false"));
    serve_audio_requests();
    EXPECT_FALSE(path_exists(file));
    EXPECT_TRUE(a.recordings.empty());
    a.add_record_file(str("prompt"), str(), 0, 0, false);
    serve_audio_requests();
    EXPECT_FALSE(path_exists(file));
    unlink(file.c_str());
}

// Fax on the media path: an answering fax modem replaces the port's audio
// (its CED tone after the first silence); a T.38 session sends its UDPTL
// packets to the T.38 destination instead of RTP; received T.38 counts as
// media seen.
TEST_F(rtp_media, fax_sessions_take_over_the_ports_media) {
    call_port& a = media_port("fax-audio", codec_pcmu, 20, far_a);
    a.fax_modem.modem_start(str("123"), str("fax-test"), 0, a.index);
    int loud = 0;
    for (int k = 0; k < 300; ++k) {
        str coded = a.get_10ms(codec_pcmu);
        for (int i = 0; i < coded.length(); ++i)
            if ((coded.at(i) & 0x7F) < 0x60) ++loud;  // far from µ-law silence (0xFF / 0x7F)
    }
    EXPECT_GT(loud, 1000);

    call_port& t = media_port("fax-t38", codec_pcmu, 20, far_b);
    ASSERT_TRUE(t.t38_socket.open(0, str("127.0.0.1")));
    t.t38.set_ids(str("456"), str("fax-t38"));
    t.t38_dest = ip_adr::from_bytes(str("\x7F\x00\x00\x01", 4), far_b.local_port());
    for (int k = 0; k < 200; ++k) t.send_rtp();
    str got;
    ip_adr from;
    ASSERT_TRUE(far_b.receive(got, from));
    EXPECT_EQ(from.port, t.t38_socket.local_port());
    EXPECT_EQ(t.tx_packets, 0u);  // no RTP meanwhile
    t.receive_t38(str("\x00\x00\x00\x00", 4), from, clock_ns());
    EXPECT_EQ(t.last_media_time, clock_ns());
}

// A conference member's received audio goes through the jitter buffer into
// its conference input, 10 ms at a time; a muted member adds nothing.
TEST_F(rtp_media, received_audio_of_a_member_reaches_its_conference) {
    call_port& a = media_port("conf-a", codec_pcmu, 20, far_a);
    a.set_conference(7001);
    auto& members = confmixes.at(7001).members;
    std::vector<int16_t> tone = sine(480, 1000, 8000);
    codec_state coder;
    for (int k = 0; k < 3; ++k) {
        std::vector<int16_t> chunk(tone.begin() + 160 * k, tone.begin() + 160 * (k + 1));
        deliver(a, rtp_packet(0, 0, 70 + k, 160 * k, str("FARA"), encode_audio(coder, codec_pcmu, samples_str(chunk))),
                far_a);
    }
    EXPECT_EQ(members.at(a.index).waiting(), 4);  // two packets played, one held
    a.conference_muted = true;
    deliver(a, rtp_packet(0, 0, 73, 480, str("FARA"), str(static_cast<unsigned char>(0xFF), 160)), far_a);
    EXPECT_EQ(members.at(a.index).waiting(), 4);
    a.set_conference(0);
}

// Command 74 sets the play list of every named port (with its speed when
// item 133 is there); the same list again does not restart it; command 73
// changes the speed alone.
TEST_F(rtp_media, play_commands_set_the_list_and_its_speed) {
    call_port& a = media_port("play-a", codec_pcmu, 20, far_a);
    call_port& b = media_port("play-b", codec_pcmu, 20, far_b);
    auto port_item = [](int32_t i) { return msg_item(msg_tag::port, str("%d", format_arg_int(i))); };
    soap_set_playfile(port_item(a.index) + port_item(b.index) + msg_item(msg_tag::play_list, "space5 space3") +
                      msg_item(msg_tag::loop, "true") + msg_item(msg_tag::speed, "0"));
    for (call_port* p : {&a, &b}) {
        EXPECT_EQ(p->play_file, str("space5 space3"));
        EXPECT_EQ(p->play_source.name, str("space"));
        EXPECT_EQ(p->play_list.size(), 1u);
        EXPECT_TRUE(p->play_loop);
        EXPECT_EQ(p->play_source.speed, 0);
    }
    a.play_source.position = 800;
    soap_set_playfile(port_item(a.index) + msg_item(msg_tag::play_list, "space5 space3"));
    EXPECT_EQ(a.play_source.position, 800);  // same list: not restarted
    soap_set_playback_speed(port_item(a.index) + msg_item(msg_tag::speed, "2"));
    EXPECT_EQ(a.play_source.speed, 2);
}

// Latching: with symmetric RTP the port sends to where the far end's RTP
// comes from, not to the port its SDP announced; one line logs the move
// and later packets from the same source change nothing.
TEST_F(rtp_media, symmetric_rtp_latches_to_the_unannounced_source_port) {
    call_port& a = media_port("latch", codec_pcmu, 20, far_a);  // SDP names far_a
    udp_socket nat;
    ASSERT_TRUE(nat.open(0, str("127.0.0.1")));
    log_capture log(log_category::media, 6);
    for (int k = 0; k < 3; ++k)
        deliver(a, rtp_packet(k == 0, 0, 300 + k, 160 * k, str("NATS"), str(static_cast<unsigned char>(0xFF), 160)), nat);
    EXPECT_EQ(a.rtp_dest.port, nat.local_port());
    std::string text = log.text();
    ASSERT_NE(text.find("Sending RTP to 127.0.0.1:" + std::to_string(nat.local_port())), std::string::npos);
    EXPECT_EQ(text.find("Sending RTP to"), text.rfind("Sending RTP to"));  // one line
    start_sending(a);
    run_ms(40);
    EXPECT_FALSE(hear(nat).empty());
    EXPECT_TRUE(hear(far_a).empty());
}

// Relay packets (payload types 77-95) for a browser peer that waits for its
// keys are held, at most 256, and go out in arrival order once it is ready.
TEST_F(rtp_media, relay_packets_wait_for_a_peers_keys_in_a_bounded_queue) {
    call_port& a = media_port("relay-a", codec_pcmu, 20, far_a);
    call_port& b = media_port("relay-b", codec_pcmu, 20, far_b);
    a.set_rtp_dest({b.index});
    b.ice_pwd_local = str("browser");  // waiting for DTLS keys
    a.relay_payload_types.insert(80);   // the far end's video m-line lists 80
    for (int k = 0; k < 300; ++k)
        deliver(a, rtp_packet(0, 80, 1000 + k, 0, str("VIDE"), str("frame-") + str("%d", format_arg_int(k))), far_a);
    EXPECT_EQ(a.relay_packets.size(), 256u);
    EXPECT_TRUE(hear(far_b).empty());
    b.ice_pwd_local.clear();
    deliver(a, rtp_packet(0, 80, 1300, 0, str("VIDE"), str("frame-300")), far_a);
    std::vector<heard_packet> heard = hear(far_b);
    ASSERT_EQ(heard.size(), 256u);
    EXPECT_EQ(heard.front().payload, str("frame-45"));
    EXPECT_EQ(heard.back().payload, str("frame-300"));
    EXPECT_EQ(heard.back().ssrc, str("VIDE"));  // relayed as received
    EXPECT_TRUE(a.relay_packets.empty());
}
