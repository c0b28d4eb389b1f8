// The tunnel server: a Python relay on loopback (tunnel_relay.py) with
// HTTP, HTTPS over memory BIOs, the close of a client and STUN; the frame
// and address readers against a table; who may open a tunnel, and client
// addresses that claim loopback.
#include "web/streams/tunnel_server.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "../log_capture.h"
#include "captured_connection.h"
#include "net/plain_client.h"
#include "served_peer.h"
#include "channel/queues.h"
#include "system/blacklist.h"
#include "system/control_loop.h"
#include "system/ipfilter.h"
#include "system/registry.h"
#include "web/dispatch/connection_input.h"
#include "web/connection_lifetime.h"
#include "web/http/responses.h"
#include "web/installs.h"
#include "web_certificates.h"

namespace {

// The length is passed explicitly because the frame cases contain zero bytes, at which a C string
// would end.
str raw(const std::string& text) { return str(text.data(), static_cast<int>(text.size())); }

// Text to wire bytes by way of ip_adr: the address bytes with a two-byte port, so 6 bytes for an
// IPv4 client and 18 for an IPv6 one, the two lengths that the address table below starts from.
str address_bytes(const char* address, int port) {
    return tunnel_address_bytes(ip_adr::from_bytes(parse_ip_address(str(address)), port));
}

// The payload of the outer frame is itself three frames in a row: 2 holds the client's address, 3
// a fixed destination, 1 the data. The cases here use outer type 4 for HTTP streams and 1 for
// single SIP datagrams. With empty data the inner frame 1 is still present but has no payload,
// which ends that client's connection.
str stream_frame(int32_t type, const char* client, int port, const str& data) {
    return tunnel_frame(type, tunnel_frame(2, address_bytes(client, port)) +
                                  tunnel_frame(3, address_bytes("198.51.100.1", 80)) + tunnel_frame(1, data));
}

// Log lines that begin with the step and end with " from " and the client.
int log_lines(const std::string& log, const std::string& step, const std::string& client) {
    std::istringstream lines(log);
    std::string line, tail = " from " + client;
    int count = 0;
    while (std::getline(lines, line))
        count += line.rfind(step, 0) == 0 && line.size() >= tail.size() &&
                 line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
    return count;
}

// Echoes the first two words of the request line, so "GET /a HTTP/1.1" is answered with "served
// GET /a" and no page has to exist.
void answer_served(http_request& c, const str& request) {
    str line = request.left(request.find_char('\r'));
    c.send_response(200, str("Ok"), str("text/plain"),
                    str("served %s %s", format_arg_str(line.field(0, ' ')), format_arg_str(line.field(1, ' '))));
}

class tunnel_server : public testing::Test {
protected:
    void SetUp() override {
        init_settings();
        ipfilter_reset_for_test();
        install_web();
        tunnel_index().clear();
    }
    void TearDown() override {
        close_web_listeners();
        tunnel_index().clear();
        // The handler is a global pointer; left set, it would go on answering the requests of
        // later cases in the process.
        request_dispatch_test_handler = nullptr;
    }
    // A tunnel connection under a fresh connection id.
    static http_request& open_tunnel() {
        // The caller keeps the returned reference while relayed clients add their own entries to
        // the same map, so the cases depend on entries staying in place when others are inserted.
        int32_t id = take_connection_id();
        http_request& t = connection_map()[id];
        t.connection_id = id;
        t.protocol = listener_protocol::tunnel;
        return t;
    }
    // Hands the bytes straight to process_tunnel, past on_input and its decision on who may open a
    // tunnel. The input may hold several frames back to back.
    static void relay(http_request& tunnel, const str& frames) {
        tunnel.input = frames;
        process_tunnel(tunnel, 0);
    }
};

}  // namespace

