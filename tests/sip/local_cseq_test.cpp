// Local CSeq numbers of our own dialogs (RFC 3261 section 12.2.1.1): the
// sequence of numbers a dialog's requests get, keys with and without a
// tag, moving a dialog to a new tag, and requests outside any dialog.
#include "sip/local_cseq.h"

#include <gtest/gtest.h>

#include <string>

#include "../log_capture.h"

namespace {

int32_t cseq_of(const char* method, const char* call_id, const char* tag) {
    return next_local_cseq(str(method), str(call_id), str(tag));
}

}  // namespace

TEST(local_cseq, a_dialog_numbers_its_requests_and_acks_take_the_invite_number) {
    add_local_cseq(str("lc1@h"), str("t1"));
    int32_t n = peek_local_cseq(str("INVITE"), str("lc1@h"), str("t1"));
    EXPECT_GE(n, 0);
    EXPECT_LT(n, 32768);
    EXPECT_EQ(cseq_of("ACK", "lc1@h", "t1"), 0);  // before any INVITE
    // Each row: the method sent and the number it must get, relative to n.
    struct {
        const char* method;
        int32_t offset;
    } sequence[] = {{"INVITE", 0}, {"CANCEL", 0}, {"ACK", 0}, {"BYE", 1}, {"INVITE", 2}, {"ACK", 2}, {"INFO", 3},
                    {"CANCEL", 2}};
    for (const auto& step : sequence) EXPECT_EQ(cseq_of(step.method, "lc1@h", "t1"), n + step.offset) << step.method;
    EXPECT_EQ(peek_local_cseq(str("BYE"), str("lc1@h"), str("t1")), n + 4);
    EXPECT_EQ(peek_local_cseq(str("ACK"), str("lc1@h"), str("t1")), n + 2);
    EXPECT_EQ(peek_local_cseq(str("BYE"), str("lc1@h"), str("t1")), n + 4);  // peeking changes nothing
    remove_local_cseq(str("lc1@h"), str("t1"));
    EXPECT_EQ(peek_local_cseq(str("BYE"), str("lc1@h"), str("t1")), 0);
}

TEST(local_cseq, registering_twice_keeps_the_first_numbers) {
    add_local_cseq(str("lc2@h"), str("t"));
    int32_t n = cseq_of("OPTIONS", "lc2@h", "t");
    add_local_cseq(str("lc2@h"), str("t"));
    EXPECT_EQ(cseq_of("OPTIONS", "lc2@h", "t"), n + 1);
    remove_local_cseq(str("lc2@h"), str("t"));
}

TEST(local_cseq, an_empty_tag_keys_by_call_id_alone) {
    add_local_cseq(str("lc3@h"), str(""));
    int32_t n = cseq_of("REGISTER", "lc3@h", "");
    EXPECT_EQ(cseq_of("REGISTER", "lc3@h", ""), n + 1);
    EXPECT_EQ(peek_local_cseq(str("REGISTER"), str("lc3@h"), str("x")), 0);  // a tag makes another key
    remove_local_cseq(str("lc3@h"), str(""));
}

TEST(local_cseq, rekeying_moves_the_numbers_and_drops_the_old_key) {
    add_local_cseq(str("lc4@h"), str("old"));
    int32_t n = cseq_of("INVITE", "lc4@h", "old");
    add_local_cseq(str("lc4@h"), str("new"));  // overwritten by the move
    rekey_local_cseq(str("lc4@h"), str("old"), str("new"));
    EXPECT_EQ(peek_local_cseq(str("BYE"), str("lc4@h"), str("old")), 0);
    EXPECT_EQ(cseq_of("ACK", "lc4@h", "new"), n);
    EXPECT_EQ(cseq_of("BYE", "lc4@h", "new"), n + 1);
    rekey_local_cseq(str("lc4@h"), str("gone"), str("other"));  // absent: nothing happens
    EXPECT_EQ(peek_local_cseq(str("BYE"), str("lc4@h"), str("other")), 0);
    rekey_local_cseq(str("lc4@h"), str("new"), str(""));  // to the Call-ID alone
    EXPECT_EQ(cseq_of("BYE", "lc4@h", ""), n + 2);
    remove_local_cseq(str("lc4@h"), str(""));
}

TEST(local_cseq, requests_outside_a_dialog_get_random_numbers_and_notify_is_logged) {
    log_capture log(log_category::sip, 1);
    // A Call-ID of its own per run: the log folds a line equal to the last one.
    static int run = 0;
    str call_id = str("lc5-") + str(++run, 0) + "@h";
    for (const char* method : {"OPTIONS", "ACK", "NOTIFY"}) {
        int32_t n = next_local_cseq(str(method), call_id, str("t5"));
        EXPECT_GE(n, 1) << method;
    }
    EXPECT_EQ(peek_local_cseq(str("OPTIONS"), call_id, str("t5")), 0);  // nothing stored
    EXPECT_EQ(log.text(), "Unregistered subscription " + std::string(call_id.view()) + " (tag=t5)\n");
}
