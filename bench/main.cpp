// The benchmark runner: Google Benchmark's own output, then one summary
// table of every comparison (ours / peer).
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "bench/bench_compare.h"
#include "core/clock.h"
#include "core/named_mutex.h"

namespace bench {
namespace {

// Gathers timings while the benchmarks run and prints them once all have finished. record files
// each timing under its label, and print_row later reduces a label's runs to medians. The setup
// and teardown hooks switch locking by argument 0, the same argument label_of reads, so a
// benchmark using them must register the lock mode first.
struct run {
    int64_t iterations;
    double ours_ns, peer1_ns, peer2_ns;
};

struct row {
    std::string peer1, peer2;
    std::vector<run> runs;
};

std::mutex rows_lock;
// The map sorts by label, so the table comes out in label order, not run order.
std::map<std::string, row>& rows() {
    static std::map<std::string, row> r;
    return r;
}

// Takes a copy because sorting reorders it. An even count averages the middle two: 1, 2, 4, 10
// gives 3.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

}  // namespace

namespace {
// The mode before the running benchmark's setup.  Google Benchmark runs
// one benchmark's setup and teardown at a time, around all of its threads.
bool lock_mode_before = true;
}  // namespace

void lock_setup(const benchmark::State& state) {
    lock_mode_before = locking_disabled;
    locking_disabled = state.range(0) == 0;
}

void lock_teardown(const benchmark::State&) { locking_disabled = lock_mode_before; }

void lock_modes(benchmark::internal::Benchmark* b) {
    b->ArgName("lock")->Arg(0)->Arg(1)->Setup(lock_setup)->Teardown(lock_teardown);
}

void live_lock(benchmark::internal::Benchmark* b) {
    b->ArgName("lock")->Arg(1)->Setup(lock_setup)->Teardown(lock_teardown);
}

// CPU time of the calling thread, so waiting and preemption do not count. Two readings can be
// subtracted only if the same thread took both.
uint64_t now_ns() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

// The smallest of many back-to-back readings: what a timed batch costs
// beyond its operations.
uint64_t clock_overhead_ns() {
    static const uint64_t overhead = [] {
        uint64_t least = UINT64_MAX;
        for (int i = 0; i < 2000; ++i) {
            uint64_t a = now_ns();
            uint64_t b = now_ns();
            if (b - a < least) least = b - a;
        }
        return least;
    }();
    return overhead;
}

std::string label_of(const benchmark::State& state, const char* what) {
    std::string label = what;
    label += state.range(0) ? ", lock live" : ", start-up";
    if (state.threads() > 1) label += ", " + std::to_string(state.threads()) + " threads";
    return label;
}

void record(const std::string& label, int64_t iterations, double ours_ns, const char* peer1, double peer1_ns,
            const char* peer2, double peer2_ns) {
    std::lock_guard<std::mutex> g(rows_lock);
    row& r = rows()[label];
    r.peer1 = peer1;
    // An empty name stands for no second peer; print_row tests it to leave those columns out.
    r.peer2 = peer2 ? peer2 : "";
    r.runs.push_back(run{iterations, ours_ns, peer1_ns, peer2_ns});
}

// One line of the summary: medians over the measured runs.
void print_row(const std::string& label, const row& r) {
    // Google Benchmark repeats a function with growing iteration counts until it runs long enough.
    // Only runs with the largest count are kept: of 1, 100, 5000 and 5000 iterations, the last
    // two.
    int64_t most = 0;
    for (const run& x : r.runs) most = std::max(most, x.iterations);
    std::vector<double> ours, p1, p2, ratio1, ratio2;
    for (const run& x : r.runs) {
        if (x.iterations != most) continue;
        ours.push_back(x.ours_ns);
        p1.push_back(x.peer1_ns);
        p2.push_back(x.peer2_ns);
        // The printed ratio is the median of the ratios per run, not the ratio of the medians:
        // ours 10, 30, 20 against 10, 10, 40 gives 1, 3, 0.5 and so 1, not 20 / 10 = 2.
        ratio1.push_back(x.peer1_ns > 0 ? x.ours_ns / x.peer1_ns : 0);
        ratio2.push_back(x.peer2_ns > 0 ? x.ours_ns / x.peer2_ns : 0);
    }
    printf("%-52s %9.1f  %-9s %9.1f %7.2f", label.c_str(), median(ours), r.peer1.c_str(), median(p1), median(ratio1));
    if (!r.peer2.empty()) printf("  %-9s %9.1f %7.2f", r.peer2.c_str(), median(p2), median(ratio2));
    printf("\n");
}

}  // namespace bench

int main(int argc, char** argv) {
    init_scheduler_clock();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printf("\n%-52s %9s  %-9s %9s %7s  %-9s %9s %7s\n", "comparison (median ns per operation)", "ours", "peer", "ns",
           "ratio", "peer 2", "ns", "ratio");
    // Read without rows_lock, as the benchmarks have ended by now.
    for (const auto& [label, r] : bench::rows()) bench::print_row(label, r);
    return 0;
}
