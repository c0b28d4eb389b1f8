// SIP over accepted connections, on connection records without a socket:
// keep-alives, STUN, messages split over reads and pipelined, the cap, the
// framing error, blacklisted peers, and the sender's filled packet (read
// back from the connection's tunnel sender).
#include "web/streams/sip_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../log_capture.h"
#include "channel/item_tags.h"
#include "channel/message.h"
#include "channel/queues.h"
#include "channel/srv_commands.h"
#include "system/ipfilter.h"
#include "system/registry.h"
#include "tests/test_util.h"

namespace {

// Each case feeds raw bytes to a connection record through the fixture. The receiver cuts them
// into messages and queues these, and draining the queue runs the handler, which appends one line
// per message to a list that the assertions read. That list is static and outlives a case, so the
// fixture empties it before each one. The last case goes the other way: it hands items to the
// sender and reads the finished bytes from a tunnel callback.
std::vector<std::string>& posted() {
    static std::vector<std::string> p;
    return p;
}
// Joins key, transport and packet with bars, so one string comparison checks all three, as in
// "tcp:7|tcp|OPTIONS ...".
void record_packet(const str& payload) {
    msg_fields f(payload);
    posted().push_back(text(f.text(msg_tag::key)) + "|" + text(f.text(msg_tag::packet_transport)) + "|" +
                       text(f.text(msg_tag::packet)));
}

const char* const options = "OPTIONS sip:a@x SIP/2.0\r\nCall-ID: 1\r\nContent-Length: 0\r\n\r\n";
// Gives its length in the compact form "l:", so the five bytes of "hello" are found only if the
// receiver knows that form too.
const char* const info = "INFO sip:a@x SIP/2.0\r\nCall-ID: 1\r\nl: 5\r\n\r\nhello";

class sip_stream_test : public testing::Test {
protected:
    void SetUp() override {
        init_settings();
        ipfilter_reset_for_test();
        posted().clear();
        set_srv_command_handler(srv_command::soap_receive_packet, record_packet);
        connection.connection_id = 7;
        connection.protocol = listener_protocol::sip;
    }
    // Appends the bytes as the web server does and drains the queue.
    void feed(const str& bytes) {
        // Appends rather than assigns: an incomplete message stays in the input and is completed
        // by a later call.
        connection.input += bytes;
        receive_sip_stream(connection);
        pbxsrv_soap();
    }
    http_request connection;
};
}  // namespace

TEST_F(sip_stream_test, keep_alives_are_taken_out_and_logged_at_level_9) {
    log_capture log(log_category::sip, 9);
    feed(str("\r\n\r\n") + str(options));
    ASSERT_EQ(posted().size(), 1u);
    EXPECT_EQ(posted()[0], std::string("tcp:7|tcp|") + options);
    // Only the four keep-alive bytes are counted, not the message that came in the same read.
    EXPECT_EQ(log.text(), "SIP: 4 bytes from 0.0.0.0:0\n");
    EXPECT_EQ(text(global_log().entries.back().attachment), "0d0a0d0a");
    feed(str(" \r\n"));
    EXPECT_TRUE(connection.input.empty());
    EXPECT_EQ(posted().size(), 1u);
}

TEST_F(sip_stream_test, messages_split_and_pipelined_go_over_in_order) {
    connection.is_tls = true;
    std::string both = std::string(options) + info + options;
    // Byte by byte: nothing before a message is complete.
    for (char c : both) feed(str(&c, 1));
    ASSERT_EQ(posted().size(), 3u);
    EXPECT_EQ(posted()[0], std::string("tls:7|tls|") + options);
    EXPECT_EQ(posted()[1], std::string("tls:7|tls|") + info);
    EXPECT_EQ(posted()[2], std::string("tls:7|tls|") + options);
    // All in one read.
    feed(str(both.c_str()));
    EXPECT_EQ(posted().size(), 6u);
    EXPECT_TRUE(connection.input.empty());
    // NUL and tab filler before a message is skipped with it.
    feed(str("\0\t", 2) + str(options));
    ASSERT_EQ(posted().size(), 7u);
    EXPECT_EQ(posted()[6], std::string("tls:7|tls|") + options);
}

