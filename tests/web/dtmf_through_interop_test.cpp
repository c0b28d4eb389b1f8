// Digits on a call through two call ports between sipp instances, set up by
// the scripted control half on the loopback of the test's own network
// namespace.  The caller plays a capture made here (a lead of audio, then
// '1' and '#' as RFC 4733 events, each ended by three end packets with one
// sequence number; or '1', '#' and '9' as tones made by sox in its audio)
// and then sends an INFO with "Signal=5".  The control half must learn
// each digit once, in order.  A called side that takes telephone-event gets
// the events in the media stream as they were sent (marker on the first
// packet, the three end packets with one sequence number) and no INFO; a
// called side that only announces telephone-event in Allow-Events gets
// every digit as a dtmf-relay INFO instead.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "../log_capture.h"
#include "core/file.h"
#include "net/listening_ports.h"
#include "scripted_control.h"
#include "rtp_pcap.h"
#include "sip_peers.h"
#include "sipp_messages.h"

namespace {

// ---- The capture the caller plays -------------------------------------

// The same lead, then '1', '#' and '9' as tones made by sox (200 ms at
// -10 dBFS each, 100 ms apart) in µ-law packets; empty when sox fails.
std::vector<rtp_pcap_packet> dtmf_inband_sequence() {
    std::string tones = "sox -n -r 8000 -c 1 -e u-law -t raw lead.ul trim 0 0.48";
    const char* const digits[] = {"697 sine 1209", "941 sine 1477", "852 sine 1477"};
    std::string files = "lead.ul";
    for (int i = 0; i < 3; ++i) {
        std::string name = "digit" + std::to_string(i) + ".ul";
        tones += " && sox -n -r 8000 -c 1 -e u-law -t raw " + name + " synth 0.2 sine " + digits[i] +
                 " channels 1 vol 0.6 pad 0 0.1";
        files += " " + name;
    }
    std::vector<rtp_pcap_packet> out;
    if (system((tones + " && cat " + files + " lead.ul >inband.ul").c_str()) != 0) return out;
    std::string audio(read_file(str("inband.ul"), true).view());
    uint16_t seq = 3000;
    uint32_t ts = 24000;
    for (size_t at = 0; at + 160 <= audio.size(); at += 160, ts += 160)
        out.push_back({static_cast<uint32_t>(at / 160 * 20000), rtp_packet(false, 0, seq++, ts, audio.substr(at, 160))});
    return out;
}

// ---- What the called side's media address receives --------------------

// The socket the called side names in its SDP; drained in every pass.
struct dtmf_sink {
    int fd = -1;
    int port = 0;
    std::vector<std::string> datagrams;
};
dtmf_sink& sink() {
    static dtmf_sink s;
    return s;
}

void serve_media_and_sink() {
    serve_call_media();
    char buf[2048];
    ssize_t n;
    while (sink().fd >= 0 && (n = recv(sink().fd, buf, sizeof buf, 0)) > 0)
        if (sink().datagrams.size() < 10000) sink().datagrams.emplace_back(buf, static_cast<size_t>(n));
}

// One RFC 4733 event as the called side saw it.
struct seen_event {
    int code = -1;
    bool marker_first = false;  // the first packet of the event carried the marker
    int packets = 0;
    int end_packets = 0;
    std::map<uint16_t, int> end_seqs;  // sequence numbers of the end packets
    int final_duration = 0;
};

// The events among the datagrams, in order of their first packet: those of
// the payload type named, grouped by timestamp.
std::vector<seen_event> events_in(const std::vector<std::string>& datagrams, int payload_type) {
    std::vector<seen_event> events;
    std::vector<uint32_t> stamps;
    for (const std::string& d : datagrams) {
        if (d.size() < 16 || (static_cast<uint8_t>(d[1]) & 0x7F) != payload_type) continue;
        auto u8 = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(d[i])); };
        uint32_t ts = u8(4) << 24 | u8(5) << 16 | u8(6) << 8 | u8(7);
        size_t cc = u8(0) & 0x0F;
        size_t at = 12 + 4 * cc;
        if (d.size() < at + 4) continue;
        size_t k = 0;
        while (k < stamps.size() && stamps[k] != ts) ++k;
        if (k == stamps.size()) {
            stamps.push_back(ts);
            events.emplace_back();
            events.back().code = static_cast<int>(u8(at));
            events.back().marker_first = (u8(1) & 0x80) != 0;
        }
        seen_event& e = events[k];
        ++e.packets;
        if (u8(at + 1) & 0x80) {
            ++e.end_packets;
            ++e.end_seqs[static_cast<uint16_t>(u8(2) << 8 | u8(3))];
            e.final_duration = static_cast<int>(u8(at + 2) << 8 | u8(at + 3));
        }
    }
    return events;
}

