// The two queues under load from real threads: two control-half posters and
// two server-half posters each send 100 000 messages while the server timer
// thread and a control timer thread drain them.  Every message arrives once,
// and each sender's messages arrive in the order it posted them.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "channel/ctrl_messages.h"
#include "channel/queues.h"
#include "channel/server_threads.h"
#include "channel/srv_commands.h"
#include "core/timer.h"
#include "test_support.h"

namespace {
constexpr int per_sender = 100000;
constexpr int senders = 2;
constexpr int batch = 64;

// What one receiving half saw; written only by its consumer thread.
struct receiver {
    int32_t next[senders] = {};
    int64_t received = 0;
    int64_t out_of_order = 0;
    int64_t bad_sender = 0;
    std::atomic<bool> done{false};

    void take(const str& payload) {
        msg_fields f(payload);
        int32_t sender = f.to_int(1);
        int32_t seq = f.to_int(2);
        if (sender < 0 || sender >= senders) {
            ++bad_sender;
            return;
        }
        if (seq != next[sender]) ++out_of_order;
        next[sender] = seq + 1;
        if (++received == static_cast<int64_t>(senders) * per_sender) done.store(true);
    }
};
receiver at_server;
receiver at_control;

str message(int type, int sender, int seq) {
    return msg_item(type, msg_item_int(1, sender) + msg_item_int(2, seq) + msg_item(73, "INVITE sip:x SIP/2.0"));
}

// Runs rounds of a timer thread until its receiver has everything.
void consume(timer_thread& t, receiver& r) {
    t.half_lock->lock(t.caller, 1);
    while (!r.done.load()) timer_thread_round(t);
    t.half_lock->unlock(t.caller, 1);
}
}  // namespace

TEST(channel_threads, no_message_is_lost_or_reordered) {
    set_srv_command_handler(srv_command::soap_receive_packet, [](const str& p) { at_server.take(p); });
    set_ctrl_message_handler(ctrl_message::send_via_sip_client, [](const str& p) { at_control.take(p); });

    // The control timer thread flushes the control-to-server queue at the top
    // of every pass, as the process's own does.
    static timer_thread control;
    control.queue = &http_thread_queue;
    control.half_lock = &ctrl_run_mutex;
    control.caller = "cthread_func";
    control.before_round = pbxsrv_flush;

    locking_disabled = false;  // the process is multi-threaded from here on

    std::vector<std::thread> threads;
    threads.emplace_back(consume, std::ref(server_timer_thread), std::ref(at_server));
    threads.emplace_back(consume, std::ref(control), std::ref(at_control));
    for (int s = 0; s < senders; ++s) {
        // Control-half poster: posts under ctrl_run_mutex and flushes after
        // each batch, as the main loop does once per pass.
        threads.emplace_back([s] {
            for (int i = 0; i < per_sender; i += batch) {
                ctrl_run_mutex.lock("control_poster", 1);
                for (int j = i; j < i + batch && j < per_sender; ++j) pbxsrv_post(message(38, s, j));
                pbxsrv_flush();
                ctrl_run_mutex.unlock("control_poster", 1);
            }
        });
        // Server-half poster: reports under srv_run_mutex.
        threads.emplace_back([s] {
            for (int i = 0; i < per_sender; i += batch) {
                srv_run_mutex.lock("server_poster", 1);
                for (int j = i; j < i + batch && j < per_sender; ++j) out_post(message(58, s, j));
                srv_run_mutex.unlock("server_poster", 1);
            }
        });
    }
    for (std::thread& t : threads) t.join();

    for (receiver* r : {&at_server, &at_control}) {
        EXPECT_EQ(r->received, static_cast<int64_t>(senders) * per_sender);
        EXPECT_EQ(r->out_of_order, 0);
        EXPECT_EQ(r->bad_sender, 0);
        for (int s = 0; s < senders; ++s) EXPECT_EQ(r->next[s], per_sender);
    }
    EXPECT_EQ(pbxsrv_queue_size(), 0);
    EXPECT_EQ(out_queue_size(), 0);
}
