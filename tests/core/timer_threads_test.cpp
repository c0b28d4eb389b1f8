// Timer queues with a running queue thread and timers armed from other
// threads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/timer.h"
#include "tests/thread_state.h"

namespace {

// A queue thread as the control timer thread runs it, stoppable for tests.
class queue_thread {
public:
    explicit queue_thread(timeout_queue& q) : queue_(q) {
        t_.queue = &q;
        t_.half_lock = &ctrl_run_mutex;
        t_.caller = "cthread_func";
        thread_ = std::thread([this] {
            tid_.store(gettid());
            ctrl_run_mutex.lock("cthread_func", 1);
            while (!stop_.load()) timer_thread_round(t_);
            ctrl_run_mutex.unlock("cthread_func", 4);
        });
    }
    ~queue_thread() {
        stop_.store(true);
        // A due entry makes the thread leave its wait and see the flag.
        timeout wake;
        wake.callback(queue_, 0, callback_argument());
        thread_.join();
    }
    // Whether the thread waits for its next entry.
    bool waiting() const { return tid_.load() != 0 && thread_is_waiting(tid_.load()); }

private:
    timeout_queue& queue_;
    timer_thread t_;
    std::atomic<bool> stop_{false};
    std::atomic<int> tid_{0};
    std::thread thread_;
};

// Polls a condition for at most ten seconds.
template <class F>
bool eventually(F done) {
    for (int i = 0; i < 1000; ++i) {
        if (done()) return true;
        usleep(10000);
    }
    return done();
}

std::atomic<int> woken{0};
void wake_up(int32_t) { woken.fetch_add(1); }

}  // namespace

// An entry inserted before the first one wakes the sleeping thread at once;
// without the signal it would sleep for a minute.
TEST(timer_threads, an_earlier_entry_wakes_the_sleeping_thread) {
    locking_disabled = false;
    timeout_queue q;
    timeout far, soon;
    far.callback(q, s_to_ns(60), callback_argument(wake_up, 0));
    {
        queue_thread runner(q);
        // The thread is asleep on the minute-long delay.
        EXPECT_TRUE(eventually([&] { return runner.waiting(); }));
        soon.callback(q, 0, callback_argument(wake_up, 0));
        EXPECT_TRUE(eventually([] { return woken.load() == 1; }));
        EXPECT_TRUE(far.is_armed());
        far.clear();
    }
    EXPECT_EQ(woken.load(), 1);
}

namespace {
std::atomic<int> order_index{0};
std::atomic<int> order_seen[64];
void in_order(int32_t n) { order_seen[order_index.fetch_add(1)].store(n); }
}  // namespace

TEST(timer_threads, equal_due_times_fire_in_arming_order) {
    locking_disabled = false;
    timeout_queue q;
    queue_thread runner(q);
    std::vector<timeout> timers(64);
    uint64_t due = clock_ns() + ms_to_ns(50);
    for (int i = 0; i < 64; ++i) timers[static_cast<size_t>(i)].callback_at(q, due, callback_argument(in_order, i));
    ASSERT_TRUE(eventually([] { return order_index.load() == 64; }));
    for (int i = 0; i < 64; ++i) EXPECT_EQ(order_seen[i].load(), i);
}

namespace {
constexpr int arming_threads = 4;
constexpr int timers_per_thread = 100;
constexpr int rearms = 5;
timeout_queue* busy_queue;
std::vector<timeout>* busy_timers;
std::atomic<int> busy_fired{0};
std::atomic<int> remaining[arming_threads * timers_per_thread];

// Re-arms its own timer until its count is used up.
void busy(int32_t n) {
    busy_fired.fetch_add(1);
    if (remaining[n].fetch_sub(1) > 1)
        (*busy_timers)[static_cast<size_t>(n)].callback(*busy_queue, ms_to_ns(n % 3), callback_argument(busy, n));
}
void never(int32_t) { busy_fired.fetch_add(1000000); }
}  // namespace

// Timers armed and cleared from several threads while the queue thread runs
// callbacks that re-arm their own timers.
TEST(timer_threads, arming_from_many_threads) {
    locking_disabled = false;
    timeout_queue q;
    std::vector<timeout> timers(arming_threads * timers_per_thread);
    std::vector<timeout> cancelled(arming_threads * timers_per_thread);
    busy_queue = &q;
    busy_timers = &timers;
    for (auto& r : remaining) r.store(rearms + 1);
    queue_thread runner(q);
    std::vector<std::thread> threads;
    for (int k = 0; k < arming_threads; ++k) {
        threads.emplace_back([&, k] {
            for (int i = 0; i < timers_per_thread; ++i) {
                int n = k * timers_per_thread + i;
                cancelled[static_cast<size_t>(n)].callback(q, s_to_ns(30), callback_argument(never, n));
                timers[static_cast<size_t>(n)].callback(q, ms_to_ns(i % 7), callback_argument(busy, n));
                cancelled[static_cast<size_t>(n)].clear();
            }
        });
    }
    for (std::thread& t : threads) t.join();
    const int expected = arming_threads * timers_per_thread * (rearms + 1);
    EXPECT_TRUE(eventually([&] { return busy_fired.load() >= expected; }));
    // With the queue empty no callback is left to fire once more.
    EXPECT_TRUE(eventually([&] { return q.size() == 0; }));
    EXPECT_EQ(busy_fired.load(), expected);
    for (const timeout& t : timers) EXPECT_FALSE(t.is_armed());
}
