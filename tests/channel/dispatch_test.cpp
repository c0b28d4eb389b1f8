// The two command tables and their dispatchers: every tag of the tables,
// order of outer items, the reject path, installed handlers and the
// control half's answers to the server half.
#include <gtest/gtest.h>

#include <set>

#include "channel/ctrl_messages.h"
#include "channel/item_tags.h"
#include "channel/queues.h"
#include "channel/server_settings.h"
#include "channel/srv_commands.h"
#include "test_support.h"

// Checks both command tables against fixed tag sets, then drives the dispatchers with hand-built
// item runs. Handlers installed as record<tag> put each call into the list that seen() returns, so
// a test installs its handlers, dispatches, and compares tags and payloads in call order. Skipped
// tags show up only in the reject counters, which are compared with a value read beforehand. The
// answers to the server half take a longer path: they are posted to a queue first and reach their
// handlers when pbxsrv_soap runs it.
TEST(dispatch, server_command_table_holds_exactly_the_command_tags) {
    const std::set<int> expected = {0,  2,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 23, 26, 36, 37, 38, 39, 40,
                                    41, 45, 46, 48, 49, 51, 52, 53, 54, 55, 56, 57, 59, 60, 61, 62, 63, 64, 65,
                                    66, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 81, 84, 85, 86, 87};
    for (int tag = 0; tag < 256; ++tag) EXPECT_EQ(find_srv_command(tag) != nullptr, expected.count(tag) == 1) << tag;
    // Lookups by tag cannot reveal a second row for the same tag, but the row count can: a
    // duplicate makes it larger than the set.
    EXPECT_EQ(srv_command_count, static_cast<int>(expected.size()));
    // A tag is one byte, so -1 and 256 are the nearest values outside the range; the lookup has to
    // answer null for them.
    EXPECT_EQ(find_srv_command(-1), nullptr);
    EXPECT_EQ(find_srv_command(256), nullptr);
    EXPECT_STREQ(find_srv_command(38)->name, "soap_receive_packet");
    EXPECT_STREQ(find_srv_command(79)->name, "ssoap_start_t38");
    EXPECT_STREQ(find_srv_command(41)->name, "refresh_trunk_registration");
}

TEST(dispatch, handlers_that_check_the_server_lock) {
    // The six commands whose handlers do not assert srv_run_mutex themselves.
    const std::set<int> unchecked = {0, 23, 38, 64, 75, 81};
    // The loop runs over rows, so a newly added command is expected to own the mutex unless its
    // tag is also entered in the set above.
    for (int i = 0; i < srv_command_count; ++i) {
        const srv_command_row& row = srv_command_table[i];
        EXPECT_EQ(row.owns_srv_run_mutex, unchecked.count(row.tag) == 0) << row.name;
    }
}

TEST(dispatch, control_message_table_holds_exactly_the_message_types) {
    const std::set<int> expected = {1,  3,  14, 15, 16, 17, 18, 19, 20, 21, 22, 24, 25, 27, 28, 30, 31,
                                    32, 33, 34, 35, 42, 43, 44, 47, 50, 58, 67, 80, 82, 83, 85, 200};
    // Walking all 256 values catches a missing row as well as an extra one, and the failure names
    // the type.
    for (int type = 0; type < 256; ++type)
        EXPECT_EQ(find_ctrl_message(type) != nullptr, expected.count(type) == 1) << type;
    EXPECT_EQ(ctrl_message_count, static_cast<int>(expected.size()));
    EXPECT_STREQ(find_ctrl_message(58)->name, "send_via_sip_client");
    // Only 85 is used in both directions.
    for (int tag = 0; tag < 256; ++tag) {
        if (find_srv_command(tag) && find_ctrl_message(tag)) {
            EXPECT_EQ(tag, 85);
        }
    }
}

TEST(dispatch, outer_items_reach_their_handlers_in_order) {
    set_srv_command_handler(srv_command::soap_start_dialog_set, record<78>);
    set_srv_command_handler(srv_command::soap_dialog_state_set, record<65>);
    // Each handler gets the payload without the outer header. Item 78 wraps 19 = 3, so its handler
    // sees the five bytes 13 00 00 01 33, and the item behind it, 65, is delivered second.
    srv_soap_dispatch(msg_item(78, msg_item_int(19, 3)) + msg_item(65, msg_item_int(26, 180)));
    std::vector<seen_item> expected = {{78, text_of(msg_item_int(19, 3))}, {65, text_of(msg_item_int(26, 180))}};
    EXPECT_EQ(seen(), expected);
}

TEST(dispatch, a_tag_without_a_handler_is_skipped_and_counted) {
    set_srv_command_handler(srv_command::soap_delete_callport, record<11>);
    enable_logging(log_category::soap, "5");
    // The counter keeps running across dispatches, so only the difference from this reading means
    // something.
    uint64_t before = srv_commands_rejected();
    // 1 is a control-half message number; 200 has no row at all.
    srv_soap_dispatch(msg_item(1, "x") + msg_item(200, str()) + msg_item(11, msg_item_int(66, 4)));
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen()[0].tag, 11);
    // Tags 1 and 200 count as one rejection each, and neither stops the run: item 11 behind them
    // was still delivered.
    EXPECT_EQ(srv_commands_rejected(), before + 2);
    // Silent at the usual thresholds.
    EXPECT_FALSE(log_has("has no handler"));
    // The message about a missing handler appears only after the level goes from 5 to 9. Tag 3 is
    // again a number of the control half, so the server table has no row for it.
    set_log_level(log_category::soap, "9");
    srv_soap_dispatch(msg_item(3, str()));
    EXPECT_TRUE(log_has("Server command 3 has no handler"));
}

