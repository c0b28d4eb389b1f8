// UDP sockets over the IPv4 and IPv6 loopback addresses, against plain BSD
// sockets as peers.
#include "net/udp_socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/clock.h"
#include "core/shared_words.h"
#include "net/poll_set.h"
#include "tests/log_capture.h"
#include "tests/net/net_test_util.h"

namespace {

str loopback(bool v6) { return parse_ip_address(str(v6 ? "::1" : "127.0.0.1")); }

// A plain datagram socket bound to a loopback port of its own.
struct peer {
    explicit peer(bool v6) : v6(v6) {
        fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ip_adr a = ip_adr::from_bytes(loopback(v6), 0);
        sockaddr_storage sa;
        socklen_t len = a.to_sockaddr(sa);
        bind(fd, reinterpret_cast<sockaddr*>(&sa), len);
        len = sizeof sa;
        getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
        ip_adr::from_sockaddr(sa, len, address);
    }
    ~peer() { close(fd); }
    void send_to(const ip_adr& to, const std::string& data) {
        sockaddr_storage sa;
        socklen_t len = to.to_sockaddr(sa);
        sendto(fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&sa), len);
    }
    std::string take(ip_adr* from = nullptr) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 3000) != 1) return "(nothing)";
        char buffer[2048];
        sockaddr_storage sa;
        socklen_t len = sizeof sa;
        ssize_t n = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&sa), &len);
        if (from) ip_adr::from_sockaddr(sa, len, *from);
        return std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0);
    }
    bool v6;
    int fd;
    ip_adr address;
};

// Waits for the socket to become readable through a poll set.
bool wait_readable(const udp_socket& s) {
    poll_set set;
    set.add(s.fd(), true, false);
    return set.wait(3000) == 1 && set.readable(s.fd());
}

}  // namespace

TEST(udp_socket, datagrams_carry_their_true_source) {
    for (bool v6 : {false, true}) {
        SCOPED_TRACE(v6 ? "IPv6" : "IPv4");
        udp_socket s;
        ASSERT_TRUE(s.open(0, loopback(v6), true));
        EXPECT_GT(s.local_port(), 0);
        EXPECT_EQ(s.local_address_bytes(), loopback(v6));
        ip_adr own = ip_adr::from_bytes(loopback(v6), s.local_port());

        peer a(v6), b(v6);
        a.send_to(own, "from a");
        b.send_to(own, "from b");
        str data;
        ip_adr source;
        std::string got;
        // Each readiness is followed by reads until nothing more is waiting.
        for (int pass = 0; pass < 10 && got.size() < 14; ++pass) {
            ASSERT_TRUE(wait_readable(s));
            while (s.receive(data, source)) {
                const ip_adr& expected = to_std(data) == "from a" ? a.address : b.address;
                EXPECT_TRUE(source == expected) << to_std(source.to_string());
                got += to_std(data) + ";";
            }
        }
        EXPECT_EQ(got, "from a;from b;");
        EXPECT_FALSE(s.receive(data, source));
        EXPECT_TRUE(data.empty());
        EXPECT_TRUE(source.is_empty());

        // Our datagrams reach the peer from our port.
        EXPECT_TRUE(s.set_destination(a.address));
        EXPECT_TRUE(s.send(str("reply")));
        EXPECT_TRUE(s.send_prefix(str("prefix and more"), 6));
        ip_adr from;
        EXPECT_EQ(a.take(&from), "reply");
        EXPECT_TRUE(from == own);
        EXPECT_EQ(a.take(), "prefix");
    }
}

