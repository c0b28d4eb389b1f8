// The web server's listeners against real peers on loopback, served by the
// main loop of this thread: curl and openssl s_client over HTTP and HTTPS,
// a table of raw-socket framing cases in Python, DEFLATE replies through
// Python's zlib and curl --compressed, and slow clients beside a fast one.
//
// The requests are answered by the test (the request dispatcher does not
// serve pages yet): "/json/N" with N bytes of JSON, "/css/N" with a CSS
// file of N bytes, everything else with "METHOD TARGET BODY-LENGTH".
// Every peer runs under "timeout"; every wait is a bounded loop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "../hand_clock.h"
#include "../run_command.h"
#include "../test_sources.h"
#include "captured_connection.h"
#include "served_peer.h"
#include "core/message_framing.h"
#include "system/control_loop.h"
#include "system/ipfilter.h"
#include "system/registry.h"
#include "web/http/responses.h"
#include "web/installs.h"
#include "web_certificates.h"

namespace {

// A body of exactly n bytes.
str filled(const char* open, int n, const char* close) {
    std::string s = open;
    std::string end = close;
    while (s.size() + end.size() < static_cast<size_t>(n)) s += static_cast<char>('a' + s.size() % 26);
    s = (s + end).substr(0, static_cast<size_t>(n));
    return str(s.data(), static_cast<int>(s.size()));
}

void answer_by_target(http_request& c, const str& request) {
    str head = message_head(request);
    str target = head.field(1, ' ');
    if (target.left(6) == "/json/") {
        c.send_response(200, str("Ok"), str("application/json"), filled("{\"a\":\"", target.mid(6).to_int(), "\"}"));
    } else if (target.left(5) == "/css/") {
        c.send_file_response(filled("p{x:", target.mid(5).to_int(), "}"), str("text/css"), str(), true);
    } else {
        c.send_response(200, str("Ok"), str("text/plain"),
                        str("%s %s %d", format_arg_str(head.field(0, ' ')), format_arg_str(target),
                            format_arg_int(request.length() - head.length())));
    }
    // The dispatcher's part that the peers here need.
    if (header_value(head, str("Connection"), ':', whitespace_str).equals_nocase("close")) c.closed = true;
}

class http_interop : public testing::Test {
protected:
    void SetUp() override {
        init_settings();
        ipfilter_reset_for_test();
        install_web();
        ASSERT_NO_FATAL_FAILURE(install_web_test_certificates());
        request_dispatch_test_handler = answer_by_target;
        port = add_listener(false);
        tls_port = add_listener(true);
    }
    void TearDown() override {
        connection_map().clear();
        listener_list().clear();
        request_dispatch_test_handler = nullptr;
    }
    static int add_listener(bool tls) {
        listener_entry& l = listener_list().emplace_back();
        l.type = listener_protocol::web;
        l.tls = tls;
        EXPECT_TRUE(l.listener.listen(0, parse_ip_address(str("127.0.0.1")), tls));
        l.listener.set_backlog(128);  // the 200 slow clients connect at once
        return l.port();
    }
    std::string url(bool tls, const std::string& path) const {
        return (tls ? "https://localhost:" + std::to_string(tls_port) : "http://127.0.0.1:" + std::to_string(port)) +
               path;
    }
    std::string curl(const std::string& options) const {
        return "timeout 60 curl -s --resolve localhost:" + std::to_string(tls_port) + ":127.0.0.1 --cacert root.pem " +
               options;
    }
    int port = 0;
    int tls_port = 0;
};

}  // namespace

// Two URLs in one curl call share the connection, over HTTP and over HTTPS
// with the server's certificate verified; HTTP/2 is never negotiated.
TEST_F(http_interop, curl_shares_a_connection_and_verifies_the_certificate) {
    for (bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "https" : "http");
        std::string out = serve_while(curl("-w '%{http_code} %{num_connects} %{http_version}\\n' -o /dev/null " +
                                           url(tls, "/one") + " -o /dev/null " + url(tls, "/two")));
        EXPECT_EQ(out, "200 1 1.1\n200 0 1.1\n");
    }
    // curl asking for HTTP/2 over TLS (ALPN h2) still speaks HTTP/1.1.
    std::string out = serve_while(curl("--http2 -w ' %{http_version}' " + url(true, "/h2")));
    EXPECT_EQ(out, "GET /h2 0 1.1");
}

