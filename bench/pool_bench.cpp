// The pooled allocator (str::malloc / str::free) against the C library's
// malloc / free on the same mix of sizes: a window of live blocks in which
// each operation frees one block and takes another of the next size.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "bench/bench_compare.h"
#include "core/str.h"

namespace {

// 70 % up to 256 bytes, 25 % up to 4 KiB, 5 % up to 64 KiB.
std::vector<size_t> make_sizes() {
    std::vector<size_t> sizes(4096);
    uint32_t x = 12345;
    for (size_t& n : sizes) {
        x = x * 1103515245u + 12345u;
        uint32_t r = (x >> 8) % 100;
        uint32_t v = x >> 4;
        n = r < 70 ? 16 + v % 241 : r < 95 ? 257 + v % 3840 : 4097 + v % 61440;
    }
    return sizes;
}

constexpr size_t window = 1024;

struct churn {
    void* (*take)(size_t);
    void (*give)(void*);
    std::vector<void*> live;
    const std::vector<size_t>* sizes;
    size_t next = 0;

    churn(void* (*t)(size_t), void (*g)(void*), const std::vector<size_t>& s) : take(t), give(g), sizes(&s) {
        live.resize(window);
        for (size_t i = 0; i < window; ++i) live[i] = take(s[i]);
    }
    ~churn() {
        for (void* p : live) give(p);
    }
    void step() {
        size_t slot = next % window;
        give(live[slot]);
        size_t n = (*sizes)[next % sizes->size()];
        auto* p = static_cast<unsigned char*>(take(n));
        p[0] = 1;
        p[n - 1] = 2;
        live[slot] = p;
        ++next;
    }
};

void* pool_take(size_t n) { return str::malloc(n); }
void pool_give(void* p) { str::free(p); }
void* libc_take(size_t n) { return ::malloc(n); }
void libc_give(void* p) { ::free(p); }

void bm_allocator(benchmark::State& state) {
    static const std::vector<size_t> sizes = make_sizes();
    churn ours(pool_take, pool_give, sizes);
    churn peer(libc_take, libc_give, sizes);
    bench::compare(
        state, "malloc+free mixed sizes", [&] { ours.step(); }, "glibc", [&] { peer.step(); });
}

}  // namespace

BENCHMARK(bm_allocator)->Apply(bench::lock_modes);
BENCHMARK(bm_allocator)->Apply(bench::live_lock)->Threads(4);
