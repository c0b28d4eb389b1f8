// Address text tests, with network membership checked against Python's
// ipaddress module.
#include "core/address_text.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "peer.h"

namespace {
// Address bytes of a text, as the C library reads it.
str pton(const std::string& text) {
    // Sixteen bytes hold either family. The result's length, 4 or 16, tells the family, and text
    // that is neither gives an empty string.
    unsigned char buf[16];
    if (inet_pton(AF_INET, text.c_str(), buf) == 1) return str(buf, 4);
    if (inet_pton(AF_INET6, text.c_str(), buf) == 1) return str(buf, 16);
    return str();
}
}  // namespace

TEST(address_text, ipv4_text) {
    EXPECT_TRUE(is_ipv4_text(str("192.168.1.1")));
    EXPECT_FALSE(is_ipv4_text(str("192.168.1.256")));
    EXPECT_FALSE(is_ipv4_text(str("1.2.3")));
    EXPECT_FALSE(is_ipv4_text(str("1.2.3.4.5")));
    // A doubled dot is accepted as long as four numbers remain, while three or five numbers are
    // refused.
    EXPECT_TRUE(is_ipv4_text(str("1..2.3.4")));
    EXPECT_FALSE(is_ipv4_text(str("1.2.3.x")));
    EXPECT_FALSE(is_ipv4_text(str("1.2.-3.4")));
}

TEST(address_text, host_names) {
    for (const char* literal : {"10.0.0.1", "[2001:db8::1]", "fe80::1", "::1"})
        EXPECT_FALSE(is_host_name(str(literal))) << literal;
    for (const char* name : {"example", "abc", "1.2.3.4:5060", "1.2.3.4.5", "", "pbx.example.com", "300.1.1.1"})
        EXPECT_TRUE(is_host_name(str(name))) << name;
}

TEST(address_text, networks_cases) {
    str list("10.0.0.0/8 192.168.1.5");
    EXPECT_TRUE(address_in_networks(pton("10.1.2.3"), list));
    EXPECT_TRUE(address_in_networks(pton("192.168.1.5"), list));
    EXPECT_FALSE(address_in_networks(pton("192.168.1.6"), list));
    // A prefix longer than the family's 32 bits makes the entry match exactly: .0 is found, and .1
    // on the next line is not.
    EXPECT_TRUE(address_in_networks(pton("192.168.1.0"), str("192.168.1.0/33")));
    EXPECT_FALSE(address_in_networks(pton("192.168.1.1"), str("192.168.1.0/33")));
    EXPECT_TRUE(address_in_networks(pton("127.0.0.1"), str("LOCALHOST")));
    // An IPv4-mapped address has 16 bytes and stays in the IPv6 family, so an IPv4 network does
    // not contain it.
    EXPECT_FALSE(address_in_networks(pton("::ffff:10.0.0.1"), str("10.0.0.0/8")));
    EXPECT_TRUE(address_in_networks(pton("203.0.113.9"), str("0.0.0.0/0")));
    EXPECT_TRUE(address_in_networks(pton("2001:db8::5"), str("  2001:DB8::/32  ")));
    EXPECT_TRUE(address_in_networks(pton("2001:db8::5"), str("[2001:db8::5]")));
    EXPECT_FALSE(address_in_networks(pton("10.0.0.1"), str("")));
    // A name in the list is no address: it never stands for 0.0.0.0.
    EXPECT_FALSE(address_in_networks(pton("0.0.0.0"), str("localhost pbx1.example.com gateway/8")));
    // Shortened dotted forms read as the address with zero bytes added.
    EXPECT_TRUE(address_in_networks(pton("192.168.1.77"), str("192.168.1/24")));
}

TEST(address_text, private_and_public) {
    EXPECT_TRUE(is_private_ipv4(172, 31, 255, 255));
    EXPECT_FALSE(is_private_ipv4(172, 32, 0, 0));
    EXPECT_TRUE(is_private_ipv4(169, 254, 1, 1));
    EXPECT_TRUE(is_private_ipv4(255, 255, 255, 255));
    EXPECT_FALSE(is_private_ipv4(127, 0, 0, 1));
    EXPECT_TRUE(is_public_ipv4(127, 0, 0, 2));
    EXPECT_FALSE(is_public_ipv4(127, 0, 0, 1));
    EXPECT_TRUE(is_public_ipv4(169, 254, 1, 1));
    EXPECT_FALSE(is_public_ipv4(10, 9, 9, 9));
    EXPECT_TRUE(is_private_address(pton("192.168.0.7")));
    EXPECT_TRUE(is_public_address(pton("8.8.4.4")));
    EXPECT_TRUE(is_link_local_ipv4(169, 254, 0, 0));
    // Text after the fourth number does not matter here, but fewer than four numbers fail.
    EXPECT_TRUE(is_dotted_digits(str("1.2.3.4.x")));
    EXPECT_FALSE(is_dotted_digits(str("1.2.3")));
    EXPECT_FALSE(is_dotted_digits(str("1.2.3.a")));
    EXPECT_EQ(to_std(dotted_quad(1, 22, 133, 4)), "1.22.133.4");
}

