// The control half's SIP/UDP input: what is dropped and how, the STUN
// answer on the receiving socket, the hand-over to the server half (read
// back from the control-to-server queue) and the blacklist accounting of
// sources on no list.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "../log_capture.h"
#include "channel/item_tags.h"
#include "channel/message.h"
#include "channel/queues.h"
#include "channel/srv_commands.h"
#include "core/clock.h"
#include "core/encoding.h"
#include "net/listening_ports.h"
#include "net/poll_set.h"
#include "net/stun.h"
#include "sip/sip_receive.h"
#include "system/blacklist.h"
#include "system/ipfilter.h"
#include "system/registry.h"
#include "tests/test_util.h"

namespace {

ip_adr adr(const char* address, int32_t port = 5070) {
    return ip_adr::from_bytes(parse_ip_address(str(address)), port);
}

// The posted command 38s, one line each: key|packet|source|local|transport|peer-name-present.
std::vector<std::string>& posted() {
    static std::vector<std::string> p;
    return p;
}
// Source and local address are nested items with their own address and port, so each is opened
// separately. Of the peer name only its presence is recorded.
void record_packet(const str& payload) {
    msg_fields f(payload);
    msg_fields s = f.nested(msg_tag::source_address), l = f.nested(msg_tag::local);
    posted().push_back(
        text(f.text(msg_tag::key)) + "|" + text(f.text(msg_tag::packet)) + "|" +
        text(ip_adr::from_bytes(s.text(msg_tag::address), s.to_int(msg_tag::transport_port)).to_string()) + "|" +
        text(ip_adr::from_bytes(l.text(msg_tag::address), l.to_int(msg_tag::transport_port)).to_string()) + "|" +
        text(f.text(msg_tag::packet_transport)) + "|" + (f.has(msg_tag::peer_name) ? "peer" : "-"));
}

// The host in From is in mixed case on purpose: the description test expects it back as
// "example.com".
const char* const register_text =
    "REGISTER sip:example.com SIP/2.0\r\nFrom: <sip:alice@Example.COM>;tag=1\r\n"
    "To: <sip:alice@example.com>\r\nContent-Length: 0\r\n\r\n";

class receive_test : public testing::Test {
protected:
    void SetUp() override {
        init_settings();
        ipfilter_reset_for_test();
        posted().clear();
        set_srv_command_handler(srv_command::soap_receive_packet, record_packet);
        set_blacklist_sip_describer(describe_failed_sip);
    }
    // A str made from a bare pointer ends at the first zero byte, so datagrams that contain one
    // have to use the overload below with an explicit length.
    static void receive(const char* datagram, const ip_adr& source = adr("192.0.2.5")) {
        receive(str(datagram), source);
    }
    static void receive(const str& datagram, const ip_adr& source) {
        // Socket index 3 becomes the key "udp:3" and also selects the socket that sends a STUN
        // answer.
        receive_sip_udp(3, datagram, source, adr("192.0.2.1", 5060));
        // Receiving only queues command 38; this call delivers it to record_packet.
        pbxsrv_soap();
    }
};
}  // namespace

TEST_F(receive_test, a_complete_message_is_handed_over_with_its_key) {
    receive(register_text);
    ASSERT_EQ(posted().size(), 1u);
    EXPECT_EQ(posted()[0], std::string("udp:3|") + register_text + "|192.0.2.5:5070|192.0.2.1:5060|udp|-");
    // Leading line ends are skipped by the framing; the whole datagram goes.
    receive("\r\nOPTIONS sip:x SIP/2.0\r\nl: 2\r\n\r\nab");
    ASSERT_EQ(posted().size(), 2u);
    EXPECT_EQ(posted()[1], "udp:3|\r\nOPTIONS sip:x SIP/2.0\r\nl: 2\r\n\r\nab|192.0.2.5:5070|192.0.2.1:5060|udp|-");
}

TEST_F(receive_test, keep_alives_stun_types_and_blacklisted_sources_go_silently) {
    log_capture log(log_category::sip, 9);
    ipfilter_add_address(adr("192.0.2.66"), 32, false, ipfilter_transport::sip_udp, 0, str());
    // The lengths are spelled out because several datagrams contain zero bytes, which would
    // otherwise cut them short.
    const str cases[] = {
        str("\r\n\r\n"),
        str("ab"),
        str(""),
        str("\x01\x01\x00\x00\x21\x12\xA4\x42"
            "xxxxxxxxxxxx",
            20),  // a response type
        str("\x01\x11\x00\x00"
            "abcdefgh",
            12),  // not STUN, but never SIP
        str("\x00\x03", 2),
    };
    for (const str& c : cases) receive(c, adr("192.0.2.5"));
    receive(register_text, adr("192.0.2.66"));
    EXPECT_TRUE(posted().empty());
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(auth_failure_count(), 0);
}