TEST(dispatch, a_row_without_an_installed_handler_does_nothing) {
    uint64_t before = srv_commands_rejected();
    // Tags 41 and 11 do have rows, which separates this case from an unknown tag: the items are
    // dropped without raising the reject counter. The test holds only while neither command has a
    // handler installed.
    srv_soap_dispatch(msg_item(41, "ignored payload") + msg_item(11, str()));
    EXPECT_TRUE(seen().empty());
    EXPECT_EQ(srv_commands_rejected(), before);
}

TEST(dispatch, empty_payload_and_empty_message) {
    set_srv_command_handler(srv_command::refresh_trunk_registration, record<41>);
    // An empty message holds no item, so nothing is called. An item with an empty payload is still
    // four header bytes, 29 00 00 00, and calls its handler once with empty text.
    srv_soap_dispatch(str());
    EXPECT_TRUE(seen().empty());
    srv_soap_dispatch(msg_item(41, str()));
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen()[0], (seen_item{41, ""}));
}

TEST(dispatch, a_short_item_ends_the_run) {
    set_srv_command_handler(srv_command::soap_send_info, record<59>);
    set_srv_command_handler(srv_command::soap_reset, record<49>);
    // Item 59 claims more bytes than follow, so the 49 behind it is part of
    // its payload and is not dispatched.
    str run = msg_item(59, "a").left(4);
    // Byte 3 is the low byte of the length. The header 3B 00 00 01 becomes 3B 00 00 14 and claims
    // 20 bytes, while only the four bytes of item 49 follow; the payload is cut to those four.
    run.set_at(3, 20);
    run += msg_item(49, str());
    srv_soap_dispatch(run);
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen()[0].tag, 59);
    EXPECT_EQ(seen()[0].payload.size(), 4u);
}

TEST(dispatch, the_setting_command_is_built_in) {
    // No handler is installed here, yet the command takes effect: the name and value nested in
    // item 60 are read back from the registry as "25".
    srv_soap_dispatch(msg_item(60, msg_item(msg_tag::name, "max_udp_invite") + msg_item(msg_tag::value, "25")));
    EXPECT_EQ(text_of(srv_read_registry(setting_max_udp_invite)), "25");
}

TEST(dispatch, control_messages_reach_their_handlers_in_order) {
    set_ctrl_message_handler(ctrl_message::ctrl_on_dtmf, record<15>);
    set_ctrl_message_handler(ctrl_message::ctrl_on_hangup, record<18>);
    uint64_t before = ctrl_messages_rejected();
    // Item 60 is a server command without a row on this side. Placed between 15 and 18, it shows
    // that a rejected item is counted once and the later one still runs.
    ctrl_soap_dispatch(msg_item(15, msg_item_int(19, 2) + msg_item(46, "1")) + msg_item(60, str()) +
                       msg_item(18, msg_item_int(19, 2) + msg_item(107, "bye")));
    ASSERT_EQ(seen().size(), 2u);
    EXPECT_EQ(seen()[0].tag, 15);
    EXPECT_EQ(seen()[1].tag, 18);
    EXPECT_EQ(ctrl_messages_rejected(), before + 1);
}

TEST(dispatch, answers_to_the_server_half) {
    // Posting before the handlers exist is fine, because the posts wait in the queue until
    // pbxsrv_soap below; the handlers must be installed by then.
    post_register_response("abc@host", 7, 403, "Forbidden", 0);
    post_refer_response("12", 0, 202, "Accepted");  // CSeq 0: nothing
    post_refer_response("12", 3, 202, "Accepted");
    post_refer_notify("12", "SIP/2.0 200 OK");
    set_srv_command_handler(srv_command::soap_register_response, record<45>);
    set_srv_command_handler(srv_command::soap_refer_response, record<39>);
    set_srv_command_handler(srv_command::soap_refer_notify, record<40>);
    EXPECT_EQ(pbxsrv_queue_size(), 3);
    pbxsrv_soap();
    ASSERT_EQ(seen().size(), 3u);
    using items = std::vector<std::pair<int, std::string>>;
    EXPECT_EQ(seen()[0].tag, 45);
    // The items are compared as an ordered list, so a change in the order in which the answer
    // writes its fields fails here too.
    EXPECT_EQ(items_of(str_of(seen()[0].payload)),
              (items{{19, "abc@host"}, {36, "7"}, {26, "403"}, {51, "Forbidden"}, {50, "0"}}));
    EXPECT_EQ(seen()[1].tag, 39);
    EXPECT_EQ(items_of(str_of(seen()[1].payload)), (items{{19, "12"}, {36, "3"}, {26, "202"}, {51, "Accepted"}}));
    EXPECT_EQ(seen()[2].tag, 40);
    EXPECT_EQ(items_of(str_of(seen()[2].payload)), (items{{19, "12"}, {15, "SIP/2.0 200 OK"}}));
}
