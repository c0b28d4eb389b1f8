// The HTTP client against real servers on loopback: python3's http.server
// and a small python3 server that answers with Content-Length, chunked and
// close-delimited bodies (each body compared with what `curl -s` gets),
// openssl s_server for HTTPS with the test CA, a mute server for the time-out
// and its retries, a server that drops a kept-alive connection, and names
// resolved through dnsmasq.  Time-outs run on the hand clock; the loop that
// serves the client polls with short real waits and is bounded.
#include "net/webclient.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <functional>
#include <string>
#include <vector>

#include "../crypto/tls_test_util.h"
#include "core/file.h"
#include "net/client_dns.h"
#include "net/host_address.h"
#include "net/hosts_file.h"
#include "tests/hand_clock.h"
#include "tests/log_capture.h"
#include "tests/loopback_ports.h"
#include "tests/net/dns_test_util.h"
#include "tests/net/peer_wait.h"
#include "tests/net/webclient_seen.h"
#include "tests/net/webclient_serve.h"
#include "net/net_settings.h"

namespace {

// The settings of one test (peer.h brings its own to_std, so the network
// tests' settings helper is not included here).
std::map<int, std::string>& client_settings() {
    static std::map<int, std::string> values;
    return values;
}
void read_client_setting(int index, str& out) {
    auto it = client_settings().find(index);
    out = it == client_settings().end() ? str() : str(it->second.c_str());
}
void set_client_setting(int index, const std::string& value) { client_settings()[index] = value; }

struct webclient_result {
    std::string context, host, path;
    int32_t status = 0;
    std::string body;
    std::string headers;
};
std::vector<webclient_result>& results() {
    static std::vector<webclient_result> r;
    return r;
}
void record_result(const str& context, const str& host, const str& path, int32_t status, const str& body,
                   const http_header_list& headers) {
    results().push_back({to_std(context), to_std(host), to_std(path), status, to_std(body), to_std(headers.print())});
}

// The test's python3 server: one request after another on each connection,
// the response chosen by the path; every request line goes to its log.
const char* const test_server_script = R"PY(
import socket, sys, threading, time
family = socket.AF_INET6 if ':' in sys.argv[1] else socket.AF_INET
srv = socket.socket(family, socket.SOCK_STREAM)
srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
srv.bind((sys.argv[1], 0))
srv.listen(16)
with open(sys.argv[2] + '.tmp', 'w') as f:
    f.write(str(srv.getsockname()[1]))
import os
os.rename(sys.argv[2] + '.tmp', sys.argv[2])

def body_of(n):
    return bytes((i * 7 + 3) % 251 for i in range(n))

# Connections are served side by side; a request line is printed whole.
log_lock = threading.Lock()

def serve(c):
    f = c.makefile('rb')
    while True:
        line = f.readline()
        if not line:
            return
        method, path, _ = line.decode().split(' ', 2)
        with log_lock:
            print(method, path, flush=True)
        length = 0
        while True:
            h = f.readline()
            if h in (b'\r\n', b'\n', b''):
                break
            k, v = h.decode().split(':', 1)
            if k.strip().lower() == 'content-length':
                length = int(v)
        data = f.read(length) if length else b''
        if path.startswith('/length/'):
            b = body_of(int(path[8:]))
            c.sendall(b'HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n' % len(b) + b)
        elif path == '/chunked':
            b = body_of(5000)
            c.sendall(b'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nX-Two: a\r\n\r\n')
            for i in range(0, len(b), 1000):
                part = b[i:i + 1000]
                c.sendall(b'%x;piece\r\n' % len(part))
                time.sleep(0.01)
                c.sendall(part + b'\r\n')
            c.sendall(b'0\r\n\r\n')
        elif path == '/close':
            c.sendall(b'HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n' + body_of(3000))
            c.close()
            return
        elif path == '/echo':
            c.sendall(b'HTTP/1.1 201 Created\r\nContent-Length: %d\r\n\r\n' % len(data) + data)
        elif path == '/continue':
            c.sendall(b'HTTP/1.1 100 Continue\r\n\r\n')
            time.sleep(0.01)
            c.sendall(b'HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ndone')
        elif path.startswith('/drop'):
            c.sendall(b'HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok')
            c.shutdown(socket.SHUT_RDWR)
            c.close()
            return
        elif path == '/redirect':
            c.sendall(b'HTTP/1.1 302 Found\r\nLocation: /length/1\r\nContent-Length: 0\r\n\r\n')
        elif path == '/huge':
            c.sendall(b'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n7fffffffff\r\nab')
        elif path == '/mute':
            pass
        elif path == '/status408':
            c.sendall(b'HTTP/1.1 408 Request Timeout\r\nContent-Length: 0\r\n\r\n')
        else:
            c.sendall(b'HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n')

while True:
    conn, _ = srv.accept()
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
)PY";