// The four datagrams fail in different ways: no empty line after the headers, 3 body bytes where
// 10 are announced, a negative Content-Length, and 300 letters that are no SIP at all.
TEST_F(receive_test, an_incomplete_message_is_logged_as_illegal_and_dropped) {
    log_capture log(log_category::sip, 8);
    std::string no_end = "INVITE sip:b@example.com SIP/2.0\r\nContent-Length: 0\r\n";
    std::string short_body = "INVITE sip:b@example.com SIP/2.0\r\nContent-Length: 10\r\n\r\nabc";
    std::string bad_length = "INVITE sip:b@example.com SIP/2.0\r\nContent-Length: -1\r\n\r\n";
    receive(no_end.c_str());
    receive(short_body.c_str());
    receive(bad_length.c_str());
    std::string long_text(300, 'A');
    receive(long_text.c_str());
    EXPECT_TRUE(posted().empty());
    auto line = [](const std::string& d) {
        return "Illegal pdu(192.0.2.5:5070=" + std::to_string(d.size()) +
               "): " + text(hex_encode(str(d.c_str()).left(100), false)) + "\n";
    };
    EXPECT_EQ(log.text(), line(no_end) + line(short_body) + line(bad_length) + line(long_text));
    // The dump stops after 100 bytes, which are 200 hex digits plus the line end, hence 201. The
    // length in the prefix is still the full 300.
    EXPECT_EQ(line(long_text).size(), std::string("Illegal pdu(192.0.2.5:5070=300): ").size() + 201);
}

