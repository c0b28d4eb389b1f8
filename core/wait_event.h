// A sleeping point for a thread: a count of pending signals that the thread
// sleeps on, addressed by an integer identifier.
//
// The timer threads, the logging thread and the media file thread sleep on
// one each until they are signalled or a time-out passes.  Signals are
// counted, not flagged: a signal sent before the waiter arrives is not lost,
// and two signals let two waits return at once.  Waits are timed on the
// monotonic clock.
//
// Signalling and waiting take no lock: the count is one atomic word that the
// waiter sleeps on in the kernel (futex), and a signal enters the kernel
// only when a waiter sleeps.  So a thread that hands work to another wakes
// it with one system call, and the woken thread finds nothing held that it
// would have to wait for in turn.  The registry that maps identifiers to
// events has its own plain mutex, the innermost lock of the process; it is
// taken only when an event first gets its identifier, when it is destroyed,
// and by the functions that address an event by identifier.
#pragma once

#include <atomic>
#include <cstdint>

enum class wait_result { failed = 0, timed_out = 1, signalled = 2 };

class wait_event {
public:
    wait_event() = default;
    ~wait_event();
    wait_event(const wait_event&) = delete;
    wait_event& operator=(const wait_event&) = delete;

    // Consumes one pending signal, waiting at most `ms` milliseconds for one
    // (read as unsigned, so -1 waits about 49.7 days).
    wait_result wait(uint32_t ms);
    wait_result wait_forever();
    void signal();
    // Gives the event its identifier ahead of the first wait or signal.
    void prepare();
    int32_t id() const { return id_.load(std::memory_order_acquire); }

private:
    // One pending signal taken when there is one.
    bool take();
    // Sleeps while no signal is pending, at most until the deadline (null:
    // no limit).
    wait_result sleep_until(const struct timespec* deadline);

    std::atomic<int32_t> id_{0};
    std::atomic<uint32_t> pending_{0};
    std::atomic<uint32_t> sleepers_{0};
};

// Signals the event with this identifier, if it exists.
void wait_event_signal(int32_t id);
// Waits on the event with this identifier, if it exists; failed otherwise.
// The event must outlive the wait.
wait_result wait_event_wait(int32_t id, uint32_t ms);
