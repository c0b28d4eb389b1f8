// The control half's SIP output: placeholders, the joining of the items
// with the length line, the address representation list, and datagrams
// sent on a real socket to a receiver on loopback.
#include <gtest/gtest.h>

#include <string>

#include "../log_capture.h"
#include "channel/item_tags.h"
#include "channel/message.h"
#include "net/poll_set.h"
#include "sip/sip_transmit.h"
#include "system/registry.h"
#include "tests/test_util.h"

namespace {

// Text templates go through insert_replacement and prepare_sip_tx, and the results are compared
// whole with the expected text; the last test sends through send_sip_udp and reads the datagram
// back from a second socket. fill covers the substitution alone, while items builds the tagged
// string that prepare_sip_tx and send_sip_udp take. The tests depend on process-wide state, the
// registry settings and the address representation list, so the fixture resets both before each
// test and a test writes its settings before the first lookup that needs them.
ip_adr transmit_adr(const char* address, int32_t port) {
    return ip_adr::from_bytes(parse_ip_address(str(address)), port);
}

// The defaults describe a packet over UDP without a media port. An empty media is a case of its
// own: {x-pre-cport} then fills to nothing instead of a number.
str fill(const char* in, const ip_adr& local, const char* media = "", const char* transport = "udp") {
    return insert_replacement(str(in), local, str(media), str(transport));
}

// The items of a packet as the SIP printer writes them.
str items(const char* start, std::initializer_list<std::pair<int, const char*>> lines, const char* length_name,
          const char* body, const char* method) {
    // The start line has to come first, because a start_line item discards whatever was gathered
    // before it.
    str out = msg_item(msg_tag::start_line, str(start));
    for (const auto& [tag, line] : lines) out += msg_item(tag, str(line));
    // A null name leaves the item out, whereas an empty string would still add one. Both lead to a
    // packet that ends after its header lines, with no empty line and no body.
    if (length_name) out += msg_item(msg_tag::length_name, str(length_name));
    // The test is for null, not for empty: a body of "" still makes an item, and the packet then
    // carries a length of 0.
    if (body) out += msg_item(msg_tag::body, str(body));
    // This item adds nothing to the packet text; prepare_sip_tx hands its value back through the
    // method argument.
    out += msg_item(msg_tag::cseq_method, str(method));
    return out;
}

class transmit_test : public testing::Test {
protected:
    void SetUp() override {
        reset_registry_for_test();
        init_settings();
        // The list is read once and then kept, so without this reset the entries loaded by one
        // test would still rewrite addresses in the next.
        reset_ip_representations_for_test();
    }
};
}  // namespace

TEST_F(transmit_test, placeholders_are_filled_for_the_local_address_and_transport) {
    ip_adr v4 = transmit_adr("192.0.2.10", 5060);
    ip_adr v6 = transmit_adr("2001:db8::10", 5062);
    // {x-pre-adr} puts an IPv6 address in brackets, as a URI or Via needs, while {x-pre-adrs}
    // gives it bare for the SDP c= line. {x-pre-cport} is the media port plus one, so 40000 gives
    // 40001. {x-pre-alias} becomes ";alias" for tls and nothing for udp. local is a pointer so
    // that the rows can share the two addresses.
    struct {
        const char* in;
        const ip_adr* local;
        const char* media;
        const char* transport;
        const char* out;
    } cases[] = {
        {"Via: SIP/2.0/{x-pre-trans} {x-pre-adr}:{x-pre-port};branch=z9", &v4, "", "udp",
         "Via: SIP/2.0/udp 192.0.2.10:5060;branch=z9"},
        {"Contact: <sip:a@{x-pre-adr}:{x-pre-port};transport={x-pre-trans}>", &v6, "", "tcp",
         "Contact: <sip:a@[2001:db8::10]:5062;transport=tcp>"},
        {"c=IN {x-pre-ipv} {x-pre-adrs}\r\nm=audio {x-pre-lport} RTP/AVP 0\r\na=rtcp:{x-pre-cport}\r\n", &v6, "40000",
         "udp", "c=IN IP6 2001:db8::10\r\nm=audio 40000 RTP/AVP 0\r\na=rtcp:40001\r\n"},
        {"c=IN {x-pre-ipv} {x-pre-adrs}", &v4, "", "udp", "c=IN IP4 192.0.2.10"},
        {"a=rtcp:{x-pre-cport};x", &v4, "", "udp", "a=rtcp:;x"},
        {"Via: SIP/2.0/TLS h{x-pre-alias};rport", &v4, "", "tls", "Via: SIP/2.0/TLS h;alias;rport"},
        {"Via: SIP/2.0/UDP h{x-pre-alias};rport", &v4, "", "udp", "Via: SIP/2.0/UDP h;rport"},
        // Misspelt or unknown names and stray braces stay.
        {"{x-pre-adress} {x-pre-} {x-pre-adr", &v4, "", "udp", "{x-pre-adress} {x-pre-} {x-pre-adr"},
        {"{{x-pre-port}}", &v4, "", "udp", "{5060}"},
        {"no placeholders", &v4, "", "udp", "no placeholders"},
        {"", &v4, "", "udp", ""},
        // Inserted values are never scanned again.
        {"{x-pre-lport}{x-pre-port}", &v4, "{x-pre-port}", "udp", "{x-pre-port}5060"},
        {"{x-pre-trans}", &v4, "", "{x-pre-trans}", "{x-pre-trans}"},
    };
    for (const auto& c : cases) EXPECT_EQ(text(fill(c.in, *c.local, c.media, c.transport)), c.out) << c.in;
}

