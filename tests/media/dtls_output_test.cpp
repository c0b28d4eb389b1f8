// Command 26, the DTLS output of a browser call for its call port: a record
// leaves on the port's RTP socket to its destination, the exported keys set
// the port's SRTP keys by role and profile number, and a reset stops the
// DTLS start reports; an unknown reference does nothing.
#include "media/dtls_output.h"

#include <gtest/gtest.h>

#include <string>

#include "channel/item_tags.h"
#include "channel/message.h"
#include "core/named_mutex.h"
#include "media/call_port/call_port_table.h"
#include "net/ip_adr.h"
#include "net/udp_socket.h"

namespace {
str dtls_command(const char* port, const char* action, const str& data, const char* profile = "",
                 const char* role = "") {
    return msg_item(msg_tag::port, str(port)) + msg_item(msg_tag::kind, str(action)) + msg_item(msg_tag::text, data) +
           msg_item(msg_tag::srtp_profile, str(profile)) + msg_item(msg_tag::dtls_role, str(role));
}
}  // namespace

TEST(dtls_output, send_keys_and_reset_reach_the_call_port) {
    srv_run_mutex.lock("dtls_output_test", 1);
    if (call_ports.empty()) create_call_ports();
    int32_t index = allocate_call_port(str("wrtc-call"), str("lt"));
    ASSERT_GE(index, 0);
    call_port& port = call_ports[static_cast<size_t>(index)];
    port.use_ipv6 = false;
    udp_socket browser;
    ASSERT_TRUE(browser.open(0, parse_ip_address(str("127.0.0.1"))));
    ASSERT_TRUE(port.rtp_socket.open(0, parse_ip_address(str("127.0.0.1"))));
    port.rtp_socket.set_destination(ip_adr::from_bytes(parse_ip_address(str("127.0.0.1")), browser.local_port()));

    // A DTLS record out to the browser.
    soap_wrtc_dtls_output(dtls_command("wrtc-call", "send", str("\x16\xfe\xfd-record", 10)));
    str received;
    ip_adr from;
    bool got = false;
    for (int i = 0; i < 1000 && !got; ++i) got = browser.receive(received, from);
    ASSERT_TRUE(got);
    EXPECT_EQ(std::string(received.view()), std::string("\x16\xfe\xfd-record", 10));
    EXPECT_EQ(from.port, port.rtp_socket.local_port());

    // The keys: 60 bytes of material, client key first; profile 1 is the
    // 80-bit tag, anything else the 32-bit one.
    std::string material;
    for (int i = 0; i < 60; ++i) material += static_cast<char>(i + 1);
    str m(material.data(), 60);
    soap_wrtc_dtls_output(dtls_command("wrtc-call", "keys", m, "1", "client"));
    EXPECT_EQ(std::string(port.srtp_tx_key.view()), material.substr(0, 16) + material.substr(32, 14));
    EXPECT_EQ(std::string(port.srtp_rx_key.view()), material.substr(16, 16) + material.substr(46, 14));
    EXPECT_EQ(port.srtp_rx.tag_length, 10);
    soap_wrtc_dtls_output(dtls_command("wrtc-call", "keys", m, "2", "server"));
    EXPECT_EQ(std::string(port.srtp_tx_key.view()), material.substr(16, 16) + material.substr(46, 14));
    EXPECT_EQ(port.srtp_rx.tag_length, 4);

    port.dtls_started = false;
    soap_wrtc_dtls_output(dtls_command("no-such-call", "reset", str()));
    EXPECT_FALSE(port.dtls_started);
    soap_wrtc_dtls_output(dtls_command("wrtc-call", "reset", str()));
    EXPECT_TRUE(port.dtls_started);
    erase_call_port(index);
    srv_run_mutex.unlock("dtls_output_test", 1);
}
