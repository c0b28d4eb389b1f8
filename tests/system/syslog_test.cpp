// The syslog client against a UDP receiver on the loopback interface.
#include "core/syslog.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "core/format.h"
#include "core/log.h"
#include "net/ip_adr.h"
#include "system/syslog_transport.h"
#include "tests/test_util.h"

namespace {

// A datagram receiver on a loopback port.
struct receiver {
    // Binding to port 0 on loopback lets the kernel pick a free port, so parallel runs don't
    // collide. getsockname then reads the chosen number back in network byte order, and ntohs
    // turns it into the value that tests put in the destination text.
    explicit receiver(bool v6 = false) {
        fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (v6) {
            sockaddr_in6 a{};
            a.sin6_family = AF_INET6;
            a.sin6_addr = in6addr_loopback;
            bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
            socklen_t len = sizeof a;
            getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
            port = ntohs(a.sin6_port);
        } else {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
            socklen_t len = sizeof a;
            getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
            port = ntohs(a.sin_port);
        }
    }
    ~receiver() { close(fd); }
    // The next datagram; empty when none arrives within the wait.
    std::string take(int wait_ms = 3000) {
        // A timeout and a poll error both end as an empty string, so a test that expects silence
        // compares with "" after a short wait.
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, wait_ms) != 1) return std::string();
        // Larger than any UDP payload over IPv4 or IPv6 without jumbograms, so recv itself cuts
        // nothing and a shortened line must come from the sender.
        char buffer[65536];
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    }
    int fd;
    int port = 0;
};

// A fixed time makes the expected lines exact. tm counts years from 1900 and months from 0, so 2
// is March; the one-digit day, hour, minute and second make the zero padding visible.
tm march_5() {
    tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 9;
    t.tm_min = 7;
    t.tm_sec = 3;
    return t;
}

// Expected lines take the host name from the client's own reader, so they hold on any machine.
std::string host() { return text(syslog_client::read_host_name()); }

}  // namespace

TEST(syslog, priority_and_timestamp) {
    // The number is facility * 8 + severity: 16 * 8 = 128 for level 0. Levels 0 to 5 keep their
    // value, 6 becomes 5, 7 becomes 6, and 8 and 9 both become 7, the highest severity.
    EXPECT_EQ(text(syslog_priority(16, 0)), "<128>");
    EXPECT_EQ(text(syslog_priority(16, 4)), "<132>");
    EXPECT_EQ(text(syslog_priority(16, 5)), "<133>");
    EXPECT_EQ(text(syslog_priority(16, 6)), "<133>");
    EXPECT_EQ(text(syslog_priority(16, 7)), "<134>");
    EXPECT_EQ(text(syslog_priority(16, 8)), "<135>");
    EXPECT_EQ(text(syslog_priority(16, 9)), "<135>");
    // Zero is written as a single digit, while 3 is padded to three.
    EXPECT_EQ(text(syslog_priority(0, 0)), "<0>");
    EXPECT_EQ(text(syslog_priority(0, 3)), "<003>");
    EXPECT_EQ(text(syslog_timestamp(march_5())), "Mar 05 09:07:03");
    // Months run from 0 to 11, so 12 is out of range and yields "Jan" while the other fields stay.
    tm bad = march_5();
    bad.tm_mon = 12;
    EXPECT_EQ(text(syslog_timestamp(bad)), "Jan 05 09:07:03");
    EXPECT_FALSE(host().empty());
}

TEST(syslog, datagram_form_and_cut) {
    set_syslog_network(syslog_transport());
    receiver r;
    syslog_client client;
    client.set_destination(str("127.0.0.1:%d", format_arg_int(r.port)));
    ASSERT_TRUE(client.enabled());
    client.send(5, str("hello"), str(), march_5());
    // An empty attachment still leaves the space that separates it from the message.
    EXPECT_EQ(r.take(), "<133>Mar 05 09:07:03 " + host() + " hello ");
    client.send(0, str("with"), str("attachment"), march_5());
    EXPECT_EQ(r.take(), "<128>Mar 05 09:07:03 " + host() + " with attachment");

    // A 3000-byte SIP packet in the attachment: the first 1024 bytes of the
    // line.
    std::string packet = "INVITE sip:x SIP/2.0\r\n" + std::string(2978, 'p');
    // The packet is 22 + 2978 = 3000 bytes, passed with its length. The prefix counts toward the
    // 1024, so less than 1024 bytes of the packet arrive.
    client.send(9, str("SIP Tx"), str(packet.data(), static_cast<int>(packet.size())), march_5());
    std::string expected = "<135>Mar 05 09:07:03 " + host() + " SIP Tx " + packet;
    std::string got = r.take();
    EXPECT_EQ(got.size(), 1024u);
    EXPECT_EQ(got, expected.substr(0, 1024));

    // Disabled: nothing goes out.
    client.set_destination(str());
    EXPECT_FALSE(client.enabled());
    client.send(5, str("quiet"), str(), march_5());
    EXPECT_EQ(r.take(200), "");
}

