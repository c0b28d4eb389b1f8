// Messages 27 and 28: the failed digest answers that the server half
// reports reach the automatic blacklisting's short count (one attempt
// each) and long count of their address,
// the proven ones drop the failure count of their address; a message with
// bad address bytes (or, for 27, another list) does nothing.
#include "channel/digest_answers.h"

#include <gtest/gtest.h>

#include "../log_capture.h"
#include "channel/item_tags.h"
#include "channel/message.h"
#include "core/clock.h"
#include "net/ip_adr.h"
#include "system/blacklist.h"
#include "system/ipfilter.h"
#include "system/registry.h"

namespace {
str failed_digest(const str& bytes, int port, int list) {
    msg_writer w;
    w.text(msg_tag::address, bytes);
    w.number(msg_tag::transport_port, port);
    w.number(msg_tag::transport_list, list);
    w.text(msg_tag::comment, "REGISTER 40@pbx.example");
    return w.take();
}

TEST(failed_digests, each_counts_against_its_address_until_the_threshold) {
    init_settings();
    ipfilter_reset_for_test();
    ctrl_write_setting(setting_blacklist_guess_attempts, str("3"));
    const str v4("\x0a\x00\x00\x07", 4);
    log_capture log(log_category::general, 4);
    ctrl_on_failed_digest(failed_digest(str("\x0a\x00\x00\x07\x01", 5), 5060, 1));
    ctrl_on_failed_digest(failed_digest(v4, 5060, 3));
    EXPECT_EQ(log.text(),
              "Failed digest ignored: 5 address bytes, list 1\nFailed digest ignored: 4 address bytes, list 3\n");
    EXPECT_EQ(guess_count_size(), 0);
    for (int port : {5060, 5061}) ctrl_on_failed_digest(failed_digest(v4, port, 2));
    EXPECT_EQ(ipfilter_check(ip_adr::from_bytes(v4, 1), ipfilter_transport::sip_stream), ipfilter_verdict::none);
    ctrl_on_failed_digest(failed_digest(v4, 5062, 2));
    EXPECT_EQ(ipfilter_check(ip_adr::from_bytes(v4, 1), ipfilter_transport::sip_stream), ipfilter_verdict::black);
    EXPECT_EQ(ipfilter_check(ip_adr::from_bytes(v4, 1), ipfilter_transport::sip_udp), ipfilter_verdict::black)
        << "one blacklisting covers every transport";
    // With the long count off, the tenth within blacklist_period blacklists
    // through the short count: fast guessing.
    ipfilter_reset_for_test();
    ctrl_write_setting(setting_blacklist_guess_attempts, str("0"));
    for (int i = 0; i < 9; ++i) ctrl_on_failed_digest(failed_digest(v4, 5060 + i, 1));
    EXPECT_EQ(ipfilter_check(ip_adr::from_bytes(v4, 1), ipfilter_transport::sip_udp), ipfilter_verdict::none);
    ctrl_on_failed_digest(failed_digest(v4, 5070, 1));
    EXPECT_EQ(ipfilter_check(ip_adr::from_bytes(v4, 1), ipfilter_transport::sip_udp), ipfilter_verdict::black);
    ipfilter_reset_for_test();
}

str proven_digest(const str& bytes, int port) {
    msg_writer w;
    w.text(msg_tag::address, bytes);
    w.number(msg_tag::transport_port, port);
    return w.take();
}

// Three phones of one address, each challenged once (an INVITE of 32 units
// and its ACK): a proof of any of them drops the count, so the address's
// callers are not blacklisted for the challenges they answered.
TEST(proven_digests, drop_the_failure_count_of_their_address) {
    init_settings();
    ipfilter_reset_for_test();
    const str v4("\x0a\x00\x00\x08", 4);
    log_capture log(log_category::general, 4);
    uint64_t now = clock_ns();
    auto challenged = [&](int port) {
        report_failed_authentication(now, ip_adr::from_bytes(v4, port), 32, ipfilter_transport::sip_udp, str("SIP"),
                                     str());
        report_failed_authentication(now, ip_adr::from_bytes(v4, port), 1, ipfilter_transport::sip_udp, str("SIP"),
                                     str());
    };
    challenged(5060);
    challenged(5062);
    EXPECT_EQ(auth_failure_count(), 1);
    ctrl_on_proven_digest(proven_digest(str("\x0a\x00\x00", 3), 5060));
    EXPECT_EQ(log.text(), "Proven digest ignored: 3 address bytes\n");
    EXPECT_EQ(auth_failure_count(), 1);
    ctrl_on_proven_digest(proven_digest(v4, 5062));
    EXPECT_EQ(auth_failure_count(), 0);
    for (int port : {5064, 5066, 5068}) challenged(port);
    EXPECT_EQ(ipfilter_check(ip_adr::from_bytes(v4, 1), ipfilter_transport::sip_udp), ipfilter_verdict::none);
    ipfilter_reset_for_test();
}
}  // namespace