int count_lines(const std::string& text, const std::string& line) {
    int n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
}

class webclient_test : public ::testing::Test {
protected:
    void SetUp() override {
        use_hand_clock();
        client_settings().clear();
        set_net_setting_reader(read_client_setting);
        results().clear();
        webclients().clear();
        server_dns_resolver.reset();
        write_text_file("hosts", "127.0.0.1 localhost wrong.test\n");
        set_hosts_file_path(str("hosts"));
    }
    void TearDown() override {
        webclients().clear();
        tls_services_to_install() = tls_services();
    }

    // Starts the python3 server on the address; its port.
    int start_server(const char* address = "127.0.0.1") {
        std::string port_file = std::string("port-") + address;
        unlink(port_file.c_str());
        write_text_file("server.py", test_server_script);
        if (!server.start({"python3", "server.py", address, port_file}, "server.log")) return 0;
        return std::stoi("0" + wait_for_file(port_file, server));
    }
    std::string server_log() { return to_std(read_file(str("server.log"), true)); }

    static bool drive(const std::function<bool()>& done, uint64_t limit_ms = 10000) {
        return serve_webclients_until(done, limit_ms);
    }
    bool drive_results(size_t n) {
        return drive([n] { return results().size() >= n; });
    }

    std::string curl(const std::string& arguments) { return run_command("curl -s --max-time 10 " + arguments); }

    peer_process server;
};

// GET and POST with each kind of body framing: the bodies equal curl's.
TEST_F(webclient_test, bodies_equal_curl) {
    int port = start_server();
    ASSERT_GT(port, 0) << "python3 server did not start";
    std::string host = "127.0.0.1:" + std::to_string(port);
    const char* paths[] = {"/length/0", "/length/70000", "/chunked", "/close", "/continue"};
    for (const char* path : paths)
        webclient::get(0, str(path), str("http"), str(host.c_str()), str(path), record_result);
    http_header_list headers(str("Content-Type"), str("application/octet-stream"));
    str posted = str('p', 30000) + str("tail");
    webclient::send(0, str("/echo"), str("http"), str(host.c_str()), str("/echo"), str("POST"), posted, headers,
                    record_result, 1);
    ASSERT_TRUE(drive_results(6)) << server_log();
    for (const webclient_result& r : results()) {
        if (r.context == "/echo") {
            EXPECT_EQ(r.status, 201);
            write_text_file("posted.txt", to_std(posted));
            EXPECT_EQ(r.body, curl("--data-binary @posted.txt http://" + host + "/echo"));
            continue;
        }
        EXPECT_EQ(r.status, 200) << r.context;
        EXPECT_EQ(r.body, curl("http://" + host + r.context)) << r.context;
        EXPECT_EQ(r.host, host);
        EXPECT_EQ(r.path, r.context);
    }
    EXPECT_EQ(results()[2].body.size(), 5000u);
    EXPECT_NE(results()[2].headers.find("X-Two: a\n"), std::string::npos);
    EXPECT_EQ(results()[4].body, "done");  // the interim 100 is not delivered
    // One client for the scheme and host; requests one after the other.
    EXPECT_EQ(webclients().size(), 1u);
}