// openssl s_client: TLS 1.2, and a client that offers TLS 1.3 as well gets
// TLS 1.2 (the TLS layer speaks up to 1.2); no ALPN protocol is chosen, so
// never h2; a client that insists on TLS 1.3 is refused with an alert.
TEST_F(http_interop, openssl_s_client_over_tls) {
    const std::string request = "printf 'GET /s HTTP/1.1\\r\\nHost: localhost\\r\\nConnection: close\\r\\n\\r\\n' | ";
    const std::string s_client = "timeout 30 openssl s_client -connect 127.0.0.1:" + std::to_string(tls_port) +
                                 " -servername localhost -CAfile root.pem -verify_return_error -ign_eof ";
    struct {
        const char* options;
        const char* protocol;
    } cases[] = {{"-tls1_2", "TLSv1.2"}, {"", "TLSv1.2"}, {"-alpn h2,http/1.1", "TLSv1.2"}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.options);
        std::string out = serve_while(request + s_client + k.options + " 2>&1");
        EXPECT_NE(out.find(std::string("Protocol  : ") + k.protocol), std::string::npos) << out;
        EXPECT_NE(out.find("Verify return code: 0 (ok)"), std::string::npos) << out;
        EXPECT_NE(out.find("No ALPN negotiated"), std::string::npos) << out;
        EXPECT_NE(out.find("HTTP/1.1 200 Ok"), std::string::npos) << out;
        EXPECT_NE(out.find("GET /s 0"), std::string::npos) << out;
    }
    std::string out = serve_while(request + s_client + "-tls1_3 2>&1");
    EXPECT_NE(out.find("SSL alert number"), std::string::npos) << out;
    EXPECT_EQ(out.find("HTTP/1.1"), std::string::npos) << out;
}

TEST_F(http_interop, the_framing_against_python_raw_sockets) {
    // 127.0.0.2 is blacklisted: its TLS bytes are dropped before decryption.
    ipfilter_add_address(ip_adr::from_bytes(parse_ip_address(str("127.0.0.2")), 0), 32, false,
                         ipfilter_transport::http, 0, str("test"));
    std::string out = serve_while("timeout 120 python3 " + test_source_file("web/http_framing.py") + " " +
                                  std::to_string(port) + " " + std::to_string(tls_port) + " 2>&1");
    for (const char* name :
         {"blank line before a request", "pipelined requests in order", "expect 100-continue",
          "lower-case and compact length", "chunked body refused", "conflicting lengths refused", "1 MiB body",
          "beyond 16 MiB", "head of 64 KiB", "lower-case method", "blacklisted TLS peer"})
        EXPECT_NE(out.find(std::string(name) + ": ok\n"), std::string::npos) << name << "\n" << out;
}

// JSON above 256 bytes and CSS above 1024 bytes go deflated to a client
// that accepts it; Python's zlib and curl read them; at the thresholds the
// bodies go plain.
TEST_F(http_interop, deflated_replies_pass_python_zlib_and_curl) {
    const char* fetch = R"(
import socket, sys, zlib
for path, length in (("/json/257", 257), ("/json/256", 256), ("/css/1025", 1025), ("/css/1024", 1024)):
    s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=10)
    s.sendall(("GET %s HTTP/1.1\r\nAccept-Encoding: gzip, deflate\r\n\r\n" % path).encode())
    data = b""
    while b"\r\n\r\n" not in data:
        data += s.recv(65536)
    head, body = data.split(b"\r\n\r\n", 1)
    size = int([l for l in head.split(b"\r\n") if l.lower().startswith(b"content-length:")][0].split(b":")[1])
    while len(body) < size:
        body += s.recv(65536)
    deflated = b"Content-Encoding: deflate" in head
    plain = zlib.decompress(body) if deflated else body
    print(path, "deflated" if deflated else "plain", len(plain))
)";
    ASSERT_TRUE(write_file(str(fetch), str("fetch.py")));
    std::string out = serve_while("timeout 60 python3 fetch.py " + std::to_string(port) + " 2>&1");
    EXPECT_EQ(out, "/json/257 deflated 257\n/json/256 plain 256\n/css/1025 deflated 1025\n/css/1024 plain 1024\n");
    for (bool tls : {false, true}) {
        for (const char* path : {"/json/257", "/css/1025"}) {
            SCOPED_TRACE(path);
            bool json = std::string(path).find("json") != std::string::npos;
            std::string body = serve_while(curl("--compressed -D head.txt " + url(tls, path)));
            std::string head = text_of(read_file(str("head.txt"), true));
            EXPECT_NE(head.find("Content-Encoding: deflate"), std::string::npos) << head;
            EXPECT_EQ(body, text_of(json ? filled("{\"a\":\"", 257, "\"}") : filled("p{x:", 1025, "}")));
        }
    }
}

