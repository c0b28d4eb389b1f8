// The address value and the text forms of addresses, against the cases of
// their contract and against the C library's inet_pton and inet_ntop.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstring>
#include <random>
#include <string>

#include "core/encoding.h"
#include "net/ip_adr.h"
#include "tests/net/net_test_util.h"

namespace {

str bytes_of(const char* hex) { return hex_decode(str(hex)); }
std::string hex(const str& s) { return to_std(hex_encode(s, false)); }
std::string address_text(const str& address) { return to_std(ip_bytes_to_string(address, false)); }

struct parse_case {
    const char* text;
    const char* bytes;  // hex
    const char* printed;
};

}  // namespace

TEST(ip_text, parse_and_print_cases) {
    const parse_case cases[] = {
        {"1.2.3.4", "01020304", "1.2.3.4"},
        {"1..2.3", "01020300", "1.2.3.0"},
        {"300.1.1.1", "2c010101", "44.1.1.1"},
        {"", "00000000", "0.0.0.0"},
        {"localhost", "00000000", "0.0.0.0"},
        {"12", "0c000000", "12.0.0.0"},
        {"1.2.3.4:5060", "01020304", "1.2.3.4"},
        {"::1", "00000000000000000000000000000001", "::1"},
        {"::", "00000000000000000000000000000000", "::"},
        {"fe80::1", "fe800000000000000000000000000001", "fe80::1"},
        {"1::", "00010000000000000000000000000000", "1::"},
        {"2001:DB8::A", "20010db800000000000000000000000a", "2001:db8::a"},
        {"[2001:db8::a]", "20010db800000000000000000000000a", "2001:db8::a"},
        {"[[::1]]", "00000000000000000000000000000001", "::1"},
        // The longest run of zero groups, the first of equal runs, and a
        // single zero group are compressed.
        {"1:0:0:2:0:0:0:3", "00010000000000020000000000000003", "1:0:0:2::3"},
        {"1:0:0:2:0:0:3:4", "00010000000000020000000000030004", "1::2:0:0:3:4"},
        {"2001:db8:0:1:1:1:1:1", "20010db8000000010001000100010001", "2001:db8::1:1:1:1:1"},
        // Without "::" the missing groups follow the first group.
        {"1:2:3", "00010000000000000000000000020003", "1::2:3"},
        // "::" standing for a single group at either end.
        {"1:2:3:4:5:6:7::", "00010002000300040005000600070000", "1:2:3:4:5:6:7::"},
        {"::2:3:4:5:6:7:8", "00000002000300040005000600070008", "::2:3:4:5:6:7:8"},
        // IPv4-mapped and IPv4-compatible forms take the dotted tail as the
        // last four bytes; the printed form has no dotted tail.
        {"::ffff:1.2.3.4", "00000000000000000000ffff01020304", "::ffff:102:304"},
        {"::FFFF:192.0.2.128", "00000000000000000000ffffc0000280", "::ffff:c000:280"},
        {"::1.2.3.4", "00000000000000000000000001020304", "::102:304"},
        {"64:ff9b::192.0.2.33", "0064ff9b0000000000000000c0000221", "64:ff9b::c000:221"},
        {"1:2:3:4:5:6:1.2.3.4", "00010002000300040005000601020304", "1:2:3:4:5:6:102:304"},
        // A group longer than four digits keeps its last four; other
        // characters count as 0.
        {"12345::", "23450000000000000000000000000000", "2345::"},
        {"fg::", "00f00000000000000000000000000000", "f0::"},
    };
    for (const parse_case& c : cases) {
        SCOPED_TRACE(c.text);
        str b = parse_ip_address(str(c.text));
        EXPECT_EQ(hex(b), c.bytes);
        EXPECT_EQ(address_text(b), c.printed);
    }
}

TEST(ip_text, unusable_lengths_print_as_zero) {
    // Nine groups give 18 bytes; eight groups and "::" give more than 16.
    str nine = parse_ip_address(str("1:2:3:4:5:6:7:8:9"));
    EXPECT_EQ(nine.length(), 18);
    EXPECT_EQ(address_text(nine), "0.0.0.0");
    EXPECT_GT(parse_ip_address(str("1:2:3:4::5:6:7:8")).length(), 16);
    EXPECT_EQ(address_text(str()), "0.0.0.0");
    EXPECT_EQ(to_std(ip_bytes_to_string(bytes_of("0102"), true)), "0.0.0.0");
    EXPECT_EQ(to_std(ip_bytes_to_string(bytes_of("00000000000000000000000000000001"), true)), "[::1]");
    EXPECT_EQ(to_std(ip_bytes_to_string(bytes_of("01020304"), true)), "1.2.3.4");
}

