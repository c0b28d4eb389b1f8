// A sleeping point for a thread: a condition variable with a count of
// pending signals, addressed by an integer identifier.
//
// The timer threads, the logging thread and the media file thread sleep on
// one each until they are signalled or a time-out passes.  Signals are
// counted, not flagged: a signal sent before the waiter arrives is not lost,
// and two signals let two waits return at once.  Waits are timed on the
// monotonic clock.  The registry behind the events has its own plain mutex,
// the innermost lock of the process, so events work before the threads
// start too.
#pragma once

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
    int32_t id() const { return id_; }

private:
    int32_t id_ = 0;
};

// Signals the event with this identifier, if it exists.
void wait_event_signal(int32_t id);
// Waits on the event with this identifier, if it exists; failed otherwise.
wait_result wait_event_wait(int32_t id, uint32_t ms);