// 200 clients that trickle one byte a second (for at most 10 s) do not keep
// curl's requests on another connection from being answered.
TEST_F(http_interop, slow_clients_do_not_stop_a_fast_one) {
    ctrl_write_setting(setting_blacklist_conthres, str("0"));  // 10 connections from each address
    // Every accepted connection counts against its address.
    ctrl_write_setting(setting_blacklist_attempts, str("1000"));
    const char* slow = R"(
import socket, sys, time
t0 = time.monotonic()
# From 20 addresses, each within its bound of unanswered connections.
clients = [socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=10, source_address=("127.0.3.%d" % (1 + n % 20), 0))
           for n in range(200)]
print("connected in %.1f s" % (time.monotonic() - t0), flush=True)
request = b"GET /slow HTTP/1.1\r\n\r\n"
start = time.monotonic()
for i in range(10):
    for c in clients:
        c.send(request[i:i + 1])
    open("slow.progress", "w").write(str(i))
    time.sleep(max(0, start + i + 1 - time.monotonic()))
print("slow clients done")
)";
    ASSERT_TRUE(write_file(str(slow), str("slow.py")));
    std::string urls;
    for (int i = 0; i < 20; ++i) urls += " " + url(false, "/fast" + std::to_string(i)) + " -o /dev/null";
    std::string out = serve_while("timeout 60 python3 slow.py " + std::to_string(port) + " 2>&1 & timeout 30 sh -c 'until [ -f slow.progress ]; do sleep 0.1; done'; " +
                                  curl("-w '%{http_code}\\n'" + urls) + "; echo curl done; wait");
    EXPECT_EQ(occurrences(out, "200\n"), 20) << out;
    EXPECT_NE(out.find("curl done"), std::string::npos);
    EXPECT_NE(out.find("slow clients done"), std::string::npos) << out;
    // curl finished while the slow clients still trickled.
    EXPECT_LT(out.find("curl done"), out.find("slow clients done")) << out;
}

// A client that keeps many connections open, each of which got its REST
// answer (a browser's pool, several browsers behind one address), holds no
// unanswered connection: its next connections are served too.
TEST_F(http_interop, answered_keep_alive_connections_leave_the_address_room) {
    ctrl_write_setting(setting_blacklist_attempts, str("1000"));
    const char* pool = R"(
import socket, sys
def ask(c, path):
    c.sendall(b"GET " + path + b" HTTP/1.1\r\nHost: x\r\n\r\n")
    data = b""
    while b"\r\n\r\n" not in data or len(data) < data.index(b"\r\n\r\n") + 4 + int(
            [l for l in data.split(b"\r\n") if l.lower().startswith(b"content-length:")][0].split(b":")[1]):
        more = c.recv(4096)
        if not more:
            return "closed"
        data += more
    return data.split(b"\r\n")[0].decode()
kept = []
for n in range(24):
    c = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=10, source_address=("127.0.4.1", 0))
    print(n, ask(c, b"/json/40"), flush=True)
    kept.append(c)
)";
    ASSERT_TRUE(write_file(str(pool), str("pool.py")));
    const std::string out = serve_while("timeout 60 python3 pool.py " + std::to_string(port) + " 2>&1");
    EXPECT_EQ(occurrences(out, "HTTP/1.1 200 Ok"), 24) << out;
    EXPECT_EQ(out.find("closed"), std::string::npos) << out;
}