TEST(ip_text, agrees_with_inet_pton_and_inet_ntop) {
    std::mt19937 rng(5952);
    for (int i = 0; i < 20000; ++i) {
        // IPv6 with zero runs of every length and small and large groups.
        unsigned char a[16];
        for (int g = 0; g < 8; ++g) {
            unsigned v = rng() % 5 < 2 ? 0 : (rng() % 3 == 0 ? rng() % 16 : rng() % 0x10000);
            a[2 * g] = static_cast<unsigned char>(v >> 8);
            a[2 * g + 1] = static_cast<unsigned char>(v);
        }
        if (i % 7 == 0) {  // IPv4-mapped
            memset(a, 0, 10);
            a[10] = a[11] = 0xff;
        }
        str bytes(a, 16);
        char ntop[INET6_ADDRSTRLEN];
        ASSERT_TRUE(inet_ntop(AF_INET6, a, ntop, sizeof ntop));
        std::string ours = address_text(bytes);
        SCOPED_TRACE(ntop);
        // inet_pton reads our text back to the same bytes, and we read the C
        // library's text (RFC 5952 form, dotted tails included) back too.
        unsigned char back[16];
        ASSERT_EQ(inet_pton(AF_INET6, ours.c_str(), back), 1) << ours;
        EXPECT_EQ(memcmp(back, a, 16), 0) << ours;
        EXPECT_EQ(parse_ip_address(str(ntop)), bytes);
        EXPECT_EQ(parse_ip_address(str(ours.c_str())), bytes);
        // The full form with leading zeros, in upper case.
        char full[64];
        snprintf(full, sizeof full, "%02X%02X:%02X%02X:%02X%02X:%02X%02X:%02X%02X:%02X%02X:%02X%02X:%02X%02X", a[0],
                 a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12], a[13], a[14], a[15]);
        EXPECT_EQ(parse_ip_address(str(full)), bytes);
        // The text equals inet_ntop's except where the C library keeps a
        // lone zero group or writes a dotted IPv4 tail.
        bool lone_zero = ours.find("::") != std::string::npos && std::string(ntop).find("::") == std::string::npos;
        if (!strchr(ntop, '.') && !lone_zero) {
            EXPECT_EQ(ours, ntop);
        }
        if (lone_zero) {
            // Our "::" is the C library's single "0" group.
            std::string widened = ours;
            size_t at = widened.find("::");
            widened.replace(at, 2, at == 0 ? "0:" : at + 2 == widened.size() ? ":0" : ":0:");
            if (!strchr(ntop, '.')) {
                EXPECT_EQ(widened, ntop);
            }
        }

        // IPv4.
        str v4(a + 12, 4);
        char ntop4[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, a + 12, ntop4, sizeof ntop4);
        EXPECT_EQ(address_text(v4), ntop4);
        EXPECT_EQ(parse_ip_address(str(ntop4)), v4);
    }
}

