// Side-by-side timing of one of our operations against a well-known peer.
//
// Each benchmark iteration runs a batch of our operation and then the same
// batch of each peer, timed separately, so both meet the same caches and
// clock speed.  Batches are timed on the calling thread's CPU clock (time
// the thread was descheduled on a shared machine does not count), less the
// cost of reading that clock.  The counters show nanoseconds per operation
// and the ratio ours / peer (below 1 means we are faster); the same rows are
// collected for the summary table that main prints at the end.
//
// Peers must allocate from the C library, not from our pooled operator new:
// C libraries do so by themselves, C++ peers take `glibc_allocator`
// (bench/glibc_allocator.h).
//
// Every benchmark states the lock mode it measures: `lock_modes` (both),
// `live_lock` (as the server runs once its threads are up: the figure that
// counts) or, with further arguments, range(0) and `lock_setup` /
// `lock_teardown`.  The mode in force before is restored afterwards.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

namespace bench {

// Sets the process-wide lock switch from range(0): 0 keeps the
// single-threaded start-up mode, 1 turns locking on as start_threads does.
// lock_teardown restores the mode in force before the setup.
void lock_setup(const benchmark::State& state);
void lock_teardown(const benchmark::State& state);
// range(0) "lock" 0 and 1, or 1 only; each with the setup and teardown.
void lock_modes(benchmark::internal::Benchmark* b);
void live_lock(benchmark::internal::Benchmark* b);

// The calling thread's CPU time.
uint64_t now_ns();
// The cost of one now_ns() pair, subtracted from each timed batch.
uint64_t clock_overhead_ns();

// Records one run for the summary (thread 0 only).  The summary keeps the
// runs with the most iterations (the measured runs, not the runs that
// estimate the count) and shows their medians, so --benchmark_repetitions
// steadies it on a busy machine.
void record(const std::string& label, int64_t iterations, double ours_ns, const char* peer1, double peer1_ns,
            const char* peer2, double peer2_ns);

std::string label_of(const benchmark::State& state, const char* what);

constexpr int batch = 128;

// As compare below with `batch_ops` operations per timed batch (1 for work
// that takes milliseconds).
template <class Ours, class Peer1, class Peer2>
void compare_batches(benchmark::State& state, const char* what, int batch_ops, Ours ours, const char* peer1_name,
                     Peer1 peer1, const char* peer2_name, Peer2 peer2) {
    uint64_t ours_ns = 0, peer1_ns = 0, peer2_ns = 0;
    int64_t ops = 0;
    const uint64_t overhead = clock_overhead_ns();
    auto net = [overhead](uint64_t from, uint64_t to) { return to - from > overhead ? to - from - overhead : 0; };
    for (auto _ : state) {
        // The order alternates so that neither side always runs on caches
        // the other has just warmed or cooled.
        bool ours_first = (ops / batch_ops) % 2 == 0;
        uint64_t t0 = 0, t1 = 0, t2 = 0, t3 = 0;
        if (ours_first) {
            t0 = now_ns();
            for (int i = 0; i < batch_ops; ++i) ours();
            t1 = now_ns();
        }
        uint64_t p0 = now_ns();
        for (int i = 0; i < batch_ops; ++i) peer1();
        uint64_t p1 = now_ns();
        if (peer2_name) {
            t2 = now_ns();
            for (int i = 0; i < batch_ops; ++i) peer2();
            t3 = now_ns();
        }
        if (!ours_first) {
            t0 = now_ns();
            for (int i = 0; i < batch_ops; ++i) ours();
            t1 = now_ns();
        }
        ours_ns += net(t0, t1);
        peer1_ns += net(p0, p1);
        if (peer2_name) peer2_ns += net(t2, t3);
        ops += batch_ops;
    }
    double n = static_cast<double>(ops ? ops : 1);
    double o = static_cast<double>(ours_ns) / n, p1 = static_cast<double>(peer1_ns) / n,
           p2 = static_cast<double>(peer2_ns) / n;
    using benchmark::Counter;
    state.counters["ours_ns"] = Counter(o, Counter::kAvgThreads);
    state.counters[std::string(peer1_name) + "_ns"] = Counter(p1, Counter::kAvgThreads);
    state.counters["ratio"] = Counter(p1 > 0 ? o / p1 : 0, Counter::kAvgThreads);
    if (peer2_name) {
        state.counters[std::string(peer2_name) + "_ns"] = Counter(p2, Counter::kAvgThreads);
        state.counters["ratio2"] = Counter(p2 > 0 ? o / p2 : 0, Counter::kAvgThreads);
    }
    if (state.thread_index() == 0) record(label_of(state, what), state.iterations(), o, peer1_name, p1, peer2_name, p2);
}

template <class Ours, class Peer1, class Peer2>
void compare(benchmark::State& state, const char* what, Ours ours, const char* peer1_name, Peer1 peer1,
             const char* peer2_name, Peer2 peer2) {
    compare_batches(state, what, batch, ours, peer1_name, peer1, peer2_name, peer2);
}

template <class Ours, class Peer>
void compare(benchmark::State& state, const char* what, Ours ours, const char* peer_name, Peer peer) {
    compare_batches(state, what, batch, ours, peer_name, peer, nullptr, [] {});
}

}  // namespace bench
