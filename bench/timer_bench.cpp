// Timer queues against a std::priority_queue with lazy cancellation, the
// usual peer: 1024 periodic timers re-armed every 20 ms, mixed with 100 000
// random arm, cancel and fire operations on another 4096 timers.  Time is
// simulated: the queue is run in due order without sleeping, so the figures
// are the cost of the queue operations and the callback bookkeeping.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <queue>
#include <random>
#include <vector>

#include "bench/bench_compare.h"
#include "core/clock.h"
#include "core/timer.h"

namespace {

constexpr int periodic_count = 1024;
constexpr int random_count = 4096;
constexpr int operations = 100000;
const uint64_t period = ms_to_ns(20);

// The operation script, the same for both queues.
struct operation {
    uint8_t kind;  // 0 arm, 1 cancel, 2 fire the first entry
    int32_t timer;
    uint64_t delay;
};

// Draws the operations with a fixed seed, so each run replays the same script. About 40 % arm, 30
// % cancel and 30 % fire: r = 3 arms, r = 5 cancels and r = 8 fires. A fire ignores its timer and
// delay. Delays are whole milliseconds from 0 to 199.
std::vector<operation> make_script() {
    std::mt19937 rng(1);
    std::vector<operation> ops(operations);
    for (operation& op : ops) {
        uint32_t r = rng() % 10;
        op.kind = r < 4 ? 0 : r < 7 ? 1 : 2;
        op.timer = static_cast<int32_t>(rng() % random_count);
        op.delay = ms_to_ns(static_cast<int32_t>(rng() % 200));
    }
    return ops;
}

// ---- calvorn's queue ----

timeout_queue* bench_queue;
// A callback receives just a number, so it finds its queue and timers through these globals.
// run_calvorn points them at its own locals before arming anything, and they are valid only while
// it runs.
timeout* periodic_timers;
// Counts the callbacks of both queues over all runs, which gives each callback an effect that the
// compiler must keep.
uint64_t fired_count;

// Arms its own timer again, so all 1024 periodic timers stay in the queue and a fire operation
// always finds an entry.
void periodic_fire(int32_t n) {
    ++fired_count;
    timeout& t = periodic_timers[n];
    t.callback(*bench_queue, static_cast<int64_t>(period), callback_argument(periodic_fire, n));
}
void random_fire(int32_t) { ++fired_count; }

double run_calvorn(const std::vector<operation>& script) {
    // The queue is declared before the timers and so outlives them. Building and destroying them
    // lies outside the two clock readings.
    timeout_queue q;
    std::vector<timeout> periodic(periodic_count);
    std::vector<timeout> random(random_count);
    bench_queue = &q;
    periodic_timers = periodic.data();
    auto start = std::chrono::steady_clock::now();
    // Spreads the first due times evenly over one period: timer 512 starts at 10 ms. The product
    // reaches about 20,000,000,000 and needs the 64-bit type.
    for (int i = 0; i < periodic_count; ++i)
        periodic[static_cast<size_t>(i)].callback(
            q, static_cast<int64_t>(period * static_cast<uint64_t>(i) / periodic_count),
            callback_argument(periodic_fire, i));
    for (const operation& op : script) {
        switch (op.kind) {
            case 0:
                random[static_cast<size_t>(op.timer)].callback(q, static_cast<int64_t>(op.delay),
                                                               callback_argument(random_fire, op.timer));
                break;
            case 1:
                // The script does not track which timers are armed, so a cancel can also meet an
                // idle one, just as an arm can meet one that is still pending.
                random[static_cast<size_t>(op.timer)].clear();
                break;
            default:
                q.next();
                break;
        }
    }
    auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::micro>(end - start).count();
}

// ---- the peer: std::priority_queue, cancellation by generation ----

struct peer_entry {
    uint64_t due;
    uint64_t order;
    int32_t timer;
    uint32_t generation;
    void (*fn)(int32_t);
    // std::priority_queue puts the largest entry on top, so the later due time has to compare as
    // smaller. Of entries due at 10 and 20, the one at 20 is the lesser and 10 comes out first.
    // With equal due times the lower order number wins, so they fire in the order they were armed.
    bool operator<(const peer_entry& o) const {  // max-heap: invert
        return due > o.due || (due == o.due && order > o.order);
    }
};

// An entry counts only while its generation equals the current one of its timer. Arming and
// cancelling raise that number, which voids older entries without searching the heap; they stay
// there until next() pops them. After arming a timer twice, the entry with generation 1 is skipped
// and the one with 2 fires.
struct peer_queue {
    std::priority_queue<peer_entry> heap;
    std::vector<uint32_t> generation = std::vector<uint32_t>(periodic_count + random_count, 0);
    uint64_t order = 0;
    void arm(int32_t timer, uint64_t due, void (*fn)(int32_t)) {
        heap.push(peer_entry{due, order++, timer, ++generation[static_cast<size_t>(timer)], fn});
    }
    void cancel(int32_t timer) { ++generation[static_cast<size_t>(timer)]; }
    // Fires the first valid entry and returns. It never compares the due time with the clock, so
    // entries fire in due order without waiting.
    void next() {
        while (!heap.empty()) {
            peer_entry e = heap.top();
            heap.pop();
            if (e.generation != generation[static_cast<size_t>(e.timer)]) continue;  // cancelled or re-armed
            // The number has to rise before the callback. A periodic callback arms its timer
            // again, and raising it afterwards would void that new entry.
            ++generation[static_cast<size_t>(e.timer)];
            e.fn(e.timer);
            return;
        }
    }
};

peer_queue* peer;
void peer_periodic_fire(int32_t n) {
    ++fired_count;
    peer->arm(n, clock_ns() + period, peer_periodic_fire);
}
void peer_random_fire(int32_t) { ++fired_count; }

double run_peer(const std::vector<operation>& script) {
    peer_queue q;
    peer = &q;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < periodic_count; ++i)
        q.arm(i, clock_ns() + period * static_cast<uint64_t>(i) / periodic_count, peer_periodic_fire);
    for (const operation& op : script) {
        // Both kinds of timer share one generation table: periodic ones use 0 to 1023 and random
        // ones 1024 to 5119. Without the offset a cancel could stop a periodic timer.
        int32_t t = periodic_count + op.timer;
        switch (op.kind) {
            case 0:
                q.arm(t, clock_ns() + op.delay, peer_random_fire);
                break;
            case 1:
                q.cancel(t);
                break;
            default:
                q.next();
                break;
        }
    }
    auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::micro>(end - start).count();
}

// The script is made once, before the loop, and each iteration plays it on a fresh queue of either
// kind. The time the library reports covers both, so the counters are the figures to read:
// microseconds per script, and ours divided by the peer's.
void timers_against_priority_queue(benchmark::State& state) {
    std::vector<operation> script = make_script();
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        ours += run_calvorn(script);
        theirs += run_peer(script);
    }
    benchmark::DoNotOptimize(fired_count);
    double n = static_cast<double>(state.iterations());
    state.counters["calvorn_us"] = ours / n;
    state.counters["priority_queue_us"] = theirs / n;
    state.counters["ratio"] = ours / theirs;
}
BENCHMARK(timers_against_priority_queue)->Apply(bench::live_lock)->Unit(benchmark::kMillisecond);

}  // namespace
