// The listening ports against what the kernel reports (ss from iproute2),
// on loopback addresses and ports chosen here; invalid ports are checked on
// an address of TEST-NET-1, where nothing can be bound.
#include "net/listening_ports.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>

#include "net/host_address.h"
#include "net/plain_client.h"
#include "tests/log_capture.h"
#include "tests/net/net_test_util.h"

namespace {

std::string p(int port) { return std::to_string(port); }

int entries_of(listener_protocol type, bool tls) {
    int n = 0;
    for (const listener_entry& e : listener_list())
        if (e.type == type && e.tls == tls) ++n;
    return n;
}

int fd_of(int port) {
    for (const listener_entry& e : listener_list())
        if (e.port() == port) return e.fd();
    return -1;
}

}  // namespace

TEST(listening_ports, tcp_listeners_follow_the_settings) {
    use_test_settings();
    log_capture log(log_category::general, 1);
    int p1 = free_port(false, SOCK_STREAM), p2 = free_port(true, SOCK_STREAM), p3 = free_port(false, SOCK_STREAM),
        p4 = free_port(false, SOCK_STREAM);
    std::set<int> ports = {p1, p2, p3, p4};
    set_test_setting(setting_ip_sip_tcp_port, "127.0.0.1:" + p(p1) + "  [::1]:" + p(p2) + " 127.0.0.1:" + p(p3));
    set_test_setting(setting_ip_https_port, "127.0.0.1:" + p(p4));
    http_set_port();
    EXPECT_EQ(ss_listening(true, ports), (std::set<std::string>{"127.0.0.1:" + p(p1), "[::1]:" + p(p2),
                                                                "127.0.0.1:" + p(p3), "127.0.0.1:" + p(p4)}));
    EXPECT_EQ(entries_of(listener_protocol::sip, false), 3);
    EXPECT_EQ(entries_of(listener_protocol::web, true), 1);
    EXPECT_EQ(listener_list().size(), 4u);
    // Room for a burst of new connections in each listener's backlog.
    for (const listener_entry& e : listener_list()) EXPECT_EQ(e.listener.record()->backlog, kernel_listen_backlog());
    EXPECT_NE(log.text().find("LDAP to the PBX is not available\n"), std::string::npos);
    EXPECT_EQ(log.text().find("Web access"), std::string::npos);
    int fd1 = fd_of(p1), fd2 = fd_of(p2);

    // A run with unchanged settings changes nothing.
    http_set_port();
    EXPECT_EQ(listener_list().size(), 4u);
    EXPECT_EQ(fd_of(p1), fd1);

    // The third port leaves the setting: logged and closed, the others stay.
    set_test_setting(setting_ip_sip_tcp_port, "127.0.0.1:" + p(p1) + " [::1]:" + p(p2));
    http_set_port();
    EXPECT_NE(log.text().find("Removing TCP port " + p(p3) + "\n"), std::string::npos);
    EXPECT_EQ(ss_listening(true, ports),
              (std::set<std::string>{"127.0.0.1:" + p(p1), "[::1]:" + p(p2), "127.0.0.1:" + p(p4)}));
    EXPECT_EQ(fd_of(p1), fd1);
    EXPECT_EQ(fd_of(p2), fd2);

    // Moving the secure web port to IPv6.
    set_test_setting(setting_ip_https_port, "[::1]:" + p(p4));
    http_set_port();
    EXPECT_EQ(ss_listening(true, ports),
              (std::set<std::string>{"127.0.0.1:" + p(p1), "[::1]:" + p(p2), "[::1]:" + p(p4)}));

    // No web port at all is reported in every run.
    set_test_setting(setting_ip_https_port, "");
    http_set_port();
    http_set_port();
    std::string text = log.text();
    size_t first = text.find("Web access(HTTP/HTTPS) to the PBX is not available\n");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(text.find("Web access(HTTP/HTTPS) to the PBX is not available\n", first + 1), std::string::npos);
    EXPECT_EQ(entries_of(listener_protocol::web, true), 0);
}