TEST_F(receive_test, sources_on_no_list_are_weighted_after_the_hand_over) {
    // The method has to match in case and be followed by a blank: "register" and "REGISTERsip:x"
    // get the ordinary weight 1 instead of REGISTER's 0.
    struct {
        const char* datagram;
        int32_t weight;
    } cases[] = {
        // Every phone's first REGISTER is challenged: the registrar counts
        // the answers with a wrong password instead.
        {"REGISTER sip:x SIP/2.0\r\n\r\n", 0},
        {"INVITE sip:x SIP/2.0\r\n\r\n", 32},
        {"INVITE sip:x SIP/2.0\r\nAuthorization: Digest response=\"1\"\r\n\r\n", 0},
        {"SUBSCRIBE sip:x SIP/2.0\r\nAuthorization: Digest response=\"1\"\r\n\r\n", 0},
        {"SUBSCRIBE sip:x SIP/2.0\r\n\r\n", 1},
        {"OPTIONS sip:x SIP/2.0\r\n\r\n", 1},
        {"SIP/2.0 200 OK\r\n\r\n", 1},
        {"register sip:x SIP/2.0\r\n\r\n", 1},
        {"REGISTERsip:x SIP/2.0\r\n\r\n", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(sip_failure_weight(str(c.datagram)), c.weight) << c.datagram;
    // One INVITE sent again and again (a phone whose answer is late) counts
    // once; five INVITEs from one address blacklist the whole address.
    log_capture log(log_category::app, 4);
    // The CSeq number makes the datagrams differ, since only identical ones are taken for repeats.
    auto invite = [](int cseq) {
        return str("INVITE sip:b@x SIP/2.0\r\nFrom: <sip:mallory@EVIL.example>\r\nCSeq: %d INVITE\r\n\r\n",
                   format_arg_int(cseq));
    };
    for (int i = 0; i < 12; ++i) receive(invite(1), adr("192.0.2.5"));
    EXPECT_EQ(ipfilter_check(adr("192.0.2.5", 9), ipfilter_transport::sip_udp), ipfilter_verdict::none);
    EXPECT_EQ(log.text(), "");
    // With the first INVITE these make five, together 5 * 32 = 160. All four are still posted, 12
    // + 4 = 16, so 4 * 32 = 128 was not enough to block the source, and the fifth was handed over
    // before its count did.
    for (int cseq = 2; cseq <= 5; ++cseq) receive(invite(cseq), adr("192.0.2.5"));
    EXPECT_EQ(posted().size(), 16u);  // posted first, then counted
    // Asked with port 9, from which nothing was sent, to show that the entry covers the whole
    // address.
    EXPECT_EQ(ipfilter_check(adr("192.0.2.5", 9), ipfilter_transport::sip_udp), ipfilter_verdict::black);
    EXPECT_EQ(log.text(),
              "The IP address 192.0.2.5 has been blacklisted for 60 minutes because there were 10 unsuccessful "
              "authentication attempts.\n");
    EXPECT_NE(text(ipfilter_entries_json()).find("\"comment\":\"INVITE mallory@evil.example\""), std::string::npos);
    receive("INVITE sip:b@x SIP/2.0\r\n\r\n");
    EXPECT_EQ(posted().size(), 16u);  // dropped from now on
    // A whitelisted source is never counted.
    ipfilter_add_address(adr("192.0.2.7"), 32, true, ipfilter_transport::sip_udp, 0, str());
    for (int cseq = 1; cseq <= 12; ++cseq) receive(invite(cseq), adr("192.0.2.7"));
    EXPECT_EQ(posted().size(), 28u);
    EXPECT_EQ(auth_failure_count(), 0) << "the blacklisting dropped 192.0.2.5's counter; 192.0.2.7 made none";
}

TEST_F(receive_test, the_same_datagram_sent_on_and_on_counts_again_once_its_repeats_are_forgotten) {
    // A repeat is forgiven for at most 7.5 s after the datagram was first
    // counted, never renewed by the repeats themselves: ten seconds of the
    // same INVITE count it twice (a third count could come 15 s after the
    // first at the earliest), within a period of counting that holds both.
    ctrl_write_setting(setting_blacklist_period, str("60000"));
    const str invite("INVITE sip:b@x SIP/2.0\r\nFrom: <sip:mallory@evil.example>\r\nCSeq: 1 INVITE\r\n\r\n");
    const ip_adr source = adr("192.0.2.9");
    const uint64_t start = clock_ns();
    // The test runs in real time for ten seconds, sending about ten datagrams a second, so that
    // the 7.5 s limit is passed once and the 15 s mark is not reached.
    while (ns_diff(clock_ns(), start) < static_cast<int64_t>(s_to_ns(10))) {
        receive(invite, source);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Two counts of an INVITE at 32 make 64, below the weight that would blacklist the source and
    // end the counting.
    EXPECT_EQ(auth_failure_weight(source.address), 2 * sip_failure_weight(invite));
}

// A response is described by its status, a request by its method, each followed by the From user
// and the host in lower case. Without a From header both halves stay empty, which leaves "garbage
// @".
TEST_F(receive_test, the_described_response_names_its_status) {
    EXPECT_EQ(text(describe_failed_sip(str("SIP/2.0 403 Forbidden\r\nFrom: <sip:bob@Host>\r\n\r\n"))), "403 bob@host");
    EXPECT_EQ(text(describe_failed_sip(str(register_text))), "REGISTER alice@example.com");
    EXPECT_EQ(text(describe_failed_sip(str("garbage"))), "garbage @");
}

TEST_F(receive_test, the_only_listed_rule_drops_and_counts_unlisted_sources) {
    log_capture log(log_category::sip, 5);
    const char* const invite_text = "INVITE sip:b@x SIP/2.0\r\n\r\n";
    // The switch is compared exactly: "True" does not turn the rule on, and the unlisted source
    // still gets through.
    ctrl_write_setting(setting_ip_sip_udp_filter, str("True"));
    receive(invite_text);
    EXPECT_EQ(posted().size(), 1u);
    ctrl_write_setting(setting_ip_sip_udp_filter, str("true"));
    ipfilter_add_address(adr("192.0.2.7", 5070), 48, true, ipfilter_transport::sip_udp, 0, str());
    receive(invite_text, adr("192.0.2.7"));
    EXPECT_EQ(posted().size(), 2u);
    for (int i = 0; i < 2000; ++i) receive(invite_text);
    EXPECT_EQ(posted().size(), 2u);
    EXPECT_EQ(sip_udp_rejected_count(), 2000u);
    // Packets rejected by the rule do not feed the blacklist accounting, so 2000 of them leave
    // just the one counter made before the rule was on.
    EXPECT_EQ(auth_failure_count(), 1);  // only the packet that went through
    std::string lines = log.text();
    // The log is thinned out: a line at 1, 10, 100 and 1000 packets and one more at 2000, five in
    // all for 2000 drops.
    for (int n : {1, 10, 100, 1000, 2000})
        EXPECT_NE(lines.find("SIP UDP: " + std::to_string(n) + " packets"), std::string::npos) << n;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 5);
}

TEST_F(receive_test, a_binding_request_is_answered_with_the_source_address) {
    // Slot 3 matches the index that receive() passes, so the answer leaves through this socket.
    // Port 0 lets the system choose a free port.
    udp_socket& sip = sip_udp_sockets()[3];
    ASSERT_TRUE(sip.open(0, parse_ip_address(str("127.0.0.1"))));
    udp_socket client;
    ASSERT_TRUE(client.open(0, parse_ip_address(str("127.0.0.1"))));
    // RFC 5389 form: the cookie and a 12-byte id.
    str request = str("\x00\x01\x00\x00\x21\x12\xA4\x42", 8) + str("0123456789ab");
    // The client's actual port has to be given as the source, since the answer is really sent
    // there over loopback.
    ip_adr source = adr("127.0.0.1", client.local_port());
    receive(request, source);
    poll_set set;
    set.add(client.fd(), true, false);
    ASSERT_EQ(set.wait(2000), 1);
    str answer;
    ip_adr from;
    ASSERT_TRUE(client.receive(answer, from));
    EXPECT_EQ(from.port, sip.local_port());
    ASSERT_GE(answer.length(), 20);
    EXPECT_EQ(stun_message_type(answer), stun_binding_success);
    // Bytes 4 to 19 are the cookie and the id. They have to come back unchanged, as a client
    // matches the answer to its request by them.
    EXPECT_EQ(answer.substr(4, 16), request.substr(4, 16));
    stun_message parsed;
    parsed.parse(answer, true);
    EXPECT_EQ(parsed.slots[stun_slot::mapped_address], stun_address_value(1, source.address, source.port));
    EXPECT_TRUE(parsed.slots[stun_slot::message_integrity].empty());
    EXPECT_TRUE(parsed.slots[stun_slot::fingerprint].empty());
    EXPECT_TRUE(posted().empty());
}