TEST(ip_text, address_value_and_socket_addresses) {
    ip_adr none;
    EXPECT_TRUE(none.is_empty());
    EXPECT_EQ(to_std(none.to_string()), "0.0.0.0:0");
    sockaddr_in in4;
    EXPECT_TRUE(none.to_sockaddr_in(in4));
    EXPECT_EQ(in4.sin_family, AF_INET);
    EXPECT_EQ(in4.sin_addr.s_addr, htonl(INADDR_ANY));
    EXPECT_EQ(in4.sin_port, 0);

    // Bytes without a port are empty; the port is kept in host order and
    // written in network order.
    ip_adr a = ip_adr::from_bytes(bytes_of("0a000001"), 0);
    EXPECT_TRUE(a.is_empty());
    a.port = 5060;
    EXPECT_FALSE(a.is_empty());
    a.to_sockaddr_in(in4);
    const unsigned char* port_bytes = reinterpret_cast<const unsigned char*>(&in4.sin_port);
    EXPECT_EQ(port_bytes[0], 0x13);
    EXPECT_EQ(port_bytes[1], 0xC4);
    EXPECT_EQ(in4.sin_addr.s_addr, htonl(0x0a000001));

    // A 4-byte address in an IPv6 socket address is "::", not IPv4-mapped.
    sockaddr_in6 in6;
    memset(&in6, 0x5a, sizeof in6);
    EXPECT_TRUE(a.to_sockaddr_in6(in6));
    EXPECT_EQ(in6.sin6_family, AF_INET6);
    EXPECT_EQ(ntohs(in6.sin6_port), 5060);
    EXPECT_TRUE(IN6_IS_ADDR_UNSPECIFIED(&in6.sin6_addr));
    EXPECT_EQ(in6.sin6_flowinfo, 0u);
    EXPECT_EQ(in6.sin6_scope_id, 0u);

    // Back from socket addresses; any other size is refused.
    sockaddr_storage ss{};
    memcpy(&ss, &in4, sizeof in4);
    ip_adr back;
    EXPECT_TRUE(ip_adr::from_sockaddr(ss, sizeof in4, back));
    EXPECT_TRUE(back == a);
    EXPECT_FALSE(ip_adr::from_sockaddr(ss, 8, back));
    EXPECT_TRUE(back.is_empty());

    // A receive loop reuses one value: its bytes are rewritten in place,
    // and a copy taken from it before keeps the bytes it had.
    struct reuse_case {
        const char* first;
        const char* second;
    };
    for (const reuse_case& c : {reuse_case{"10.0.0.1", "10.0.0.2"}, reuse_case{"10.0.0.1", "::1"},
                                reuse_case{"::1", "::2"}, reuse_case{"::2", "10.0.0.9"}}) {
        SCOPED_TRACE(c.second);
        ip_adr reused;
        sockaddr_storage first;
        socklen_t first_size = ip_adr::from_bytes(parse_ip_address(str(c.first)), 40).to_sockaddr(first);
        ASSERT_TRUE(ip_adr::from_sockaddr(first, first_size, reused));
        ip_adr kept = reused;
        sockaddr_storage second;
        ip_adr next = ip_adr::from_bytes(parse_ip_address(str(c.second)), 41);
        socklen_t second_size = next.to_sockaddr(second);
        ASSERT_TRUE(ip_adr::from_sockaddr(second, second_size, reused));
        EXPECT_TRUE(reused == next);
        EXPECT_TRUE(kept == ip_adr::from_bytes(parse_ip_address(str(c.first)), 40));
    }

    // Equality: the port and the bytes, whatever the buffers.
    ip_adr b = ip_adr::from_bytes(parse_ip_address(str("10.0.0.1")), 5060);
    EXPECT_TRUE(a == b);
    b.port = 5061;
    EXPECT_FALSE(a == b);
    ip_adr mapped = ip_adr::from_bytes(parse_ip_address(str("::ffff:10.0.0.1")), 5060);
    EXPECT_FALSE(mapped == a);
    b.clear();
    EXPECT_TRUE(b.address.empty());
    EXPECT_EQ(b.port, 0);
    EXPECT_TRUE(empty_ip_adr.is_empty());
}

TEST(ip_text, address_with_port_and_transport) {
    EXPECT_EQ(to_std(ip_adr::from_bytes(str(), 5060).to_string()), "0.0.0.0:5060");
    ip_adr v6 = ip_adr::from_bytes(parse_ip_address(str("::1")), 5061);
    EXPECT_EQ(to_std(v6.to_string()), "[::1]:5061");
    EXPECT_EQ(to_std(v6.to_string_with_transport(transport_kind::tls)), "tls:[::1]:5061");
    ip_adr v4 = ip_adr::from_bytes(parse_ip_address(str("10.0.0.1")), 5060);
    EXPECT_EQ(to_std(v4.to_string_with_transport(transport_kind::udp)), "udp:10.0.0.1:5060");
    EXPECT_EQ(to_std(v4.to_string_with_transport(transport_kind::tcp)), "tcp:10.0.0.1:5060");
    EXPECT_EQ(to_std(v4.to_string_with_transport(static_cast<transport_kind>(9))), ":10.0.0.1:5060");
    EXPECT_EQ(to_std(str("%s", format_arg_ip_adr(v6))), "[::1]:5061");
}

