// The plain TCP client and the tunnel client: frames, the announcement, and
// a python3 fake tunnel server that sees the announcement and the keep-alive
// frames and relays a request of curl, whose reply (written by a test
// stand-in of the web server through the tunnel sender) curl receives.
// Shared plain connections and their idle closing run against a python3
// listener that counts connections.  Timers run on the hand clock.
#include "net/plain_client.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "net/installs.h"
#include "net/tcp_socket.h"
#include "tests/hand_clock.h"
#include "tests/log_capture.h"
#include "tests/net/dns_test_util.h"
#include "tests/net/net_test_util.h"
#include "tests/net/peer_wait.h"
#include "tests/test_sources.h"
#include "tests/test_thread.h"

namespace {

std::string here_file(const std::string& name) { return test_source_file("net/" + name); }

TEST(tunnel_frames, build_and_parse) {
    str f = tunnel_frame(5, str("abc"));
    EXPECT_EQ(to_std(f), std::string("\x05\x00\x00\x03", 4) + "abc");
    str buffer = f + tunnel_frame(4, str()) + str("\x01\x00", 2);
    int32_t type = 0;
    str payload;
    ASSERT_TRUE(parse_tunnel_frame(buffer, type, payload));
    EXPECT_EQ(type, 5);
    EXPECT_EQ(to_std(payload), "abc");
    ASSERT_TRUE(parse_tunnel_frame(buffer, type, payload));
    EXPECT_EQ(type, 4);
    EXPECT_TRUE(payload.empty());
    // A frame still arriving stays in the buffer.
    EXPECT_FALSE(parse_tunnel_frame(buffer, type, payload));
    EXPECT_EQ(buffer.length(), 2);
    buffer += str("\x00\x02x", 3);
    EXPECT_FALSE(parse_tunnel_frame(buffer, type, payload));
    buffer += str("y");
    ASSERT_TRUE(parse_tunnel_frame(buffer, type, payload));
    EXPECT_EQ(to_std(payload), "xy");
    EXPECT_TRUE(buffer.empty());
    str big = tunnel_frame(1, str('z', 70000));
    EXPECT_EQ(big.at(1), 1);
    EXPECT_EQ(big.at(2), 0x11);
    EXPECT_EQ(big.at(3), 0x70);
}

str test_installation_code() { return str("inst42"); }

TEST(tunnel_frames, announcement) {
    use_test_settings();
    set_test_setting(setting_tunnel_server, "tunnel.example.test:8080");
    EXPECT_EQ(to_std(tunnel_request_text()),
              "GET / HTTP/1.1\r\nHost: tunnel.example.test:8080\r\nTunnel-Domain: tunnel.example.test:8080\r\n\r\n");
    set_test_setting(setting_sys_adr, "{code}.pbx.example.test");
    tunnel_client_services_to_install().installation_code = test_installation_code;
    EXPECT_EQ(to_std(tunnel_request_text()),
              "GET / HTTP/1.1\r\nHost: tunnel.example.test:8080\r\nTunnel-Domain: inst42.pbx.example.test\r\n\r\n");
    tunnel_client_services_to_install().installation_code = nullptr;
    set_test_setting(setting_sys_adr, "{code/none}.x {other}");
    EXPECT_NE(to_std(tunnel_request_text()).find("Tunnel-Domain: none.x {other}\r\n"), std::string::npos);
}

class plain_client_test : public ::testing::Test {
protected:
    void SetUp() override {
        use_hand_clock();
        use_test_settings();
        plain_clients().clear();
        install_net();
    }
    void TearDown() override {
        plain_clients().clear();
        tunnel_client_services_to_install() = tunnel_client_services();
    }

