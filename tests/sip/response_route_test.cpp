// The route of a response from its top Via: received and rport, maddr, a
// kept connection, default ports, and protocols nobody speaks.
#include "sip/response_route.h"

#include <gtest/gtest.h>

#include <string>

#include "../log_capture.h"
#include "test_util.h"

namespace {

std::string joined_steps(const response_route& r) {
    std::string out;
    for (const str& s : r.steps) {
        if (!out.empty()) out += " | ";
        out.append(s.view());
    }
    return out;
}

}  // namespace

TEST(response_route, the_top_via_names_the_next_hop) {
    struct {
        const char* via;
        const char* key;
        const char* transport;
        const char* steps;
    } cases[] = {
        // RFC 3581: received and rport name where the request really came from.
        {"SIP/2.0/UDP 192.0.2.1:5070;received=198.51.100.7;rport=5071", "", "udp", "udp 198.51.100.7 5071"},
        {"SIP/2.0/UDP 192.0.2.1:5070;received=198.51.100.7;rport", "", "udp", "udp 198.51.100.7 5070"},
        // An address in the Via is the next hop as it stands; a name is resolved.
        {"SIP/2.0/UDP 192.0.2.1:5070;rport", "", "udp", "udp 192.0.2.1 5070"},
        {"SIP/2.0/UDP h.example;received=198.51.100.7", "", "udp", "udp 198.51.100.7 5060"},
        // RFC 3261 section 18.2.2: default ports by transport, maddr first.
        {"sip/2.0/tls h.example;branch=z9", "", "tls", "aaaa tls h.example 5061 | a tls h.example 5061"},
        {"SIP/2.0/TCP  \t[2001:db8::1]:5080;branch=z9", "", "tcp", "tcp 2001:db8::1 5080"},
        {"SIP/2.0/UDP h:x;maddr=239.1.1.1;received=198.51.100.7", "", "udp", "udp 239.1.1.1 5060"},
        {"SIP/2.0/UDP h:x;maddr=m.example", "", "udp", "aaaa udp m.example 5060 | a udp m.example 5060"},
        // A request that came through a kept TCP or TLS connection.
        {"SIP/2.0/TLS h.example;received=198.51.100.7", "192.0.2.9:40000", "tls", "tls 192.0.2.9 40000"},
        {"SIP/2.0/UDP h.example", "192.0.2.9:40000", "udp", "aaaa udp h.example 5060 | a udp h.example 5060"},
        // Nothing to route.
        {"SIP/2.0/SCTP h.example", "", "", ""},
        {"", "", "", ""},
    };
    log_capture log(log_category::sip, 9);
    for (const auto& c : cases) {
        response_route r = response_route_steps(str(c.via), str(c.key));
        EXPECT_EQ(r.transport, c.transport) << c.via;
        EXPECT_EQ(joined_steps(r), c.steps) << c.via;
    }
    EXPECT_NE(log.text().find("Unsupported transport layer in SIP/2.0/SCTP"), std::string::npos);
    EXPECT_NE(log.text().find("Unsupported transport layer SIP/2.0/SCTP h.example"), std::string::npos);
}