TEST_F(webclient_test, python_http_server_file) {
    std::string data;
    for (int i = 0; i < 200000; ++i) data += static_cast<char>('a' + i % 26);
    ASSERT_EQ(system("mkdir -p www"), 0);
    write_text_file("www/data.txt", data);
    int port = claimed_loopback_port();
    ASSERT_TRUE(server.start({"python3", "-m", "http.server", std::to_string(port), "--bind", "127.0.0.1",
                              "--directory", "www"},
                             "server.log"));
    ASSERT_TRUE(wait_for_tcp(port, server)) << "python3 -m http.server did not listen";
    std::string url = "http://127.0.0.1:" + std::to_string(port) + "/data.txt";
    webclient::get_url(0, str("ctx"), str(url.c_str()), record_result);
    ASSERT_TRUE(drive_results(1));
    EXPECT_EQ(results()[0].status, 200);
    EXPECT_EQ(results()[0].body, data);
    EXPECT_EQ(results()[0].body, curl(url));
    webclient::get_url(0, str("missing"), str(("http://127.0.0.1:" + std::to_string(port) + "/nothing").c_str()),
                       record_result);
    ASSERT_TRUE(drive_results(2));
    EXPECT_EQ(results()[1].status, 404);
}

// One client serves use after use without carrying anything over: 100
// requests one after the other to python3's http.server (HTTP/1.0, which
// closes after every answer) and to a server that closes after each answer
// without saying so, both queued at once and each sent after the previous
// answer.  Every request gets its own answer.
TEST_F(webclient_test, hundred_requests_to_servers_that_close) {
    ASSERT_EQ(system("mkdir -p www"), 0);
    for (int i = 0; i < 100; ++i) write_text_file("www/" + std::to_string(i) + ".txt", "file " + std::to_string(i));
    int http_port = claimed_loopback_port();
    peer_process http_server;
    ASSERT_TRUE(http_server.start({"python3", "-m", "http.server", std::to_string(http_port), "--bind",
                                   "127.0.0.1", "--directory", "www"},
                                  "http_server.log"));
    ASSERT_TRUE(wait_for_tcp(http_port, http_server)) << "python3 -m http.server did not listen";
    int closing_port = start_server();
    ASSERT_GT(closing_port, 0);
    struct {
        const char* name;
        int port;
        std::string (*path)(int i);
        std::string (*body)(int i);
    } servers[] = {
        {"http.server", http_port, [](int i) { return "/" + std::to_string(i) + ".txt"; },
         [](int i) { return "file " + std::to_string(i); }},
        {"closing", closing_port, [](int i) { return "/drop?" + std::to_string(i); },
         [](int) { return std::string("ok"); }},
    };
    log_capture log(log_category::webclient, 7);
    for (const auto& server : servers)
        for (bool queued : {true, false}) {
            SCOPED_TRACE(std::string(server.name) + (queued ? ", queued at once" : ", one after the other"));
            results().clear();
            str host(("127.0.0.1:" + std::to_string(server.port)).c_str());
            for (int i = 0; i < 100; ++i) {
                str path(server.path(i).c_str());
                webclient::get(0, path, str("http"), host, path, record_result);
                if (!queued) {
                    ASSERT_TRUE(drive_results(static_cast<size_t>(i) + 1)) << i << "\n" << log.text();
                }
            }
            ASSERT_TRUE(drive_results(100)) << log.text();
            for (int i = 0; i < 100; ++i) {
                EXPECT_EQ(results()[static_cast<size_t>(i)].context, server.path(i));
                EXPECT_EQ(results()[static_cast<size_t>(i)].status, 200) << server.path(i);
                EXPECT_EQ(results()[static_cast<size_t>(i)].body, server.body(i)) << server.path(i);
            }
        }
}