// Frames wait for their whole payload; addresses are IPv6 at 18 bytes and
// IPv4 otherwise.
TEST(tunnel_frames, lengths_and_addresses) {
    // A frame starts with one type byte and a three-byte payload length, high byte first: 04 00 00
    // 0a is type 4 with 10 bytes to follow, 14 in all. `left` is what must remain in the buffer
    // afterwards: 17 bytes less 14 leaves 3, while a frame that is not complete leaves the buffer
    // as it was.
    struct frame_case {
        const char* behaviour;
        std::string buffer;
        bool taken;
        int left;
    } frames[] = {
        {"3 bytes are no header", std::string("\x04\0\0", 3), false, 3},
        {"length 10 with 12 bytes waits", std::string("\x04\0\0\x0a", 4) + std::string(8, 'x'), false, 12},
        {"length 10 with 14 bytes is taken", std::string("\x04\0\0\x0a", 4) + std::string(10, 'x'), true, 0},
        {"the rest stays", std::string("\x04\0\0\x0a", 4) + std::string(13, 'x'), true, 3},
        {"an empty payload", std::string("\x09\0\0\0", 4), true, 0},
    };
    for (const frame_case& k : frames) {
        SCOPED_TRACE(k.behaviour);
        str buffer = raw(k.buffer), payload;
        int32_t type = 0;
        EXPECT_EQ(parse_tunnel_frame(buffer, type, payload), k.taken);
        EXPECT_EQ(buffer.length(), k.left);
        if (k.taken) {
            EXPECT_EQ(type, k.buffer[0]);
        }
    }
    struct address_case {
        int length;
        const char* expected;
    } addresses[] = {{6, "192.0.2.1:5060"}, {18, "[2001:db8::1]:5060"}, {8, "192.0.2.1:5060"}, {2, "0.0.0.0:0"}};
    str v4 = address_bytes("192.0.2.1", 5060), v6 = address_bytes("2001:db8::1", 5060);
    for (const address_case& k : addresses) {
        SCOPED_TRACE(k.length);
        // Eight bytes are the six of the IPv4 form plus "zz"; the surplus must not change the
        // address or the port.
        str bytes = k.length == 18 ? v6 : (v4 + str("zz")).left(k.length);
        if (k.length == 2) bytes = str("ab");
        ip_adr a = tunnel_address(bytes);
        // Two bytes are too short for an address and a port, yet the result must still carry a
        // four-byte address.
        if (k.length == 2) {
            EXPECT_EQ(a.address.length(), 4);
        } else {
            EXPECT_EQ(std::string(a.to_string().view()), k.expected);
        }
    }
}

// Only a loopback peer or the tunnel server's address opens a tunnel; a
// relayed client never does, and a claimed loopback client is refused.
TEST_F(tunnel_server, who_may_open_a_tunnel) {
    http_request& outside = captured_connection(1);  // 192.0.2.1
    on_input(outside, str("QZT!"), 0);
    EXPECT_NE(outside.protocol, listener_protocol::tunnel);

    http_request& relayed = captured_connection(2);
    // A loopback peer address alone is not enough: this connection differs from `local` below in
    // coming from captured_connection, and the same four bytes must not turn it into a tunnel.
    relayed.peer = ip_adr::from_bytes(parse_ip_address(str("127.0.0.1")), 40000);
    on_input(relayed, str("QZT!"), 0);
    EXPECT_NE(relayed.protocol, listener_protocol::tunnel);

    http_request& local = connection_map()[3];
    local.connection_id = 3;
    local.peer = ip_adr::from_bytes(parse_ip_address(str("127.0.0.1")), 40001);
    on_input(local, str("QZT!"), 0);
    EXPECT_EQ(local.protocol, listener_protocol::tunnel);
    log_capture log(log_category::webserver, 4);
    // Now that `local` is a tunnel, on_input reads its data as frames. The claim of loopback is
    // tried as an IPv4 stream, an IPv6 stream and a datagram, and each must log one refusal.
    on_input(local, stream_frame(4, "127.0.0.1", 80, str("GET / HTTP/1.1\r\n\r\n")), 0);
    on_input(local, stream_frame(4, "::1", 80, str("GET / HTTP/1.1\r\n\r\n")), 0);
    on_input(local, stream_frame(1, "127.0.0.1", 5060, str("OPTIONS sip:a SIP/2.0\r\n\r\n")), 0);
    EXPECT_TRUE(tunnel_index().empty());
    // Just the three connections made above; a refused client leaves no entry behind.
    EXPECT_EQ(connection_map().size(), 3u);
    EXPECT_EQ(occurrences(log.text(), "refused"), 3) << log.text();

    EXPECT_FALSE(tunnel_peer_allowed(ip_adr::from_bytes(parse_ip_address(str("192.0.2.1")), 0)));
    EXPECT_TRUE(tunnel_peer_allowed(ip_adr::from_bytes(parse_ip_address(str("::1")), 0)));
}

