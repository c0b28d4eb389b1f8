// TCP listeners and connections on the loopback addresses: shared handles,
// the queued output and its bound, failing connects, tunnels, and a slow
// python3 reader that takes 20 MB.
#include "net/tcp_socket.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/encoding.h"
#include "crypto/digest.h"
#include "net/poll_set.h"
#include "tests/log_capture.h"
#include "tests/net/net_test_util.h"

namespace {

str loopback(bool v6) { return parse_ip_address(str(v6 ? "::1" : "127.0.0.1")); }

bool descriptor_open(int fd) { return fd >= 0 && fcntl(fd, F_GETFD) != -1; }

// Polls one descriptor for reading or writing; true when it became ready.
bool wait_for(int fd, bool write, int ms = 3000) {
    poll_set set;
    set.add(fd, !write, write);
    return set.wait(ms) == 1 && (write ? set.writable(fd) : set.readable(fd));
}

// A listener on a loopback port with one accepted connection from a
// connection of our own.
struct connected_pair {
    explicit connected_pair(bool v6 = false, bool tls = false) {
        listener.create();
        listener.listen(0, loopback(v6), tls);
        client.connect(ip_adr::from_bytes(loopback(v6), listener.port()), true);
        if (wait_for(listener.fd(), false)) server.accept(listener);
        wait_for(client.fd(), true);
        client.finish_connect();
    }
    tcp_listener listener;
    tcp_socket client;
    tcp_socket server;
};

}  // namespace

TEST(tcp_socket, accept_connect_and_exchange) {
    for (bool v6 : {false, true}) {
        SCOPED_TRACE(v6 ? "IPv6" : "IPv4");
        connected_pair p(v6, true);
        EXPECT_GT(p.listener.port(), 0);  // read back for both families
        ASSERT_GE(p.server.fd(), 0);
        EXPECT_FALSE(p.client.is_connecting());
        EXPECT_FALSE(p.client.failed());
        EXPECT_TRUE(p.server.accepted_tls());
        EXPECT_FALSE(p.client.accepted_tls());
        EXPECT_NE(fcntl(p.server.fd(), F_GETFL) & O_NONBLOCK, 0);
        // Each side names the other.
        ip_adr client_local = p.client.local_address();
        EXPECT_TRUE(p.server.peer_address() == client_local) << to_std(p.server.peer_address().to_string());
        EXPECT_TRUE(p.server.local_address() == ip_adr::from_bytes(loopback(v6), p.listener.port()));
        EXPECT_TRUE(p.client.peer_address() == ip_adr::from_bytes(loopback(v6), p.listener.port()));

        EXPECT_TRUE(p.client.send(str("hello")));
        EXPECT_FALSE(p.client.has_output());
        ASSERT_TRUE(wait_for(p.server.fd(), false));
        EXPECT_EQ(to_std(p.server.receive()), "hello");

        // The end of the stream: an empty receive marks the connection.
        p.client.release();
        ASSERT_TRUE(wait_for(p.server.fd(), false));
        EXPECT_TRUE(p.server.receive().empty());
        EXPECT_TRUE(p.server.failed());
    }
}

TEST(tcp_socket, copies_share_one_connection) {
    connected_pair p;
    int fd = p.server.fd();
    tcp_socket copy(p.server);
    tcp_socket other;
    other = copy;
    EXPECT_EQ(p.server.record()->references, 3);
    p.server.release();
    copy.release();
    EXPECT_TRUE(descriptor_open(fd));
    EXPECT_EQ(other.fd(), fd);
    other.release();
    EXPECT_FALSE(descriptor_open(fd));
    EXPECT_EQ(other.fd(), -1);
    EXPECT_TRUE(other.peer_address().is_empty());
}

TEST(tcp_socket, listener_lives_while_its_connections_do) {
    connected_pair p;
    tcp_listening_record* r = p.listener.record();
    int fd = p.listener.fd();
    EXPECT_EQ(r->references, 2);  // the handle and the accepted connection
    p.listener.release();
    EXPECT_TRUE(descriptor_open(fd));
    EXPECT_EQ(r->references, 1);
    p.server.release();
    EXPECT_FALSE(descriptor_open(fd));
}