// A 3xx is handed over as it is: no redirect is followed.
TEST_F(webclient_test, redirect_goes_to_the_callback) {
    int port = start_server();
    ASSERT_GT(port, 0);
    webclient::get(0, str(), str("http"), str(("127.0.0.1:" + std::to_string(port)).c_str()), str("/redirect"),
                   record_result);
    ASSERT_TRUE(drive_results(1));
    EXPECT_EQ(results()[0].status, 302);
    EXPECT_NE(results()[0].headers.find("Location: /length/1"), std::string::npos);
    EXPECT_EQ(count_lines(server_log(), "GET /length/1"), 0);
}

// A response beyond the bounds fails the request instead of growing.
TEST_F(webclient_test, oversized_chunk_fails) {
    int port = start_server();
    ASSERT_GT(port, 0);
    webclient::get(0, str(), str("http"), str(("127.0.0.1:" + std::to_string(port)).c_str()), str("/huge"),
                   record_result);
    ASSERT_TRUE(drive_results(1));
    EXPECT_EQ(results()[0].status, 500);
    EXPECT_EQ(results()[0].body, "");
}

// An upload from a file goes out as the body, in blocks; an IPv6 literal
// connects without DNS.
TEST_F(webclient_test, file_upload_to_an_ipv6_literal) {
    int port = start_server("::1");
    ASSERT_GT(port, 0) << "python3 server on ::1 did not start";
    std::string data;
    for (int i = 0; i < 250000; ++i) data += static_cast<char>('A' + i % 23);
    write_text_file("upload.txt", data);
    log_capture log(log_category::webclient, 7);
    std::string host = "[::1]:" + std::to_string(port);
    webclient::send_file(0, str("up"), str("http"), str(host.c_str()), str("/echo"), str("PUT"), http_header_list(),
                         record_result, str("upload.txt"), 1);
    ASSERT_TRUE(drive_results(1)) << log.text();
    EXPECT_EQ(results()[0].status, 201);
    EXPECT_EQ(results()[0].path, "upload.txt");  // the callback path of an upload
    EXPECT_EQ(results()[0].body.size(), data.size());
    EXPECT_TRUE(results()[0].body == data);
    EXPECT_EQ(log.text().find("DNS"), std::string::npos) << log.text();
    EXPECT_NE(log.text().find(": Connect to ::1"), std::string::npos) << log.text();
}

// A 408 from the server on a connection that stays open uses up an attempt
// but is not tried again: the callback sees 408 when the read time-out
// ends the request.  A time-out after the delivery changes nothing.
TEST_F(webclient_test, server_408_waits_for_the_time_out) {
    int port = start_server();
    ASSERT_GT(port, 0);
    webclient::send(0, str(), str("http"), str(("127.0.0.1:" + std::to_string(port)).c_str()), str("/status408"),
                    str("GET"), str(), http_header_list(), record_result, 2);
    ASSERT_TRUE(drive([&] { return count_lines(server_log(), "GET /status408") >= 1; }));
    drive([] { return !results().empty(); }, 300);  // the 408 is read, nothing is delivered
    EXPECT_TRUE(results().empty());
    EXPECT_EQ(count_lines(server_log(), "GET /status408"), 1);
    advance_clock_ms(15000);
    run_due_timers(http_thread_queue);
    ASSERT_EQ(results().size(), 1u);
    EXPECT_EQ(results()[0].status, 408);
    advance_clock_ms(60000);
    run_due_timers(http_thread_queue);
    EXPECT_EQ(results().size(), 1u);
}

