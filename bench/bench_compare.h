// Side-by-side timing of one of our operations against a well-known peer.
//
// Each benchmark iteration runs a batch of our operation and then the same
// batch of each peer, timed separately, so both meet the same caches and
// clock speed.  The counters show nanoseconds per operation and the ratio
// ours / peer (below 1 means we are faster); the same rows are collected
// for the summary table that main prints at the end.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

namespace bench {

// Sets the process-wide lock switch for a benchmark run: range(0) 0 keeps
// the single-threaded start-up mode, 1 turns locking on as start_threads
// does.  Used as a Setup hook.
void set_lock_mode(const benchmark::State& state);

uint64_t now_ns();

// Records one run for the summary (thread 0 only).  The summary keeps the
// runs with the most iterations (the measured runs, not the runs that
// estimate the count) and shows their medians, so --benchmark_repetitions
// steadies it on a busy machine.
void record(const std::string& label, int64_t iterations, double ours_ns, const char* peer1, double peer1_ns,
            const char* peer2, double peer2_ns);

std::string label_of(const benchmark::State& state, const char* what);

constexpr int batch = 128;

template <class Ours, class Peer1, class Peer2>
void compare(benchmark::State& state, const char* what, Ours ours, const char* peer1_name, Peer1 peer1,
             const char* peer2_name, Peer2 peer2) {
    uint64_t ours_ns = 0, peer1_ns = 0, peer2_ns = 0;
    int64_t ops = 0;
    for (auto _ : state) {
        uint64_t t0 = now_ns();
        for (int i = 0; i < batch; ++i) ours();
        uint64_t t1 = now_ns();
        for (int i = 0; i < batch; ++i) peer1();
        uint64_t t2 = now_ns();
        if (peer2_name)
            for (int i = 0; i < batch; ++i) peer2();
        uint64_t t3 = now_ns();
        ours_ns += t1 - t0;
        peer1_ns += t2 - t1;
        peer2_ns += t3 - t2;
        ops += batch;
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

template <class Ours, class Peer>
void compare(benchmark::State& state, const char* what, Ours ours, const char* peer_name, Peer peer) {
    compare(state, what, ours, peer_name, peer, nullptr, [] {});
}

}  // namespace bench
