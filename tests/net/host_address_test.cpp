// Host addresses, the routing list, source-address selection and the name
// servers.  The resolver configuration is a fixture file of the test's
// working directory; the host's own settings are only read.
#include "net/host_address.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "core/encoding.h"
#include "core/file.h"
#include "net/udp_socket.h"
#include "tests/log_capture.h"
#include "tests/net/net_test_util.h"

namespace {

str a(const char* text) { return parse_ip_address(str(text)); }
std::string text_of(const str& bytes) { return to_std(ip_bytes_to_string(bytes, false)); }

std::string servers() {
    std::string out;
    for (const str& s : get_dns_servers()) out += to_std(ip_bytes_to_string(s, true)) + " ";
    return out;
}

void write_text(const char* name, const char* text) { std::ofstream(name) << text; }

}  // namespace

TEST(host_address, kernel_source_address_is_cached) {
    use_test_settings();
    int before = ip_adr_cache_size();
    EXPECT_EQ(text_of(get_ip_adr(a("127.0.0.1"))), "127.0.0.1");
    EXPECT_EQ(ip_adr_cache_size(), before + 1);
    EXPECT_EQ(text_of(get_ip_adr(a("127.0.0.1"))), "127.0.0.1");
    EXPECT_EQ(ip_adr_cache_size(), before + 1);
    EXPECT_EQ(text_of(get_ip_adr(a("::1"))), "::1");
    // The cache also answers the replacement of the send paths.
    ip_adr fallback = ip_adr::from_bytes(a("192.0.2.99"), 5060);
    EXPECT_EQ(text_of(get_ip_replacement(a("127.0.0.1"), fallback)), "127.0.0.1");
}

TEST(host_address, private_and_public_routes) {
    use_test_settings();
    set_interface_address(str("eth9"), str("192.168.1.10"), str("255.255.255.0"));
    set_interface_address(str("eth8"), str("203.0.113.77"), str("255.255.255.0"));  // not private
    update_ip_routing_list(str("private"));
    EXPECT_EQ(text_of(get_ip_adr(a("192.168.1.77"))), "192.168.1.10");
    EXPECT_EQ(text_of(get_ip_adr(a("127.0.0.1"))), "127.0.0.1");  // asks the kernel

    // The public address, stored and written to its file.
    EXPECT_TRUE(set_public_ip(a("203.0.113.5")));
    EXPECT_EQ(to_std(read_file(str("publicip.txt"), true)), "203.0.113.5");
    EXPECT_FALSE(set_public_ip(a("203.0.113.5")));
    update_ip_routing_list(str("private public"));
    EXPECT_EQ(text_of(get_ip_adr(a("192.168.1.20"))), "192.168.1.10");
    EXPECT_EQ(text_of(get_ip_adr(a("8.8.8.8"))), "203.0.113.5");
    EXPECT_EQ(text_of(get_ip_adr(a("::1"))), "::1");  // IPv6 is never matched by the public route

    // "public" also stands in the local part of a network route.
    update_ip_routing_list(str("10.0.0.0/255.0.0.0/PUBLIC"));
    EXPECT_EQ(text_of(get_ip_adr(a("10.1.2.3"))), "203.0.113.5");
    update_ip_routing_list(str("10.0.0.0/255.0.0.0/0.0.0.0"));  // adds no route
    ip_adr fallback = ip_adr::from_bytes(a("192.0.2.99"), 5060);
    EXPECT_EQ(text_of(get_ip_replacement(a("10.1.2.3"), fallback)), "192.0.2.99");

    // A changed public address rewrites the file (IPv6 in brackets) and
    // empties the cache.
    set_test_setting(setting_ip_routing_list, "public");
    EXPECT_TRUE(set_public_ip(a("2001:db8::5")));
    EXPECT_EQ(to_std(read_file(str("publicip.txt"), true)), "[2001:db8::5]");
    EXPECT_EQ(text_of(get_ip_adr(a("8.8.4.4"))), "2001:db8::5");
}

TEST(host_address, public_address_from_its_file) {
    use_test_settings();
    write_text("publicip.txt", "[2001:db8::9]");
    update_ip_routing_list(str("public"));
    EXPECT_EQ(text_of(get_ip_adr(a("198.51.100.1"))), "2001:db8::9");
}

TEST(host_address, single_addresses_announce_to_every_ipv4_destination) {
    use_test_settings();
    for (const char* setting : {"198.51.100.7", "198.51.100.7/24"}) {
        SCOPED_TRACE(setting);
        update_ip_routing_list(str(setting));
        EXPECT_EQ(text_of(get_ip_adr(a("8.8.8.8"))), "198.51.100.7");
        EXPECT_EQ(text_of(get_ip_adr(a("::1"))), "::1");
    }
    update_ip_routing_list(str("2001:db8::7"));
    EXPECT_EQ(text_of(get_ip_adr(a("8.8.8.8"))), "2001:db8::7");
    update_ip_routing_list(str("localhost"));  // a name announces nothing
    EXPECT_NE(text_of(get_ip_adr(a("127.0.0.1"))), "0.0.0.0");
}

TEST(host_address, replacement_never_asks_the_kernel) {
    use_test_settings();
    ip_adr fallback = ip_adr::from_bytes(a("192.0.2.99"), 5060);
    update_ip_routing_list(str("10.0.0.0/255.0.0.0/192.0.2.1"));
    EXPECT_EQ(text_of(get_ip_replacement(a("0.0.0.0"), fallback)), "192.0.2.99");
    EXPECT_EQ(text_of(get_ip_replacement(str(), fallback)), "192.0.2.99");
    EXPECT_EQ(text_of(get_ip_replacement(a("::"), fallback)), "192.0.2.99");
    EXPECT_EQ(text_of(get_ip_replacement(a("172.16.0.1"), fallback)), "192.0.2.99");
    int cached = ip_adr_cache_size();
    EXPECT_EQ(text_of(get_ip_replacement(a("10.9.9.9"), fallback)), "192.0.2.1");
    EXPECT_EQ(ip_adr_cache_size(), cached + 1);
}

