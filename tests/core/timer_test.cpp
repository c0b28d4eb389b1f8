// Timers and timer queues on one thread: order, re-arming, clearing from
// callbacks, copies, delays and the wake-up of a sleeping queue thread.
#include "core/timer.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/clock.h"

namespace {

// Timers are armed with callbacks that append their argument here or count their runs, and the
// tests then drain the queue by hand, so everything happens on the calling thread. The vector
// outlives a single test, so a test that reads it clears it first. Order is checked through the
// recorded numbers, and state through the queue size and the armed flag. The last test drives the
// same operations at random against an ordered map.
std::vector<int32_t> fired;
void record(int32_t n) { fired.push_back(n); }

// Runs every entry of the queue that is due now, in order.
void run_due(timeout_queue& q) {
    for (;;) {
        uint64_t now = 0;
        int32_t id = 0;
        // A positive wait and the -1 of an empty queue both end the loop. The delay is asked again
        // after each callback, so an entry that a callback arms for now still runs in the same
        // call.
        if (q.delay(now, id) != 0) return;
        q.next();
    }
}

// Ten milliseconds back, so an entry armed for this time is due as soon as the queue is asked.
uint64_t past() { return clock_ns() - ms_to_ns(10); }

}  // namespace

TEST(timer, equal_due_times_fire_in_arming_order) {
    fired.clear();
    timeout_queue q;
    timeout t[4];
    // Read once and shared: a fresh clock reading for each timer could give rising due times, and
    // the rule for ties would go untested.
    uint64_t due = past();
    for (int i = 0; i < 4; ++i) t[i].callback_at(q, due, callback_argument(record, i));
    // Re-arming the first for the same due time moves it behind the others.
    t[0].callback_at(q, due, callback_argument(record, 0));
    EXPECT_EQ(q.size(), 4);
    run_due(q);
    EXPECT_EQ(fired, (std::vector<int32_t>{1, 2, 3, 0}));
    EXPECT_EQ(q.size(), 0);
    // Firing disarms the timer object as well as removing its entry.
    for (const timeout& x : t) EXPECT_FALSE(x.is_armed());
}

TEST(timer, rearming_replaces_the_entry) {
    fired.clear();
    timeout_queue q;
    timeout t;
    t.callback(q, s_to_ns(60), callback_argument(record, 1));
    t.callback(q, 0, callback_argument(record, 2));
    // A leftover minute-long entry would not fire during the test, so only the size reveals it.
    EXPECT_EQ(q.size(), 1);
    run_due(q);
    EXPECT_EQ(fired, std::vector<int32_t>{2});
    // Moving to another queue leaves the first one.
    timeout_queue other;
    t.callback(q, s_to_ns(60), callback_argument(record, 3));
    t.callback(other, s_to_ns(60), callback_argument(record, 3));
    EXPECT_EQ(q.size(), 0);
    EXPECT_EQ(other.size(), 1);
}

TEST(timer, zero_and_negative_delays_are_due_at_once) {
    fired.clear();
    timeout_queue q;
    timeout a, b;
    a.callback(q, 0, callback_argument(record, 1));
    // If the negative delay were subtracted from the clock, this timer would sort ahead of the
    // first. The expected order 1, 2 shows that it counts as zero.
    b.callback(q, -static_cast<int64_t>(ms_to_ns(500)), callback_argument(record, 2));
    uint64_t now = 0;
    int32_t id = 0;
    EXPECT_EQ(q.delay(now, id), 0);
    run_due(q);
    EXPECT_EQ(fired, (std::vector<int32_t>{1, 2}));
}

TEST(timer, delay_and_wait_id) {
    timeout_queue q;
    uint64_t now = 0;
    // An arbitrary marker: an empty queue must leave the identifier as it was, yet still fill in
    // the current time.
    int32_t id = 12345;
    EXPECT_EQ(q.delay(now, id), -1);
    EXPECT_EQ(id, 12345);
    EXPECT_NE(now, 0u);
    EXPECT_EQ(q.wait_id(), 0);
    timeout t;
    t.callback(q, ms_to_ns(800), callback_argument(record, 1));
    int32_t d = q.delay(now, id);
    // The lower bound leaves about 100 ms for a slow machine between arming and asking.
    EXPECT_GT(d, 700);
    EXPECT_LE(d, 800);
    EXPECT_EQ(id, q.wait_id());
    EXPECT_NE(id, 0);
    timeout earlier;
    earlier.callback(q, ms_to_ns(100), callback_argument(record, 2));
    // The variable still holds the identifier of the 800 ms entry, so a new first entry must bring
    // a different one.
    EXPECT_NE(q.wait_id(), id);
}