// Two tunnels carrying the same client address get a connection each, and
// an empty data frame removes only its own tunnel's.
TEST_F(tunnel_server, clients_are_kept_apart_by_tunnel) {
    request_dispatch_test_handler = answer_served;
    int32_t tunnels[2] = {take_connection_id(), take_connection_id()};
    for (int32_t id : tunnels) {
        http_request& t = connection_map()[id];
        t.connection_id = id;
        t.protocol = listener_protocol::tunnel;
        // A pass with no input must be harmless and add no client, which the count of 2 below also
        // covers.
        process_tunnel(t, 0);
        t.input = stream_frame(4, "192.0.2.20", 6000, str("GET /a HTTP/1.1\r\n\r\n"));
        process_tunnel(t, 0);
    }
    EXPECT_EQ(tunnel_index().size(), 2u);
    connection_map()[tunnels[0]].input = stream_frame(4, "192.0.2.20", 6000, str());
    process_tunnel(connection_map()[tunnels[0]], 0);
    ASSERT_EQ(tunnel_index().size(), 1u);
    EXPECT_EQ(tunnel_index().begin()->first.first, tunnels[1]);
    EXPECT_EQ(std::string(tunnel_statistics().view()), "{\"tunnel_map\":1,\"fcm_calls\":0,\"challenges\":0}");
}

TEST_F(tunnel_server, python_relay_on_loopback) {
    ASSERT_NO_FATAL_FAILURE(install_web_test_certificates());
    request_dispatch_test_handler = answer_served;
    log_capture log(log_category::webserver, 9);
    int port = open_web_listener();
    // Standard error is folded into the output so that a Python traceback shows up in the failure
    // message, and the timeout ends a relay that hangs.
    std::string out = serve_while("timeout 120 python3 " + test_source_file("web/tunnel_relay.py") + " " +
                                  std::to_string(port) + " 2>&1");
    for (const char* name : {"http", "close", "https", "resume", "stun"}) {
        std::string line = std::string(name) + ": ok\n";
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
    }
    EXPECT_NE(log.text().find("Tunnel: New connection from 127.0.0.1"), std::string::npos) << log.text();
    // The relay has gone: its tunnel goes once its end is read.
    for (int pass = 0; pass < 100 && !tunnel_index().empty(); ++pass) control_loop_pass(10);
    EXPECT_TRUE(tunnel_index().empty());
    // One virtual connection per client address, each gone with the
    // relay's tunnel at the latest.
    for (const char* client : {"192.0.2.10:5000", "192.0.2.11:5001", "192.0.2.12:5002", "192.0.2.13:5003",
                               "192.0.2.15:5005", "192.0.2.16:5006"}) {
        // The tail includes the port, so the count is per client address and port; exactly one
        // accept and one delete also rules out a connection made twice for the same client.
        EXPECT_EQ(log_lines(log.text(), "Accept connection ", client), 1) << client << log.text();
        EXPECT_EQ(log_lines(log.text(), "Delete HTTP connection ", client), 1) << client << log.text();
    }
}

