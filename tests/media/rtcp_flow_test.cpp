// RTCP of a call port on loopback and the hand clock: a compound report
// every 5 s once the far end's RTP has arrived (tshark reads what the far
// end received without faults), none with relayed m-lines, one BYE per
// sending period with the sizes RFC 3550 gives, SRTCP that libsrtp2
// unprotects, and reception: the source check, SRTCP refusal, multiplexed
// RTCP on the RTP port, and the far end's SR taken only for our stream.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "codec_test_support.h"
#include "core/named_mutex.h"
#include "media/call_port/call_port_table.h"
#include "media/codec_registry.h"
#include "media/pcap_records.h"
#include "media/rtcp_packets.h"
#include "media/rtp_sending.h"
#include "srtp_peer.h"
#include "tests/hand_clock.h"
#include "tests/log_capture.h"
#include "tests/run_command.h"

namespace {

ip_adr rtcp_flow_loopback(int32_t port) { return ip_adr::from_bytes(str("\x7F\x00\x00\x01", 4), port); }

std::vector<str> rtcp_flow_received(udp_socket& far) {
    std::vector<str> out;
    str data;
    ip_adr from;
    while (far.receive(data, from)) out.push_back(data);
    return out;
}

struct rtcp_flow : ::testing::Test {
    udp_socket far;
    static void SetUpTestSuite() {
        register_codecs();
        if (call_ports.empty()) create_call_ports();
    }
    void SetUp() override {
        use_hand_clock();
        hand_wall_ms = 1700000000000;
        srv_run_mutex.lock("rtcp_flow_test", 1);
        for (int32_t i = 0; i < call_port_count; ++i)
            if (!call_ports[static_cast<size_t>(i)].is_free()) erase_call_port(i);
        call_port_map.clear();
        stop_rtp_clock();
        while (rtp_thread_queue.size() > 0) rtp_thread_queue.next();
        ASSERT_TRUE(far.open(0, str("127.0.0.1")));
    }
    void TearDown() override {
        for (int32_t i = 0; i < call_port_count; ++i)
            if (!call_ports[static_cast<size_t>(i)].is_free()) erase_call_port(i);
        call_port_map.clear();
        stop_rtp_clock();
        while (rtp_thread_queue.size() > 0) rtp_thread_queue.next();
        hand_wall_ms = 0;
        srv_run_mutex.unlock("rtcp_flow_test", 1);
    }
    call_port& reporting_port(const char* call_id) {
        int32_t i = allocate_call_port(str(call_id), str("t"));
        call_port& p = call_ports[static_cast<size_t>(i)];
        p.prepare_dialog(str(call_id));
        p.port_range_begin = 45000;
        p.port_range_end = 46000;
        p.allocate_ports();
        p.srtp_tx_key.clear();
        p.call_state = 200;
        p.ptime = 20;
        p.codec = codec_pcmu;
        p.rtcp_dest = rtcp_flow_loopback(far.local_port());
        p.set_local_media_adr(p.rtcp_dest);
        p.rtcp_cname = str("100@example.com");
        return p;
    }
};

}  // namespace

