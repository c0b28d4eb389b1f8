// A call port's packet capture: file names under the capture folder, ports
// sharing one file, SIP messages held from before the start with their
// spacing, microsecond ties, the 16 KB blocks through the media file
// thread, a long capture's timestamps, and the files read back by capinfos
// and tshark.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "codec_test_support.h"
#include "core/named_mutex.h"
#include "media/call_port/call_port.h"
#include "media/call_port/call_port_table.h"
#include "media/pcap_writer.h"
#include "media/sip_capture.h"
#include "tests/hand_clock.h"
#include "tests/log_capture.h"
#include "tests/media/audio_requests.h"
#include "tests/run_command.h"

namespace {

constexpr uint64_t pc_wall_ms = 1767225600000;  // 2026-01-01 00:00:00 UTC

struct pc_record {
    uint64_t time_us;
    int length;     // captured length
    std::string payload;
};

std::string pc_read_file(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

uint32_t pc_le32(const std::string& b, size_t at) {
    return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 | static_cast<uint8_t>(b[at + 2]) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

// The records of a capture file (empty when its header is not ours).
std::vector<pc_record> pc_records(const std::string& name) {
    std::string b = pc_read_file(name);
    std::vector<pc_record> out;
    if (b.size() < 24 || pc_le32(b, 0) != 0xA1B2C3D4) return out;
    for (size_t at = 24; at + 16 <= b.size();) {
        pc_record r;
        r.time_us = uint64_t{pc_le32(b, at)} * 1000000 + pc_le32(b, at + 4);
        r.length = static_cast<int>(pc_le32(b, at + 8));
        size_t header = b[at + 16 + 12] == '\x86' ? 62 : 42;  // Ethernet type 0x86DD
        r.payload = b.substr(at + 16 + header, static_cast<size_t>(r.length) - header);
        out.push_back(r);
        at += 16 + static_cast<size_t>(r.length);
    }
    return out;
}

ip_adr pc_v4(int last, int port) {
    return ip_adr::from_bytes(str(static_cast<char>(127), static_cast<char>(0), static_cast<char>(0), static_cast<char>(last)), port);
}
ip_adr pc_v6(int port) {
    return ip_adr::from_bytes(str("\x20\x01\x0d\xb8\0\0\0\0\0\0\0\0\0\0\0\x01", 16), port);
}

// Written-file reports (message 30) since the last call.
int pc_files_finished() {
    int n = 0;
    for (const auto& [type, payload] : take_reports())
        if (type == 30) n++;
    return n;
}

class packet_capture : public ::testing::Test {
protected:
    void SetUp() override {
        srv_run_mutex.lock("call_port_pcap_test", 1);
        use_hand_clock();
        hand_wall_ms = pc_wall_ms;
        serve_audio_requests();
        take_reports();
        for (int i = 0; i < 2; i++) {
            ports[i].index = 20 + i;
            ports[i].prepare_dialog(str("pcap-call-%d", format_arg_int(i)));
        }
    }
    void TearDown() override {
        for (call_port& p : ports) p.pcap_close();
        serve_audio_requests();
        hand_wall_ms = 0;
        srv_run_mutex.unlock("call_port_pcap_test", 1);
    }

    call_port ports[2];
};

TEST(pcap_file_names, stay_under_the_capture_folder) {
    struct name_case {
        const char* base;
        int32_t id;
        const char* expected;  // "" for refused
    };
    const name_case cases[] = {
        {"pcap/2026/0303/0905", 42, "pcap/2026/0303/0905-002a.pcap"},  // the control half's own names
        {"rec/call", 42, "pcap/rec/call-002a.pcap"},
        {"rec/call", 70000, "pcap/rec/call-11170.pcap"},
        {"call", 1, "pcap/call-0001.pcap"},
        {"../etc/passwd", 1, ""},
        {"/etc/passwd", 1, ""},
        {"pcap/../../x", 1, ""},
        {"a//b", 1, ""},
        {"a/./b", 1, ""},
        {"a/b/", 1, ""},
        {"a b", 1, ""},
        {"a\\b", 1, ""},
        {"", 1, ""},
    };
    for (const name_case& c : cases) EXPECT_EQ(std::string(pcap_file_name(c.base, c.id).view()), c.expected) << c.base;
}

// Two ports, one id: one file, "Start" then "Join", finished when the last
// one leaves; SIP held from before the start keeps its spacing; capinfos
// and tshark read it.
TEST_F(packet_capture, shared_file_with_held_sip) {
    str invite("INVITE sip:100@example.org SIP/2.0\r\nContent-Length: 0\r\n\r\n");
    str ringing("SIP/2.0 180 Ringing\r\nContent-Length: 0\r\n\r\n");
    ports[0].pcap_add_sip(invite, pc_v4(1, 5060), pc_v4(2, 5060));
    advance_clock_ms(1500);
    ports[0].pcap_add_sip(ringing, pc_v4(2, 5060), pc_v4(1, 5060));
    advance_clock_ms(1500);
    uint64_t start_wall_ms = hand_wall_ms;

    log_capture log(log_category::sip, 8);
    ports[0].pcap_start(42, "rec/call");
    EXPECT_TRUE(ports[0].pcap_pending.empty());
    ports[1].pcap_start(42, "rec/call");
    EXPECT_EQ(log.text(), "Port 20: Start PCAP for 42\nPort 21: Join PCAP for 42\n");
    ASSERT_EQ(pcap_recordings.count(42), 1u);
    EXPECT_EQ(pcap_recordings[42].ports.size(), 2u);

    str rtp("\x80\x00\x00\x01\x00\x00\x00\xA0\x11\x22\x33\x44", 12);
    rtp += str(static_cast<unsigned char>(0xFF), 160);
    advance_clock_ms(1000);
    ports[0].pcap_add_rtp(rtp, pc_v4(2, 6000), pc_v4(1, 7000), hand_clock_ns.load());
    ports[1].pcap_add_rtp(rtp, pc_v6(7002), pc_v6(6002));
    ports[1].pcap_add_sip(str("BYE sip:x SIP/2.0\r\n\r\n"), ip_adr(), pc_v4(1, 5060));  // no address: dropped

    ports[0].pcap_close();
    serve_audio_requests();
    EXPECT_EQ(pc_files_finished(), 0) << "the file stays open while a port captures";
    EXPECT_EQ(pcap_recordings.count(42), 1u);
    ports[1].pcap_close();
    serve_audio_requests();
    EXPECT_EQ(pc_files_finished(), 1);
    EXPECT_EQ(pcap_recordings.count(42), 0u);
    EXPECT_EQ(ports[1].pcap_id, 0);

    std::vector<pc_record> r = pc_records("pcap/rec/call-002a.pcap");
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].payload, std::string(invite.view()));
    EXPECT_EQ(r[0].time_us, start_wall_ms * 1000) << "the INVITE gets the time the capture started";
    EXPECT_EQ(r[1].payload, std::string(ringing.view()));
    EXPECT_EQ(r[1].time_us, start_wall_ms * 1000 + 1500000);
    EXPECT_EQ(r[2].time_us, start_wall_ms * 1000 + 4000000);
    EXPECT_EQ(r[2].length, 214) << "a 172-byte RTP packet over IPv4";
    EXPECT_EQ(r[3].time_us, r[2].time_us + 1) << "equal times are 1 µs apart, in arrival order";
    EXPECT_EQ(r[3].length, 234) << "the same packet over IPv6";

    int status = 0;
    std::string info = run_command("capinfos -c pcap/rec/call-002a.pcap 2>&1 </dev/null", &status);
    if (info.find("not found") != std::string::npos) GTEST_SKIP() << "capinfos is not installed";
    ASSERT_EQ(status, 0) << info;
    EXPECT_NE(info.find("Number of packets:   4"), std::string::npos) << info;
    std::string text = run_command(
        "HOME=. tshark -n -r pcap/rec/call-002a.pcap -d udp.port==6000,rtp -d udp.port==7002,rtp "
        "-o udp.check_checksum:TRUE -o ip.check_checksum:TRUE 2>&1 </dev/null",
        &status);
    ASSERT_EQ(status, 0) << text;
    EXPECT_EQ(text.find("Malformed"), std::string::npos) << text;
    EXPECT_NE(text.find("INVITE sip:100@example.org"), std::string::npos) << text;
    EXPECT_NE(text.find("180 Ringing"), std::string::npos) << text;
    EXPECT_NE(text.find("RTP"), std::string::npos) << text;
}

TEST_F(packet_capture, restart_with_the_same_id_changes_nothing_another_id_finishes_the_old_file) {
    ports[0].pcap_start(7, "same");
    ports[0].pcap_add_rtp(str("a"), pc_v4(1, 1), pc_v4(2, 2));
    ports[0].pcap_start(7, "other-name");
    EXPECT_EQ(pcap_recordings[7].writer.name(), str("pcap/same-0007.pcap"));
    EXPECT_EQ(pcap_recordings[7].writer.buffered_bytes(), 51u);
    ports[0].pcap_start(8, "same");
    serve_audio_requests();
    EXPECT_EQ(pc_files_finished(), 1);
    EXPECT_EQ(pc_records("pcap/same-0007.pcap").size(), 1u);
    EXPECT_EQ(pcap_recordings.count(7), 0u);
    // Stopping with 0 finishes the second one; it had no packet, so no
    // file is written and nothing is reported.
    ports[0].pcap_start(0, "same");
    serve_audio_requests();
    EXPECT_EQ(pc_files_finished(), 0);
    EXPECT_EQ(pcap_recordings.count(8), 0u);
    EXPECT_FALSE(ports[0].capturing());
}

TEST_F(packet_capture, refused_base_name_captures_nothing) {
    log_capture log(log_category::sip, 2);
    ports[0].pcap_start(9, "../../etc/cron.d/x");
    EXPECT_FALSE(ports[0].capturing());
    EXPECT_EQ(pcap_recordings.count(9), 0u);
    EXPECT_EQ(log.text(), "Port 20: Capture name ../../etc/cron.d/x refused\n");
}

// Blocks of about 16 KB: the buffer is handed over once 16385 counted
// bytes are reached, the file is created by the first block only, and the
// records come back whole and in order; timestamps keep increasing past
// 36 minutes.
TEST_F(packet_capture, blocks_and_long_captures) {
    ports[0].pcap_start(3, "long");
    str payload(static_cast<unsigned char>(0x55), 200);
    int sent = 0;
    for (; sent < 100; sent++) {
        ports[0].pcap_add_rtp(payload, pc_v4(1, 4000), pc_v4(2, 4002), hand_clock_ns.load());
        advance_clock_ms(20);
        uint32_t held = pcap_recordings[3].writer.buffered_bytes();
        EXPECT_LT(held, pcap_flush_threshold);
        EXPECT_EQ(held % 250, 0u);
    }
    serve_audio_requests();
    EXPECT_GT(pc_records("pcap/long-0003.pcap").size(), 60u) << "blocks reached the file before the end";
    advance_clock_s(40 * 60);
    ports[0].pcap_add_rtp(payload, pc_v4(1, 4000), pc_v4(2, 4002), hand_clock_ns.load());
    ports[0].pcap_close();
    serve_audio_requests();
    EXPECT_EQ(pc_files_finished(), 1);
    std::vector<pc_record> r = pc_records("pcap/long-0003.pcap");
    ASSERT_EQ(r.size(), 101u);
    for (size_t i = 1; i < r.size(); i++) EXPECT_GT(r[i].time_us, r[i - 1].time_us) << i;
    EXPECT_EQ(r[100].time_us - r[0].time_us, uint64_t{100} * 20000 + uint64_t{40} * 60 * 1000000);
}

TEST_F(packet_capture, held_sip_is_bounded) {
    str message(static_cast<unsigned char>('x'), 1000);
    for (int i = 0; i < 200; i++) ports[0].pcap_add_sip(message, pc_v4(1, 5060), pc_v4(2, 5060));
    EXPECT_EQ(ports[0].pcap_pending.size(), 64u);
    ports[0].pcap_close();
    EXPECT_TRUE(ports[0].pcap_pending.empty());
    str big(static_cast<unsigned char>('y'), 200 * 1024);
    ports[0].pcap_add_sip(big, pc_v4(1, 5060), pc_v4(2, 5060));
    ports[0].pcap_add_sip(big, pc_v4(1, 5060), pc_v4(2, 5060));
    EXPECT_EQ(ports[0].pcap_pending.size(), 1u);
}

// Command 72 names the port by its reference (here its index): an id
// starts the capture, an absent id stops it, a reference to no port in use
// does nothing.
TEST_F(packet_capture, set_capture_command) {
    if (call_ports.empty()) create_call_ports();
    const int32_t index = 900;
    call_port& port = call_ports[index];
    port.index = index;
    soap_set_pcap(msg_item(19, "900") + msg_item(96, "77") + msg_item(111, "pcap/cmd"));
    EXPECT_EQ(port.pcap_id, 77);
    ASSERT_EQ(pcap_recordings.count(77), 1u);
    EXPECT_EQ(pcap_recordings[77].writer.name(), str("pcap/cmd-004d.pcap"));
    soap_set_pcap(msg_item(19, "901") + msg_item(96, "78") + msg_item(111, "pcap/cmd"));
    EXPECT_EQ(pcap_recordings.count(78), 0u);
    soap_set_pcap(msg_item(19, "900") + msg_item(111, "pcap/cmd"));
    EXPECT_FALSE(port.capturing());
    EXPECT_EQ(pcap_recordings.count(77), 0u);
    port.index = -1;
}

// The time base is fixed by the first packet even when it is dropped for
// want of an address; an earlier packet gets an earlier time.
TEST(pcap_writer_times, base_and_earlier_packets) {
    use_hand_clock();
    hand_wall_ms = pc_wall_ms;
    pcap_writer w;
    uint64_t t0 = hand_clock_ns.load();
    w.add_packet(str("x"), ip_adr(), pc_v4(2, 2), t0);
    EXPECT_EQ(w.buffered_bytes(), 0u);
    hand_wall_ms = pc_wall_ms + 5000;
    EXPECT_EQ(w.timestamp_us(t0 + 1499), pc_wall_ms * 1000 + 1);
    EXPECT_EQ(w.timestamp_us(t0 - 2000000), pc_wall_ms * 1000 - 1999) << "(offset + 500) / 1000 truncates toward zero";
    hand_wall_ms = 0;
}

}  // namespace
