/*
 * Runs callbacks at their due times. An armed timeout owns one entry in a queue's heap; the entry
 * points to the timer and the timer knows its position, so re-arming, clearing and destroying need
 * no search. timer_lock guards the queues and the armed state of timers, and next releases it
 * before it runs a callback. A queue thread repeats timer_thread_round: read the delay to the
 * first entry, sleep, check that this entry is still first, then run it.
 */
#include "core/timer.h"

#include "core/clock.h"
#include "core/no_destroy.h"

namespace {

constinit no_destroy<named_mutex> timer_lock_storage;
constinit no_destroy<timeout_queue> http_queue_storage;
constinit no_destroy<timeout_queue> sip_queue_storage;
constinit no_destroy<timeout_queue> rtp_queue_storage;

// Guarded by timer_lock.  Identifiers let a sleeping thread see that the
// first entry changed; 0 means "empty queue" and is never handed out.
constinit int32_t next_entry_id = 1;
constinit uint64_t next_order = 0;

std::atomic<int32_t> live_timeouts{0};

int32_t take_entry_id() {
    int32_t id = next_entry_id;
    next_entry_id = next_entry_id == INT32_MAX ? 1 : next_entry_id + 1;
    return id;
}

// Tests due > now first because the unsigned difference would wrap for a time already past; such a
// time stays as it is and is due at once.
uint64_t clamp_due(uint64_t now, uint64_t due) {
    return due > now && due - now > static_cast<uint64_t>(max_timer_delay_ns) ? now + max_timer_delay_ns : due;
}

// Entry i has its children at 4i + 1 to 4i + 4 and its parent at (i - 1) / 4: the children of
// entry 1 are 5 to 8.
constexpr int32_t arity = 4;

}  // namespace

named_mutex& timer_lock = timer_lock_storage.value;
timeout_queue& http_thread_queue = http_queue_storage.value;
timeout_queue& sip_thread_queue = sip_queue_storage.value;
timeout_queue& rtp_thread_queue = rtp_queue_storage.value;

int32_t timeout_objects() { return live_timeouts.load(std::memory_order_relaxed); }

// ---- timeout ----

timeout::timeout() { live_timeouts.fetch_add(1, std::memory_order_relaxed); }

timeout::timeout(const timeout& other) {
    live_timeouts.fetch_add(1, std::memory_order_relaxed);
    wait_event* wake = nullptr;
    timer_lock.lock("timeout", 1);
    // The copy gets an entry of its own in the same queue, due at the same time. `other` is read
    // under the lock because another thread may be disarming it.
    if (timeout_queue* q = other.queue_.load(std::memory_order_relaxed)) wake = arm(*q, other.due(), other.callback_);
    timer_lock.unlock("timeout", 2);
    // Signalled after the unlock, so that the woken thread does not run straight into timer_lock.
    if (wake) wake->signal();
}

timeout& timeout::operator=(const timeout& other) {
    // Without this test disarm would drop the very entry and callback that are to be copied.
    if (this == &other) return *this;
    wait_event* wake = nullptr;
    timer_lock.lock("operator=", 1);
    disarm();
    if (timeout_queue* q = other.queue_.load(std::memory_order_relaxed)) wake = arm(*q, other.due(), other.callback_);
    timer_lock.unlock("operator=", 2);
    if (wake) wake->signal();
    return *this;
}

timeout::~timeout() {
    // The heap entry holds a pointer to this timer and must be gone before the memory is.
    clear();
    live_timeouts.fetch_sub(1, std::memory_order_relaxed);
}

void timeout::callback(timeout_queue& queue, int64_t delay_ns, const callback_argument& argument) {
    if (delay_ns > max_timer_delay_ns) delay_ns = max_timer_delay_ns;
    timer_lock.lock("callback", 1);
    uint64_t now = clock_ns();
    wait_event* wake = arm(queue, delay_ns > 0 ? now + static_cast<uint64_t>(delay_ns) : now, argument);
    timer_lock.unlock("callback", 2);
    if (wake) wake->signal();
}

void timeout::callback_at(timeout_queue& queue, uint64_t due, const callback_argument& argument) {
    timer_lock.lock("callback", 1);
    wait_event* wake = arm(queue, clamp_due(clock_ns(), due), argument);
    timer_lock.unlock("callback", 2);
    if (wake) wake->signal();
}

void timeout::clear() {
    timer_lock.lock("clear", 1);
    disarm();
    timer_lock.unlock("clear", 2);
}

