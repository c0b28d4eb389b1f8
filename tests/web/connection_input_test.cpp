// The input of a connection: protocol recognition from the first bytes,
// the cutting of HTTP requests (blank lines, pipelining, 100 Continue, the
// Content-Length spellings), the refusals of requests that could be read
// two ways, the size limit, and a blacklisted peer.
#include "web/dispatch/connection_input.h"

#include <gtest/gtest.h>

#include <string>

#include "../log_capture.h"
#include "captured_connection.h"
#include "system/ipfilter.h"
#include "web/connection_services.h"
#include "web/http/web_sessions.h"

namespace {

class connection_input_test : public testing::Test {
protected:
    void SetUp() override {
        init_settings();
        ipfilter_reset_for_test();
        sent().clear();
        dispatched().clear();
        answer = nullptr;
    }
    void TearDown() override {
        connection_map().clear();
        session_map().clear();
        connection_services_to_install() = connection_services();
    }
    void feed(http_request& c, const std::string& bytes) { on_input(c, str(bytes.data(), static_cast<int>(bytes.size())), 0); }
};

std::string& tunnel_input() {
    static std::string s;
    return s;
}

}  // namespace

// Recognition from the first bytes of a web connection.
TEST_F(connection_input_test, the_first_bytes_decide_the_protocol) {
    struct {
        std::vector<std::string> chunks;
        listener_protocol protocol;
    } cases[] = {
        {{"GET / HTTP/1.1\r\n"}, listener_protocol::http},
        {{"\r\n \tPOST"}, listener_protocol::http},
        {{"get / HTTP/1.1\r\n\r\n"}, listener_protocol::web},
        {{"\x16\x03\x01\x02\x00"}, listener_protocol::web},
        {{"\r\n\r\n"}, listener_protocol::web},
        {{std::string("\0\0\0\x20" "0001<", 9)}, listener_protocol::csta},
        {{std::string("\x01\0\0\x20" "0001<", 9)}, listener_protocol::web},
        {{std::string("\0\0\0\x20" "0001", 8), "<"}, listener_protocol::csta},
        {{"QZT!"}, listener_protocol::tunnel},
        {{"QZ", "T!rest"}, listener_protocol::tunnel},
    };
    connection_services_to_install().process_tunnel = [](http_request& c, uint64_t) {
        tunnel_input() += text_of(c.input);
        c.input.clear();
    };
    int id = 1;
    for (const auto& k : cases) {
        http_request& c = captured_connection(id++);
        if (k.protocol == listener_protocol::tunnel) {
            // Only a direct connection from loopback may open a tunnel.
            c.socket = tcp_socket();
            c.peer = ip_adr::from_bytes(parse_ip_address(str("127.0.0.1")), 40000);
        }
        tunnel_input().clear();
        for (const std::string& chunk : k.chunks) feed(c, chunk);
        EXPECT_EQ(c.protocol, k.protocol) << k.chunks[0];
        if (k.protocol == listener_protocol::tunnel) {
            EXPECT_EQ(tunnel_input(), k.chunks.size() == 1 ? "" : "rest") << "the handler never sees the magic";
        }
    }
    // Nothing unrecognised is ever answered, and it stays in the input.
    EXPECT_EQ(sent(), "");
    EXPECT_EQ(text_of(connection_map()[3].input), "get / HTTP/1.1\r\n\r\n");
}