TEST(tcp_socket, listen_failures_and_backlog) {
    log_capture log(log_category::general, 9);
    tcp_listener a;
    a.create();
    ASSERT_TRUE(a.listen(0, loopback(false)));
    EXPECT_EQ(a.record()->backlog, 10);
    a.set_backlog(500);
    EXPECT_EQ(a.record()->backlog, 500);
    a.set_backlog(kernel_listen_backlog() + 1000);
    EXPECT_EQ(a.record()->backlog, kernel_listen_backlog());
    int somaxconn = 0;
    std::ifstream("/proc/sys/net/core/somaxconn") >> somaxconn;
    EXPECT_EQ(kernel_listen_backlog(), somaxconn);
    a.set_backlog(-3);
    EXPECT_EQ(a.record()->backlog, 0);

    tcp_listener b;
    b.create();
    EXPECT_FALSE(b.listen(a.port(), loopback(false)));
    EXPECT_EQ(b.fd(), -1);
    std::string text = log.text();
    EXPECT_NE(text.find("TCP(IPv4): Opening socket on 127.0.0.1:" + std::to_string(a.port()) + "\n"),
              std::string::npos);
    EXPECT_NE(text.find("TCP(IPv4): Could not bind socket to port " + std::to_string(a.port()) +
                        " on IP 127.0.0.1 (EADDRINUSE)\n"),
              std::string::npos)
        << text;

    // An IPv6 listener is logged with its address in brackets.
    tcp_listener c;
    ASSERT_TRUE(c.listen(0, loopback(true)));
    EXPECT_NE(log.text().find("TCP(IPv6): Opening socket on [::1]:" + std::to_string(c.port()) + "\n"),
              std::string::npos);

    // Nothing waiting: the accept fails quietly at level 8.
    tcp_socket none;
    none.accept(a);
    EXPECT_EQ(none.fd(), -1);
    EXPECT_NE(log.text().find("Accept would block\n"), std::string::npos);
}

TEST(tcp_socket, queued_output_moves_in_chunks) {
    connected_pair p;
    tcp_socket& s = p.server;
    EXPECT_FALSE(s.queue(str()));
    EXPECT_FALSE(s.has_output());
    constexpr int piece = 600000;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(s.queue(str(static_cast<char>('a' + i), piece)));
    EXPECT_EQ(s.output_size(), 3 * piece);
    EXPECT_TRUE(s.has_output());
    // An empty send flushes: one gathered write of at most tcp_write_limit
    // bytes from the first two entries; the rest of the second stays
    // pending and the third queued.
    EXPECT_TRUE(s.send(str()));
    tcp_connection* c = s.record();
    EXPECT_EQ(c->output.size(), 1u);
    EXPECT_GE(c->pending.length(), 2 * piece - tcp_write_limit);
    EXPECT_EQ(s.output_size(), c->pending.length() + piece);
    // The reader gets the bytes in order.
    std::string got;
    for (int pass = 0; pass < 5000 && got.size() < 3u * piece; ++pass) {
        if (s.has_output()) s.send(str());
        if (wait_for(p.client.fd(), false, 100)) got += to_std(p.client.receive());
    }
    ASSERT_EQ(got.size(), 3u * piece);
    EXPECT_EQ(got, std::string(piece, 'a') + std::string(piece, 'b') + std::string(piece, 'c'));
    EXPECT_EQ(s.output_size(), 0);
}

