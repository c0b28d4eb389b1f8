// Timers and the three timer queues.
//
// All work that happens later runs from a timer queue: the control half's
// (`http_thread_queue`), the server half's (`sip_thread_queue`) and the RTP
// thread's (`rtp_thread_queue`).  A `timeout` is embedded in the object it
// serves; arming it puts one entry into a queue at a due time on the
// scheduler clock (`clock_ns`) with a `callback_argument` to run.  The thread
// that owns the queue sleeps until the first entry is due or an earlier one
// is inserted, then removes that entry and runs a copy of its callback under
// the half's lock.
//
// Guarantees:
//  - Entries with equal due times fire in the order they were armed.
//  - Re-arming a timer replaces its entry; one timer has at most one entry.
//  - A callback runs on a copy after its timer was disarmed, so it may re-arm
//    or clear its own timer, arm or clear any other, and destroy the object
//    that holds the timer.
//  - Delays beyond the 32-bit millisecond range (about 24.8 days) are
//    clamped to it; a huge delay never wraps into "due now".
//
// Locking: one process-wide `timer_lock` guards every queue and the queue
// link of every timer, so timers may be armed and cleared from any thread.
// It is never held while a callback runs, nor while the thread of a queue is
// woken for a new first entry.  Order: a half's lock, then
// `timer_lock`, then `callback_stats_lock` and the wait-event registry.
// Each queue is a 4-ary heap with back-pointers: arming, clearing and firing
// cost O(log n) and allocate nothing once the heap has grown.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/callback.h"
#include "core/named_mutex.h"
#include "core/wait_event.h"

class timeout_queue;

// The longest delay a timer takes: the largest 32-bit count of milliseconds.
constexpr int64_t max_timer_delay_ns = int64_t{INT32_MAX} * 1000000;

class timeout {
public:
    timeout();
    // An armed source gives a copy armed in the same queue at the same due
    // time with a copy of its callback; an unarmed one an unarmed timer.
    timeout(const timeout& other);
    timeout& operator=(const timeout& other);
    ~timeout();

    // Arms the timer `delay_ns` from now (now for 0 or less), replacing an
    // earlier arming.  Build the delay with ms_to_ns or s_to_ns.
    void callback(timeout_queue& queue, int64_t delay_ns, const callback_argument& argument);
    // The same at an absolute due time on the clock_ns scale.
    void callback_at(timeout_queue& queue, uint64_t due, const callback_argument& argument);
    // Disarms the timer and resets its callback.
    void clear();
    // The same for a caller that holds timer_lock.
    void clear_nolock();

    // Read without the lock, by the thread that owns the timer's object.
    bool is_armed() const { return queue_.load(std::memory_order_relaxed) != nullptr; }
    uint64_t due() const { return due_.load(std::memory_order_relaxed); }

private:
    friend class timeout_queue;
    // The event of the queue's sleeping thread when the entry became the
    // first: the caller signals it once it has released timer_lock, so that
    // the woken thread does not find the lock held.
    wait_event* arm(timeout_queue& queue, uint64_t due, const callback_argument& argument);
    void disarm();  // removes the entry and resets the callback

    callback_argument callback_;
    std::atomic<timeout_queue*> queue_{nullptr};
    std::atomic<uint64_t> due_{0};
    int32_t position_ = -1;  // index in the queue's heap while armed
};

class timeout_queue {
public:
    constexpr timeout_queue() = default;
    // Disarms the timers still in the queue (the process-wide queues are
    // never destroyed).
    ~timeout_queue();
    timeout_queue(const timeout_queue&) = delete;
    timeout_queue& operator=(const timeout_queue&) = delete;

    // Disarms every timer still in the queue, as a new process has none
    // (the destructor; tests that run many cases in one process).
    void disarm_all();
    // Milliseconds until the first entry (0 when it is due, at most
    // INT32_MAX), or -1 for an empty queue.  Stores the current time and,
    // unless the queue is empty, the first entry's identifier.
    int32_t delay(uint64_t& now, int32_t& id);
    // The first entry's identifier; 0 when the queue is empty.
    int32_t wait_id();
    // Runs the first entry (without looking at its due time): disarms its
    // timer, releases the lock and runs a copy of the callback.
    void next();
    int32_t size();

    // The event of the thread that sleeps on this queue; an insertion that
    // becomes the first entry signals it.
    void register_wakeup(wait_event* event);
    void unregister_wakeup();
    void trigger_wakeup();
    void trigger_wakeup_nolock();

private:
    friend class timeout;
    struct entry {
        uint64_t due;
        uint64_t order;  // insertion order among equal due times
        timeout* owner;
        int32_t id;
    };
    static bool before(const entry& a, const entry& b) {
        return a.due < b.due || (a.due == b.due && a.order < b.order);
    }
    wait_event* insert(uint64_t due, timeout* owner);
    void remove(int32_t position);
    void put(int32_t position, const entry& e);
    void sift_up(int32_t position, const entry& e);
    void sift_down(int32_t position, const entry& e);

    std::vector<entry> heap_;
    wait_event* wakeup_ = nullptr;
};

extern named_mutex& timer_lock;
extern timeout_queue& http_thread_queue;
extern timeout_queue& sip_thread_queue;
extern timeout_queue& rtp_thread_queue;

// Live timeout objects (the memory report's "timeout_objects").
int32_t timeout_objects();

// Whole seconds until the timer is due, rounded; 0 when not armed.
int32_t seconds_until_timeout(const timeout& t);
int32_t seconds_until_timeout_at(const timeout& t, uint64_t time);
// Milliseconds until due; 0 when not armed.
int32_t ms_until_timeout(const timeout& t);
// u64_to_hex of the due time; empty when not armed.
str timeout_due_hex(const timeout& t);

// A thread that runs one queue under its half's lock: the control timer
// thread, the server timer thread.
struct timer_thread {
    timeout_queue* queue = nullptr;
    named_mutex* half_lock = nullptr;
    const char* caller = "";                           // the thread function's name, for the lock records
    void (*before_round)() = nullptr;                  // flushes the half's outgoing messages
    void (*after_wait)() = nullptr;                    // takes in what the other half sent meanwhile
    void (*run_next)(timeout_queue& queue) = nullptr;  // runs the due entry; null runs queue->next()
    wait_event wakeup;
};
// One round: sleeps until the first entry is due (or an earlier one is
// inserted) and runs it.  The caller holds the half's lock, which the round
// releases while it sleeps.
void timer_thread_round(timer_thread& t);
// Takes the half's lock and runs rounds for ever.
[[noreturn]] void run_timer_thread(timer_thread& t);
