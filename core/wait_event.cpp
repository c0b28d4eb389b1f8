/*
 * Threads sleep on a counted futex word, and a process-wide table finds events by integer
 * identifier. A signal raises the count; a wait takes one off, sleeping while it is 0. An event
 * enters the table at its first use and leaves it in its destructor, and the table's mutex is not
 * held during a sleep.
 */
#include "core/wait_event.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>
#include <map>

#include "core/clock.h"
#include "core/no_destroy.h"

namespace {

struct event_registry {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    std::map<int32_t, wait_event*> events;
    int32_t next_id = 1;
};

event_registry& registry() {
    static no_destroy<event_registry> r;
    return r.value;
}

class registry_guard {
public:
    registry_guard() { pthread_mutex_lock(&registry().mutex); }
    ~registry_guard() { pthread_mutex_unlock(&registry().mutex); }
};

// Caller holds the registry mutex.
void register_event(std::atomic<int32_t>& id, wait_event* event) {
    // Looked at again under the mutex: two threads may both have read 0 in ensure_id, and the
    // second must not register the event twice.
    if (id.load(std::memory_order_relaxed) != 0) return;
    event_registry& r = registry();
    int32_t n = r.next_id++;
    r.events[n] = event;
    id.store(n, std::memory_order_release);
}

void ensure_id(std::atomic<int32_t>& id, wait_event* event) {
    if (id.load(std::memory_order_acquire) != 0) return;
    registry_guard g;
    register_event(id, event);
}

long futex(std::atomic<uint32_t>* word, int op, uint32_t value, const timespec* deadline) {
    // The bitset wait takes an absolute monotonic deadline, so sleep_until can pass the same one
    // again after an early wake-up.
    return syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), op, value, deadline, nullptr, FUTEX_BITSET_MATCH_ANY);
}

bool passed(const timespec& deadline) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
}

}  // namespace

wait_event::~wait_event() {
    int32_t n = id_.load(std::memory_order_acquire);
    if (n == 0) return;
    registry_guard g;
    registry().events.erase(n);
}

void wait_event::prepare() { ensure_id(id_, this); }

bool wait_event::take() {
    uint32_t p = pending_.load(std::memory_order_acquire);
    // A failed exchange reloads p, so the loop retries with the new count and gives up at 0.
    while (p != 0)
        if (pending_.compare_exchange_weak(p, p - 1, std::memory_order_acq_rel)) return true;
    return false;
}

// The waiter counts itself among the sleepers before it sleeps, and the
// kernel sleeps only while the count is still 0; a signal raises the count
// before it looks for sleepers.  So either the signal sees the sleeper and
// wakes it, or the sleeper sees the signal and does not sleep.
wait_result wait_event::sleep_until(const timespec* deadline) {
    for (;;) {
        if (take()) return wait_result::signalled;
        if (deadline && passed(*deadline)) return wait_result::timed_out;
        sleepers_.fetch_add(1, std::memory_order_seq_cst);
        long rc = futex(&pending_, FUTEX_WAIT_BITSET_PRIVATE, 0, deadline);
        int e = errno;
        sleepers_.fetch_sub(1, std::memory_order_relaxed);
        // A signal may have come just as the time ran out, so the count is tried once more.
        if (rc == -1 && e == ETIMEDOUT) return take() ? wait_result::signalled : wait_result::timed_out;
        // EAGAIN means the count was no longer 0, EINTR that a signal handler ran; both go round
        // again, as does a wake-up whose signal another waiter took.
        if (rc == -1 && e != EAGAIN && e != EINTR) return wait_result::failed;
    }
}

wait_result wait_event::wait(uint32_t ms) {
    ensure_id(id_, this);
    if (take()) return wait_result::signalled;
    if (ms == 0) return wait_result::timed_out;
    timespec deadline = deadline_after_ms(ms);
    return sleep_until(&deadline);
}

wait_result wait_event::wait_forever() {
    ensure_id(id_, this);
    return sleep_until(nullptr);
}

void wait_event::signal() {
    ensure_id(id_, this);
    pending_.fetch_add(1, std::memory_order_seq_cst);
    if (sleepers_.load(std::memory_order_seq_cst) != 0) futex(&pending_, FUTEX_WAKE_PRIVATE, 1, nullptr);
}

void wait_event_signal(int32_t id) {
    // Held across signal(), so the destructor cannot remove the event midway. signal() does not
    // lock it again, since a listed event already has its identifier.
    registry_guard g;
    auto it = registry().events.find(id);
    if (it != registry().events.end()) it->second->signal();
}

wait_result wait_event_wait(int32_t id, uint32_t ms) {
    wait_event* event = nullptr;
    {
        registry_guard g;
        auto it = registry().events.find(id);
        if (it == registry().events.end()) return wait_result::failed;
        event = it->second;
    }
    return event->wait(ms);
}