// Before the far end's first RTP nothing is sent; afterwards one compound
// packet every 5 s from the 100 ms after sending started, which tshark
// reads as SR, SDES (CNAME, TOOL) without faults.
TEST_F(rtcp_flow, reports_start_with_the_far_ends_stream_and_repeat_every_5_s) {
    call_port& p = reporting_port("reports");
    start_sending(p);
    stop_rtp_clock();
    p.sending = false;
    advance_clock_ms(100);
    run_due_timers(rtp_thread_queue);
    EXPECT_TRUE(rtcp_flow_received(far).empty());
    p.remote_ssrc = str("FARS");
    p.rx_packets = 300;
    p.missing_frames = 100;
    std::vector<str> sent;
    for (int k = 0; k < 3; ++k) {
        advance_clock_s(5);
        hand_wall_ms += 5000;
        run_due_timers(rtp_thread_queue);
        for (const str& d : rtcp_flow_received(far)) sent.push_back(d);
    }
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].at(0), 0x81);
    EXPECT_EQ(sent[0].at(1), 200);
    EXPECT_EQ(sent[0].at(32), 64);  // fraction lost: 100 of 400
    EXPECT_EQ(sent[0].substr(28, 4), str("FARS"));

    if (system("tshark -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "tshark is not installed";
    str file = pcap_file_header();
    for (size_t k = 0; k < sent.size(); ++k)
        file += pcap_record(1700000000000000ull + k * 5000000, p.local_rtcp_adr, p.rtcp_dest, sent[k]);
    std::string name = scratch("rtcp_flow.pcap");
    file_of_bytes(name, file.c_str(), static_cast<size_t>(file.length()));
    int status = 0;
    std::string text = run_command("HOME=. tshark -n -r " + name + " -V -d udp.port==" +
                                       std::to_string(p.local_rtcp_adr.port) + ",rtcp 2>&1 </dev/null",
                                   &status);
    ASSERT_EQ(status, 0) << text;
    EXPECT_EQ(text.find("Malformed"), std::string::npos) << text;
    EXPECT_EQ(text.find("[Expert Info (Error"), std::string::npos) << text;
    EXPECT_NE(text.find("Packet type: Sender Report (200)"), std::string::npos) << text;
    EXPECT_NE(text.find("Text: 100@example.com"), std::string::npos) << text;
}

// Relayed m-lines stop the reports but not the timer.
TEST_F(rtcp_flow, relay_sockets_silence_the_reports_but_the_timer_ticks) {
    call_port& p = reporting_port("relayed");
    p.remote_ssrc = str("FARS");
    p.relay_sockets[1];
    p.rtcp_timer.callback(rtp_thread_queue, 0, callback_argument(call_port::send_rtcp_update, p.index));
    run_due_timers(rtp_thread_queue);
    EXPECT_TRUE(rtcp_flow_received(far).empty());
    EXPECT_EQ(seconds_until_timeout(p.rtcp_timer), 5);
}

// One BYE per sending period; "Call Disconnected" is 28 bytes with two
// zero bytes of fill, "Disconnect Call" 24 bytes without.
TEST_F(rtcp_flow, a_bye_goes_once_with_its_rfc_3550_size) {
    struct bye_case {
        const char* reason;
        int size;
    };
    for (const bye_case& c : {bye_case{"Call Disconnected", 28}, bye_case{"Disconnect Call", 24}}) {
        call_port& p = reporting_port(c.reason);
        p.rtcp_started = true;
        p.send_rtcp_bye(str(c.reason));
        p.send_rtcp_bye(str(c.reason));
        std::vector<str> sent = rtcp_flow_received(far);
        ASSERT_EQ(sent.size(), 1u) << c.reason;
        EXPECT_EQ(sent[0].length(), c.size) << c.reason;
        EXPECT_EQ(sent[0].at(1), 203) << c.reason;
        EXPECT_EQ(sent[0].at(3), c.size / 4 - 1) << c.reason;
        erase_call_port(p.index);
    }
}

// Our own hang-up ends the RTCP stream with "Disconnect Call", also when
// there is no dialog left to end; a second hang-up sends no second BYE.
TEST_F(rtcp_flow, hangup_sends_the_bye_once) {
    call_port& p = reporting_port("hangup-bye");
    p.rtcp_started = true;
    p.hangup(str("bye"));
    p.hangup(str("bye"));
    std::vector<str> sent = rtcp_flow_received(far);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].at(1), 203);
    EXPECT_NE(sent[0].find(str("Disconnect Call")), -1);
    EXPECT_FALSE(p.rtcp_started);
}

// SRTCP: libsrtp2 unprotects our BYE; a packet protected by libsrtp2 with
// the far end's key is accepted and its SR read; a wrong tag is refused,
// logged and leaves the source unlearned.
TEST_F(rtcp_flow, srtcp_interoperates_with_libsrtp2) {
    std::string material;
    for (int i = 0; i < 60; ++i) material += static_cast<char>(i * 13 + 5);
    call_port& p = reporting_port("srtcp");
    p.set_srtp_keys(str(material.data(), 60), str("\x00\x01", 2), str(), str("server"));
    std::string ours = material.substr(16, 16) + material.substr(46, 14);
    std::string theirs = material.substr(0, 16) + material.substr(32, 14);
    srtp_peer receiver(ours, true, false), sender(theirs, true, true);
    ASSERT_TRUE(receiver.ready && sender.ready);
    p.rtcp_started = true;
    p.send_rtcp_bye(str("Disconnect Call"));
    std::vector<str> sent = rtcp_flow_received(far);
    ASSERT_EQ(sent.size(), 1u);
    std::string plain = receiver.unprotect(std::string(sent[0].view()), srtp_peer::kind::rtcp);
    ASSERT_EQ(plain.size(), 24u);
    EXPECT_EQ(static_cast<uint8_t>(plain[1]), 203);

    p.remote_ssrc = str("FARS");
    str sr = str("\x80\xC8\x00\x06", 4) + str("FARS") + str("\xE1\x00\x00\x01\xAB\xCD\x00\x00", 8) +
             str(static_cast<unsigned char>(0), 12);
    std::string protected_sr = sender.protect(std::string(sr.view()), srtp_peer::kind::rtcp);
    ip_adr source = rtcp_flow_loopback(7001);
    str bad(protected_sr.data(), static_cast<int>(protected_sr.size()));
    bad.set_at(bad.length() - 1, static_cast<uint8_t>(bad.at(bad.length() - 1) ^ 1));
    log_capture log(log_category::media, 7);
    p.on_rtcp(bad, source, clock_ns());
    EXPECT_NE(log.text().find("Discard SRTCP packet from 127.0.0.1:7001 with wrong MAC"), std::string::npos);
    EXPECT_TRUE(p.rtcp_remote.is_empty());
    p.on_rtcp(str(protected_sr.data(), static_cast<int>(protected_sr.size())), source, clock_ns());
    EXPECT_EQ(p.rtcp_remote, source);
    EXPECT_EQ(p.rtcp_last_sr, str("\x00\x01\xAB\xCD", 4));
}