// ---- The scenarios ------------------------------------------------------

// The caller offers PCMU and, by the keys `events` (" 101" or nothing)
// and `event_map`, telephone-event; it plays the capture `pcap`, then
// sends the INFO and hangs up.
std::string dtmf_uac() {
    return sipp_scenario(
        "digits by RFC 4733 and INFO",
        sipp_new_invite("[branch]", "m=audio [media_port] RTP/AVP 0[events]\na=rtpmap:0 PCMU/8000\na=[event_map]\n"
                                    "a=ptime:20\n") +
            "  <recv response=\"100\" optional=\"true\"/>\n  <recv response=\"180\" optional=\"true\"/>\n"
            "  <recv response=\"200\" rrs=\"true\"/>\n" +
            send_request({.method = "ACK"}) +
            "  <nop><action><exec play_pcap_audio=\"[pcap]\"/></action></nop>\n  <pause milliseconds=\"1500\"/>\n" +
            send_request({.method = "INFO", .cseq = 2, .body = "Signal=5\nDuration=160\n", .type = "application/dtmf-relay"}) +
            "  <recv response=\"200\"/>\n  <pause milliseconds=\"300\"/>\n" + send_request({.method = "BYE", .cseq = 3}) +
            "  <recv response=\"200\"/>\n");
}

// The called side answers with media at the sink and telephone-event in
// Allow-Events; `sdp_events` says whether its SDP takes telephone-event,
// `infos` the INFOs it expects (each body checked against the digit).
std::string dtmf_uas(bool sdp_events, const std::vector<std::string>& infos) {
    std::string media = sdp_events ? "m=audio [sink] RTP/AVP 0 101\na=rtpmap:0 PCMU/8000\n"
                                     "a=rtpmap:101 telephone-event/8000\na=fmtp:101 0-15\n"
                                   : "m=audio [sink] RTP/AVP 0\na=rtpmap:0 PCMU/8000\n";
    std::string s = "  <recv request=\"INVITE\"/>\n" +
                    send_response({.status = "200 OK",
                                   .to_tag = "uas",
                                   .headers = sipp_contact("uas") + "Allow-Events: telephone-event\n",
                                   .sdp = sipp_sdp("- 2 2", media, "127.0.0.1")}) +
                    "  <recv request=\"ACK\"/>\n";
    for (const std::string& digit : infos) {
        std::string quoted = digit == "*" || digit == "#" ? "\\" + digit : digit;
        s += R"(  <recv request="INFO"><action>
    <ereg regexp="Signal= *)" + quoted + R"(\r?\n" search_in="body" check_it="true" assign_to="signal"/>
    <ereg regexp="application/dtmf-relay" search_in="hdr" header="Content-Type:" check_it="true" assign_to="type"/>
  </action></recv>
  <Reference variables="signal,type"/>
)" + sipp_ok();
    }
    return sipp_scenario("called side of the digits", s + sipp_bye_taken());
}

struct dtmf_case {
    const char* name;
    const char* pcap;                // what the caller plays
    bool caller_events;              // the caller offers telephone-event
    bool sdp_events;                 // the called side takes telephone-event in its SDP
    std::vector<std::string> infos;  // the INFOs it must get
    const char* digits;              // what the control half learns
    size_t events;                   // RFC 4733 events the called side gets
};

}  // namespace

