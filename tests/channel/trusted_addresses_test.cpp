// Message 3: the addresses of trusted trunks reach the access filter's
// automatic lists, with their port and lifetime; a message that names the
// manual list or carries bad address bytes changes nothing.
#include "channel/trusted_addresses.h"

#include <gtest/gtest.h>

#include "channel/item_tags.h"
#include "channel/message.h"
#include "net/ip_adr.h"
#include "system/ipfilter.h"

namespace {
// Runs a table of trust messages through ctrl_on_trust_address and asks ipfilter_check for the
// verdict on a chosen transport and port. A row may check another port or transport than its
// message names, which shows that an entry opens nothing beyond its own list and port. The filter
// is global state, so it is reset around the rows.
struct trust_case {
    const char* name;
    str bytes;
    int prefix, port, list;
    ipfilter_transport checked;
    int checked_port;
    ipfilter_verdict verdict;
};

str trust_message(const trust_case& k) {
    msg_writer w;
    w.text(msg_tag::address, k.bytes);
    w.number(msg_tag::prefix, k.prefix);
    // A port of 0 or less leaves the item out of the message instead of sending a zero.
    if (k.port > 0) w.number(msg_tag::transport_port, k.port);
    w.number(msg_tag::reason_word, k.list);
    w.text(msg_tag::comment, "Trunk carrier");
    return w.take();
}

TEST(trusted_addresses, trunk_addresses_are_let_in) {
    // The length is passed because the bytes contain zeros, where a plain C string would end.
    const str v4("\x0a\x00\x00\x07", 4);
    const str v6("\x20\x01\x0d\xb8\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01", 16);
    const trust_case cases[] = {
        {"IPv4 with its port, UDP", v4, 48, 5060, 1, ipfilter_transport::sip_udp, 5060, ipfilter_verdict::white},
        {"only that port", v4, 48, 5060, 1, ipfilter_transport::sip_udp, 5062, ipfilter_verdict::none},
        {"only that list", v4, 48, 5060, 1, ipfilter_transport::sip_stream, 5060, ipfilter_verdict::none},
        {"IPv6 over TCP", v6, 144, 5061, 2, ipfilter_transport::sip_stream, 5061, ipfilter_verdict::white},
        {"the manual list is not the server's", v4, 48, 5060, 0, ipfilter_transport::manual, 5060,
         ipfilter_verdict::none},
        {"a list beyond HTTP", v4, 48, 5060, 4, ipfilter_transport::http, 5060, ipfilter_verdict::none},
        {"five address bytes", str("\x0a\x00\x00\x07\x01", 5), 48, 5060, 3, ipfilter_transport::http, 5060,
         ipfilter_verdict::none},
    };
    for (const trust_case& k : cases) {
        SCOPED_TRACE(k.name);
        // Several rows use the same IPv4 address, so an entry left by the first would turn a later
        // expected none into white.
        ipfilter_reset_for_test();
        ctrl_on_trust_address(trust_message(k));
        str bytes = k.bytes.length() == 5 ? k.bytes.substr(0, 4) : k.bytes;
        EXPECT_EQ(ipfilter_check(ip_adr::from_bytes(bytes, k.checked_port), k.checked), k.verdict);
    }
    ipfilter_reset_for_test();
}
}  // namespace
