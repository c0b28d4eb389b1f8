// The host candidates of a browser call: which addresses a browser is
// offered, for the families and bind addresses of the media port and the
// address by which the browser reached the server; and the same read from
// the settings and this host's interfaces.
#include "web/browser_clients/browser_candidates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/ip_adr.h"
#include "net/net_settings.h"
#include "system/registry.h"

namespace {

str bytes(const char* text) { return parse_ip_address(str(text)); }

std::string joined(const std::vector<str>& texts) {
    std::string out;
    for (const str& t : texts) out += (out.empty() ? "" : " ") + std::string(t.view());
    return out;
}

// A host with loopback, one LAN address of each family and an IPv6
// link-local one.
const std::vector<str> host = {bytes("127.0.0.1"), bytes("10.77.0.1"), bytes("::1"), bytes("fe80::1"),
                               bytes("2001:db8::7")};

struct candidate_case {
    const char* name;
    const char* named;
    const char* seen;
    const char* bind4;
    const char* bind6;
    bool ipv4, ipv6;
    const char* expected;
};

}  // namespace

TEST(browser_candidates, one_for_each_address_and_family_the_port_listens_on) {
    const candidate_case cases[] = {
        {"localhost as ::1: the same host's every address of both families, loopback included, no link-local", "::1",
         "::1", "", "", true, true, "::1 127.0.0.1 10.77.0.1 2001:db8::7"},
        {"localhost as 127.0.0.1", "127.0.0.1", "127.0.0.1", "", "", true, true, "127.0.0.1 10.77.0.1 ::1 2001:db8::7"},
        {"localhost reached through an IPv4-mapped address is this host too", "127.0.0.1", "::ffff:127.0.0.1", "", "",
         true, true, "127.0.0.1 10.77.0.1 ::1 2001:db8::7"},
        {"a browser on the LAN: no loopback address", "10.77.0.1", "10.77.0.1", "", "", true, true,
         "10.77.0.1 2001:db8::7"},
        {"IPv4 only: never an IPv6 candidate, even for a browser that came over ::1", "::1", "::1", "", "", true, false,
         "127.0.0.1 10.77.0.1"},
        {"IPv6 only", "10.77.0.1", "10.77.0.1", "", "", false, true, "2001:db8::7"},
        {"port_bind4 set: IPv4 only there", "::1", "::1", "10.77.0.1", "", true, true, "::1 10.77.0.1 2001:db8::7"},
        {"both bind addresses set: exactly those", "10.77.0.1", "10.77.0.1", "10.77.0.1", "2001:db8::7", true, true,
         "10.77.0.1 2001:db8::7"},
        {"a bind address on loopback is no use to a browser elsewhere", "10.77.0.1", "10.77.0.1", "127.0.0.1", "", true,
         true, "2001:db8::7"},
        {"a public address the system announces comes first though no interface holds it", "198.51.100.4", "10.77.0.1",
         "", "", true, true, "198.51.100.4 10.77.0.1 2001:db8::7"},
        {"an IPv6 address in brackets", "[2001:db8::7]", "2001:db8::7", "", "", true, true, "2001:db8::7 10.77.0.1"},
        {"a name of the representation list stays first as it is", "media.pbx.example", "10.77.0.1", "", "", true, true,
         "media.pbx.example 10.77.0.1 2001:db8::7"},
    };
    for (const candidate_case& c : cases) {
        SCOPED_TRACE(c.name);
        candidate_facts f;
        f.named = str(c.named);
        f.seen = bytes(c.seen);
        f.interfaces = host;
        f.bind4 = *c.bind4 ? bytes(c.bind4) : str();
        f.bind6 = *c.bind6 ? bytes(c.bind6) : str();
        f.ipv4 = c.ipv4;
        f.ipv6 = c.ipv6;
        EXPECT_EQ(joined(candidate_addresses(f)), c.expected);
    }
}

// From the settings and the kernel: a concrete bind address of each
// family gives exactly that address; the any address (and an address of
// the wrong family, as the server half takes it) gives this host's
// interfaces, where 127.0.0.1 always is.
TEST(browser_candidates, from_the_settings_and_the_interfaces) {
    reset_registry_for_test();
    ctrl_write_registry(setting_port_bind4, str("192.0.2.9"), false);
    ctrl_write_registry(setting_port_bind6, str("2001:db8::9"), false);
    EXPECT_EQ(joined(browser_candidate_addresses(str("192.0.2.9"), str("192.0.2.9"))), "192.0.2.9 2001:db8::9");
    ctrl_write_registry(setting_port_bind4, str("0.0.0.0"), false);
    ctrl_write_registry(setting_port_bind6, str("10.0.0.1"), false);
    std::vector<str> found = browser_candidate_addresses(str("127.0.0.1"), str("127.0.0.1"));
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.front(), str("127.0.0.1"));
    for (const str& address : found) EXPECT_NE(address, str("10.0.0.1"));
    net_ipv6_enabled = false;
    for (const str& address : browser_candidate_addresses(str("127.0.0.1"), str("127.0.0.1")))
        EXPECT_LT(address.find(str(":")), 0) << std::string(address.view());
    net_ipv6_enabled = true;
    reset_registry_for_test();
}
