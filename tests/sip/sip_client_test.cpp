// Outbound SIP connections against real peers on loopback: openssl s_server
// that insists on one server name (the packet queued for that name is
// delivered behind the handshake, another name is refused by the peer, and
// the server's reply is posted under "ctls:" and the peer), and a python3
// server for the plain connections: domains, trunks, keep-alives, the
// input bound and the dropping of a trunk's connections.
#include "sip/sip_client.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "../crypto/tls_test_util.h"
#include "../log_capture.h"
#include "../loopback_ports.h"
#include "../net/dns_test_util.h"
#include "../net/peer_wait.h"
#include "channel/message.h"
#include "channel/queues.h"
#include "channel/srv_commands.h"
#include "system/registry.h"

namespace {

std::vector<std::string>& client_posted() {
    static std::vector<std::string> p;
    return p;
}
void record_client_packet(const str& payload) {
    msg_fields f(payload);
    client_posted().push_back(to_std(f.text(66)) + "|" + to_std(f.text(145)) + "|" + to_std(f.text(146)) + "|" +
                              to_std(f.text(73)));
}

str options_items(const char* to) {
    return msg_item(54, str("OPTIONS sip:%s SIP/2.0\r\n", format_arg_cstr(to))) +
           msg_item(61, str("Via: SIP/2.0/{x-pre-trans} {x-pre-adr}:{x-pre-port};branch=z9hG4bK-c1\r\n")) +
           msg_item(59, str("From: <sip:pbx@example.com>;tag=1\r\nTo: <sip:%s>\r\nCall-ID: c1\r\nCSeq: 1 OPTIONS\r\n",
                            format_arg_cstr(to))) +
           msg_item(60, str("Content-Length")) + msg_item(88, str("OPTIONS"));
}

ip_adr loopback(int port) { return ip_adr::from_bytes(parse_ip_address(str("127.0.0.1")), port); }

class sip_client_test : public testing::Test {
protected:
    void SetUp() override {
        init_settings();
        client_posted().clear();
        sip_client_connections().clear();
        set_srv_command_handler(srv_command::soap_receive_packet, record_client_packet);
    }
    void TearDown() override {
        sip_client_connections().clear();
        tls_services_to_install() = tls_services();
    }
    // Serves the connections until `done` holds (at most 10 s).
    static bool drive(const std::function<bool()>& done) {
        uint64_t end = now_ms() + 10000;
        while (!done() && now_ms() < end) {
            poll_set set;
            sip_client_poll_fill(set);
            set.wait(10);
            sip_client_poll_serve(set);
            pbxsrv_soap();
        }
        return done();
    }
    static std::string file_text(const char* name) { return to_std(read_file(str(name), true)); }
};

class sip_client_tls_test : public sip_client_test {
protected:
    void SetUp() override {
        sip_client_test::SetUp();
        install_test_certificates();
        use_tls_test_services();
        ASSERT_FALSE(certificate_store_add(str("server"), str("Test Root"), to_str(read_file("root.pem")), str())
                         .chain_empty());
    }
    void TearDown() override {
        if (reply_fd >= 0) close(reply_fd);
        sip_client_test::TearDown();
    }
    // s_server that accepts only the server name "localhost"; it sends the
    // reply as soon as the connection is up and prints what it gets.  Its
    // standard input is a FIFO that the test holds open: at the end of its
    // input s_server would close the connection.
    int start_server(peer_process& server, const char* log) {
        // A claimed port: one the kernel hands out and the test gives back
        // may be taken by another process's connection before s_server binds it.
        const int port = claimed_loopback_port();
        if (port == 0) return 0;
        std::string command = "exec openssl s_server -accept " + std::to_string(port) +
                              " -cert leaf.pem -key leaf.key -cert_chain root.pem -cert2 leaf.pem -key2 leaf.key"
                              " -servername localhost -servername_fatal -naccept 1 -quiet < reply.fifo";
        if (mkfifo("reply.fifo", 0600) != 0 || !server.start({"sh", "-c", command}, log)) return 0;
        reply_fd = open("reply.fifo", O_WRONLY);
        std::string reply = "SIP/2.0 200 OK\r\nCall-ID: c1\r\nContent-Length: 0\r\n\r\n";
        if (reply_fd < 0 || write(reply_fd, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size())) return 0;
        return wait_for_listening(port, server) ? port : 0;
    }
    int reply_fd = -1;
};

TEST_F(sip_client_tls_test, delivered_to_the_named_server_and_the_reply_posted) {
    peer_process server;
    int port = start_server(server, "s_server.log");
    ASSERT_GT(port, 0) << "openssl s_server did not listen: " << file_text("s_server.log");
    log_capture log(log_category::sip, 8);
    send_via_sip_connection(0, sip_client_no_port, loopback(port), true, str("localhost"), str("example.com"),
                            str("trunk-1"), options_items("alice@localhost"), str());
    ASSERT_EQ(sip_client_connections().size(), 1u);
    ASSERT_TRUE(drive([&] { return !client_posted().empty(); })) << file_text("s_server.log") << log.text();
    std::string peer = "127.0.0.1:" + std::to_string(port);
    EXPECT_EQ(client_posted()[0],
              "ctls:" + peer + "|tls|trunk-1|SIP/2.0 200 OK\r\nCall-ID: c1\r\nContent-Length: 0\r\n\r\n");
    ASSERT_TRUE(drive([&] { return file_text("s_server.log").find("OPTIONS sip:alice@localhost") != std::string::npos; }))
        << file_text("s_server.log");
    EXPECT_NE(file_text("s_server.log").find("Via: SIP/2.0/tls 127.0.0.1:"), std::string::npos)
        << file_text("s_server.log");
    std::string lines = log.text();
    size_t check = lines.find("Check connected to TLS:" + peer);
    EXPECT_NE(check, std::string::npos) << lines;
    EXPECT_GT(lines.find("Connected to TLS:" + peer), check) << lines;
}

TEST_F(sip_client_tls_test, another_server_name_is_refused) {
    peer_process server;
    int port = start_server(server, "s_server.log");
    ASSERT_GT(port, 0) << "openssl s_server did not listen: " << file_text("s_server.log");
    send_via_sip_connection(0, sip_client_no_port, loopback(port), true, str("other.test"), str(), str(),
                            options_items("alice@other.test"), str());
    ASSERT_TRUE(drive([] { return sip_client_connections().empty(); })) << file_text("s_server.log");
    EXPECT_TRUE(client_posted().empty());
    EXPECT_EQ(file_text("s_server.log").find("OPTIONS"), std::string::npos);
}

// A python3 server that prints the first word of what it receives (each
// line whole: its connection threads take turns), answers each OPTIONS with
// 200 between CR LF keep-alives, and an INFO with a header block that never
// ends.
const char* const plain_server =
    "import socket,sys,threading\n"
    "s=socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
    "s.bind(('127.0.0.1', int(sys.argv[1]))); s.listen(8)\n"
    "lock=threading.Lock()\n"
    "def say(*words):\n"
    "  with lock: print(*words, flush=True)\n"
    "def serve(c, n):\n"
    "  while True:\n"
    "    d=c.recv(65536)\n"
    "    if not d:\n"
    "      say('closed', n); return\n"
    "    say('data', n, d.decode().split(' ')[0])\n"
    "    for _ in range(d.count(b'OPTIONS sip')):\n"
    "      c.sendall(b'\\r\\n\\r\\nSIP/2.0 200 OK\\r\\nContent-Length: 0\\r\\n\\r\\n\\r\\n')\n"
    "    if d.startswith(b'INFO'):\n"
    "      c.sendall(b'SIP/2.0 200 OK\\r\\nX: ' + b'y' * 70000)\n"
    "n=0\n"
    "while True:\n"
    "  c,_=s.accept(); n+=1; say('connection', n)\n"
    "  threading.Thread(target=serve, args=(c, n), daemon=True).start()\n";

TEST_F(sip_client_test, plain_connections_by_domain_and_trunk) {
    peer_process server;
    const int port = claimed_loopback_port();
    ASSERT_GT(port, 0);
    write_text_file("server.py", plain_server);
    ASSERT_TRUE(server.start({"python3", "server.py", std::to_string(port)}, "server.log"));
    ASSERT_TRUE(wait_for_tcp(port, server));
    log_capture log(log_category::sip, 7);
    ip_adr to = loopback(port);
    // Two domains: two connections; a packet outside any domain uses the
    // first of them.
    EXPECT_TRUE(send_via_sip_connection(0, sip_client_no_port, to, false, str(), str("a.example"), str("t1"),
                                        options_items("a@x"), str()));
    EXPECT_TRUE(send_via_sip_connection(0, sip_client_no_port, to, false, str(), str("b.example"), str("t2"),
                                        options_items("b@x"), str()));
    EXPECT_FALSE(send_via_sip_connection(0, sip_client_no_port, to, false, str(), str(), str(), options_items("c@x"),
                                         str()));
    EXPECT_EQ(sip_client_connections().size(), 2u);
    std::string peer = "127.0.0.1:" + std::to_string(port);
    // Each connection used by one trunk posts with that trunk; the CR LF
    // keep-alives around the replies are dropped.
    auto posted_with = [&](const std::string& trunk) {
        std::string wanted = "ctcp:" + peer + "|tcp|" + trunk + "|SIP/2.0 200 OK\r\nContent-Length: 0\r\n\r\n";
        return std::find(client_posted().begin(), client_posted().end(), wanted) != client_posted().end();
    };
    ASSERT_TRUE(drive([&] { return posted_with("t1") && posted_with("t2"); })) << file_text("server.log");
    // The first connection carried two requests (a and c): both replies.
    ASSERT_TRUE(drive([&] { return client_posted().size() >= 3; })) << file_text("server.log");

    // A second trunk on the first connection: posted without a trunk, with
    // the log line.
    sip_client_connection* first = find_sip_client(to, str("a.example"));
    ASSERT_NE(first, nullptr);
    first->trunks.insert(str("t3"));
    first->create(0, sip_client_no_port, options_items("d@x"), str());
    size_t before = client_posted().size();
    ASSERT_TRUE(drive([&] { return client_posted().size() > before; }));
    EXPECT_EQ(client_posted().back().substr(0, client_posted().back().find("|SIP")), "ctcp:" + peer + "|tcp|");
    EXPECT_NE(log.text().find("Received SIP packet on connection to " + peer + " with 2 trunks"), std::string::npos);

    // Input without a message end beyond the bound closes the connection.
    find_sip_client(to, str("b.example"))->create(0, sip_client_no_port, msg_item(54, str("INFO sip:x SIP/2.0\r\n")) +
                                                                             msg_item(60, str("Content-Length")) +
                                                                             msg_item(88, str("INFO")),
                                                  str());
    ASSERT_TRUE(drive([&] { return find_sip_client(to, str("b.example")) == nullptr; }));
    EXPECT_EQ(sip_client_connections().size(), 1u);

    // Dropping trunk t1 removes every connection to its destination.
    sip_client_connection::disconnect(str("t1"));
    EXPECT_TRUE(sip_client_connections().empty());
    ASSERT_TRUE(drive([&] {
        std::string t = file_text("server.log");
        return t.find("closed 2") != std::string::npos && t.find("closed 3") != std::string::npos;
    })) << file_text("server.log");
}

}  // namespace