// Requests are cut one by one, in order, with the blank lines before them.
TEST_F(connection_input_test, requests_are_cut_in_order) {
    http_request& c = captured_connection(1);
    const std::string post = "POST /a HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello";
    feed(c, "\r\n" + post + "\r\nGET /b HTTP/1.1\r\n\r\nGET /c HTTP/1.1\r\n\r\n");
    ASSERT_EQ(dispatched().size(), 3u);
    EXPECT_EQ(dispatched()[0], post);
    EXPECT_EQ(dispatched()[1], "GET /b HTTP/1.1\r\n\r\n");
    EXPECT_EQ(dispatched()[2], "GET /c HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(c.input.empty());
    // The spellings of the body's length, and a head ended by LF LF.
    for (const char* length : {"content-length: 3", "l: 3", "CONTENT-LENGTH:3", "Content-Length: 3\r\nl: 3"}) {
        dispatched().clear();
        std::string request = std::string("PUT /d HTTP/1.1\r\n") + length + "\r\n\r\nabc";
        feed(c, request + "GET /e HTTP/1.1\n\n");
        ASSERT_EQ(dispatched().size(), 2u) << length;
        EXPECT_EQ(dispatched()[0], request) << length;
        EXPECT_EQ(dispatched()[1], "GET /e HTTP/1.1\n\n");
    }
    // A body split over many reads completes once.
    dispatched().clear();
    for (char ch : post) feed(c, std::string(1, ch));
    ASSERT_EQ(dispatched().size(), 1u);
    EXPECT_EQ(dispatched()[0], post);
    EXPECT_EQ(sent(), "");
}

// "Expect: 100-continue": one "100 Continue" as soon as the head is there,
// none when the body follows, a new one for the next request.
TEST_F(connection_input_test, expect_100_continue_is_answered_once_per_request) {
    http_request& c = captured_connection(1);
    const std::string head = "POST /x HTTP/1.0\r\nExpect: 100-Continue ; x\r\nContent-Length: 4\r\n\r\n";
    feed(c, head);
    EXPECT_EQ(sent(), "HTTP/1.0 100 Continue\r\n\r\n");
    EXPECT_TRUE(dispatched().empty());
    feed(c, "ab");
    feed(c, "cd");
    EXPECT_EQ(sent(), "HTTP/1.0 100 Continue\r\n\r\n");
    ASSERT_EQ(dispatched().size(), 1u);
    feed(c, head + "wxyz");
    EXPECT_EQ(occurrences(sent(), "100 Continue"), 2);
    EXPECT_EQ(dispatched().size(), 2u);
    // A request line whose protocol word is no version gets HTTP/1.1.
    sent().clear();
    feed(c, "POST /x \x01HTTP\r\nExpect: 100-continue\r\nContent-Length: 1\r\n\r\n");
    EXPECT_EQ(sent(), "HTTP/1.1 100 Continue\r\n\r\n");
}

// Requests whose body a peer could frame differently are refused before
// anything of them is served: the error page, then the close.
TEST_F(connection_input_test, requests_that_could_be_read_two_ways_are_refused) {
    struct {
        const char* request;
        const char* status;
    } cases[] = {
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", "411 Length Required"},
        {"POST / HTTP/1.1\r\ntransfer-encoding: gzip, chunked\r\nContent-Length: 5\r\n\r\nhello", "411 Length Required"},
        {"POST / HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello!", "400 Bad Request"},
        {"POST / HTTP/1.1\r\nContent-Length: 5\r\nl: 4\r\n\r\nhello", "400 Bad Request"},
        {"POST / HTTP/1.1\r\nContent-Length: 5x\r\n\r\nhello", "400 Bad Request"},
        {"POST / HTTP/1.1\r\nContent-Length: -5\r\n\r\n", "400 Bad Request"},
        {"POST / HTTP/1.1\r\nContent-Length: +5\r\n\r\nhello", "400 Bad Request"},
        {"POST / HTTP/1.1\r\nContent-Length:\r\n\r\n", "400 Bad Request"},
        {"POST / HTTP/1.1\r\nContent-Length: 9223372036854775808\r\n\r\n", "400 Bad Request"},
        {"POST / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n", "400 Bad Request"},
    };
    int id = 1;
    for (const auto& k : cases) {
        sent().clear();
        dispatched().clear();
        http_request& c = captured_connection(id++);
        feed(c, k.request);
        feed(c, "GET /next HTTP/1.1\r\n\r\n");
        EXPECT_TRUE(dispatched().empty()) << k.request;
        EXPECT_EQ(sent().rfind(std::string("HTTP/1.1 ") + k.status + "\r\n", 0), 0u) << sent();
        EXPECT_EQ(occurrences(sent(), "HTTP/1.1 "), 1) << "one answer, nothing for what follows";
        EXPECT_TRUE(c.closed);
        EXPECT_TRUE(c.input.empty());
    }
    // "identity" and equal repeated lengths are read as usual; the largest
    // 63-bit length is read too, and refused for its size alone.
    dispatched().clear();
    sent().clear();
    http_request& c = captured_connection(id++);
    feed(c, "POST / HTTP/1.1\r\nTransfer-Encoding: identity\r\nContent-Length: 2\r\nl: 2\r\n\r\nok");
    EXPECT_EQ(dispatched().size(), 1u);
    EXPECT_FALSE(c.closed);
    feed(c, "POST / HTTP/1.1\r\nContent-Length: 9223372036854775807\r\n\r\nabc");
    EXPECT_EQ(sent().rfind("HTTP/1.1 413 Request entity too large\r\n", 0), 0u) << sent();
    EXPECT_TRUE(c.closed);
}

TEST_F(connection_input_test, a_head_must_end_within_64_kib) {
    http_request& c = captured_connection(1);
    std::string line = "X-Filler: " + std::string(1000, 'a') + "\r\n";
    std::string head = "GET / HTTP/1.1\r\n";
    while (head.size() + line.size() < static_cast<size_t>(http_head_limit)) head += line;
    feed(c, head + "\r\n");
    EXPECT_EQ(dispatched().size(), 1u) << "a head just under the limit is served";
    feed(c, head);
    feed(c, line);
    EXPECT_EQ(dispatched().size(), 1u);
    EXPECT_EQ(sent().find("HTTP/1.1 431 Request Header Fields Too Large\r\n"), 0u) << sent().substr(0, 100);
    EXPECT_TRUE(c.closed);
    // A complete head beyond the limit is refused the same way.
    sent().clear();
    http_request& d = captured_connection(2);
    feed(d, head + line + "\r\n");
    EXPECT_EQ(sent().find("HTTP/1.1 431 "), 0u);
    EXPECT_EQ(dispatched().size(), 1u);
}

// A body longer than its caller may send is refused as soon as the head
// announces it, before a byte of it: one 413, then the connection is silent.
// Without credentials 1 MiB passes; with a session's cookie or an
// Authorization header max_tcp_length; a system administrator's session is
// not limited.
TEST_F(connection_input_test, a_body_beyond_the_callers_limit_is_refused_at_its_head) {
    ctrl_write_setting(setting_max_tcp_length, str("2000000"));
    session_map()[str("u1")].level = session_level_user;
    session_map()[str("s1")].level = session_level_system_admin;
    auto head = [](int64_t length, const char* credentials) {
        return "POST /upload HTTP/1.1\r\n" + std::string(credentials) + "Content-Length: " + std::to_string(length) +
               "\r\n\r\n";
    };
    struct limit_case {
        const char* credentials;
        int64_t length;
        bool refused;
    };
    const limit_case cases[] = {
        {"", input_free_limit, false},
        {"", input_free_limit + 1, true},
        {"Cookie: session=gone\r\n", input_free_limit + 1, true},
        {"Cookie: session=u1\r\n", 2000000, false},
        {"Cookie: session=u1\r\n", 2000001, true},
        {"Authorization: Basic eDp5\r\n", 2000000, false},
        {"Authorization: Basic eDp5\r\n", 2000001, true},
        {"Cookie: session=s1\r\n", 3000000, false},
    };
    int id = 1;
    for (const limit_case& k : cases) {
        SCOPED_TRACE(std::string(k.credentials) + std::to_string(k.length));
        sent().clear();
        dispatched().clear();
        http_request& c = captured_connection(id++);
        feed(c, head(k.length, k.credentials));
        if (k.refused) {
            EXPECT_EQ(sent().find("HTTP/1.1 413 Request entity too large\r\n"), 0u) << sent().substr(0, 100);
            EXPECT_NE(sent().find("<h1>The request was too long</h1>"), std::string::npos);
            EXPECT_EQ(c.status, 413);
            EXPECT_TRUE(c.closed);
            std::string answered = sent();
            feed(c, std::string(1000, 'x') + "GET / HTTP/1.1\r\n\r\n");
            EXPECT_EQ(sent(), answered);
            EXPECT_TRUE(c.input.empty());
            EXPECT_TRUE(dispatched().empty());
        } else {
            feed(c, std::string(static_cast<size_t>(k.length), 'y'));
            EXPECT_EQ(sent(), "");
            EXPECT_EQ(dispatched().size(), 1u);
            EXPECT_EQ(c.status, 200);
        }
    }
}

TEST_F(connection_input_test, the_default_limit_is_16_mib) {
    http_request& c = captured_connection(1);
    std::string chunk(1 << 20, 'x');
    for (int i = 0; i < 16; ++i) feed(c, chunk);
    EXPECT_EQ(sent(), "");
    feed(c, "x");
    EXPECT_EQ(occurrences(sent(), " 413 "), 1);
    feed(c, chunk);
    EXPECT_EQ(occurrences(sent(), " 413 "), 1);
}

// A blacklisted peer's bytes are dropped before decryption: its TLS session
// never sees them.
TEST_F(connection_input_test, a_blacklisted_peer_is_dropped_before_decryption) {
    http_request& c = captured_connection(1);
    c.is_tls = true;
    ipfilter_add_address(c.peer, 32, false, ipfilter_transport::http, 0, str("test"));
    feed(c, "\x16\x03\x01\x00\x05hello");
    EXPECT_TRUE(c.tls().input.empty());
    EXPECT_TRUE(c.input.empty());
    EXPECT_EQ(c.protocol, listener_protocol::web);
    EXPECT_EQ(sent(), "");
}