// Removing a tunnel removes its clients' connections at once; another
// tunnel's client stays.
TEST_F(tunnel_server, a_removed_tunnel_takes_its_clients_along) {
    request_dispatch_test_handler = answer_served;
    http_request& gone = open_tunnel();
    // The id is copied because `gone` refers to a map entry that remove_http erases.
    int32_t gone_id = gone.connection_id;
    // Both frames arrive in one input, so a single call has to work through the buffer and create
    // two clients.
    relay(gone, stream_frame(4, "192.0.2.20", 6000, str("GET /a HTTP/1.1\r\n\r\n")) +
                    stream_frame(4, "192.0.2.21", 6001, str("GET /b HTTP/1.1\r\n\r\n")));
    http_request& kept = open_tunnel();
    relay(kept, stream_frame(4, "192.0.2.22", 6002, str("GET /b HTTP/1.1\r\n\r\n")));
    ASSERT_EQ(tunnel_index().size(), 3u);
    size_t before = connection_map().size();
    remove_http(gone_id);
    // Three entries go: the tunnel itself and its two clients.
    EXPECT_EQ(connection_map().size(), before - 3);
    ASSERT_EQ(tunnel_index().size(), 1u);
    EXPECT_EQ(tunnel_index().begin()->first.first, kept.connection_id);
    // The index stores the client's connection id, which must still lead to a live connection.
    EXPECT_NE(find_connection(tunnel_index().begin()->second), nullptr);
}

// Unlisted clients count towards automatic blacklisting by each datagram's
// method (five INVITEs blacklist the address); an accepted stream is no
// failed authentication, and a whitelisted client counts nothing.
TEST_F(tunnel_server, unlisted_clients_count_towards_blacklisting) {
    request_dispatch_test_handler = answer_served;
    // SetUp resets the address filter but not the blacklisting counts, so this case clears them
    // before it starts and again at its end.
    blacklist_reset_for_test();
    http_request& t = open_tunnel();
    ip_adr listed = ip_adr::from_bytes(parse_ip_address(str("192.0.2.41")), 0);
    // Filter entries apply per transport, so the client is whitelisted once for its HTTP stream
    // and once for its SIP datagrams.
    ipfilter_add_address(listed, 32, true, ipfilter_transport::http, 0, str());
    ipfilter_add_address(listed, 32, true, ipfilter_transport::sip_udp, 0, str());
    relay(t, stream_frame(4, "192.0.2.41", 6000, str("GET /a HTTP/1.1\r\n\r\n")));
    // Twelve is well past the five that blacklist an unlisted client below, so a count that
    // ignored the whitelist would show.
    for (int i = 0; i < 12; ++i)
        relay(t, stream_frame(1, "192.0.2.41", 5060, str("INVITE sip:b@x SIP/2.0\r\n\r\n")));
    EXPECT_EQ(auth_failure_count(), 0);
    relay(t, stream_frame(4, "192.0.2.40", 6000, str("GET /a HTTP/1.1\r\n\r\n")));
    EXPECT_EQ(auth_failure_count(), 0);
    for (int i = 0; i < 5; ++i)
        relay(t, stream_frame(1, "192.0.2.40", 5060, str("INVITE sip:b@x SIP/2.0\r\n\r\n")));
    // The port here, 9, differs from the 5060 of the datagrams: the verdict goes by address alone.
    EXPECT_EQ(ipfilter_check(ip_adr::from_bytes(parse_ip_address(str("192.0.2.40")), 9), ipfilter_transport::sip_udp),
              ipfilter_verdict::black);
    EXPECT_NE(ipfilter_check(listed, ipfilter_transport::sip_udp), ipfilter_verdict::black);
    pbxsrv_soap();
    blacklist_reset_for_test();
}
