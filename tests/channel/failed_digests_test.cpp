// Message 27: the failed digest answers that the server half reports reach
// the automatic blacklisting's long count of their address; a message with
// bad address bytes or another list counts nothing.
#include "channel/failed_digests.h"

#include <gtest/gtest.h>

#include "../log_capture.h"
#include "channel/item_tags.h"
#include "channel/message.h"
#include "net/ip_adr.h"
#include "system/blacklist.h"
#include "system/ipfilter.h"
#include "system/registry.h"

namespace {
// Takes the address as raw bytes and the list as a plain number, so the tests can also build
// messages that the receiver has to turn down.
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
    // The explicit length is needed because the address contains zero bytes; read as C text it
    // would end after the first byte.
    const str v4("\x0a\x00\x00\x07", 4);
    log_capture log(log_category::general, 4);
    // The first message fails on its five address bytes, the second on its list number. Each
    // leaves one log line and no entry in the guess count.
    ctrl_on_failed_digest(failed_digest(str("\x0a\x00\x00\x07\x01", 5), 5060, 1));
    ctrl_on_failed_digest(failed_digest(v4, 5060, 3));
    EXPECT_EQ(log.text(),
              "Failed digest ignored: 5 address bytes, list 1\nFailed digest ignored: 4 address bytes, list 3\n");
    EXPECT_EQ(guess_count_size(), 0);
    // The ports differ on purpose: attempts are counted by address alone. With a threshold of 3,
    // ports 5060 and 5061 make two and leave the verdict at none; 5062 makes the third and
    // blacklists.
    for (int port : {5060, 5061}) ctrl_on_failed_digest(failed_digest(v4, port, 2));
    EXPECT_EQ(ipfilter_check(ip_adr::from_bytes(v4, 1), ipfilter_transport::sip_stream), ipfilter_verdict::none);
    ctrl_on_failed_digest(failed_digest(v4, 5062, 2));
    EXPECT_EQ(ipfilter_check(ip_adr::from_bytes(v4, 1), ipfilter_transport::sip_stream), ipfilter_verdict::black);
    EXPECT_EQ(ipfilter_check(ip_adr::from_bytes(v4, 1), ipfilter_transport::sip_udp), ipfilter_verdict::none);
    // The filter's state outlives the test, so the blacklisted address is cleared for whatever
    // runs next.
    ipfilter_reset_for_test();
}
}  // namespace