TEST_F(transmit_test, the_media_address_comes_from_the_bind_settings_of_its_family) {
    ctrl_write_setting(setting_port_bind4, str("198.51.100.7"));
    ctrl_write_setting(setting_port_bind6, str("0.0.0.0"));
    EXPECT_EQ(text(fill("{x-pre-adrs} {x-pre-adr}", transmit_adr("192.0.2.10", 5060))), "198.51.100.7 192.0.2.10");
    EXPECT_EQ(text(fill("{x-pre-adrs}", transmit_adr("2001:db8::1", 5060))), "2001:db8::1");
    // The two settings now swap roles, so a lookup that took the wrong family would fail in one
    // half or the other. It also shows that bind settings are read anew for each fill, unlike the
    // representation list.
    ctrl_write_setting(setting_port_bind6, str("2001:db8::99"));
    ctrl_write_setting(setting_port_bind4, str("0.0.0.0"));
    EXPECT_EQ(text(fill("{x-pre-adrs}", transmit_adr("2001:db8::1", 5060))), "2001:db8::99");
    EXPECT_EQ(text(fill("{x-pre-adrs}", transmit_adr("192.0.2.10", 5060))), "192.0.2.10");
    // 255.255.255.255 binds the media sockets to the any address, so the
    // SDP names the local address, as for 0.0.0.0.
    ctrl_write_setting(setting_port_bind4, str("255.255.255.255"));
    EXPECT_EQ(text(fill("{x-pre-adrs}", transmit_adr("192.0.2.10", 5060))), "192.0.2.10");
}

TEST_F(transmit_test, the_representation_list_replaces_ipv4_addresses) {
    // The capture has to start before the list is first used, since the entries are logged while
    // it is read and that happens just once.
    log_capture log(log_category::sip, 5);
    ctrl_write_setting(setting_ip_replacement_list,
                       str(" \t10.0.0.5/pbx.example.com  bad/x 10.0.0.6/ 10.0.0.7/a/b 1.2.3/x 256.1.1.1/x "
                           "10.0.0.5/203.0.113.5\r\n"));
    EXPECT_EQ(text(ip_representation(str("10.0.0.5"))), "203.0.113.5");  // the later entry wins
    EXPECT_EQ(text(ip_representation(str("10.0.0.6"))), "10.0.0.6");
    EXPECT_EQ(text(ip_representation(str("10.0.0.7"))), "a");
    EXPECT_EQ(text(ip_representation(str("256.1.1.1"))), "256.1.1.1");
    EXPECT_EQ(log.text(),
              "SIP IP address representation: 10.0.0.5 -> pbx.example.com\n"
              "SIP IP address representation: 10.0.0.7 -> a\n"
              "SIP IP address representation: 10.0.0.5 -> 203.0.113.5\n");
    EXPECT_EQ(text(fill("{x-pre-adr} {x-pre-adrs}", transmit_adr("10.0.0.5", 5060))), "203.0.113.5 203.0.113.5");
    EXPECT_EQ(text(fill("{x-pre-adr}", transmit_adr("::ffff:a00:5", 5060))), "[::ffff:a00:5]");
    // Read once for the life of the process.
    ctrl_write_setting(setting_ip_replacement_list, str(""));
    EXPECT_EQ(text(ip_representation(str("10.0.0.5"))), "203.0.113.5");
}

