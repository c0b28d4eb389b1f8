// Recursive named locks and the process-wide lock switches.
//
// Every lock of the system is a `named_mutex`: a recursive lock whose
// operations name their caller (the calling function's own name and a step
// number, 1, 2, 3 ... in the order of the lock calls in that function).  A
// tracing level, set per lock at run time, turns on ownership checks, timed
// locking and a ring of the last 128 lock records; problems are appended to
// "mutex.txt" and never change the caller's path.
//
// While start-up runs on one thread `locking_disabled` is true and every lock
// operation returns at once.  The mutexes are constant-initialised, so they
// work before any static constructor runs; the locks the allocator needs are
// never destroyed (see no_destroy.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>

// True from program start until the threads are started; then false for good.
extern bool locking_disabled;

// Kernel thread id of the calling thread, cached per thread (0 until the
// thread first asks).
extern constinit thread_local int cached_thread_id;
int fetch_thread_id();
inline int current_thread_id() {
    int id = cached_thread_id;
    return id != 0 ? id : fetch_thread_id();
}

// The lock word under a named_mutex: a futex-based recursive mutex that can
// wait with a deadline on the monotonic clock.  Constant-initialised and
// trivially destructible, so it is usable before and after static
// construction.  Taking a free lock is one compare-and-swap and releasing it
// one exchange, both inline; only a contended lock enters the kernel.
class recursive_lock {
public:
    constexpr recursive_lock() = default;
    void lock() {
        int self = current_thread_id();
        if (owner_.load(std::memory_order_relaxed) == self) {
            ++depth_;
            return;
        }
        int c = 0;
        if (!state_.compare_exchange_strong(c, 1, std::memory_order_acquire)) acquire_contended(c, nullptr);
        owner_.store(self, std::memory_order_relaxed);
        depth_ = 1;
    }
    // Waits until the monotonic deadline at most; false when it passed.
    bool lock_until(const timespec& monotonic_deadline);
    // Returns the remaining nesting depth (0 when the lock was released), -1
    // when the caller does not hold the lock.
    int unlock() {
        if (!held_by_caller()) return -1;
        if (--depth_ > 0) return depth_;
        owner_.store(0, std::memory_order_relaxed);
        if (state_.exchange(0, std::memory_order_release) == 2) wake_one();
        return 0;
    }
    bool held_by_caller() const { return owner_.load(std::memory_order_relaxed) == current_thread_id(); }
    // True while any thread holds the lock.
    bool held() const { return state_.load(std::memory_order_relaxed) != 0; }

private:
    // The slow path of a taking that found the lock held (state c).
    bool acquire_contended(int c, const timespec* deadline);
    void wake_one();
    std::atomic<int> state_{0};  // 0 free, 1 held, 2 held with waiters
    std::atomic<int> owner_{0};  // kernel thread id of the holder, 0 when free
    int depth_ = 0;              // written only by the holder
};

struct lock_record {
    const char* caller = nullptr;
    int32_t step = 0;
    int32_t depth = 0;
    uint8_t kind = 0;  // 0 lock or unlock, 1 ownership check
    uint64_t time = 0;
};

class named_mutex {
public:
    static constexpr int ring_size = 128;

    constexpr named_mutex() = default;
    ~named_mutex();
    named_mutex(const named_mutex&) = delete;
    named_mutex& operator=(const named_mutex&) = delete;

    // At level 0 a lock operation is the flag test and the lock word alone.
    void lock(const char* caller, int step) {
        if (locking_disabled) return;
        unsigned level = this->level();
        if (level == 0)
            os_lock_.lock();
        else
            lock_traced(caller, step, level);
    }
    void unlock(const char* caller, int step) {
        if (locking_disabled) return;
        unsigned level = this->level();
        if (level == 0)
            os_lock_.unlock();
        else
            unlock_traced(caller, step, level);
    }
    void must_own(const char* caller, int step) {
        if (level() != 0 && !locking_disabled) must_own_slow(caller, step);
    }
    void must_not_own(const char* caller, int step);

    // The level may change while other threads use the lock; each operation
    // reads it once.
    void set_level(unsigned level) { level_.store(level, std::memory_order_relaxed); }
    unsigned level() const { return level_.load(std::memory_order_relaxed); }
    void set_name(const char* name) { name_ = name; }
    const char* name() const { return name_; }

    // Appends a report to "mutex.txt": the message with caller and step, the
    // lock's name, the time, the pid and the records, newest first.
    void report(int step, const char* message, const char* caller);

    // Number of valid records (0 to 128); for diagnostics and tests.
    int record_count() const { return record_count_; }
    // Record i counted back from the newest (0 is the newest).
    const lock_record& record_back(int i) const;

private:
    void lock_traced(const char* caller, int step, unsigned level);
    void unlock_traced(const char* caller, int step, unsigned level);
    void must_own_slow(const char* caller, int step);
    void add_record(const char* caller, int step, int depth, uint8_t kind, uint64_t time);
    int last_depth() const;

    recursive_lock os_lock_;
    std::atomic<int> owner_{0};  // traced holder (levels 1 and 2), 0 when free
    uint64_t lock_time_ = 0;
    const char* name_ = nullptr;
    std::atomic<unsigned> level_{0};
    int record_count_ = 0;
    int ring_position_ = 0;
    lock_record records_[ring_size]{};
};

// RAII holder for code that locks a named_mutex for the length of a scope.
class named_lock {
public:
    named_lock(named_mutex& m, const char* caller, int step) : m_(m), caller_(caller), step_(step) {
        m_.lock(caller_, step_);
    }
    ~named_lock() { m_.unlock(caller_, step_); }
    named_lock(const named_lock&) = delete;
    named_lock& operator=(const named_lock&) = delete;

private:
    named_mutex& m_;
    const char* caller_;
    int step_;
};

// The two locks under which each half of the process runs.
extern named_mutex& ctrl_run_mutex;
extern named_mutex& srv_run_mutex;

// Locks whose tracing level follows the setting `thread_level`, by keyword:
// "ctrl", "srv" and "str" are built in; the owners of the log lock ("log")
// and of the local-address lookup lock ("ip") register theirs once at
// start-up.  Other keywords are ignored: every other lock stays at level 0.
void register_traced_lock(const char* keyword, named_mutex* lock);

// Applies a `thread_level` text ("ctrl=2 log=1" ...) to the traced locks.
void apply_thread_level(const char* text);
