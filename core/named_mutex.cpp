#include "core/named_mutex.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/clock.h"
#include "core/no_destroy.h"

constinit bool locking_disabled = true;

namespace {

long futex(std::atomic<int>* word, int op, int value, const timespec* timeout) {
    return syscall(SYS_futex, reinterpret_cast<int*>(word), op | FUTEX_PRIVATE_FLAG, value, timeout, nullptr,
                   FUTEX_BITSET_MATCH_ANY);
}

constexpr uint32_t lock_timeout_ms = 15000;
constexpr int long_hold_ms = 500;

}  // namespace

constinit thread_local int cached_thread_id = 0;

int fetch_thread_id() {
    cached_thread_id = static_cast<int>(syscall(SYS_gettid));
    return cached_thread_id;
}

// Drepper's three-state futex mutex; the uncontended taking is inline.
bool recursive_lock::acquire_contended(int c, const timespec* deadline) {
    if (c != 2) c = state_.exchange(2, std::memory_order_acquire);
    while (c != 0) {
        // FUTEX_WAIT_BITSET takes an absolute deadline on the monotonic clock.
        long r = futex(&state_, FUTEX_WAIT_BITSET, 2, deadline);
        if (r != 0 && errno == ETIMEDOUT) return false;
        c = state_.exchange(2, std::memory_order_acquire);
    }
    return true;
}

void recursive_lock::wake_one() { futex(&state_, FUTEX_WAKE, 1, nullptr); }

bool recursive_lock::lock_until(const timespec& monotonic_deadline) {
    int self = current_thread_id();
    if (owner_.load(std::memory_order_relaxed) == self) {
        ++depth_;
        return true;
    }
    int c = 0;
    if (!state_.compare_exchange_strong(c, 1, std::memory_order_acquire) && !acquire_contended(c, &monotonic_deadline))
        return false;
    owner_.store(self, std::memory_order_relaxed);
    depth_ = 1;
    return true;
}

// Runs at exit, while threads that are never joined may still hold the lock.
named_mutex::~named_mutex() {
    if (level() > 0 && os_lock_.held()) report(0, "Destructor called when mutex still locked", nullptr);
}

void named_mutex::add_record(const char* caller, int step, int depth, uint8_t kind, uint64_t time) {
    records_[ring_position_] = lock_record{caller, step, depth, kind, time};
    if (record_count_ < ring_size) ++record_count_;
    ring_position_ = (ring_position_ + 1) % ring_size;
}

int named_mutex::last_depth() const { return record_count_ == 0 ? 0 : record_back(0).depth; }

const lock_record& named_mutex::record_back(int i) const {
    return records_[((ring_position_ - 1 - i) % ring_size + ring_size) % ring_size];
}

void named_mutex::lock_traced(const char* caller, int step, unsigned level) {
    if (!os_lock_.lock_until(deadline_after_ms(lock_timeout_ms))) {
        report(step, "Locking the mutex timed out", caller);
        os_lock_.lock();
    }
    owner_.store(current_thread_id(), std::memory_order_relaxed);
    add_record(caller, step, record_count_ == 0 ? 1 : last_depth() + 1, 0, 0);
    lock_time_ = level >= 2 ? clock_ns() : 0;
}

void named_mutex::unlock_traced(const char* caller, int step, unsigned level) {
    if (record_count_ == 0) report(step, "Unlocking without previous locking", caller);
    if (level >= 2 && lock_time_ != 0 && ns_diff_ms(clock_ns(), lock_time_) > long_hold_ms)
        report(step, "Mutex was locked for more than 500 ms", caller);
    int depth = record_count_ == 0 ? 0 : last_depth() - 1;
    add_record(caller, step, depth, 0, 0);
    if (depth == 0) {
        owner_.store(0, std::memory_order_relaxed);
        lock_time_ = 0;
    }
    if (os_lock_.unlock() < 0) report(step, "Unlocking the mutex failed", caller);
}

void named_mutex::must_own_slow(const char* caller, int step) {
    if (owner_.load(std::memory_order_relaxed) != current_thread_id()) {
        report(step, "Must own", caller);
        return;
    }
    add_record(caller, step, last_depth(), 1, level() >= 2 ? clock_ns() : 0);
}