// An answer of a few hundred kilobytes that the system has room for leaves
// in one write, not in writes of 64 KiB with a pass of the event loop
// between them.
TEST(tcp_socket, an_answer_the_system_has_room_for_leaves_in_one_write) {
    connected_pair p;
    tcp_socket& s = p.server;
    int size = 4 << 20;
    setsockopt(s.fd(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    setsockopt(p.client.fd(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    socklen_t length = sizeof size;
    getsockopt(s.fd(), SOL_SOCKET, SO_SNDBUF, &size, &length);
    constexpr int answer = 200000;
    if (size < 2 * answer) GTEST_SKIP() << "the system's send buffer limit (net.core.wmem_max) is below 400 kB";
    ASSERT_TRUE(s.queue(str('h', 100)));
    ASSERT_TRUE(s.queue(str('b', answer)));
    EXPECT_TRUE(s.send(str()));
    EXPECT_EQ(s.output_size(), 0);
    EXPECT_FALSE(s.has_output());
}

// Many pieces, small and large, leave in gathered writes of at most
// `tcp_send_pieces` pieces and `tcp_send_chunk` bytes, in their order, a
// piece cut anywhere by a short write.
TEST(tcp_socket, pieces_leave_in_order_in_gathered_writes) {
    connected_pair p;
    tcp_socket& s = p.server;
    std::string expected;
    for (int i = 0; i < 3 * tcp_send_pieces; ++i) {
        const int size = i % 3 == 0 ? 70001 : i % 3 == 1 ? 7 : 1500;
        const str piece(static_cast<char>('A' + i % 26), size);
        EXPECT_TRUE(s.queue(piece));
        expected += to_std(piece);
    }
    std::string got;
    for (int pass = 0; pass < 5000 && got.size() < expected.size(); ++pass) {
        if (s.has_output()) {
            ASSERT_TRUE(s.send(str()));
        }
        if (wait_for(p.client.fd(), false, 100)) got += to_std(p.client.receive());
    }
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
    EXPECT_EQ(s.output_size(), 0);
    EXPECT_FALSE(s.has_output());
}

TEST(tcp_socket, output_beyond_the_bound_fails_the_connection) {
    log_capture log(log_category::general, 1);
    connected_pair p;
    // A peer that never reads: what the kernel does not take stays queued,
    // and more than the bound closes the connection.
    str mib(static_cast<char>('m'), 1 << 20);
    int64_t queued = 0;
    bool refused = false;
    for (int i = 0; i < 64 && !refused; ++i) {
        refused = !p.server.send(mib);
        if (!refused) queued = p.server.output_size();
    }
    EXPECT_TRUE(refused);
    EXPECT_LE(queued, tcp_output_limit);
    EXPECT_TRUE(p.server.failed());
    EXPECT_EQ(p.server.fd(), -1);
    EXPECT_FALSE(p.server.has_output());
    EXPECT_NE(log.text().find("exceeds 4194304 bytes, closing the connection"), std::string::npos) << log.text();
    // A closed connection refuses more.
    EXPECT_FALSE(p.server.send(str("x")));
    EXPECT_NE(log.text().find("Could not send via TCP: 1 bytes to 127.0.0.1, invalid socket"), std::string::npos);
}

TEST(tcp_socket, failed_connect_never_counts_as_connected) {
    log_capture log(log_category::general, 3);
    int port = free_port(false, SOCK_STREAM);  // nobody listens there
    tcp_socket s;
    s.connect(ip_adr::from_bytes(loopback(false), port), true);
    // The send either keeps the data while the connect is under way or
    // finds it failed already.
    if (s.is_open()) {
        bool kept = s.send(str("queued while connecting"));
        EXPECT_EQ(kept, !s.failed());
    }
    if (s.is_open()) {
        poll_set set;
        set.add(s.fd(), true, true);
        ASSERT_EQ(set.wait(3000), 1);
        EXPECT_FALSE(s.finish_connect());
    }
    EXPECT_TRUE(s.failed());
    EXPECT_FALSE(s.is_open());
    EXPECT_FALSE(s.has_output());
    EXPECT_NE(log.text().find("Could not connect to 127.0.0.1:" + std::to_string(port)), std::string::npos);
}

TEST(tcp_socket, send_to_a_reset_peer_fails_for_good) {
    log_capture log(log_category::general, 5);
    connected_pair p;
    // The peer resets the connection (linger 0) with our data unread.
    linger l{1, 0};
    setsockopt(p.client.fd(), SOL_SOCKET, SO_LINGER, &l, sizeof l);
    p.client.release();
    ASSERT_TRUE(wait_for(p.server.fd(), false));
    bool ok = true;
    for (int i = 0; i < 10 && ok; ++i) ok = p.server.send(str("after the reset"));
    EXPECT_FALSE(ok);
    EXPECT_TRUE(p.server.failed());
    EXPECT_EQ(p.server.fd(), -1);
    EXPECT_NE(log.text().find("Could not send 15 bytes to 127.0.0.1, error code"), std::string::npos) << log.text();
}

namespace {
std::vector<std::string> tunnel_frames;
void capture_tunnel(int32_t id, const ip_adr& peer, const str& data) {
    tunnel_frames.push_back(std::to_string(id) + " " + to_std(peer.to_string()) + " " + to_std(data));
}
void capture_client(const str& key, const ip_adr& peer, const str& data) {
    tunnel_frames.push_back(to_std(key) + " " + to_std(peer.to_string()) + " " + to_std(data));
}
}  // namespace

TEST(tcp_socket, tunnelled_connections) {
    set_through_tunnel_sender(capture_tunnel);
    set_tunnel_client_sender(capture_client);
    tunnel_frames.clear();
    ip_adr peer = ip_adr::from_bytes(parse_ip_address(str("192.0.2.7")), 40000);
    ip_adr local = ip_adr::from_bytes(parse_ip_address(str("192.0.2.1")), 443);
    {
        tcp_socket t;
        t.attach_tunnel(7, peer, local);
        EXPECT_TRUE(t.is_tunnelled());
        EXPECT_FALSE(t.is_open());
        EXPECT_TRUE(t.queue(str("ab")));
        EXPECT_TRUE(t.send(str("cd")));
        EXPECT_FALSE(t.has_output());
        EXPECT_TRUE(t.local_address() == local);
        tcp_socket u;
        u.attach_tunnel_client(str("k1"), peer, local);
        EXPECT_TRUE(u.send(str("ef")));
    }
    ASSERT_EQ(tunnel_frames.size(), 4u);
    EXPECT_EQ(tunnel_frames[0], "7 192.0.2.7:40000 abcd");
    EXPECT_EQ(tunnel_frames[1], "k1 192.0.2.7:40000 ef");
    // Releasing the last handle ends the relayed connection with one empty
    // frame (the later handle goes first).
    EXPECT_EQ(tunnel_frames[2], "k1 192.0.2.7:40000 ");
    EXPECT_EQ(tunnel_frames[3], "7 192.0.2.7:40000 ");
    set_through_tunnel_sender(nullptr);
    set_tunnel_client_sender(nullptr);
}

TEST(tcp_socket, slow_reader_takes_20_mb_without_blocking_the_loop) {
    tcp_listener listener;
    ASSERT_TRUE(listener.listen(0, loopback(false)));
    // The reader waits before it starts and then reads in small bites.
    std::ofstream("reader.py") << "import hashlib, socket, sys, time\n"
                                  "s = socket.create_connection(('127.0.0.1', int(sys.argv[1])))\n"
                                  "time.sleep(0.3)\n"
                                  "h, n = hashlib.sha256(), 0\n"
                                  "while True:\n"
                                  "    b = s.recv(65536)\n"
                                  "    if not b: break\n"
                                  "    h.update(b); n += len(b)\n"
                                  "    if n % (1 << 20) < 65536: time.sleep(0.002)\n"
                                  "print(n, h.hexdigest())\n";
    FILE* reader = popen(("python3 reader.py " + std::to_string(listener.port())).c_str(), "r");
    ASSERT_NE(reader, nullptr);
    ASSERT_TRUE(wait_for(listener.fd(), false, 10000));
    tcp_socket s;
    s.accept(listener);
    ASSERT_GE(s.fd(), 0);
    EXPECT_NE(fcntl(s.fd(), F_GETFL) & O_NONBLOCK, 0);

    const int total = 20 * 1000 * 1000, chunk = 1 << 20;
    str data(nullptr, total);
    char* d = data.c_str_writable();
    uint32_t x = 2463534242u;
    for (int i = 0; i < total; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        d[i] = static_cast<char>(x);
    }
    int offset = 0, passes = 0, returned_with_output = 0;
    poll_set set;
    while ((offset < total || s.has_output()) && passes < 200000 && !s.failed()) {
        ++passes;
        if (!s.has_output() && offset < total) {
            // The next chunk only once the queue has drained.
            int n = total - offset < chunk ? total - offset : chunk;
            ASSERT_TRUE(s.send(data.substr(offset, n)));
            offset += n;
            if (s.has_output()) ++returned_with_output;
            continue;
        }
        set.clear();
        set.add(s.fd(), false, s.has_output());
        if (set.wait(1000) > 0 && set.writable(s.fd())) {
            ASSERT_TRUE(s.send(str()));
        }
    }
    EXPECT_FALSE(s.failed());
    EXPECT_EQ(offset, total);
    EXPECT_FALSE(s.has_output());
    // Sends returned with bytes still queued instead of waiting for the peer.
    EXPECT_GT(returned_with_output, 0);
    s.release();
    char line[256] = {0};
    ASSERT_NE(fgets(line, sizeof line, reader), nullptr);
    pclose(reader);
    std::string expected = std::to_string(total) + " " + to_std(hex_encode(sha256_raw(data), false)) + "\n";
    EXPECT_EQ(std::string(line), expected);
}

TEST(tcp_socket, local_address_of_a_connecting_socket) {
    tcp_listener listener;
    ASSERT_TRUE(listener.listen(0, loopback(false)));
    tcp_socket s;
    s.connect(ip_adr::from_bytes(loopback(false), listener.port()), true);
    ip_adr local = s.local_address();
    EXPECT_EQ(local.address, loopback(false));
    EXPECT_GT(local.port, 0);
    EXPECT_TRUE(s.local_address() == local);  // asked once
}

TEST(tcp_socket, invalid_listening_descriptor_is_dropped) {
    // A listening descriptor closed behind the listener's back would be
    // reported ready in every pass; the failed accept drops it.
    tcp_listener listener;
    ASSERT_TRUE(listener.listen(0, loopback(false)));
    close(listener.fd());
    tcp_socket s;
    s.accept(listener);
    EXPECT_EQ(s.fd(), -1);
    EXPECT_EQ(listener.fd(), -1);
}