// A delay beyond the 32-bit millisecond range is clamped, never wrapped into
// "due now".
TEST(timer, huge_delays_are_clamped) {
    fired.clear();
    timeout_queue q;
    timeout a, b, c;
    a.callback(q, INT64_MAX, callback_argument(record, 1));
    // Three times the 32-bit millisecond range, about 74 days. The multiplication is done in 64
    // bits, where 6442450941000000 fits.
    b.callback(q, int64_t{INT32_MAX} * 1000000 * 3, callback_argument(record, 2));
    c.callback_at(q, UINT64_MAX - 5, callback_argument(record, 3));
    uint64_t now = 0;
    int32_t id = 0;
    int32_t d = q.delay(now, id);
    // The margin of 10000 ms covers the time that passes between arming and asking.
    EXPECT_GT(d, INT32_MAX - 10000);
    EXPECT_GT(ms_until_timeout(a), INT32_MAX - 10000);
    EXPECT_GT(seconds_until_timeout(c), INT32_MAX / 1000 - 10);
    EXPECT_GT(seconds_until_timeout(b), 0);
    EXPECT_EQ(fired.size(), 0u);
}

namespace {
// Callbacks receive only a number, so they reach the queue and the timers through these pointers,
// which a test must set before it fires anything.
timeout_queue* self_queue;
timeout* self_timer;
timeout* other_timer;
int self_runs = 0;
void clear_self(int32_t) {
    ++self_runs;
    self_timer->clear();  // already disarmed: harmless
    other_timer->clear();
}
// The argument counts down: starting with 3 it runs for 3, 2, 1 and 0, which makes four runs.
void rearm_self(int32_t n) {
    ++self_runs;
    if (n > 0) self_timer->callback(*self_queue, 0, callback_argument(rearm_self, n - 1));
}
// The timer is deleted while its own callback runs, so the queue must not touch the timer object
// once the callback has been entered.
void destroy_self(int32_t) {
    ++self_runs;
    delete self_timer;
    self_timer = nullptr;
}
}  // namespace

TEST(timer, callbacks_may_clear_rearm_and_destroy_their_timers) {
    timeout_queue q;
    self_queue = &q;
    timeout a, b;
    self_timer = &a;
    other_timer = &b;
    fired.clear();
    // Due in a second and cleared by the first callback, so its number 9 must never be recorded.
    b.callback(q, s_to_ns(1), callback_argument(record, 9));
    a.callback(q, 0, callback_argument(clear_self, 0));
    self_runs = 0;
    run_due(q);
    EXPECT_EQ(self_runs, 1);
    EXPECT_FALSE(b.is_armed());
    EXPECT_EQ(q.size(), 0);

    self_runs = 0;
    a.callback(q, 0, callback_argument(rearm_self, 3));
    run_due(q);
    EXPECT_EQ(self_runs, 4);
    EXPECT_FALSE(a.is_armed());

    self_runs = 0;
    self_timer = new timeout;
    // Counted after the allocation, so the delete inside the callback must bring the count to one
    // less.
    int before = timeout_objects();
    self_timer->callback(q, 0, callback_argument(destroy_self, 0));
    run_due(q);
    EXPECT_EQ(self_runs, 1);
    EXPECT_EQ(timeout_objects(), before - 1);
    EXPECT_EQ(fired.size(), 0u);
}

TEST(timer, destroying_an_armed_timer_removes_its_entry) {
    fired.clear();
    timeout_queue q;
    int before = timeout_objects();
    {
        timeout t;
        EXPECT_EQ(timeout_objects(), before + 1);
        t.callback(q, 0, callback_argument(record, 1));
        EXPECT_EQ(q.size(), 1);
    }
    // The timer died while its entry was already due. An entry left behind would refer to a
    // destroyed object when the queue is run below.
    EXPECT_EQ(q.size(), 0);
    EXPECT_EQ(timeout_objects(), before);
    run_due(q);
    EXPECT_TRUE(fired.empty());
}

TEST(timer, copies) {
    fired.clear();
    timeout_queue q;
    timeout a;
    a.callback(q, ms_to_ns(700), callback_argument(record, 5));
    timeout b(a);
    EXPECT_TRUE(b.is_armed());
    EXPECT_EQ(b.due(), a.due());
    // The copy gets an entry of its own in the same queue instead of sharing the source's.
    EXPECT_EQ(q.size(), 2);
    timeout unarmed;
    timeout c(unarmed);
    EXPECT_FALSE(c.is_armed());
    c = a;
    EXPECT_EQ(q.size(), 3);
    EXPECT_EQ(c.due(), a.due());
    // Self-assignment must keep the entry; clearing the target before reading the source would
    // lose it.
    c = c;
    EXPECT_EQ(q.size(), 3);
    // Copying from an unarmed timer disarms the target, which takes the size from 3 back to 2.
    c = unarmed;
    EXPECT_FALSE(c.is_armed());
    EXPECT_EQ(q.size(), 2);
    // The copies fire with the source's callback, in arming order.
    a.callback_at(q, past(), callback_argument(record, 1));
    b.callback_at(q, past(), callback_argument(record, 2));
    // Takes over due time and argument 2 from its source but is armed later, so the 2 is recorded
    // twice, after the 1.
    timeout d(b);
    run_due(q);
    EXPECT_EQ(fired, (std::vector<int32_t>{1, 2, 2}));
}