TEST(syslog, ipv6_destination_with_port) {
    set_syslog_network(syslog_transport());
    receiver r(true);
    syslog_client client;
    // The brackets keep the address's own colons apart from the one before the port.
    client.set_destination(str("[::1]:%d", format_arg_int(r.port)));
    client.send(3, str("over v6"), str(), march_5());
    EXPECT_EQ(r.take(), "<131>Mar 05 09:07:03 " + host() + " over v6 ");
}

TEST(syslog, destination_texts) {
    EXPECT_EQ(text(split_host(str("10.0.0.1:515"))), "10.0.0.1");
    EXPECT_EQ(text(split_port(str("10.0.0.1:515"))), "515");
    EXPECT_EQ(text(split_port(str("10.0.0.1"))), "");
    EXPECT_EQ(text(split_host(str("[2001:db8::1]:600"))), "2001:db8::1");
    EXPECT_EQ(text(split_port(str("[2001:db8::1]:600"))), "600");
    EXPECT_EQ(text(split_port(str("[2001:db8::1]"))), "");
    // The parsed address is raw bytes in network order, 16 for IPv6 and 4 for IPv4, and the
    // brackets are accepted.
    str v6 = parse_ip_address(str("[2001:db8::1]"));
    ASSERT_EQ(v6.length(), 16);
    EXPECT_EQ(v6.at(0), 0x20);
    EXPECT_EQ(v6.at(1), 0x01);
    EXPECT_EQ(v6.at(2), 0x0d);
    EXPECT_EQ(v6.at(3), 0xb8);
    EXPECT_EQ(v6.at(15), 1);
    str v4 = parse_ip_address(str("192.168.1.300"));
    ASSERT_EQ(v4.length(), 4);
    EXPECT_EQ(v4.at(0), 192);
    // An octet above 255 keeps its low byte: 300 becomes 44.
    EXPECT_EQ(v4.at(3), 300 & 0xff);
    EXPECT_EQ(parse_ip_address(str("localhost")).length(), 4);
}

// The whole path: global entries queued for the logging thread reach the
// syslog server.  The line that announces the destination is logged before
// sending starts, so it stays local.
TEST(syslog, log_entries_reach_the_server) {
    set_syslog_network(syslog_transport());
    logging_active = true;
    set_log_level(log_category::app, str("5"));
    set_log_length(-1);
    receiver r;
    set_syslog_server(str("127.0.0.1:%d", format_arg_int(r.port)));
    if (log_enabled(log_category::app, 2))
        log_add_message_global(log_category::app, 2, 0, str("Call from 41 to 42"), str());
    // The queue is written out on the test's own thread, so no logging thread has to run here.
    log_write_queued();
    std::string first = r.take();
    EXPECT_EQ(first.substr(0, 5), "<130>");
    // The entry carries the current time, so only the priority (128 + 2) and the last 20
    // characters are compared.
    EXPECT_EQ(first.substr(first.size() - 20), " Call from 41 to 42 ");
    EXPECT_EQ(r.take(200), "");
    log_lock.lock("test", 1);
    // The two entries are the announcement and the call line; the size is asserted before entry 0
    // is read.
    ASSERT_EQ(log_entries_size(), 2);
    EXPECT_EQ(std::string(global_log().entries[0].text.view()).substr(0, 31), "syslog messages will be sent to");
    log_lock.unlock("test", 2);
    // The destination is global state, so it is cleared to keep later log entries from being sent
    // to this receiver's port.
    set_syslog_server(str());
    EXPECT_FALSE(log_syslog().enabled());
}