TEST(listening_ports, ports_that_cannot_be_opened) {
    use_test_settings();
    log_capture log(log_category::general, 0);
    // Port 0 falls back to 80, 70000 (TLS) to 443; nothing can be bound on
    // 192.0.2.1, so the entries are logged and left out.
    set_test_setting(setting_ip_ldap_port, "192.0.2.1:0");
    set_test_setting(setting_ip_https_port, "192.0.2.1:70000");
    http_set_port();
    std::string text = log.text();
    EXPECT_NE(text.find("HTTP: Port number 0 is invalid, taking 80 instead\n"), std::string::npos) << text;
    EXPECT_NE(text.find("HTTP: Port number 70000 is invalid, taking 443 instead\n"), std::string::npos);
    EXPECT_NE(text.find("TCP(IPv4): Could not bind socket to port 80 on IP 192.0.2.1\n"), std::string::npos);
    EXPECT_NE(text.find("Could not open TCP port 443\n"), std::string::npos);
    EXPECT_TRUE(listener_list().empty());

    ip_adr a = parse_listen_entry(str("[::]/70000"), true);
    EXPECT_EQ(a.port, 443);
    EXPECT_EQ(a.address.length(), 16);
    EXPECT_EQ(parse_listen_entry(str("10.0.0.2/5070"), false).port, 5070);
    EXPECT_EQ(parse_listen_entry(str("10.0.0.2/-4"), false).port, 80);
}

TEST(listening_ports, port_lists_expand_to_listen_entries) {
    auto expand = [](const char* text) {
        std::vector<str> out;
        expand_port_list(str(text), out);
        std::string joined;
        for (const str& e : out) joined += to_std(e) + " ";
        return joined;
    };
    EXPECT_EQ(expand("5060 10.0.0.2:5070"), "0.0.0.0/5060 [::]/5060 10.0.0.2/5070 ");
    EXPECT_EQ(expand("  [2001:db8::5]:5061   81\r\n82"), "2001:db8::5/5061 0.0.0.0/81 [::]/81 ");
    EXPECT_EQ(expand(""), "");
    net_ipv6_enabled = false;
    EXPECT_EQ(expand("5060"), "0.0.0.0/5060 ");
    net_ipv4_enabled = false;
    net_ipv6_enabled = true;
    EXPECT_EQ(expand("5060"), "[::]/5060 ");
    net_ipv4_enabled = true;
}

TEST(listening_ports, udp_sockets_follow_their_settings) {
    use_test_settings();
    log_capture log(log_category::general, 0);
    int p1 = free_port(false, SOCK_DGRAM), p2 = free_port(true, SOCK_DGRAM);
    std::set<int> ports = {p1, p2};
    set_test_setting(setting_ip_sip_udp_port, "127.0.0.1:" + p(p1) + " [::1]:" + p(p2));
    set_test_setting(setting_tos_sip, "cs3");
    open_sip_udp_ports();
    EXPECT_EQ(ss_listening(false, ports), (std::set<std::string>{"127.0.0.1:" + p(p1), "[::1]:" + p(p2)}));
    std::map<int32_t, udp_socket>& sip = sip_udp_sockets();
    ASSERT_EQ(sip.size(), 2u);
    EXPECT_EQ(sip[0].local_port(), p1);
    EXPECT_EQ(sip[1].local_port(), p2);
    int tos = 0;
    socklen_t len = sizeof tos;
    getsockopt(sip[0].fd(), IPPROTO_IP, IP_TOS, &tos, &len);
    EXPECT_EQ(tos & 0xff, 96);
    // Room for a burst: the receive buffer asked, up to the system's cap
    // (Linux reports twice what it grants, its bookkeeping included).
    FILE* limit_file = std::fopen("/proc/sys/net/core/rmem_max", "r");
    ASSERT_NE(limit_file, nullptr);
    int limit = 0;
    ASSERT_EQ(std::fscanf(limit_file, "%d", &limit), 1);
    std::fclose(limit_file);
    for (int index : {0, 1}) {
        int buffer = 0;
        len = sizeof buffer;
        getsockopt(sip[index].fd(), SOL_SOCKET, SO_RCVBUF, &buffer, &len);
        EXPECT_EQ(buffer, 2 * std::min(limit, sip_udp_receive_buffer)) << index;
    }

    // An unchanged setting leaves the sockets open as they are.
    int fd0 = sip[0].fd();
    open_sip_udp_ports();
    EXPECT_EQ(sip[0].fd(), fd0);

    // A changed one reopens from index 0; an entry that cannot be opened
    // keeps its index empty.
    set_test_setting(setting_ip_sip_udp_port, "192.0.2.1:99999 [::1]:" + p(p2));
    open_sip_udp_ports();
    EXPECT_EQ(sip.count(0), 0u);
    ASSERT_EQ(sip.count(1), 1u);
    EXPECT_EQ(sip[1].local_port(), p2);
    EXPECT_EQ(ss_listening(false, ports), (std::set<std::string>{"[::1]:" + p(p2)}));
    std::string text = log.text();
    EXPECT_NE(text.find("SIP: Port number 99999 is invalid, taking 5060 instead\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Could not open UDP port 5060 for SIP\n"), std::string::npos);

    // The other kinds, with their fall-back ports and messages.
    set_test_setting(setting_ip_snmp_port, "192.0.2.1:-1");
    set_test_setting(setting_ip_syslog_port, "192.0.2.1:abc 127.0.0.1:" + p(p1));
    open_snmp_udp_port();
    open_syslog_udp_port();
    open_tftp_udp_port();  // empty: TFTP listens nowhere
    text = log.text();
    EXPECT_NE(text.find("SNMP: Port number -1 is invalid, taking 161 instead\n"), std::string::npos);
    EXPECT_NE(text.find("Could not open UDP port 161 for SNMP\n"), std::string::npos);
    EXPECT_NE(text.find("SYSLOG: Port number 0 is invalid, taking 514 instead\n"), std::string::npos);
    EXPECT_NE(text.find("Could not open UDP port 514 for SYSLOG\n"), std::string::npos);
    EXPECT_TRUE(snmp_udp_sockets().empty());
    EXPECT_TRUE(tftp_udp_sockets().empty());
    ASSERT_EQ(syslog_udp_sockets().size(), 1u);
    EXPECT_EQ(syslog_udp_sockets().front().local_port(), p1);
    EXPECT_EQ(ss_listening(false, ports), (std::set<std::string>{"127.0.0.1:" + p(p1), "[::1]:" + p(p2)}));
}

