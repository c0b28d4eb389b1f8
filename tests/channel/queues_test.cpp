// The two queues between the halves, driven on one thread: when the drains
// are armed, what they deliver and in which order.
#include "channel/queues.h"

#include <gtest/gtest.h>

#include <thread>

#include "channel/ctrl_messages.h"
#include "channel/item_tags.h"
#include "channel/srv_commands.h"
#include "core/timer.h"
#include "test_support.h"
#include "tests/test_thread.h"

namespace {
// Runs every entry that is queued on a timer queue now.
void run_queue(timeout_queue& q) {
    while (q.size() > 0) q.next();
}

// Posts that a server-command handler makes while it runs.
void post_back(const str& payload) {
    record<78>(payload);
    out_post(msg_item(15, payload));
}
}  // namespace

TEST(queues, ten_posts_arm_the_server_drain_once_and_arrive_in_order) {
    set_srv_command_handler(srv_command::soap_start_dialog_set, record<78>);
    for (int i = 0; i < 10; ++i) pbxsrv_post(msg_item(78, msg_item_int(19, i)));
    EXPECT_EQ(sip_thread_queue.size(), 0) << "a post alone schedules nothing";
    pbxsrv_flush();
    EXPECT_EQ(sip_thread_queue.size(), 1);
    pbxsrv_flush();  // nothing posted since: nothing more armed
    EXPECT_EQ(sip_thread_queue.size(), 1);
    sip_thread_queue.next();  // one pbxsrv_soap call
    ASSERT_EQ(seen().size(), 10u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(seen()[static_cast<size_t>(i)].payload, text_of(msg_item_int(19, i)));
    EXPECT_EQ(pbxsrv_queue_size(), 0);
    EXPECT_EQ(sip_thread_queue.size(), 0);
}

TEST(queues, flush_without_posts_arms_nothing) {
    pbxsrv_flush();
    out_flush();
    EXPECT_EQ(sip_thread_queue.size(), 0);
    EXPECT_EQ(http_thread_queue.size(), 0);
}

TEST(queues, two_server_posts_leave_one_armed_drain_that_takes_both) {
    set_ctrl_message_handler(ctrl_message::ctrl_on_dtmf, record<15>);
    out_post(msg_item(15, "a"));
    out_post(msg_item(15, "b"));
    EXPECT_EQ(http_thread_queue.size(), 1);
    out_flush();  // the posted flag re-arms the same timer
    EXPECT_EQ(http_thread_queue.size(), 1);
    http_thread_queue.next();
    std::vector<seen_item> expected = {{15, "a"}, {15, "b"}};
    EXPECT_EQ(seen(), expected);
    out_flush();
    EXPECT_EQ(http_thread_queue.size(), 0);
}

// A server thread that flushes at the top of each pass: its reports of one
// pass arm the control half's drain once, at the flush.  The mark is the
// thread's own, so it is set on a thread of the test's.
TEST(queues, reports_of_a_flushing_server_thread_wait_for_its_flush) {
    set_ctrl_message_handler(ctrl_message::ctrl_on_dtmf, record<15>);
    std::thread server = test_thread([] {
        out_posts_wait_for_flush();
        out_post(msg_item(15, "a"));
        out_post(msg_item(15, "b"));
        EXPECT_EQ(http_thread_queue.size(), 0) << "nothing armed before the flush";
        out_flush();
        EXPECT_EQ(http_thread_queue.size(), 1);
    });
    server.join();
    out_post(msg_item(15, "c"));  // other threads still arm at once
    EXPECT_EQ(http_thread_queue.size(), 1);
    http_thread_queue.next();
    std::vector<seen_item> expected = {{15, "a"}, {15, "b"}, {15, "c"}};
    EXPECT_EQ(seen(), expected);
}

TEST(queues, a_message_posted_during_the_drain_is_taken_by_the_same_drain) {
    set_ctrl_message_handler(ctrl_message::ctrl_on_dtmf, record<15>);
    set_ctrl_message_handler(ctrl_message::ctrl_on_hangup, [](const str& payload) {
        record<18>(payload);
        // A report that arrives while the control half handles another one.
        if (payload == "first") out_post(msg_item(18, "second"));
    });
    out_post(msg_item(18, "first"));
    run_queue(http_thread_queue);
    std::vector<seen_item> expected = {{18, "first"}, {18, "second"}};
    EXPECT_EQ(seen(), expected);
    EXPECT_EQ(out_queue_size(), 0);
}

TEST(queues, a_command_posted_by_a_control_handler_waits_for_the_next_flush) {
    set_ctrl_message_handler(ctrl_message::ctrl_on_dtmf, [](const str& payload) {
        record<15>(payload);
        pbxsrv_post(msg_item(78, payload));
    });
    set_srv_command_handler(srv_command::soap_start_dialog_set, record<78>);
    out_post(msg_item(15, "x"));
    run_queue(http_thread_queue);
    EXPECT_EQ(sip_thread_queue.size(), 0) << "not before the control thread's next pass";
    EXPECT_EQ(pbxsrv_queue_size(), 1);
    pbxsrv_flush();  // top of the next pass
    run_queue(sip_thread_queue);
    std::vector<seen_item> expected = {{15, "x"}, {78, "x"}};
    EXPECT_EQ(seen(), expected);
}

TEST(queues, server_handlers_report_back_through_the_other_queue) {
    set_srv_command_handler(srv_command::soap_start_dialog_set, post_back);
    set_ctrl_message_handler(ctrl_message::ctrl_on_dtmf, record<15>);
    pbxsrv_post(msg_item(78, "p"));
    pbxsrv_flush();
    run_queue(sip_thread_queue);
    EXPECT_EQ(http_thread_queue.size(), 1) << "a server post arms the control drain at once";
    run_queue(http_thread_queue);
    std::vector<seen_item> expected = {{78, "p"}, {15, "p"}};
    EXPECT_EQ(seen(), expected);
}

TEST(queues, several_outer_items_in_one_post) {
    set_srv_command_handler(srv_command::soap_start_dialog_set, record<78>);
    set_srv_command_handler(srv_command::soap_dialog_state_set, record<65>);
    pbxsrv_post(msg_item(78, "d") + msg_item(65, "s"));
    pbxsrv_flush();
    run_queue(sip_thread_queue);
    std::vector<seen_item> expected = {{78, "d"}, {65, "s"}};
    EXPECT_EQ(seen(), expected);
}

// A flood is handed on in passes of queue_drain_limit messages: each pass
// arms the drain again behind what is already due on the timer queue, the
// order stays first in, first out, and the messages left are counted.
TEST(queues, a_flood_is_drained_in_bounded_passes) {
    struct {
        const char* direction;
        int tag;
        void (*post)(const str&);
        void (*flush)();
        timeout_queue& timers;
        uint64_t (*deferred)();
    } cases[] = {
        {"control to server", 78, [](const str& m) { pbxsrv_post(m); }, pbxsrv_flush, sip_thread_queue,
         pbxsrv_queue_deferred},
        {"server to control", 15, out_post, out_flush, http_thread_queue, out_queue_deferred},
    };
    set_srv_command_handler(srv_command::soap_start_dialog_set, record<78>);
    set_ctrl_message_handler(ctrl_message::ctrl_on_dtmf, record<15>);
    for (const auto& c : cases) {
        seen().clear();
        const int total = 2 * queue_drain_limit + 3;
        for (int i = 0; i < total; ++i) c.post(msg_item(c.tag, msg_item_int(msg_tag::port, i)));
        c.flush();
        uint64_t deferred_before = c.deferred();
        ASSERT_EQ(c.timers.size(), 1) << c.direction;
        c.timers.next();
        EXPECT_EQ(seen().size(), static_cast<size_t>(queue_drain_limit)) << c.direction;
        EXPECT_EQ(c.timers.size(), 1) << c.direction << ": the rest waits for the drain armed again";
        EXPECT_EQ(c.deferred() - deferred_before, static_cast<uint64_t>(total - queue_drain_limit)) << c.direction;
        run_queue(c.timers);
        ASSERT_EQ(seen().size(), static_cast<size_t>(total)) << c.direction;
        for (int i = 0; i < total; ++i)
            ASSERT_EQ(seen()[static_cast<size_t>(i)].payload, text_of(msg_item_int(msg_tag::port, i))) << c.direction;
        EXPECT_EQ(c.deferred() - deferred_before,
                  static_cast<uint64_t>(total - queue_drain_limit + total - 2 * queue_drain_limit))
            << c.direction;
        EXPECT_EQ(c.timers.size(), 0) << c.direction;
    }
}