TEST(timer, seconds_until_timeout_rounds) {
    timeout_queue q;
    timeout t;
    EXPECT_EQ(seconds_until_timeout(t), 0);
    EXPECT_EQ(ms_until_timeout(t), 0);
    EXPECT_TRUE(timeout_due_hex(t).empty());
    // A fixed reference time keeps the rounding independent of how long the test takes: 1499 ms
    // gives 1 second and 1500 ms gives 2.
    uint64_t base = clock_ns() + s_to_ns(100);
    t.callback_at(q, base + ms_to_ns(1499), callback_argument(record, 0));
    EXPECT_EQ(seconds_until_timeout_at(t, base), 1);
    t.callback_at(q, base + ms_to_ns(1500), callback_argument(record, 0));
    EXPECT_EQ(seconds_until_timeout_at(t, base), 2);
    EXPECT_EQ(timeout_due_hex(t).length(), 16);
    EXPECT_EQ(hex_to_u64(timeout_due_hex(t)), t.due());
}

TEST(timer, arming_and_firing_leave_the_callback_count_unchanged) {
    callback_fn f = reinterpret_cast<callback_fn>(record);
    timeout_queue q;
    timeout t;
    int32_t none = callback_none_count();
    t.callback(q, 0, callback_argument(record, 1));
    EXPECT_EQ(callback_live_count(f), 1);
    // While armed, the timer holds a real callback in place of the empty one, so the count of
    // empty ones drops by one until it fires.
    EXPECT_EQ(callback_none_count(), none - 1);
    run_due(q);
    EXPECT_EQ(callback_live_count(f), 0);
    EXPECT_EQ(callback_none_count(), none);
}

// Only an entry that becomes the first one signals the sleeping thread.
TEST(timer, only_a_new_first_entry_wakes_the_queue_thread) {
    timeout_queue q;
    wait_event e;
    q.register_wakeup(&e);
    timeout a, b, c;
    a.callback(q, s_to_ns(10), callback_argument(record, 1));
    // A successful wait also uses up the signal, so the next check starts with none pending.
    EXPECT_EQ(e.wait(0), wait_result::signalled);
    b.callback(q, s_to_ns(20), callback_argument(record, 2));
    EXPECT_EQ(e.wait(0), wait_result::timed_out);
    c.callback(q, s_to_ns(5), callback_argument(record, 3));
    EXPECT_EQ(e.wait(0), wait_result::signalled);
    q.unregister_wakeup();
    // This entry does become the first, but the event is no longer registered and stays
    // unsignalled.
    a.callback(q, 0, callback_argument(record, 1));
    EXPECT_EQ(e.wait(0), wait_result::timed_out);
    q.trigger_wakeup();  // nothing registered
}

// The heap against a reference model: random arming, re-arming, clearing and
// firing of 300 timers, compared step by step with an ordered map.
TEST(timer, matches_a_reference_model) {
    fired.clear();
    timeout_queue q;
    constexpr int n = 300;
    std::vector<timeout> timers(n);
    // The order number grows with every arming, so keys are unique and equal due times sort by
    // arming, as the queue must do.
    std::map<std::pair<uint64_t, uint64_t>, int> model;  // (due, order) -> timer
    std::vector<std::pair<uint64_t, uint64_t>> key(n);
    std::vector<bool> armed(n, false);
    uint64_t order = 0;
    uint64_t base = clock_ns() / 2;  // in the past, even just after boot (the clock counts from it)
    std::mt19937 rng(7);
    for (int step = 0; step < 20000; ++step) {
        int i = static_cast<int>(rng() % n);
        // 0 and 1 arm, 2 clears and 3 fires, so timers are armed about twice as often as they are
        // cleared.
        int op = static_cast<int>(rng() % 4);
        if (op <= 1) {
            uint64_t due = base + ms_to_ns(static_cast<int32_t>(rng() % 50));  // many equal due times
            // The old key has to be erased before it is overwritten below, or the model would keep
            // an entry the queue has dropped.
            if (armed[i]) model.erase(key[i]);
            timers[i].callback_at(q, due, callback_argument(record, i));
            key[i] = {due, order++};
            model[key[i]] = i;
            armed[i] = true;
        } else if (op == 2) {
            // Called for unarmed timers too, where it must change nothing.
            timers[i].clear();
            if (armed[i]) model.erase(key[i]);
            armed[i] = false;
        } else if (!model.empty()) {
            fired.clear();
            // No delay check is needed, because every due time here lies in the past and the model
            // says an entry exists.
            q.next();
            ASSERT_EQ(fired.size(), 1u);
            int expected = model.begin()->second;
            ASSERT_EQ(fired[0], expected) << "step " << step;
            model.erase(model.begin());
            // The timer that fired is the model's first, not the one drawn for this step.
            armed[expected] = false;
        }
        ASSERT_EQ(q.size(), static_cast<int32_t>(model.size()));
    }
}