TEST_F(sip_stream_test, stun_messages_are_skipped_without_an_answer) {
    // A STUN header of 20 bytes (type, length 4, cookie, 12-byte transaction id) and one empty
    // attribute of 4 bytes: 24 in all.
    str binding = str("\x00\x01\x00\x04\x21\x12\xA4\x42", 8) + str('i', 12) + str("\x80\x22\x00\x00", 4);
    feed(binding.left(10));  // incomplete: waits
    EXPECT_EQ(connection.input.length(), 10);
    feed(binding.mid(10) + str(options));
    ASSERT_EQ(posted().size(), 1u);
    EXPECT_EQ(posted()[0], std::string("tcp:7|tcp|") + options);
    EXPECT_FALSE(connection.socket.has_output());
}

TEST_F(sip_stream_test, a_stream_beyond_the_cap_without_a_message_is_closed) {
    str head("OPTIONS sip:a@x SIP/2.0\r\n");
    // Fills the input to exactly the limit, which is still allowed; the single byte fed next is
    // what closes the stream.
    feed(head + str('A', sip_stream_limit - head.length()));
    EXPECT_FALSE(connection.closed);
    EXPECT_EQ(connection.input.length(), sip_stream_limit);
    feed(str("B"));
    EXPECT_TRUE(connection.closed);
    EXPECT_TRUE(connection.input.empty());
    // Closing leaves the record in place with its removal timer armed, so its fields can still be
    // read here.
    EXPECT_TRUE(connection.remove_timer.is_armed());
    EXPECT_EQ(connection.idle_ms, 0);
    EXPECT_TRUE(posted().empty());
}

TEST_F(sip_stream_test, a_complete_message_at_the_front_is_served_even_beyond_the_cap) {
    // The whole input is over the limit from the start, so testing the size before taking out the
    // first message would lose that message.
    feed(str(options) + str("OPTIONS sip:a@x SIP/2.0\r\n") + str('A', sip_stream_limit));
    ASSERT_EQ(posted().size(), 1u);
    EXPECT_TRUE(connection.closed);  // what follows has no end within the cap
}

TEST_F(sip_stream_test, a_content_length_that_is_no_length_closes_the_stream) {
    // The header block is complete and four body bytes follow, so the refusal comes from the
    // negative number and not from missing data.
    feed(str("INVITE sip:a@x SIP/2.0\r\nContent-Length: -4\r\n\r\nabcd"));
    EXPECT_TRUE(connection.closed);
    EXPECT_TRUE(posted().empty());
}

TEST_F(sip_stream_test, a_blacklisted_peer_is_closed_and_its_input_dropped) {
    // A mask of 32 covers just this one address, and false makes the entry a blocking one.
    ipfilter_add_address(connection.socket.peer_address(), 32, false, ipfilter_transport::sip_stream, 0, str());
    feed(str(options));
    EXPECT_TRUE(connection.closed);
    EXPECT_TRUE(connection.input.empty());
    EXPECT_TRUE(posted().empty());
}

TEST_F(sip_stream_test, the_sender_fills_the_packet_for_the_connection) {
    connection.socket.attach_tunnel(9, ip_adr::from_bytes(parse_ip_address(str("192.0.2.7")), 5070),
                                    ip_adr::from_bytes(parse_ip_address(str("192.0.2.1")), 5061));
    connection.is_tls = false;
    // The length item carries only the header's name. The number is counted after filling:
    // "m=audio 30000" has 13 bytes, while the body with its placeholder has 21.
    str items =
        msg_item(msg_tag::start_line, str("SIP/2.0 200 OK\r\n")) +
        msg_item(msg_tag::filled_line, str("Contact: <sip:pbx@{x-pre-adr}:{x-pre-port};transport={x-pre-trans}>\r\n")) +
        msg_item(msg_tag::length_name, str("Content-Length")) + msg_item(msg_tag::body, str("m=audio {x-pre-lport}")) +
        msg_item(msg_tag::cseq_method, str("INVITE"));
    // The connection's bytes go to the tunnel's sender.
    static std::vector<std::string> sent;
    // The lambda captures nothing and reaches the list because it is static, which also keeps the
    // list alive while the callback stays installed.
    set_through_tunnel_sender([](int32_t, const ip_adr&, const str& data) { sent.push_back(text(data)); });
    send_sip_tcp(connection, 0, 65536, items, str("30000"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0],
              "SIP/2.0 200 OK\r\nContact: <sip:pbx@192.0.2.1:5061;transport=tcp>\r\n"
              "Content-Length: 13\r\n\r\nm=audio 30000");
}