TEST(host_address, cache_is_bounded) {
    use_test_settings();
    update_ip_routing_list(str("198.51.100.7"));
    for (int i = 0; i < ip_adr_cache_limit + 100; ++i) {
        unsigned char d[4] = {10, static_cast<unsigned char>(i >> 16), static_cast<unsigned char>(i >> 8),
                              static_cast<unsigned char>(i)};
        get_ip_adr(str(d, 4));
    }
    EXPECT_LE(ip_adr_cache_size(), ip_adr_cache_limit);
    EXPECT_GT(ip_adr_cache_size(), 0);
}

TEST(host_address, interfaces_of_this_host) {
    use_test_settings();
    log_capture log(log_category::general, 7);
    set_resolv_conf_path(str("no-such-resolv.conf"));
    std::map<str, str> found = get_system_ip_addresses();
    ASSERT_EQ(found.count(str("lo")), 1u);
    EXPECT_EQ(to_std(found[str("lo")]), "127.0.0.1");
    EXPECT_NE(log.text().find("Found Interface lo with IP 127.0.0.1/255.0.0.0\n"), std::string::npos);
    // Every family's addresses of the interfaces that are up, each once:
    // loopback's two where the host has IPv6.
    std::vector<str> addresses = host_interface_addresses();
    std::set<str> distinct(addresses.begin(), addresses.end());
    EXPECT_EQ(distinct.size(), addresses.size());
    EXPECT_EQ(distinct.count(a("127.0.0.1")), 1u);
    for (const str& bytes : addresses) EXPECT_TRUE(bytes.length() == 4 || bytes.length() == 16) << text_of(bytes);
    udp_socket v6;
    EXPECT_EQ(distinct.count(a("::1")), v6.open(0, a("::1"), false) ? 1u : 0u);
    // Without any name server, the link-local name resolution groups.
    EXPECT_EQ(servers(), "[ff02::1:3] 224.0.0.252 ");
    // Twelve upper-case hex digits per address, joined by blanks.
    std::string macs = to_std(get_mac_info());
    for (size_t i = 0; i < macs.size(); ++i) {
        char c = macs[i];
        if (i % 13 == 12)
            EXPECT_EQ(c, ' ') << macs;
        else
            EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << macs;
    }
    EXPECT_TRUE(macs.empty() || macs.size() % 13 == 12) << macs;

    EXPECT_FALSE(is_usable_hardware_address(hex_decode(str("001a1b000001"))));
    EXPECT_FALSE(is_usable_hardware_address(hex_decode(str("002a2b000001"))));
    EXPECT_FALSE(is_usable_hardware_address(hex_decode(str("000000000001"))));
    EXPECT_TRUE(is_usable_hardware_address(hex_decode(str("020000000001"))));
}

TEST(host_address, interfaces_with_one_ip_version) {
    use_test_settings();
    set_resolv_conf_path(str("no-such-resolv.conf"));
    net_ipv6_enabled = false;
    init_ip();
    EXPECT_EQ(servers(), "224.0.0.252 ");
    net_ipv6_enabled = true;
}

TEST(host_address, name_servers_from_the_resolver_file) {
    use_test_settings();
    log_capture log(log_category::general, 1);
    write_text("resolv.conf",
               "# a comment\n"
               "domain ignored.example\n"
               "nameserver 192.0.2.53\n"
               "nameserver\t2001:db8::53\n"
               "nameserver dns.example.com\n"
               "nameserver 192.0.2.53\n"
               "search example.com example.org\n"
               "options ndots:2\n");
    set_resolv_conf_path(str("resolv.conf"));
    EXPECT_EQ(servers(), "192.0.2.53 [2001:db8::53] ");
    EXPECT_EQ(to_std(get_default_domain()), "example.com");
    std::string text = log.text();
    EXPECT_NE(text.find("Adding DNS server 192.0.2.53 to the dns server list\n"), std::string::npos);
    EXPECT_NE(text.find("Adding DNS server [2001:db8::53] to the dns server list\n"), std::string::npos);
    EXPECT_EQ(text.find("192.0.2.53"), text.rfind("192.0.2.53"));  // the duplicate is not logged

    // Unchanged content: nothing is parsed or logged again.
    size_t lines = global_log().entries.size();
    EXPECT_EQ(servers(), "192.0.2.53 [2001:db8::53] ");
    EXPECT_EQ(global_log().entries.size(), lines);

    // An edited file takes effect at the next use; the last search wins.
    write_text("resolv.conf", "nameserver 198.51.100.53\nsearch one.example\nsearch two.example three.example\n");
    EXPECT_EQ(servers(), "198.51.100.53 ");
    EXPECT_EQ(to_std(get_default_domain()), "two.example");

    // The setting wins over the file and empties the search domain.
    set_dns_servers(str("192.0.2.1 dns.example.net 192.0.2.2"));
    EXPECT_EQ(servers(), "192.0.2.1 192.0.2.2 ");
    EXPECT_EQ(to_std(get_default_domain()), "");
    write_text("resolv.conf", "nameserver 203.0.113.53\n");
    EXPECT_EQ(servers(), "192.0.2.1 192.0.2.2 ");
    set_dns_servers(str("only.names.example"));
    EXPECT_EQ(servers(), "");

    // Clearing the setting goes back to the file at once.
    set_dns_servers(str());
    EXPECT_EQ(servers(), "203.0.113.53 ");
}