TEST(udp_socket, opening_messages_and_illegal_ports) {
    log_capture log(log_category::general, 9);
    udp_socket s;
    ASSERT_TRUE(s.open(0, loopback(false), true));
    int fd = s.fd();
    int port = s.local_port();
    EXPECT_FALSE(s.open(65536, loopback(false), true));
    EXPECT_FALSE(s.open(-1, loopback(false), true));
    // A range failure changes nothing.
    EXPECT_EQ(s.fd(), fd);
    EXPECT_EQ(s.local_port(), port);

    udp_socket quiet;
    ASSERT_TRUE(quiet.open(0, loopback(true), false));
    // The same port again cannot be bound; reported only when asked.
    udp_socket clash;
    EXPECT_FALSE(clash.open(port, loopback(false), false));
    EXPECT_FALSE(clash.open(port, loopback(false), true));
    EXPECT_EQ(clash.fd(), -1);

    std::string text = log.text();
    EXPECT_NE(text.find("UDP (IPv4): Opening socket on 127.0.0.1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("UDP (IPv6): Opening socket on [::1]\n"), std::string::npos) << text;
    EXPECT_NE(text.find("UDP: Illegal port number\n"), std::string::npos);
    EXPECT_EQ(text.find("bind() to port 127.0.0.1:" + std::to_string(port) + " failed\n"),
              text.rfind("bind() to port 127.0.0.1:" + std::to_string(port) + " failed\n"));  // once
    EXPECT_NE(text.find("UDP (IPv4): bind() to port 127.0.0.1:" + std::to_string(port) + " failed\n"),
              std::string::npos);
    for (const log_entry& e : global_log().entries) {
        if (e.text.view().find("Opening socket on 127.0.0.1") != std::string_view::npos) {
            EXPECT_EQ(e.level, 7);
        }
        if (e.text.view().find("Opening socket on [::1]") != std::string_view::npos) {
            EXPECT_EQ(e.level, 9);
        }
    }
}

TEST(udp_socket, sends_that_cannot_go) {
    udp_socket s;
    ASSERT_TRUE(s.open(0, loopback(false), true));
    EXPECT_FALSE(s.send(str("x")));  // no destination port
    s.set_destination(ip_adr::from_bytes(loopback(false), 9));
    EXPECT_FALSE(s.send(str()));
    EXPECT_FALSE(s.send_prefix(str(), 3));
    udp_socket closed;
    closed.set_destination(ip_adr::from_bytes(loopback(false), 9));
    EXPECT_FALSE(closed.send(str("x")));
}

// The destination may change before any send (the relay paths set it each
// time): every datagram goes where the destination named at its send.
TEST(udp_socket, each_send_goes_to_the_destination_of_its_time) {
    for (bool v6 : {false, true}) {
        SCOPED_TRACE(v6 ? "IPv6" : "IPv4");
        udp_socket s;
        ASSERT_TRUE(s.open(0, loopback(v6), true));
        peer a(v6), b(v6);
        for (const char* to : {"a", "a", "b", "a", "b", "b"}) {
            s.set_destination(*to == 'a' ? a.address : b.address);
            EXPECT_TRUE(s.send(str(to)));
            EXPECT_EQ((*to == 'a' ? a : b).take(), to);
        }
        // A closed and reopened socket has no destination until it is named
        // again.
        ASSERT_TRUE(s.open(0, loopback(v6), true));
        EXPECT_FALSE(s.send(str("x")));
        s.set_destination(a.address);
        EXPECT_TRUE(s.send(str("again")));
        EXPECT_EQ(a.take(), "again");
    }
}

// What waits is read in one call, at most a batch's capacity, and handed
// out in arrival order with each datagram's source and kernel stamp; a
// socket with nothing waiting, or closed, gives none.
TEST(udp_socket, waiting_datagrams_come_in_one_read_in_order) {
    udp_waiting batch;
    for (bool v6 : {false, true}) {
        SCOPED_TRACE(v6 ? "IPv6" : "IPv4");
        udp_socket s;
        ASSERT_TRUE(s.open(0, loopback(v6), true));
        s.keep_receive_stamps();
        EXPECT_EQ(s.receive_waiting(batch), 0);
        peer a(v6), b(v6);
        ip_adr own = ip_adr::from_bytes(loopback(v6), s.local_port());
        const int sent = udp_waiting::capacity + 2;
        for (int k = 0; k < sent; ++k) {
            (k % 2 ? b : a).send_to(own, std::string(static_cast<size_t>(k + 1), static_cast<char>('a' + k)));
            if (k == 0) usleep(20000);
        }
        ASSERT_TRUE(wait_readable(s));
        std::vector<std::string> got;
        str data;
        ip_adr source;
        uint64_t first = 0;
        for (int read = 0; read < 2; ++read) {
            EXPECT_EQ(s.receive_waiting(batch), read == 0 ? udp_waiting::capacity : 2);
            while (s.take_waiting(batch, data, source)) {
                const int k = static_cast<int>(got.size());
                EXPECT_TRUE(source == (k % 2 ? b : a).address) << k;
                if (k == 0) first = s.receive_time(0);
                if (k == 1) {
                    EXPECT_GE(s.receive_time(0) - first, 20000000u) << "the second datagram's own stamp";
                }
                got.push_back(to_std(data));
            }
        }
        ASSERT_EQ(got.size(), static_cast<size_t>(sent));
        for (int k = 0; k < sent; ++k)
            EXPECT_EQ(got[static_cast<size_t>(k)], std::string(static_cast<size_t>(k + 1), static_cast<char>('a' + k)));
        EXPECT_EQ(s.receive_waiting(batch), 0);
        EXPECT_FALSE(s.take_waiting(batch, data, source));
        s.close();
        EXPECT_EQ(s.receive_waiting(batch), 0);
    }
}

// Many datagrams in as few calls as the system takes: all arrive, in
// order, more than one call's worth too; an empty one is skipped and makes
// the result false; without a destination nothing goes.
TEST(udp_socket, many_datagrams_leave_in_order) {
    udp_socket s;
    ASSERT_TRUE(s.open(0, loopback(false), true));
    std::vector<str> packets;
    for (int k = 0; k < 70; ++k) packets.push_back(str(std::to_string(k).c_str()));
    EXPECT_FALSE(s.send_many(packets.data(), 3));
    peer a(false);
    int size = 1 << 20;
    setsockopt(a.fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    s.set_destination(a.address);
    EXPECT_TRUE(s.send_many(packets.data(), static_cast<int>(packets.size())));
    for (int k = 0; k < 70; ++k) EXPECT_EQ(a.take(), std::to_string(k));
    packets[1] = str();
    EXPECT_FALSE(s.send_many(packets.data(), 3));
    EXPECT_EQ(a.take(), "0");
    EXPECT_EQ(a.take(), "2");
}

// A socket bound to the any address of its family learns which of the
// host's addresses each datagram was sent to, in single reads and in a
// batch, and answers from that address when told to: IPv4's loopback net
// gives the host many addresses (127.0.0.5 and 127.0.0.9 here), where the
// kernel's own choice would be 127.0.0.1.  An address that is not the
// host's is no source.
TEST(udp_socket, local_address_of_each_datagram_and_the_source_of_sends) {
    udp_waiting batch;
    for (bool v6 : {false, true}) {
        SCOPED_TRACE(v6 ? "IPv6" : "IPv4");
        udp_socket s;
        ASSERT_TRUE(s.open(0, v6 ? ipv6_any_bytes : ipv4_any_bytes, true));
        s.keep_local_addresses();
        const std::vector<std::string> reached =
            v6 ? std::vector<std::string>{"::1"} : std::vector<std::string>{"127.0.0.5", "127.0.0.9"};
        peer a(v6);
        str data;
        ip_adr source;
        for (const std::string& to : reached) {
            SCOPED_TRACE(to);
            const str address = parse_ip_address(str(to.c_str()));
            a.send_to(ip_adr::from_bytes(address, s.local_port()), "check");
            ASSERT_TRUE(wait_readable(s));
            ASSERT_TRUE(s.receive(data, source));
            EXPECT_EQ(s.last_local_address(), address);
            s.set_destination(source);
            s.set_source(s.last_local_address());
            EXPECT_TRUE(s.send(str("answer")));
            std::vector<str> two = {str("one"), str("two")};
            EXPECT_TRUE(s.send_many(two.data(), 2));
            for (const char* expected : {"answer", "one", "two"}) {
                ip_adr from;
                EXPECT_EQ(a.take(&from), expected);
                EXPECT_EQ(from.address, address) << to_std(from.to_string());
                EXPECT_EQ(from.port, s.local_port());
            }
            // Two at once, read as a batch, each with its own address.
            a.send_to(ip_adr::from_bytes(address, s.local_port()), "first");
            a.send_to(ip_adr::from_bytes(loopback(v6), s.local_port()), "second");
            usleep(20000);
            ASSERT_TRUE(wait_readable(s));
            ASSERT_EQ(s.receive_waiting(batch), 2);
            ASSERT_TRUE(s.take_waiting(batch, data, source));
            EXPECT_EQ(s.last_local_address(), address);
            ASSERT_TRUE(s.take_waiting(batch, data, source));
            EXPECT_EQ(s.last_local_address(), loopback(v6));
        }
        s.set_source(parse_ip_address(str(v6 ? "2001:db8::1" : "192.0.2.1")));
        EXPECT_FALSE(s.send(str("from nowhere")));
        s.set_source(str());
        EXPECT_TRUE(s.send(str("the route's choice")));
        EXPECT_EQ(a.take(), "the route's choice");
        s.close();
        EXPECT_TRUE(s.source().empty());
        EXPECT_TRUE(s.last_local_address().empty());
    }
}

// An answer to a peer other than the default destination, from a local
// address of its own, leaves the default destination and source as they
// were: the next send goes there again, from there.
TEST(udp_socket, a_datagram_sent_elsewhere_leaves_the_destination_and_source) {
    udp_socket s;
    ASSERT_TRUE(s.open(0, ipv4_any_bytes, true));
    peer usual(false), other(false);
    s.set_destination(usual.address);
    s.set_source(parse_ip_address(str("127.0.0.5")));
    const struct {
        const char* from;  // empty: the kernel's route chooses
        const char* seen;
    } cases[] = {{"127.0.0.9", "127.0.0.9"}, {"", "127.0.0.1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seen);
        EXPECT_TRUE(s.send_to(str("elsewhere"), other.address, *c.from ? parse_ip_address(str(c.from)) : str()));
        ip_adr from;
        EXPECT_EQ(other.take(&from), "elsewhere");
        EXPECT_EQ(from, ip_adr::from_bytes(parse_ip_address(str(c.seen)), s.local_port()));
        EXPECT_EQ(s.destination(), usual.address);
        EXPECT_EQ(s.source(), parse_ip_address(str("127.0.0.5")));
        EXPECT_TRUE(s.send(str("usual")));
        EXPECT_EQ(usual.take(&from), "usual");
        EXPECT_EQ(from.address, parse_ip_address(str("127.0.0.5")));
    }
    EXPECT_FALSE(s.send_to(str(), other.address, str()));
    EXPECT_FALSE(s.send_to(str("no port"), ip_adr::from_bytes(loopback(false), 0), str()));
}

TEST(udp_socket, long_datagram_is_cut_to_the_buffer) {
    udp_socket s;
    ASSERT_TRUE(s.open(0, loopback(false), true));
    peer p(false);
    p.send_to(ip_adr::from_bytes(loopback(false), s.local_port()), std::string(3000, 'z'));
    ASSERT_TRUE(wait_readable(s));
    char buffer[100];
    str data;
    ip_adr source;
    ASSERT_TRUE(s.receive_into(data, source, buffer, sizeof buffer));
    EXPECT_EQ(data.length(), 100);
    EXPECT_TRUE(source == p.address);
}

TEST(udp_socket, transfer_leaves_the_source_closed) {
    udp_socket a;
    ASSERT_TRUE(a.open(0, loopback(false), true));
    int port = a.local_port();
    udp_socket b;
    b.transfer(a);
    EXPECT_EQ(a.fd(), -1);
    EXPECT_TRUE(a.local_address_bytes().empty());
    a.close();
    udp_socket c(std::move(b));
    EXPECT_EQ(b.fd(), -1);
    EXPECT_EQ(c.local_port(), port);
    peer p(false);
    p.send_to(ip_adr::from_bytes(loopback(false), port), "still open");
    ASSERT_TRUE(wait_readable(c));
    str data;
    ip_adr source;
    ASSERT_TRUE(c.receive(data, source));
    EXPECT_EQ(to_std(data), "still open");
}

TEST(udp_socket, invalid_descriptor_stops_a_read_loop) {
    // A descriptor closed behind the socket's back: the receive reports
    // failure once and the socket drops the number, so neither a read loop
    // nor the poll set meets it again.
    log_capture log(log_category::general, 5);
    udp_socket s;
    ASSERT_TRUE(s.open(0, loopback(false), true));
    int port = s.local_port();
    close(s.fd());
    str data;
    ip_adr source;
    EXPECT_FALSE(s.receive(data, source));
    EXPECT_EQ(s.fd(), -1);
    EXPECT_FALSE(s.receive(data, source));
    std::string text = log.text();
    EXPECT_NE(text.find("UDP: recvfrom 127.0.0.1:" + std::to_string(port) + " returns EBADF"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("EBADF"), text.rfind("EBADF"));
}

TEST(udp_socket, receive_time_follows_the_kernel_stamps) {
    // Asked after the read, or handed over with each datagram.
    for (bool kept : {false, true}) {
        SCOPED_TRACE(kept ? "stamps kept" : "stamps asked");
        udp_socket s;
        EXPECT_EQ(s.receive_time(42), 42u);  // closed
        EXPECT_EQ(s.waited_ns(), 0u);
        ASSERT_TRUE(s.open(0, loopback(false), true));
        if (kept) s.keep_receive_stamps();
        EXPECT_EQ(s.receive_time(42), 42u);  // nothing received yet
        peer p(false);
        ip_adr to = ip_adr::from_bytes(loopback(false), s.local_port());
        str data;
        ip_adr source;
        p.send_to(to, "1");
        ASSERT_TRUE(wait_readable(s));
        ASSERT_TRUE(s.receive(data, source));
        uint64_t before = clock_ns();
        uint64_t first = s.receive_time(0);
        uint64_t after = clock_ns();
        // The first stamp fixes the offset: it reads as the time of the call.
        EXPECT_GE(first, before);
        EXPECT_LE(first, after);
        usleep(20000);
        p.send_to(to, "2");
        ASSERT_TRUE(wait_readable(s));
        ASSERT_TRUE(s.receive(data, source));
        uint64_t second = s.receive_time(0);
        EXPECT_GE(second - first, 20000000u);
        EXPECT_EQ(s.receive_time(0), second);  // the same datagram, the same time
        // How long a datagram lay in the kernel before it was read.
        p.send_to(to, "3");
        ASSERT_TRUE(wait_readable(s));
        usleep(20000);
        ASSERT_TRUE(s.receive(data, source));
        EXPECT_GE(s.waited_ns(), 20000000u);
        // Two datagrams waiting together keep their own arrival times.
        p.send_to(to, "4");
        usleep(20000);
        p.send_to(to, "5");
        ASSERT_TRUE(wait_readable(s));
        ASSERT_TRUE(s.receive(data, source));
        uint64_t fourth = s.receive_time(0);
        ASSERT_TRUE(s.receive(data, source));
        EXPECT_EQ(to_std(data), "5");
        EXPECT_GE(s.receive_time(0) - fourth, 20000000u);
        // A socket opened again asks the kernel again until told otherwise.
        ASSERT_TRUE(s.open(0, loopback(false), true));
        EXPECT_EQ(s.receive_time(42), 42u);
    }
}

TEST(udp_socket, type_of_service) {
    struct {
        const char* text;
        int tos;
    } cases[] = {{"ef", 184},  {"EF", 184}, {"AF41", 136}, {"af11", 40}, {"cs5", 160}, {"CS1", 32},    {"cs9", 224},
                 {"184", 184}, {" 46", 46}, {"-5", 0},     {"300", 224}, {"af4", 0},   {"default", 0}, {"", 0}};
    for (const auto& c : cases) EXPECT_EQ(dscp_to_tos(str(c.text)), c.tos) << c.text;

    for (bool v6 : {false, true}) {
        udp_socket s;
        ASSERT_TRUE(s.open(0, loopback(v6), true));
        s.set_tos(str("ef"));
        int value = 0;
        socklen_t len = sizeof value;
        if (v6)
            getsockopt(s.fd(), IPPROTO_IPV6, IPV6_TCLASS, &value, &len);
        else
            getsockopt(s.fd(), IPPROTO_IP, IP_TOS, &value, &len);
        EXPECT_EQ(value & 0xff, 184) << (v6 ? "IPv6 traffic class" : "IPv4 TOS");
    }
    log_capture log(log_category::general, 1);
    udp_socket closed;
    closed.set_tos(str("ef"));
    EXPECT_NE(log.text().find("UDP: TOS could not be set"), std::string::npos);
}

TEST(udp_socket, local_address_of_a_concrete_binding) {
    udp_socket s;
    ASSERT_TRUE(s.open(0, loopback(true), true));
    ip_adr local = s.local_address_towards(parse_ip_address(str("2001:db8::1")));
    EXPECT_EQ(local.address, loopback(true));
    EXPECT_EQ(local.port, s.local_port());
}

TEST(udp_socket, multicast_membership_messages) {
    log_capture log(log_category::general, 8);
    udp_socket s;
    ASSERT_TRUE(s.open(0, loopback(false), true));
    s.set_multicast_ttl(2);
    unsigned char ttl = 0;
    socklen_t len = sizeof ttl;
    getsockopt(s.fd(), IPPROTO_IP, IP_MULTICAST_TTL, &ttl, &len);
    EXPECT_EQ(ttl, 2);
    s.join_multicast(parse_ip_address(str("224.0.1.75")), loopback(false));
    std::string text = log.text();
    EXPECT_NE(text.find("Join multicast group on address 127.0.0.1\n"), std::string::npos);
    bool joined = text.find("Joined multicast group 224.0.1.75\n") != std::string::npos;
    bool refused = text.find("Could not join multicast group 224.0.1.75 (") != std::string::npos;
    EXPECT_NE(joined, refused);
}
