#include "core/wait_event.h"

#include <pthread.h>

#include <cerrno>
#include <map>

#include "core/clock.h"
#include "core/no_destroy.h"

namespace {

struct event_entry {
    event_entry() {
        pthread_condattr_t attr;
        pthread_condattr_init(&attr);
        pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
        pthread_cond_init(&cond, &attr);
        pthread_condattr_destroy(&attr);
    }
    ~event_entry() { pthread_cond_destroy(&cond); }
    event_entry(const event_entry&) = delete;
    event_entry& operator=(const event_entry&) = delete;

    pthread_cond_t cond;
    int32_t pending = 0;
};

struct event_registry {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    std::map<int32_t, event_entry> entries;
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
event_entry& ensure(int32_t& id) {
    event_registry& r = registry();
    if (id == 0) {
        id = r.next_id++;
        r.entries.try_emplace(id);
    }
    return r.entries[id];
}

// Caller holds the registry mutex.  The deadline holds for the whole wait: a
// wake-up without a pending signal waits on for the rest of the time only,
// so a sleeper whose time-out is due (a timer thread) is never held past it.
wait_result wait_on(event_entry& e, const timespec* deadline) {
    for (;;) {
        if (e.pending > 0) {
            --e.pending;
            return wait_result::signalled;
        }
        int rc = deadline ? pthread_cond_timedwait(&e.cond, &registry().mutex, deadline)
                          : pthread_cond_wait(&e.cond, &registry().mutex);
        if (rc == ETIMEDOUT) return wait_result::timed_out;
        if (rc != 0) return wait_result::failed;
    }
}

}  // namespace

wait_event::~wait_event() {
    if (id_ == 0) return;
    registry_guard g;
    registry().entries.erase(id_);
}

void wait_event::prepare() {
    registry_guard g;
    ensure(id_);
}

wait_result wait_event::wait(uint32_t ms) {
    timespec deadline = deadline_after_ms(ms);
    registry_guard g;
    return wait_on(ensure(id_), &deadline);
}

wait_result wait_event::wait_forever() {
    registry_guard g;
    return wait_on(ensure(id_), nullptr);
}

void wait_event::signal() {
    registry_guard g;
    event_entry& e = ensure(id_);
    ++e.pending;
    pthread_cond_signal(&e.cond);
}

void wait_event_signal(int32_t id) {
    registry_guard g;
    auto it = registry().entries.find(id);
    if (it == registry().entries.end()) return;
    ++it->second.pending;
    pthread_cond_signal(&it->second.cond);
}

wait_result wait_event_wait(int32_t id, uint32_t ms) {
    timespec deadline = deadline_after_ms(ms);
    registry_guard g;
    auto it = registry().entries.find(id);
    if (it == registry().entries.end()) return wait_result::failed;
    return wait_on(it->second, &deadline);
}
