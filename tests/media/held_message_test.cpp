// The message a call port keeps: empty until given one, a copy of its own
// or a sent request's outline, and dropped by clear.
#include "media/held_message.h"

#include <gtest/gtest.h>

namespace {

sip_message invite(uint32_t cseq) {
    return sip_message::parse_text(
        str("INVITE sip:a@b SIP/2.0\r\nCall-ID: c1\r\nCSeq: %d INVITE\r\n"
            "Content-Length: 0\r\n\r\n",
            format_arg_int(static_cast<int32_t>(cseq))));
}

}  // namespace

TEST(held_message, holds_a_copy_until_cleared) {
    held_message held;
    EXPECT_TRUE(held->method.empty());
    EXPECT_EQ(held->cseq(), 0u);

    sip_message first = invite(1);
    held = first;
    first = invite(7);
    EXPECT_EQ(held->method, "INVITE");
    EXPECT_EQ(held->cseq(), 1u) << "the holder keeps its own copy";
    held = invite(2);
    EXPECT_EQ(held->cseq(), 2u);

    // Between holders: the message is copied, and an empty holder empties.
    held_message other;
    other = held;
    held.clear();
    EXPECT_TRUE(held->method.empty());
    EXPECT_EQ(other->cseq(), 2u);
    other = held;
    EXPECT_TRUE(other->method.empty());
}

// A sent request is held as its outline: what its answers are matched
// against stays, its body does not.
TEST(held_message, holds_the_outline_of_a_sent_request) {
    held_message held;
    sip_message request = sip_message::parse_text(
        str("INVITE sip:a@b SIP/2.0\r\nFrom: <sip:c@d>;tag=t1\r\nCall-ID: c1\r\nCSeq: 4 INVITE\r\n"
            "Content-Type: application/sdp\r\nContent-Length: 5\r\n\r\nv=0\r\n"));
    held.hold_outline(request);
    EXPECT_EQ(held->method, "INVITE");
    EXPECT_EQ(held->cseq(), 4u);
    EXPECT_EQ(held->cseq_method(), "INVITE");
    EXPECT_EQ(held->call_id(), "c1");
    EXPECT_EQ(held->from().tag(), "t1");
    EXPECT_TRUE(held->bodies().empty());
    held.hold_outline(invite(9));
    EXPECT_EQ(held->cseq(), 9u) << "a later outline replaces the earlier";
    EXPECT_EQ(held->from().tag(), "");
}