TEST(ip_text, split_host_and_port) {
    struct {
        const char* text;
        const char* host;
        const char* port;
    } cases[] = {
        {"[::1]:5060", "::1", "5060"},
        {"host:5060", "host", "5060"},
        {"host", "host", ""},
        {" host ", " host ", ""},
        {"::1", "", ":1"},
        {" host : 5060 ", "host", "5060"},
        {"[ ::1 ] : 5061", "::1", "5061"},
        {"[::1]", "::1", ""},
        {"[::1", "[::1", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(to_std(split_host(str(c.text))), c.host);
        EXPECT_EQ(to_std(split_port(str(c.text))), c.port);
    }
    // A bracketed literal followed by a port is split first.
    EXPECT_EQ(address_text(parse_ip_address(split_host(str("[2001:db8::1]:5060")))), "2001:db8::1");
}

// The strict reading, for the web server's Host and Origin checks.
TEST(ip_text, the_host_and_port_of_an_authority) {
    const struct {
        const char* authority;
        const char* host;
        const char* port;
        bool has_port;
        bool well_formed;
    } cases[] = {
        {"pbx.example", "pbx.example", "", false, true},
        {"pbx.example:8443", "pbx.example", "8443", true, true},
        {"PBX.example:", "PBX.example", "", true, true},
        {"pbx.example:84:43", "pbx.example", "84:43", true, true},  // the caller checks the digits
        {"[2001:db8::1]:8443", "2001:db8::1", "8443", true, true},
        {"[2001:db8::1]", "2001:db8::1", "", false, true},
        {"[2001:db8::1", "2001:db8::1", "", false, false},  // no closing bracket
        {"[::1]x", "::1", "", false, false},                // junk after the bracket
        {"192.0.2.1:80", "192.0.2.1", "80", true, true},
        {"", "", "", false, true},
    };
    for (const auto& k : cases) {
        const host_port got = split_host_port(str(k.authority));
        EXPECT_EQ(to_std(got.host), k.host) << k.authority;
        EXPECT_EQ(to_std(got.port), k.port) << k.authority;
        EXPECT_EQ(got.has_port, k.has_port) << k.authority;
        EXPECT_EQ(got.well_formed, k.well_formed) << k.authority;
    }
}

TEST(ip_text, transport_names) {
    EXPECT_EQ(to_std(transport_name(transport_kind::udp)), "udp");
    EXPECT_EQ(to_std(transport_name(transport_kind::tcp)), "tcp");
    EXPECT_EQ(to_std(transport_name(transport_kind::tls)), "tls");
    EXPECT_EQ(to_std(transport_name(static_cast<transport_kind>(0))), "") << "a code outside the kinds";
}

TEST(ip_text, mutated_texts_that_inet_pton_accepts) {
    // Valid texts with one character deleted, inserted or replaced: whatever
    // inet_pton still accepts, we read to the same bytes; the rest is read
    // without complaint.
    std::mt19937 rng(4291);
    const char alphabet[] = ":.0123456789abcdefABCDEFx[] ";
    const char* seeds[] = {"::",
                           "::1",
                           "1::",
                           "fe80::1:2",
                           "2001:db8:0:0:1:0:0:1",
                           "1:2:3:4:5:6:7:8",
                           "::ffff:192.0.2.1",
                           "64:ff9b::1.2.3.4",
                           "192.0.2.1",
                           "10.0.0.255",
                           "1:2:3:4:5:6:1.2.3.4"};
    int accepted = 0;
    for (int i = 0; i < 200000; ++i) {
        std::string t = seeds[rng() % (sizeof seeds / sizeof seeds[0])];
        for (int k = 0, edits = 1 + static_cast<int>(rng() % 3); k < edits; ++k) {
            size_t at = t.empty() ? 0 : rng() % (t.size() + 1);
            char c = alphabet[rng() % (sizeof alphabet - 1)];
            switch (rng() % 3) {
                case 0:
                    if (at < t.size()) t.erase(at, 1);
                    break;
                case 1:
                    t.insert(at, 1, c);
                    break;
                default:
                    if (at < t.size()) t[at] = c;
                    break;
            }
        }
        str ours = parse_ip_address(str(t.c_str()));
        unsigned char b[16];
        if (inet_pton(AF_INET6, t.c_str(), b) == 1) {
            ++accepted;
            EXPECT_EQ(hex(ours), hex(str(b, 16))) << t;
        } else if (inet_pton(AF_INET, t.c_str(), b) == 1) {
            ++accepted;
            EXPECT_EQ(hex(ours), hex(str(b, 4))) << t;
        }
    }
    EXPECT_GT(accepted, 10000);
}

// Loopback in either family, and as an IPv4-mapped IPv6 address (how a
// dual-stack socket names an IPv4 peer on this host).
TEST(ip_text, loopback_addresses) {
    const struct {
        const char* text;
        bool loopback;
    } cases[] = {
        {"127.0.0.1", true},        {"127.255.0.9", true},      {"128.0.0.1", false},      {"10.0.0.1", false},
        {"::1", true},              {"::2", false},             {"::", false},             {"fe80::1", false},
        {"::ffff:127.0.0.1", true}, {"::ffff:127.3.2.1", true}, {"::ffff:10.0.0.1", false}, {"::127.0.0.1", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_loopback(parse_ip_address(str(c.text))), c.loopback) << c.text;
    EXPECT_FALSE(is_loopback(str()));
    EXPECT_FALSE(is_loopback(str("\x7f\x00\x01", 3)));
}
