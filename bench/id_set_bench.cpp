// Record-id sets against std::set<int>: union and a full walk.
//
// Two shapes: dense (the ids of rows handed out in ascending order, some
// deleted: most blocks well filled) and sparse (ids spread over a large range,
// about one per block, the worst case for blocks).  Each benchmark runs both
// sides on the same ids and reports ns per call for each and the ratio
// std_ns / ours_ns (above 1: id_set is faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <set>
#include <vector>

#include "bench/bench_compare.h"
#include "bench/glibc_allocator.h"
#include "core/id_set.h"

namespace {

// The peer allocates from the C library, as it does in its own programs.
using peer_set = std::set<int, std::less<int>, bench::glibc_allocator<int>>;

struct set_pair {
    id_set a, b;
    peer_set sa, sb;
};

// a holds n ids, b n / 2; dense ids come from 1..2n, sparse ones from
// 0..256n.
set_pair make_sets(int n, bool dense) {
    std::mt19937 rng(dense ? 11 : 12);
    set_pair p;
    unsigned range = static_cast<unsigned>(dense ? 2 * n : 256 * n);
    while (static_cast<int>(p.sa.size()) < n) p.sa.insert(static_cast<int>(rng() % range));
    while (static_cast<int>(p.sb.size()) < n / 2) p.sb.insert(static_cast<int>(rng() % range));
    for (int id : p.sa) p.a.insert(id);
    for (int id : p.sb) p.b.insert(id);
    return p;
}

using bench_clock = std::chrono::steady_clock;

template <class Ours, class Theirs>
void compare(benchmark::State& state, Ours ours, Theirs theirs) {
    double ours_ns = 0, theirs_ns = 0;
    int64_t calls = 0;
    for (auto _ : state) {
        auto t0 = bench_clock::now();
        ours();
        auto t1 = bench_clock::now();
        theirs();
        auto t2 = bench_clock::now();
        ours_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
        theirs_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
        ++calls;
    }
    state.counters["ours_ns"] = ours_ns / static_cast<double>(calls);
    state.counters["std_ns"] = theirs_ns / static_cast<double>(calls);
    state.counters["ratio"] = ours_ns > 0 ? theirs_ns / ours_ns : 0;
}

// Sets of 1000 and 100 000 ids, dense and sparse, locking on as the server
// runs.
void id_set_cases(benchmark::internal::Benchmark* b) {
    b->ArgNames({"lock", "ids", "dense"})->Args({1, 1000, 1})->Args({1, 100000, 1})->Args({1, 1000, 0});
    b->Args({1, 100000, 0})->Setup(bench::lock_setup)->Teardown(bench::lock_teardown);
}

void BM_id_set_union(benchmark::State& state) {
    set_pair p = make_sets(static_cast<int>(state.range(1)), state.range(2) != 0);
    compare(
        state,
        [&] {
            id_set u = id_set::union_of(p.a, p.b);
            benchmark::DoNotOptimize(u.size());
        },
        [&] {
            peer_set u(p.sa);
            u.insert(p.sb.begin(), p.sb.end());
            benchmark::DoNotOptimize(u.size());
        });
}

void BM_id_set_walk(benchmark::State& state) {
    set_pair p = make_sets(static_cast<int>(state.range(1)), state.range(2) != 0);
    compare(
        state,
        [&] {
            int64_t sum = 0;
            for (int id : p.a) sum += id;
            benchmark::DoNotOptimize(sum);
        },
        [&] {
            int64_t sum = 0;
            for (int id : p.sa) sum += id;
            benchmark::DoNotOptimize(sum);
        });
}

void BM_id_set_walk_down(benchmark::State& state) {
    set_pair p = make_sets(static_cast<int>(state.range(1)), state.range(2) != 0);
    compare(
        state,
        [&] {
            int64_t sum = 0;
            for (auto it = p.a.rbegin(); it != p.a.rend(); --it) sum += *it;
            benchmark::DoNotOptimize(sum);
        },
        [&] {
            int64_t sum = 0;
            for (auto it = p.sa.rbegin(); it != p.sa.rend(); ++it) sum += *it;
            benchmark::DoNotOptimize(sum);
        });
}

}  // namespace

// Arguments: lock mode, number of ids, dense (1) or sparse (0).
BENCHMARK(BM_id_set_union)->Apply(id_set_cases);
BENCHMARK(BM_id_set_walk)->Apply(id_set_cases);
BENCHMARK(BM_id_set_walk_down)->ArgNames({"lock", "ids", "dense"})->Args({1, 100000, 1})->Args({1, 100000, 0})
    ->Setup(bench::lock_setup)->Teardown(bench::lock_teardown);