// Random addresses and network lists of both families, judged by Python.
TEST(address_text, networks_agree_with_python) {
    // The fixed seed makes a failing case come back on the next run of the same build.
    std::mt19937 rng(42);
    // Gives 0 to n - 1, so n must be above zero.
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    // The narrow choice for the second number makes addresses share leading bits often, so that
    // prefixes of medium length can match.
    auto v4 = [&](int a) {
        return std::to_string(a) + "." + std::to_string(pick(3)) + "." + std::to_string(pick(256)) + "." +
               std::to_string(pick(256));
    };
    auto v6 = [&](int a) {
        int g[8];
        // Groups 1 to 5 stay within 0 to 2 for the same reason; the last two use all 16 bits, and
        // group 0 is then set by the caller.
        for (int i = 0; i < 8; ++i) g[i] = i < 6 ? pick(3) : pick(65536);
        g[0] = a;
        // Groups [from, to) are zero and written as "::" (none when from == to).
        int from = 1 + pick(7), to = pick(2) ? from : from + 1 + pick(8 - from);
        auto group = [&](int i) {
            char b[8];
            // Hex case is mixed at random, since the list must be read without regard to it.
            snprintf(b, sizeof b, pick(2) ? "%x" : "%X", g[i]);
            return std::string(b);
        };
        std::string s;
        for (int i = 0; i < 8; ++i) {
            // With from = 2 and to = 5, groups 0 and 1 are written, then "::", and i becomes 4 so
            // that the loop goes on at group 5. Whatever g holds for the skipped groups is not
            // used; the text makes them zero.
            if (from < to && i == from) {
                s += "::";
                i = to - 1;
                continue;
            }
            // The group right after "::" gets no further colon, as ":::" would not parse.
            if (i && !(from < to && i == to)) s += ":";
            s += group(i);
        }
        return s;
    };
    std::vector<std::pair<std::string, std::string>> cases;
    for (int i = 0; i < 400; ++i) {
        bool six = pick(2);
        std::string address = six ? v6(0x2001 + pick(2)) : v4(10 + pick(2));
        std::string list;
        int entries = 1 + pick(3);
        for (int e = 0; e < entries; ++e) {
            // About a quarter of the entries are of the other family, which must not match even
            // with a prefix of 0.
            bool entry_six = pick(4) == 0 ? !six : six;
            std::string net = entry_six ? v6(0x2001 + pick(2)) : v4(10 + pick(2));
            int max = entry_six ? 128 : 32;
            // Of ten kinds, one is a bare address, one has a prefix too long (33 to 35 for IPv4),
            // one is localhost and seven carry a valid prefix from 0 to max.
            int kind = pick(10);
            if (kind == 0)
                list += net;  // exact
            else if (kind == 1)
                list += net + "/" + std::to_string(max + 1 + pick(3));  // out of range: exact
            else if (kind == 2)
                list += "localhost";
            else
                list += net + "/" + std::to_string(pick(max + 1));
            // Double and trailing spaces leave empty pieces in the list, which both sides have to
            // skip.
            list += pick(3) ? " " : "  ";
        }
        cases.push_back({address, list});
    }
    cases.push_back({"127.0.0.1", "localhost"});
    cases.push_back({"0.0.0.0", "LOCALHOST"});
    std::string input;
    // A tab parts address from list, because the list itself contains spaces. The script prints
    // one answer a line in this same order.
    for (auto& c : cases) input += c.first + "\t" + c.second + "\n";
    write_peer_file("cases.txt", input);
    write_peer_file(
        "judge.py",
        "import ipaddress\n"
        "for line in open('cases.txt'):\n"
        "    a, l = line.rstrip('\\n').split('\\t')\n"
        "    a = ipaddress.ip_address(a)\n"
        "    hit = False\n"
        "    for e in l.split(' '):\n"
        "        if not e: continue\n"
        "        e = e.lower()\n"
        "        if e == 'localhost':\n"
        "            hit = hit or a == ipaddress.ip_address('127.0.0.1')\n"
        "            continue\n"
        "        n, _, p = e.partition('/')\n"
        "        n = ipaddress.ip_address(n)\n"
        "        if p and int(p) <= n.max_prefixlen:\n"
        "            hit = hit or (n.version == a.version and a in ipaddress.ip_network((n, int(p)), strict=False))\n"
        "        else:\n"
        "            hit = hit or n == a\n"
        "    print(1 if hit else 0)\n");
    int status = 0;
    std::string out = run_command("python3 judge.py", &status);
    ASSERT_EQ(status, 0) << out;
    std::istringstream in(out);
    // Counts Python's yes answers among the 402 cases, so that a generator whose addresses hardly
    // ever fall inside a network fails the test.
    int hits = 0;
    for (auto& c : cases) {
        int expected = -1;
        ASSERT_TRUE(in >> expected);
        hits += expected;
        // The address bytes come from the C library, so an error in the project's own parsing
        // cannot hide on both sides of the comparison.
        str address = pton(c.first);
        ASSERT_FALSE(address.empty()) << c.first;
        EXPECT_EQ(address_in_networks(address, str(c.second.c_str())), expected == 1) << c.first << " in " << c.second;
    }
    EXPECT_GT(hits, 40);  // both answers are exercised
}