TEST(call_through_interop, digits_reach_the_control_half_once_and_the_called_side_in_its_form) {
    ASSERT_NO_FATAL_FAILURE(enter_sip_case());
    if (testing::Test::IsSkipped()) return;
    if (system("command -v sipp >/dev/null 2>&1") != 0) GTEST_SKIP() << "sipp is not installed";
    ASSERT_TRUE(sip_udp_sockets()[0].open(0, parse_ip_address(str("127.0.0.1"))));
    if (system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
    write_rtp_pcap("dtmf.pcap", rtp_dtmf_events({1, 11}));
    std::vector<rtp_pcap_packet> inband = dtmf_inband_sequence();
    ASSERT_FALSE(inband.empty());
    write_rtp_pcap("inband.pcap", inband);
    sink().fd = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(sink().fd, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t alen = sizeof a;
    ASSERT_EQ(bind(sink().fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    getsockname(sink().fd, reinterpret_cast<sockaddr*>(&a), &alen);
    sink().port = ntohs(a.sin_port);
    fcntl(sink().fd, F_SETFL, fcntl(sink().fd, F_GETFL) | O_NONBLOCK);
    struct media_served {
        media_served() { serve_also = serve_media_and_sink; }
        ~media_served() {
            serve_also = nullptr;
            close(sink().fd);
            sink() = dtmf_sink{};
        }
    } media;
    const dtmf_case cases[] = {
        {"called side takes RFC 4733", "dtmf.pcap", true, true, {}, "1#5", 2},
        {"called side takes INFO", "dtmf.pcap", true, false, {"1", "#", "5"}, "1#5", 0},
        // Without telephone-event from the caller its port listens for tones.
        {"tones in the caller's audio", "inband.pcap", false, true, {}, "1#95", 0},
    };
    for (const dtmf_case& c : cases) {
        SCOPED_TRACE(c.name);
        log_capture sip_log(log_category::sip, 5);
        log_capture media_log(log_category::media, 9);
        sink().datagrams.clear();
        std::remove("sipp_errors.log");
        std::remove("uas_errors.log");
        int uas_port = claimed_loopback_port();
        scripted_control control;
        control.start("sip:200@127.0.0.1:" + std::to_string(uas_port));
        write_text("uas.xml", dtmf_uas(c.sdp_events, c.infos));
        write_text("uac.xml", dtmf_uac());
        FILE* called = popen(sipp("-sf uas.xml -m 1 -t u1 -i 127.0.0.1 -p " + std::to_string(uas_port) + " -key sink " +
                                      std::to_string(sink().port),
                                  5000, "uas_errors.log")
                                 .c_str(),
                             "r");
        ASSERT_NE(called, nullptr);
        ASSERT_TRUE(serve_until_udp_bound(uas_port)) << "the called sipp did not start";
        int status = -1;
        std::string caller = serve_while(sipp("-sf uac.xml -m 1 -t u1 -i 127.0.0.1 -mi 127.0.0.1 -key pcap " +
                                              std::string(c.pcap) + " -key events \"" +
                                              (c.caller_events ? " 101" : "") + "\" -key event_map \"" +
                                              (c.caller_events ? "rtpmap:101 telephone-event/8000" : "sendrecv") +
                                              "\" -p " +
                                              std::to_string(claimed_loopback_port()) + " 127.0.0.1:" +
                                              std::to_string(sip_udp_sockets()[0].local_port())),
                                         &status);
        std::string callee = serve_until_done(called);
        for (int i = 0; i < 1000 && !(scripted_control::port_free(control.caller_port) &&
                                      scripted_control::port_free(control.callee_port));
             ++i)
            serve_pass();
        std::string logs = "\n" + sip_log.text() + media_log.text() + "caller errors: " +
                           std::string(read_file(str("sipp_errors.log"), true).view()) + "\ncalled side errors: " +
                           std::string(read_file(str("uas_errors.log"), true).view());
        EXPECT_EQ(std::atoi(caller.c_str()), 0) << "caller sipp: " << caller << logs;
        EXPECT_EQ(std::atoi(callee.c_str()), 0) << "called sipp: " << callee << logs;
        // Each digit once, whichever way it came.
        EXPECT_EQ(control.digits, c.digits) << logs;
        std::vector<seen_event> events = events_in(sink().datagrams, 101);
        if (c.events == 0) {
            EXPECT_TRUE(events.empty()) << events.size() << " events";
        } else {
            EXPECT_EQ(events.size(), 2u) << sink().datagrams.size() << " datagrams at " << sink().port << logs;
            const int codes[] = {1, 11};
            for (size_t i = 0; i < 2 && i < events.size(); ++i) {
                const seen_event& e = events[i];
                SCOPED_TRACE("event " + std::to_string(i));
                EXPECT_EQ(e.code, codes[i]);
                EXPECT_TRUE(e.marker_first);
                EXPECT_EQ(e.packets, 7);
                EXPECT_EQ(e.end_packets, 3);
                EXPECT_EQ(e.end_seqs.size(), 1u);
                EXPECT_EQ(e.final_duration, 800);
            }
        }
        EXPECT_TRUE(scripted_control::port_free(control.caller_port)) << logs;
        EXPECT_TRUE(scripted_control::port_free(control.callee_port)) << logs;
    }
}
