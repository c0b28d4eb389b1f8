// CPU of the V.29 receiver against spandsp's v29_rx in the same process:
// each operation is one 20 ms block (160 samples) of the same recording of
// spandsp's V.29 transmitter (training, then scrambled random data, 30 dB
// SNR), taken in turn by both receivers; at the end of the 10 s recording
// both restart and train again.  Counters: ours_ns and spandsp_ns per block
// and their ratio (below 1 means we are faster); one second of audio costs
// 50 blocks.  The receivers take no locks; the lock mode is that of the RTP
// thread with the threads running.
//
//   calvorn_bench --benchmark_filter=v29
#include <benchmark/benchmark.h>

extern "C" {
#include <spandsp.h>
}

#include <algorithm>
#include <random>
#include <vector>

#include "bench/bench_compare.h"
#include "media/fax/v29_receiver.h"

namespace {

constexpr int block = 160;

std::vector<int16_t> recording(int rate) {
    std::mt19937 rng(rate);
    auto get_bit = [](void* user) { return static_cast<int>((*static_cast<std::mt19937*>(user))() & 1); };
    v29_tx_state_t* tx = v29_tx_init(nullptr, rate, false, get_bit, &rng);
    v29_tx_power(tx, -14.0f);
    std::vector<int16_t> s(8000 * 10);
    v29_tx(tx, s.data(), static_cast<int>(s.size()));
    v29_tx_free(tx);
    awgn_state_t* noise = awgn_init_dbm0(nullptr, 99, -44.0f);
    for (int16_t& x : s) x = static_cast<int16_t>(std::clamp(int{x} + awgn(noise), -32768, 32767));
    awgn_free(noise);
    return s;
}

void put_bit(void* user, int bit) {
    if (bit >= 0) ++*static_cast<int64_t*>(user);
}

void bm_v29_receiver(benchmark::State& state) {
    int rate = static_cast<int>(state.range(1));
    const std::vector<int16_t> audio = recording(rate);
    const size_t blocks = audio.size() / block;

    v29_receiver ours;
    ours.restart(rate);
    size_t our_block = 0;
    int64_t our_bits = 0;

    int64_t their_bits = 0;
    v29_rx_state_t* theirs = v29_rx_init(nullptr, rate, put_bit, &their_bits);
    size_t their_block = 0;

    bench::compare(
        state, "v29 receiver, 20 ms block",
        [&] {
            if (our_block == blocks) {
                ours.restart(rate);
                our_block = 0;
            }
            ours.process(&audio[our_block++ * block], block);
            our_bits += ours.bit_count();
            ours.clear_bits();
        },
        "spandsp",
        [&] {
            if (their_block == blocks) {
                v29_rx_restart(theirs, rate, false);
                their_block = 0;
            }
            v29_rx(theirs, &audio[their_block++ * block], block);
        });
    benchmark::DoNotOptimize(our_bits);
    benchmark::DoNotOptimize(their_bits);
    v29_rx_free(theirs);
}

BENCHMARK(bm_v29_receiver)
    ->ArgNames({"lock", "rate"})
    ->Args({1, 9600})
    ->Args({1, 4800})
    ->Setup(bench::lock_setup)->Teardown(bench::lock_teardown);

}  // namespace