// A mute server: with attempts 3 the request is sent three times, each on a
// new connection, before the callback sees 408.
TEST_F(webclient_test, mute_server_times_out_after_every_attempt) {
    int port = start_server();
    ASSERT_GT(port, 0);
    log_capture log(log_category::webclient, 9);
    webclient::send(0, str(), str("http"), str(("127.0.0.1:" + std::to_string(port)).c_str()), str("/mute"),
                    str("GET"), str(), http_header_list(), record_result, 3);
    for (int attempt = 1; attempt <= 3; ++attempt) {
        ASSERT_TRUE(drive([&] { return count_lines(server_log(), "GET /mute") >= attempt; })) << attempt;
        EXPECT_TRUE(results().empty());
        advance_clock_ms(15000);
        run_due_timers(http_thread_queue);
    }
    ASSERT_EQ(results().size(), 1u);
    EXPECT_EQ(results()[0].status, 408);
    EXPECT_EQ(results()[0].body, "");
    EXPECT_EQ(count_lines(log.text(), ": Timeout"), 3);
    // The idle client leaves at the next pass.
    drive([] { return webclients().empty(); });
    EXPECT_TRUE(webclients().empty());
}

// A kept-alive connection that the server drops just as the next request
// goes out: that request is sent again, once, on a new connection.
TEST_F(webclient_test, dropped_keep_alive_redoes_the_request) {
    int port = start_server();
    ASSERT_GT(port, 0);
    str host(("127.0.0.1:" + std::to_string(port)).c_str());
    log_capture log(log_category::webclient, 7);
    webclient::get(0, str("a"), str("http"), host, str("/drop"), record_result);
    webclient::get(0, str("b"), str("http"), host, str("/length/10"), record_result);
    ASSERT_TRUE(drive_results(2)) << log.text();
    EXPECT_EQ(results()[0].status, 200);
    EXPECT_EQ(results()[1].status, 200);
    EXPECT_EQ(results()[1].body.size(), 10u);
    EXPECT_NE(log.text().find("1 more requests pending to " + to_std(host)), std::string::npos);
}

TEST_F(webclient_test, queue_limit_drops_without_callback) {
    set_client_setting(setting_max_web_requests, "2");
    int port = start_server();
    ASSERT_GT(port, 0);
    str host(("127.0.0.1:" + std::to_string(port)).c_str());
    log_capture log(log_category::webclient, 2);
    // The per-host counters live as long as the process: an earlier test
    // of this process may have counted other hosts, or this one.
    int32_t counted_before = webclient_requests_to(to_std(host));
    for (int i = 0; i < 3; ++i)
        webclient::send(0, str(), str("http"), host, str("/mute"), str("GET"), str(), http_header_list(),
                        record_result, 1);
    EXPECT_NE(log.text().find("Too many webclient requests, dropping http://" + to_std(host) + "//mute"),
              std::string::npos)
        << log.text();
    EXPECT_EQ(to_std(web_requests_size()).rfind("{\"count\":2,\"counters\":[{", 0), 0u) << to_std(web_requests_size());
    EXPECT_EQ(webclient_requests_to(to_std(host)), counted_before + 3) << to_std(web_requests_size());
    webclient::send(0, str(), str("http"), str(), str("/x"), str("GET"), str(), http_header_list(), record_result, 1);
    EXPECT_NE(log.text().find("HTTP address is empty"), std::string::npos);
    EXPECT_TRUE(results().empty());
}

class webclient_tls_test : public webclient_test {
protected:
    void SetUp() override {
        webclient_test::SetUp();
        install_test_certificates();
        use_tls_test_services();
        // The test CA as the authority that server certificates must chain to.
        ASSERT_FALSE(certificate_store_add(str("server"), str("Test Root"), to_str(read_file("root.pem")), str())
                         .chain_empty());
        write_text_file("page.txt", "secure page\n");
    }
    int start_tls_server() {
        int port = claimed_loopback_port();
        if (!server.start({"openssl", "s_server", "-accept", std::to_string(port), "-cert", "leaf.pem", "-key",
                           "leaf.key", "-cert_chain", "root.pem", "-WWW", "-quiet"},
                          "s_server.log"))
            return 0;
        return wait_for_tcp(port, server) ? port : 0;
    }
};