TEST_F(transmit_test, the_length_line_counts_the_filled_body) {
    ip_adr local = transmit_adr("2001:db8::1", 5060);
    str method;
    // The Via line under tag 61 is filled, but the Subject line under tag 59 keeps its {x-pre-adr}
    // as plain text. The start line is filled too.
    str packet = prepare_sip_tx(
        items("INVITE sip:b@{x-pre-adr} SIP/2.0\r\n",
              {{61, "Via: SIP/2.0/{x-pre-trans} {x-pre-adr}:{x-pre-port}\r\n"}, {59, "Subject: {x-pre-adr}\r\n"}},
              "Content-Length", "c=IN {x-pre-ipv} {x-pre-adrs}\r\nm=audio {x-pre-lport} RTP/AVP 0\r\n", "INVITE"),
        local, str("30000"), str("udp"), method);
    // The filled body has 47 bytes and the template 64, so a length taken before the filling would
    // not match what is sent.
    std::string body = "c=IN IP6 2001:db8::1\r\nm=audio 30000 RTP/AVP 0\r\n";
    EXPECT_EQ(text(packet),
              "INVITE sip:b@[2001:db8::1] SIP/2.0\r\nVia: SIP/2.0/udp [2001:db8::1]:5060\r\n"
              "Subject: {x-pre-adr}\r\nContent-Length: " +
                  std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_EQ(text(method), "INVITE");
    // Without a media port the body goes as it is, placeholders included.
    packet = prepare_sip_tx(items("SIP/2.0 200 OK\r\n", {}, "l", "m=audio {x-pre-lport}", "INVITE"), local, str(),
                            str("udp"), method);
    // The 21 counts the unfilled text: 8 characters for "m=audio " and 13 for the placeholder.
    EXPECT_EQ(text(packet), "SIP/2.0 200 OK\r\nl: 21\r\n\r\nm=audio {x-pre-lport}");
    // Without a length-header name: no empty line and no body.
    packet = prepare_sip_tx(
        items("OPTIONS sip:x SIP/2.0\r\n", {{59, "Max-Forwards: 70\r\n"}}, nullptr, "ignored", "OPTIONS"), local, str(),
        str("udp"), method);
    EXPECT_EQ(text(packet), "OPTIONS sip:x SIP/2.0\r\nMax-Forwards: 70\r\n");
    // A start line replaces what came before it; an empty name adds nothing.
    packet =
        prepare_sip_tx(msg_item(msg_tag::plain_line, str("lost\r\n")) + msg_item(msg_tag::start_line, str("A\r\n")) +
                           msg_item(msg_tag::length_name, str()) + msg_item(msg_tag::body, str("b")),
                       local, str(), str("udp"), method);
    EXPECT_EQ(text(packet), "A\r\n");
}

TEST_F(transmit_test, a_datagram_leaves_by_the_socket_with_its_own_address) {
    udp_socket receiver;
    // Port 0 lets the system pick a free port, which local_port then reports, so the test cannot
    // collide with a port already in use.
    ASSERT_TRUE(receiver.open(0, parse_ip_address(str("127.0.0.1"))));
    udp_socket sender;
    ASSERT_TRUE(sender.open(0, str()));  // the any address
    ip_adr destination = transmit_adr("127.0.0.1", receiver.local_port());
    send_sip_udp(
        0, 65536, sender, destination,
        items("OPTIONS sip:x SIP/2.0\r\n", {{61, "Via: SIP/2.0/UDP {x-pre-adr}:{x-pre-port}\r\n"}}, "l", "", "OPTIONS"),
        str());
    poll_set set;
    set.add(receiver.fd(), true, false);
    // The wait is bounded, so a lost datagram fails here instead of leaving the test stuck in
    // receive.
    ASSERT_EQ(set.wait(2000), 1);
    str data;
    ip_adr from;
    ASSERT_TRUE(receiver.receive(data, from));
    EXPECT_EQ(text(data), "OPTIONS sip:x SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + std::to_string(sender.local_port()) +
                              "\r\nl: 0\r\n\r\n");
    // The source port equals the one printed in the Via, so an answer sent to the Via address
    // arrives at the sending socket.
    EXPECT_EQ(from.port, sender.local_port());
}