    // Serves the clients until `done` holds or 10 s passed.
    static bool drive(const std::function<bool()>& done) {
        uint64_t end = real_ms() + 10000;
        while (!done() && real_ms() < end) {
            poll_set set;
            plain_client_poll_fill(set);
            set.wait(10);
            plain_client_poll_serve(set);
            run_due_timers(http_thread_queue);
        }
        return done();
    }
    static std::string text_of(const char* file) { return to_std(read_file(str(file), true)); }
    static int count(const std::string& text, const std::string& part) {
        int n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }
    peer_process peer;
};

// The test's stand-in for the web server's tunnel acceptance: a request
// relayed from a peer gets one fixed reply, then the end of the connection.
std::vector<std::string>& accepted() {
    static std::vector<std::string> a;
    return a;
}
void answer_relayed(const str& key, int32_t type, const str& payload, uint64_t) {
    str rest = payload, data, peer_bytes;
    int32_t inner = 0;
    str part;
    while (parse_tunnel_frame(rest, inner, part)) {
        if (inner == 1) data = part;
        if (inner == 2) peer_bytes = part;
    }
    accepted().push_back(std::to_string(type) + " " + to_std(data).substr(0, 15));
    if (data.empty() || peer_bytes.length() != 6) return;
    ip_adr peer = ip_adr::from_bytes(peer_bytes.left(4), peer_bytes.at(4) << 8 | peer_bytes.at(5));
    tunnel_send(key, peer, str("HTTP/1.1 200 OK\r\nContent-Length: 9\r\nConnection: close\r\n\r\ntunnelled"));
    tunnel_send(key, peer, str());
}

TEST_F(plain_client_test, tunnel_to_a_fake_server) {
    accepted().clear();
    tunnel_client_services_to_install().accept_tunnelled_connection = answer_relayed;
    ASSERT_TRUE(peer.start({"python3", here_file("fake_tunnel_server.py"), "ports"}, "tunnel.log"));
    std::string ports = wait_for_file("ports", peer);
    ASSERT_FALSE(ports.empty()) << "fake tunnel server did not start";
    int tunnel_port = std::stoi(ports);
    int web_port = std::stoi(ports.substr(ports.find(' ') + 1));
    set_test_setting(setting_tunnel_server, "127.0.0.1:" + std::to_string(tunnel_port));
    set_test_setting(setting_sys_adr, "pbx.example.test");
    start_tunnel_client(str("127.0.0.1"), tunnel_port);
    ASSERT_TRUE(drive([] { return count(text_of("tunnel.log"), "announce") >= 1; })) << text_of("tunnel.log");
    EXPECT_NE(text_of("tunnel.log").find("announce GET / HTTP/1.1|Host: 127.0.0.1:" + std::to_string(tunnel_port) +
                                         "|Tunnel-Domain: pbx.example.test"),
              std::string::npos)
        << text_of("tunnel.log");

    // Keep-alive frames every 30 s.
    for (int i = 1; i <= 2; ++i) {
        advance_clock_s(30);
        ASSERT_TRUE(drive([i] { return count(text_of("tunnel.log"), "frame 4 0") >= i; })) << text_of("tunnel.log");
    }

    // curl through the tunnel: a thread waits for it while the loop serves.
    std::string curl_output;
    std::thread curl = test_thread([&] {
        curl_output = run_command("curl -s --max-time 10 http://127.0.0.1:" + std::to_string(web_port) + "/x");
    });
    bool done = drive([&] { return !accepted().empty() && count(text_of("tunnel.log"), "frame 1 ") >= 2; });
    // The fake server closes curl's connection on the empty reply.
    curl.join();
    ASSERT_TRUE(done) << text_of("tunnel.log");
    EXPECT_EQ(curl_output, "tunnelled");
    EXPECT_EQ(accepted().front(), "4 GET /x HTTP/1.1");
}

// A frame that announces more than the cap closes the tunnel connection;
// the refresh connects and announces again.
TEST_F(plain_client_test, oversized_frame_closes_the_tunnel) {
    int port = free_port(false, SOCK_STREAM);
    write_text_file("big.py",
                    "import socket,sys\n"
                    "s=socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
                    "s.bind(('127.0.0.1'," + std::to_string(port) + ")); s.listen(4)\n"
                    "while True:\n"
                    "  c,_=s.accept()\n"
                    "  try:\n"
                    "    if not c.recv(4096): continue\n"
                    "    print('connected', flush=True)\n"
                    "    c.sendall(bytes([5,0x7f,0xff,0xff]) + b'x'*100)\n"
                    "    print('closed' if c.recv(10)==b'' else 'open', flush=True)\n"
                    "  except OSError: pass\n");
    ASSERT_TRUE(peer.start({"python3", "big.py"}, "big.log"));
    ASSERT_TRUE(wait_for_tcp(port, peer));
    set_test_setting(setting_tunnel_server, "127.0.0.1:" + std::to_string(port));
    log_capture log(log_category::webclient, 2);
    start_tunnel_client(str("127.0.0.1"), port);
    ASSERT_TRUE(drive([&] { return count(text_of("big.log"), "closed") >= 1; })) << text_of("big.log");
    EXPECT_NE(log.text().find("Tunnel frame of 8388607 bytes is too long"), std::string::npos) << log.text();
    advance_clock_s(30);
    ASSERT_TRUE(drive([&] { return count(text_of("big.log"), "connected") >= 2; })) << text_of("big.log");
}

// A listener that counts connections and the bytes of each; its lines are
// written under a lock, as the connections' threads print side by side.
const char* const counting_server =
    "import socket,sys,threading\n"
    "s=socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
    "s.bind(('127.0.0.1', int(sys.argv[1]))); s.listen(16)\n"
    "lock=threading.Lock()\n"
    "def say(*words):\n"
    "  with lock: print(*words, flush=True)\n"
    "def serve(c, n):\n"
    "  while True:\n"
    "    d=c.recv(4096)\n"
    "    if not d:\n"
    "      say('closed', n); return\n"
    "    say('data', n, d.decode())\n"
    "    c.sendall(b'ignored')\n"
    "n=0\n"
    "while True:\n"
    "  c,_=s.accept(); n+=1; say('connection', n)\n"
    "  threading.Thread(target=serve, args=(c, n), daemon=True).start()\n";

TEST_F(plain_client_test, shared_connection_closes_after_its_duration) {
    int port = free_port(false, SOCK_STREAM);
    write_text_file("count.py", counting_server);
    ASSERT_TRUE(peer.start({"python3", "count.py", std::to_string(port)}, "count.log"));
    ASSERT_TRUE(wait_for_tcp(port, peer));
    set_test_setting(setting_plain_client_duration, "60");
    plain_client_send(0, str("127.0.0.1"), port, str("one"));
    ASSERT_TRUE(drive([] { return count(text_of("count.log"), "data") >= 1; }));
    advance_clock_s(30);
    plain_client_send(0, str("127.0.0.1"), port, str("two"));
    ASSERT_TRUE(drive([] { return count(text_of("count.log"), "data") >= 2; }));
    // The second connection of the listener was its probe by wait_for_tcp.
    EXPECT_EQ(count(text_of("count.log"), "connection"), 2) << text_of("count.log");
    EXPECT_EQ(count(text_of("count.log"), "data 2 two"), 1) << text_of("count.log");
    advance_clock_s(59);
    run_due_timers(http_thread_queue);
    EXPECT_EQ(plain_clients().size(), 1u);  // what the peer sent back was ignored
    advance_clock_s(1);
    ASSERT_TRUE(drive([] { return count(text_of("count.log"), "closed 2") >= 1; }));
    EXPECT_TRUE(plain_clients().empty());
}

TEST_F(plain_client_test, duration_zero_opens_a_connection_per_send) {
    int port = free_port(false, SOCK_STREAM);
    write_text_file("count.py", counting_server);
    ASSERT_TRUE(peer.start({"python3", "count.py", std::to_string(port)}, "count.log"));
    ASSERT_TRUE(wait_for_tcp(port, peer));
    set_test_setting(setting_plain_client_duration, "0");
    plain_client_send(0, str("127.0.0.1"), port, str("a"));
    plain_client_send(0, str("127.0.0.1"), port, str("b"));
    EXPECT_EQ(plain_clients().size(), 2u);
    ASSERT_TRUE(drive([] { return count(text_of("count.log"), "data") >= 2; }));
    EXPECT_EQ(count(text_of("count.log"), "connection"), 3);
    advance_clock_s(15);
    ASSERT_TRUE(drive([] { return plain_clients().empty(); }));
    log_capture log(log_category::webclient, 2);
    plain_client_send(0, str(), port, str("x"));
    EXPECT_NE(log.text().find("Plain address is empty"), std::string::npos);
}

}  // namespace
