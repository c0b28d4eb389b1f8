// The host and port of a Host header or an origin's authority, as the
// dispatcher keeps them and the Origin checks compare them.
#include "web/host_port.h"

#include <gtest/gtest.h>

#include "../test_util.h"

TEST(host_port, the_host_and_port_of_an_authority) {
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
        EXPECT_EQ(text_of(got.host), k.host) << k.authority;
        EXPECT_EQ(text_of(got.port), k.port) << k.authority;
        EXPECT_EQ(got.has_port, k.has_port) << k.authority;
        EXPECT_EQ(got.well_formed, k.well_formed) << k.authority;
    }
}