void timeout::clear_nolock() {
    timer_lock.must_own("clear_nolock", 1);
    disarm();
}

// Replaces the timer's entry (if any) by one at `due`, and its callback by
// `argument` (which may be its own).  Caller holds timer_lock.
wait_event* timeout::arm(timeout_queue& queue, uint64_t due, const callback_argument& argument) {
    // The old entry is removed directly, not through disarm, whose reset would empty `argument`
    // when it is this timer's own callback.
    if (timeout_queue* old = queue_.load(std::memory_order_relaxed)) old->remove(position_);
    due_.store(due, std::memory_order_relaxed);
    wait_event* wake = queue.insert(due, this);
    queue_.store(&queue, std::memory_order_relaxed);
    callback_ = argument;
    return wake;
}

// Caller holds timer_lock.
void timeout::disarm() {
    if (timeout_queue* q = queue_.load(std::memory_order_relaxed)) {
        q->remove(position_);
        queue_.store(nullptr, std::memory_order_relaxed);
        due_.store(0, std::memory_order_relaxed);
        position_ = -1;
    }
    callback_.reset();
}

// ---- timeout_queue ----

timeout_queue::~timeout_queue() { disarm_all(); }

// Each pass takes the last entry, which remove drops without moving another one.
void timeout_queue::disarm_all() {
    timer_lock.lock("disarm_all", 1);
    while (!heap_.empty()) heap_.back().owner->disarm();
    timer_lock.unlock("disarm_all", 2);
}

// Entries reach their final slot through here, which keeps owner->position_ equal to the entry's
// index; remove depends on that.
void timeout_queue::put(int32_t position, const entry& e) {
    heap_[static_cast<size_t>(position)] = e;
    e.owner->position_ = position;
}

// Moves a hole up instead of swapping. `e` must not refer to a heap slot, as put overwrites slots
// on the way; insert and remove pass local copies.
void timeout_queue::sift_up(int32_t i, const entry& e) {
    while (i > 0) {
        int32_t parent = (i - 1) / arity;
        if (!before(e, heap_[static_cast<size_t>(parent)])) break;
        put(i, heap_[static_cast<size_t>(parent)]);
        i = parent;
    }
    put(i, e);
}

void timeout_queue::sift_down(int32_t i, const entry& e) {
    int32_t n = static_cast<int32_t>(heap_.size());
    for (;;) {
        int32_t first = i * arity + 1;
        if (first >= n) break;
        int32_t last = first + arity < n ? first + arity : n;
        int32_t best = first;
        for (int32_t c = first + 1; c < last; ++c)
            if (before(heap_[static_cast<size_t>(c)], heap_[static_cast<size_t>(best)])) best = c;
        if (!before(heap_[static_cast<size_t>(best)], e)) break;
        put(i, heap_[static_cast<size_t>(best)]);
        i = best;
    }
    put(i, e);
}

// Caller holds timer_lock.
wait_event* timeout_queue::insert(uint64_t due, timeout* owner) {
    timer_lock.must_own("insert", 1);
    entry e{due, next_order++, owner, take_entry_id()};
    heap_.push_back(e);
    sift_up(static_cast<int32_t>(heap_.size()) - 1, e);
    // Only a new first entry shortens the wait, so only then is the thread's event handed back for
    // signalling.
    return owner->position_ == 0 ? wakeup_ : nullptr;
}

// Caller holds timer_lock.
void timeout_queue::remove(int32_t position) {
    int32_t last = static_cast<int32_t>(heap_.size()) - 1;
    // Ignores -1, the position of a disarmed timer. Removing the first entry signals nobody: the
    // sleeping thread finds another id after its wait and starts a new round.
    if (position < 0 || position > last) return;
    entry moved = heap_[static_cast<size_t>(last)];
    heap_.pop_back();
    if (position == last) return;
    // The last entry fills the hole and moves whichever way restores order.
    if (position > 0 && before(moved, heap_[static_cast<size_t>((position - 1) / arity)]))
        sift_up(position, moved);
    else
        sift_down(position, moved);
}

void timeout_queue::trigger_wakeup_nolock() {
    timer_lock.must_own("trigger_wakeup_nolock", 1);
    if (wakeup_) wakeup_->signal();
}

void timeout_queue::trigger_wakeup() {
    timer_lock.lock("trigger_wakeup", 1);
    trigger_wakeup_nolock();
    timer_lock.unlock("trigger_wakeup", 2);
}