TEST(listening_ports, web_identity_and_port_numbers) {
    use_test_settings();
    int port = free_port(false, SOCK_STREAM);
    set_test_setting(setting_ip_https_port, "127.0.0.1:" + p(port));
    http_set_port();
    str local = parse_ip_address(str("127.0.0.1"));
    EXPECT_EQ(to_std(http_identity(local, true)), "127.0.0.1:" + p(port));
    // A destination that the routing list sends from 192.0.2.10.
    update_ip_routing_list(str("192.0.2.10"));
    EXPECT_EQ(to_std(http_identity(parse_ip_address(str("198.51.100.1")), true)), "192.0.2.10:" + p(port));
    // The scheme's default port is left out.
    listener_list().back().listener.record()->port = 443;
    EXPECT_EQ(to_std(http_identity(parse_ip_address(str("198.51.100.1")), true)), "192.0.2.10");
    // No listener of the scheme: no port, never ":0".
    EXPECT_FALSE(web_listener_open(false));
    EXPECT_TRUE(web_listener_open(true));
    EXPECT_EQ(to_std(http_identity(parse_ip_address(str("198.51.100.1")), false)), "192.0.2.10");

    EXPECT_EQ(http_port_number(), 80);
    set_test_setting(setting_ip_http_port, "[::1]:8080 81");
    EXPECT_EQ(http_port_number(), 8080);
    set_test_setting(setting_ip_http_port, "  81 82");
    EXPECT_EQ(http_port_number(), 81);
    set_test_setting(setting_ip_https_port, "x:0 443x 8443");
    EXPECT_EQ(https_port_number(), 8443);
    set_test_setting(setting_ip_https_port, "");
    EXPECT_EQ(https_port_number(), 443);
}

// The tunnel client that the setting started, by its key; its host and port.
bool tunnel_started(const std::string& key, const std::string& host, int32_t port) {
    auto it = plain_clients().find(str(key.c_str()));
    return it != plain_clients().end() && it->second.tunnel && to_std(it->second.host) == host &&
           it->second.address.port == port;
}

TEST(listening_ports, tunnel_server_setting) {
    use_test_settings();
    plain_clients().clear();
    apply_tunnel_server();
    EXPECT_TRUE(plain_clients().empty());
    set_test_setting(setting_tunnel_server, ":8080");
    apply_tunnel_server();
    EXPECT_TRUE(plain_clients().empty());
    set_test_setting(setting_tunnel_server, "tunnel.example.com:70000");
    apply_tunnel_server();
    EXPECT_TRUE(tunnel_started("tunnel.example.com:80", "tunnel.example.com", 80));
    // A new server replaces the tunnel to the old one.
    set_test_setting(setting_tunnel_server, "[::1]:8443");
    apply_tunnel_server();
    EXPECT_TRUE(tunnel_started("::1:8443", "::1", 8443));
    EXPECT_EQ(plain_clients().size(), 1u);
    plain_clients().clear();
}