void named_mutex::must_not_own(const char* caller, int step) {
    if (level() == 0 || locking_disabled) return;
    if (owner_.load(std::memory_order_relaxed) == current_thread_id()) report(step, "Must not own", caller);
}

// Writes with plain stdio: a report may come from inside the allocator's own
// lock, so it must not build strings.
void named_mutex::report(int step, const char* message, const char* caller) {
    FILE* f = fopen("mutex.txt", "ab");
    if (!f) return;
    if (message && caller)
        fprintf(f, "%s: %s %d\r\n", message, caller, step);
    else
        fprintf(f, "Alert: %s %d\r\n", message ? message : "", step);
    if (name_) fprintf(f, "Name: %s\r\n", name_);
    fprintf(f, "Time: %d\r\n", static_cast<int>(now_ms() / 1000));
    fprintf(f, "PID: %d\r\n", static_cast<int>(getpid()));
    // The holder may add records meanwhile; a torn snapshot is acceptable
    // because every index stays inside the ring and callers are literals.
    int count = record_count_;
    uint64_t lock_time = lock_time_;
    for (int i = 0; i < count; ++i) {
        const lock_record& r = record_back(i);
        const char* who = r.caller ? r.caller : "";
        if (r.kind == 1) {
            if (r.time != 0 && lock_time != 0)
                fprintf(f, "  [T] %d %s:%d\r\n", ns_diff_ms(r.time, lock_time), who, r.step);
            else
                fprintf(f, "  [T] %s:%d\r\n", who, r.step);
        } else {
            fprintf(f, "  [%d] %s:%d\r\n", r.depth, who, r.step);
        }
    }
    fclose(f);
}

namespace {
constinit no_destroy<named_mutex> ctrl_run_storage;
constinit no_destroy<named_mutex> srv_run_storage;
constinit no_destroy<named_mutex> string_lock_storage;

struct traced_lock {
    const char* keyword;
    named_mutex* lock;
};
// The five traced locks, by keyword; the log lock and the lock of the local
// address lookup join when their owners register them.  The keywords "bw"
// and "tls" are read by apply_thread_level and trace nothing.
constexpr int traced_count = 5;
constinit traced_lock traced_locks[traced_count] = {{"ctrl", &ctrl_run_storage.value},
                                                    {"srv", &srv_run_storage.value},
                                                    {"log", nullptr},
                                                    {"str", &string_lock_storage.value},
                                                    {"ip", nullptr}};
}  // namespace

named_mutex& ctrl_run_mutex = ctrl_run_storage.value;
named_mutex& srv_run_mutex = srv_run_storage.value;
named_mutex& string_lock = string_lock_storage.value;

// Only the five traced keywords are accepted; any other lock stays at level 0.
void register_traced_lock(const char* keyword, named_mutex* lock) {
    if (!keyword) return;
    for (traced_lock& t : traced_locks)
        if (strcmp(t.keyword, keyword) == 0) t.lock = lock;
}

void apply_thread_level(const char* text) {
    unsigned levels[traced_count] = {};
    const char* p = text ? text : "";
    while (*p) {
        while (*p == ' ') ++p;
        const char* word = p;
        while (*p && *p != ' ') ++p;
        size_t len = static_cast<size_t>(p - word);
        if (len == 0) break;
        const char* eq = static_cast<const char*>(memchr(word, '=', len));
        size_t key_len = eq ? static_cast<size_t>(eq - word) : len;
        unsigned value = 0;
        if (eq)
            for (const char* d = eq + 1; d < p && *d >= '0' && *d <= '9'; ++d) value = value * 10 + (*d - '0');
        for (int i = 0; i < traced_count; ++i)
            if (strlen(traced_locks[i].keyword) == key_len && memcmp(traced_locks[i].keyword, word, key_len) == 0)
                levels[i] = value;
    }
    for (int i = 0; i < traced_count; ++i)
        if (traced_locks[i].lock) traced_locks[i].lock->set_level(levels[i]);
}