// HTTPS to a server whose certificate the test CA signed for localhost; a
// host name that the certificate does not carry fails.
TEST_F(webclient_tls_test, https_with_the_test_ca) {
    int port = start_tls_server();
    ASSERT_GT(port, 0) << "openssl s_server did not listen";
    log_capture log(log_category::tls, 8);
    std::string url = "https://localhost:" + std::to_string(port) + "/page.txt";
    webclient::get_url(0, str("good"), str(url.c_str()), record_result);
    ASSERT_TRUE(drive_results(1));
    EXPECT_EQ(results()[0].status, 200) << to_std(read_file(str("s_server.log"), true)) << log.text();
    EXPECT_EQ(results()[0].body, "secure page\n");

    webclient::get_url(0, str("wrong"), str(("https://wrong.test:" + std::to_string(port) + "/page.txt").c_str()),
                       record_result);
    ASSERT_TRUE(drive([] {
        if (results().size() >= 2) return true;
        advance_clock_ms(100);  // a refused handshake may end only by the time-out
        return false;
    }));
    EXPECT_NE(results()[1].status, 200);
    EXPECT_EQ(results()[1].body, "");
}

// The wildcard rule of the name check, on the name the session accepted.
TEST(webclient_names, wildcard_certificate_names) {
    struct {
        const char* peer;
        const char* host;
        bool match;
    } cases[] = {
        {"*.example.com", "example.com", true},     {"*.example.com", "a.example.com", true},
        {"*.example.com", "a.b.example.com", true}, {"*.example.com", "badexample.com", false},
        {"Host.Example.com", "host.example.com", true}, {"host.example.com", "other.example.com", false},
    };
    for (const auto& c : cases) {
        webclient w;
        w.session.peer_name = str(c.peer);
        EXPECT_EQ(w.certificate_name_matches(str(c.host)), c.match) << c.peer << " " << c.host;
    }
}

// Names through dnsmasq: an A record, and AAAA asked only after an empty A.
TEST_F(webclient_test, names_resolved_through_dnsmasq) {
    std::string why;
    if (!enter_test_network(why)) GTEST_SKIP() << why;
    peer_process dnsmasq;
    ASSERT_TRUE(start_dnsmasq(dnsmasq, "127.0.0.2",
                              {"--host-record=web.example.test,127.0.0.1", "--host-record=six.example.test,::1",
                               "--local=/example.test/"}))
        << "dnsmasq did not start";
    write_text_file("resolv.conf", "nameserver 127.0.0.2\n");
    set_resolv_conf_path(str("resolv.conf"));
    ASSERT_TRUE(dns_test_transport::open());
    int port4 = start_server("127.0.0.1");
    ASSERT_GT(port4, 0);
    log_capture log(log_category::webclient, 7);
    webclient::get(0, str("v4"), str("http"), str(("web.example.test:" + std::to_string(port4)).c_str()),
                   str("/length/5"), record_result);
    ASSERT_TRUE(drive_results(1)) << log.text();
    EXPECT_EQ(results()[0].status, 200);
    EXPECT_NE(log.text().find("DNS A returned 127.0.0.1"), std::string::npos) << log.text();

    peer_process server6;
    write_text_file("server.py", test_server_script);
    ASSERT_TRUE(server6.start({"python3", "server.py", "::1", "port6"}, "server6.log"));
    int port6 = std::stoi("0" + wait_for_file("port6", server6));
    ASSERT_GT(port6, 0);
    webclient::get(0, str("v6"), str("http"), str(("six.example.test:" + std::to_string(port6)).c_str()),
                   str("/length/6"), record_result);
    ASSERT_TRUE(drive_results(2)) << log.text();
    EXPECT_EQ(results()[1].status, 200);
    EXPECT_EQ(results()[1].body.size(), 6u);
    size_t a = log.text().find("DNS A returned \n");
    size_t aaaa = log.text().find("DNS AAAA returned ::1");
    EXPECT_NE(a, std::string::npos) << log.text();
    EXPECT_GT(aaaa, a) << log.text();

    webclient::get(0, str("none"), str("http"), str("nx.example.test:80"), str("/"), record_result);
    ASSERT_TRUE(drive_results(3)) << log.text();
    EXPECT_EQ(results()[2].status, 404);
}

}  // namespace