// Reception: RTCP from another address than the first accepted one is
// ignored; an SR about another stream is not taken; RTCP multiplexed on
// the RTP port goes the same way; with symmetric RTP the destination
// follows the source.
TEST_F(rtcp_flow, reception_checks_the_source_and_the_stream) {
    call_port& p = reporting_port("rx");
    p.symmetric_rtp = true;
    p.remote_ssrc = str("FARS");
    auto sr_from = [](const char* ssrc, uint32_t middle) {
        str sr = str("\x80\xC8\x00\x06", 4) + str(ssrc, 4);
        sr += str(static_cast<unsigned char>(0), 2);
        sr += static_cast<char>(middle >> 24);
        sr += static_cast<char>(middle >> 16);
        sr += static_cast<char>(middle >> 8);
        sr += static_cast<char>(middle);
        return sr + str(static_cast<unsigned char>(0), 14);
    };
    ip_adr first = rtcp_flow_loopback(7001), other = ip_adr::from_bytes(str("\x7F\x00\x00\x02", 4), 7001);
    p.on_rtcp(sr_from("XXXX", 0x11112222), first, clock_ns());
    EXPECT_TRUE(p.rtcp_last_sr.empty());  // another stream
    EXPECT_EQ(p.rtcp_dest, first);
    p.on_rtcp(sr_from("FARS", 0x33334444), other, clock_ns());
    EXPECT_TRUE(p.rtcp_last_sr.empty());  // another address
    p.on_rtp(sr_from("FARS", 0x55556666), rtcp_flow_loopback(7000), clock_ns());
    EXPECT_EQ(rtcp_field(p.rtcp_last_sr, 0, 4), 0x55556666u);  // multiplexed, from the accepted address
}

// RTCP is taken from the host of the far end's media: before RTP, from the
// host the SDP names; once RTP named a source (here a far end behind NAT),
// from that source's host only.  A third host's RTCP is not heard and does
// not become the destination of the reports.
TEST_F(rtcp_flow, rtcp_comes_from_the_host_of_the_media_source) {
    call_port& p = reporting_port("host");  // the SDP names 127.0.0.1
    p.symmetric_rtp = true;
    add_payload_mapping(p.payload_maps, 0, codec_pcmu);
    auto at = [](const char* host, int32_t port) { return ip_adr::from_bytes(parse_ip_address(str(host)), port); };
    str rr = str("\x80\xC9\x00\x01", 4) + str("FARS");
    struct rtcp_case {
        bool rtp_from_nat;  // RTP from 127.0.0.2 taken before
        ip_adr source;
        bool heard;
        const char* why;
    };
    const rtcp_case cases[] = {
        {false, at("127.0.0.3", 7001), false, "a third host before RTP"},
        {false, at("127.0.0.1", 7001), true, "the host the SDP names"},
        {true, at("127.0.0.1", 7003), false, "the SDP's host once RTP came from elsewhere"},
        {true, at("127.0.0.3", 7001), false, "a third host after RTP"},
        {true, at("127.0.0.2", 9001), true, "the media source's host, any port"},
    };
    for (const rtcp_case& c : cases) {
        if (c.rtp_from_nat && p.rtp_learned_adr.is_empty()) {
            str rtp = str("\x80\x00\x00\x01\x00\x00\x00\xA0", 8) + str("FARS") + str(static_cast<unsigned char>(0xFF), 160);
            p.on_rtp(rtp, at("127.0.0.2", 9000), clock_ns());
            ASSERT_EQ(p.rtp_learned_adr, at("127.0.0.2", 9000));
        }
        ip_adr dest_before = p.rtcp_dest;
        p.on_rtcp(rr, c.source, clock_ns());
        EXPECT_EQ(p.rtcp_remote == c.source, c.heard) << c.why;
        EXPECT_EQ(p.rtcp_dest, c.heard ? c.source : dest_before) << c.why;
    }
    p.on_rtcp(str("\x40\xC9\x00\x01", 4) + str("FARS"), at("127.0.0.2", 9003), clock_ns());
    EXPECT_EQ(p.rtcp_remote, at("127.0.0.2", 9001)) << "not version 2";
}