void timeout_queue::register_wakeup(wait_event* event) {
    timer_lock.lock("register_wakeup", 1);
    wakeup_ = event;
    timer_lock.unlock("register_wakeup", 2);
}

void timeout_queue::unregister_wakeup() {
    timer_lock.lock("register_wakeup", 1);
    wakeup_ = nullptr;
    timer_lock.unlock("register_wakeup", 2);
}

// Returns -1 for an empty queue, leaving `id` untouched, and 0 for an overdue entry.
int32_t timeout_queue::delay(uint64_t& now, int32_t& id) {
    timer_lock.lock("delay", 1);
    now = clock_ns();
    int32_t d = -1;
    if (!heap_.empty()) {
        id = heap_[0].id;
        int64_t ms = ns_to_ms_rounded(ns_diff(heap_[0].due, now));
        d = ms < 0 ? 0 : ms > INT32_MAX ? INT32_MAX : static_cast<int32_t>(ms);
    }
    timer_lock.unlock("delay", 2);
    return d;
}

int32_t timeout_queue::wait_id() {
    timer_lock.lock("wait_id", 1);
    int32_t id = heap_.empty() ? 0 : heap_[0].id;
    timer_lock.unlock("wait_id", 2);
    return id;
}

int32_t timeout_queue::size() {
    timer_lock.lock("size", 1);
    int32_t n = static_cast<int32_t>(heap_.size());
    timer_lock.unlock("size", 2);
    return n;
}

// Takes the first entry whether or not it is due; the caller has to check that.
void timeout_queue::next() {
    timer_lock.lock("next", 1);
    if (heap_.empty()) {
        timer_lock.unlock("next", 2);
        return;
    }
    timeout* owner = heap_[0].owner;
    // The callback runs on its own argument taken from a disarmed timer: it
    // may re-arm, clear or destroy the timer without touching what runs.
    // (Taking the argument over counts as a copy followed by a reset.)
    callback_argument local;
    local.swap(owner->callback_);
    owner->disarm();
    timer_lock.unlock("next", 3);
    // Once the lock is free another thread can destroy the owner, so only the local argument is
    // used from here on.
    local.run();
}

// ---- queries ----

int32_t seconds_until_timeout_at(const timeout& t, uint64_t time) {
    // An armed timer's time is rounded to the nearest second: 1499 ms gives 1, 1500 ms gives 2.
    if (!t.is_armed()) return 0;
    // In 64 bits: a clamped timer is INT32_MAX ms away.
    return static_cast<int32_t>((int64_t{ns_diff_ms(t.due(), time)} + 500) / 1000);
}

int32_t seconds_until_timeout(const timeout& t) { return seconds_until_timeout_at(t, clock_ns()); }

int32_t ms_until_timeout(const timeout& t) { return t.is_armed() ? ns_diff_ms(t.due(), clock_ns()) : 0; }

str timeout_due_hex(const timeout& t) { return t.is_armed() ? u64_to_hex(t.due()) : str(); }

// ---- queue threads ----

void timer_thread_round(timer_thread& t) {
    if (t.before_round) t.before_round();
    timeout_queue& q = *t.queue;
    // Registered before the delay is read, so that an earlier entry inserted
    // in between signals the event and the wait below returns at once.
    q.register_wakeup(&t.wakeup);
    uint64_t now = 0;
    int32_t id = 0;
    int32_t d = q.delay(now, id);
    bool due = d == 0;
    if (!due) {
        // half_lock is held on entry and on return and given up only around the wait, so that
        // other threads can work meanwhile. They can change the queue then, which is why the id is
        // compared before anything runs.
        t.half_lock->unlock(t.caller, 2);
        due = t.wakeup.wait(static_cast<uint32_t>(d)) == wait_result::timed_out;
        t.half_lock->lock(t.caller, 3);
    }
    q.unregister_wakeup();
    if (d != 0 && t.after_wait) t.after_wait();
    // Signalled, or the first entry changed while the thread slept: the next
    // round computes the delay again.
    if (!due || q.wait_id() != id) return;
    // An empty queue whose wait times out also gets here, with both ids 0; next then returns
    // without running anything.
    if (t.run_next)
        t.run_next(q);
    else
        q.next();
}

void run_timer_thread(timer_thread& t) {
    t.half_lock->lock(t.caller, 1);
    for (;;) timer_thread_round(t);
}
