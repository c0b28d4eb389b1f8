// Web connections relayed through the tunnel: relay frames made by the test
// (new peers, closing peers, HTTPS, IPv6 peers, blacklisted peers, the peer
// cap), and curl through a python3 fake tunnel server to the web server,
// whose reply comes back through the tunnel.
#include "web/streams/tunnel_connections.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "../hand_clock.h"
#include "../log_capture.h"
#include "../net/dns_test_util.h"
#include "../net/peer_wait.h"
#include "../run_command.h"
#include "net/installs.h"
#include "net/plain_client.h"
#include "system/control_loop.h"
#include "system/installs.h"
#include "system/ipfilter.h"
#include "system/registry.h"
#include "web/files/data_archive.h"
#include "tests/test_sources.h"
#include "tests/test_thread.h"
#include "tests/test_util.h"
#include "web/http_request.h"
#include "web/installs.h"

namespace {

str relay_address(const char* address, int port) {
    str out = parse_ip_address(str(address));
    out += static_cast<char>(port >> 8 & 0xff);
    out += static_cast<char>(port & 0xff);
    return out;
}

str relay(const char* peer, int port, const str& data) {
    return tunnel_frame(2, relay_address(peer, port)) + tunnel_frame(3, relay_address("127.0.0.1", 443)) +
           tunnel_frame(1, data);
}

class tunnel_connections_test : public testing::Test {
protected:
    void SetUp() override {
        use_hand_clock();
        reset_registry_for_test();
        ipfilter_reset_for_test();  // what earlier cases of the process counted against the peers
        install_net();
        install_system();
        install_web();
        reset_default_files_for_test();  // no page served (an earlier case of the process may have read some)
        tunnelled_connections().clear();
    }
    void TearDown() override {
        connection_map().clear();
        tunnelled_connections().clear();
        plain_clients().clear();
    }
};

TEST_F(tunnel_connections_test, relay_frames) {
    log_capture log(log_category::webserver, 9);
    // A closing peer without a connection creates nothing.
    accept_tunnelled_connection(str("k"), 4, relay("192.0.2.7", 5000, str()), clock_ns());
    EXPECT_TRUE(connection_map().empty());

    // HTTPS from an IPv6 peer: a connection with the TLS flag, relayed
    // under the tunnel client's key.
    accept_tunnelled_connection(str("k"), 5, relay("2001:db8::7", 5001, str("\x16\x03\x01", 3)), clock_ns());
    ASSERT_EQ(connection_map().size(), 1u);
    http_request& r = connection_map().begin()->second;
    EXPECT_TRUE(r.is_tls);
    EXPECT_TRUE(r.socket.is_tunnelled());
    EXPECT_EQ(text(r.socket.peer_address().to_string()), "[2001:db8::7]:5001");
    EXPECT_EQ(r.socket.record()->tunnel_key, str("k"));
    EXPECT_NE(log.text().find("Accept connection " + std::to_string(r.connection_id) + " from [2001:db8::7]"),
              std::string::npos)
        << log.text();
    // More data refreshes it; empty data closes it and forgets the peer.
    accept_tunnelled_connection(str("k"), 5, relay("2001:db8::7", 5001, str("more")), clock_ns());
    EXPECT_EQ(connection_map().size(), 1u);
    accept_tunnelled_connection(str("k"), 5, relay("2001:db8::7", 5001, str()), clock_ns());
    EXPECT_TRUE(connection_map().empty());
    EXPECT_TRUE(tunnelled_connections().empty());

    // Plain HTTP: created and served in one call; the connection stays for
    // the next request.
    int32_t before = last_connection_id();
    accept_tunnelled_connection(str("k"), 4, relay("192.0.2.8", 5002, str("GET / HTTP/1.1\r\n\r\n")), clock_ns());
    EXPECT_EQ(last_connection_id(), before + 1);
    ASSERT_EQ(connection_map().size(), 1u);
    EXPECT_EQ(connection_map().begin()->second.protocol, listener_protocol::http);
    EXPECT_EQ(tunnelled_connections().size(), 1u);
}

TEST_F(tunnel_connections_test, blacklisted_peer_is_dropped) {
    log_capture log(log_category::webserver, 8);
    ip_adr peer = ip_adr::from_bytes(parse_ip_address(str("192.0.2.9")), 0);
    ipfilter_add_address(peer, 32, false, ipfilter_transport::http, 0, str("test"));
    ctrl_write_setting(setting_http_threads, str("1000"));
    ctrl_write_setting(setting_max_tcp_keep, str("1000"));
    accept_tunnelled_connection(str("k"), 5, relay("192.0.2.9", 6000, str("x")), clock_ns());
    EXPECT_TRUE(connection_map().empty());
    EXPECT_NE(log.text().find("Accepted connection from blacklisted address 192.0.2.9:6000 for 1000 ms"),
              std::string::npos)
        << log.text();
}

TEST_F(tunnel_connections_test, peers_are_capped) {
    ctrl_write_setting(setting_http_threads, str("5000"));
    for (int i = 0; i < tunnel_peer_limit + 5; ++i)
        accept_tunnelled_connection(str("k"), 5, relay("192.0.2.10", 1000 + i, str("x")), clock_ns());
    EXPECT_EQ(static_cast<int32_t>(tunnelled_connections().size()), tunnel_peer_limit);
}

// curl -> fake tunnel server -> our tunnel client -> the web server (which
// serves no page yet: 404), and its reply all the way back; curl's close
// ends the relayed connection.
TEST_F(tunnel_connections_test, curl_through_the_tunnel) {
    peer_process server;
    std::string script = test_source_file("net/fake_tunnel_server.py");
    ASSERT_TRUE(server.start({"python3", script, "ports"}, "tunnel.log"));
    std::string ports = wait_for_file("ports", server);
    ASSERT_FALSE(ports.empty()) << "fake tunnel server did not start";
    int tunnel_port = std::stoi(ports);
    int web_port = std::stoi(ports.substr(ports.find(' ') + 1));
    ctrl_write_registry(setting_tunnel_server, str(("127.0.0.1:" + std::to_string(tunnel_port)).c_str()), false);
    auto log_text = [] { return text(read_file(str("tunnel.log"), true)); };
    for (int i = 0; i < 250 && log_text().find("announce") == std::string::npos; ++i) control_loop_pass(20);
    ASSERT_NE(log_text().find("announce GET / HTTP/1.1"), std::string::npos) << log_text();

    std::string code;
    std::thread curl = test_thread([&] {
        code = run_command("curl -s -o /dev/null -w '%{http_code}' --max-time 10 http://127.0.0.1:" +
                           std::to_string(web_port) + "/");
    });
    for (int i = 0; i < 250 && log_text().find("frame 1 ") == std::string::npos; ++i) control_loop_pass(20);
    curl.join();
    EXPECT_EQ(code, "404") << log_text();
    for (int i = 0; i < 250 && !tunnelled_connections().empty(); ++i) control_loop_pass(20);
    EXPECT_TRUE(tunnelled_connections().empty());
}

}  // namespace
