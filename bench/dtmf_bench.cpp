// CPU of the in-band DTMF detector against spandsp's dtmf_rx in the same
// process: each operation is 10 ms (80 samples) of the same recording, as
// the RTP thread feeds it for every port: spandsp's DTMF transmitter
// sending all sixteen digits over and over (its default 50 ms tones and
// 55 ms pauses) with noise 30 dB below, and (`tone`) the 425 Hz tone at
// -10 dBFS that the call benchmarks stream, which holds no digit.  Both
// detectors run through the whole 10 s recording and start again.
// Counters: ours_ns and spandsp_ns per 10 ms and their ratio (below 1 means we are faster).  The detectors
// take no locks; the lock mode is that of the RTP thread with the threads
// running (the gain setting is read once, before the measurement).
//
//   calvorn_bench --benchmark_filter=dtmf
#include <benchmark/benchmark.h>

extern "C" {
#include <spandsp.h>
}

#include <algorithm>
#include <cmath>
#include <vector>

#include "bench/bench_compare.h"
#include "channel/message.h"
#include "channel/server_settings.h"
#include "core/named_mutex.h"
#include "media/dtmf_detector.h"

namespace {

constexpr int ten_ms = 80;

std::vector<int16_t> digit_recording() {
    dtmf_tx_state_t* tx = dtmf_tx_init(nullptr);
    std::vector<int16_t> s(8000 * 10);
    size_t at = 0;
    while (at < s.size()) {
        int n = dtmf_tx(tx, &s[at], static_cast<int>(std::min<size_t>(s.size() - at, 800)));
        if (n == 0) dtmf_tx_put(tx, "0123456789*#ABCD", -1);
        at += static_cast<size_t>(n);
    }
    dtmf_tx_free(tx);
    awgn_state_t* noise = awgn_init_dbm0(nullptr, 99, -40.0f);
    for (int16_t& x : s) x = static_cast<int16_t>(std::clamp(int{x} + awgn(noise), -32768, 32767));
    awgn_free(noise);
    return s;
}

std::vector<int16_t> tone_recording() {
    std::vector<int16_t> s(8000 * 10);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<int16_t>(std::lround(10362 * std::sin(2 * M_PI * 425 * i / 8000.0)));
    return s;
}

void count_digits(void* user, const char* digits, int len) {
    (void)digits;
    *static_cast<int64_t*>(user) += len;
}

// The gain comes from the server half's settings at the first feed.
void prime_dtmf_gain() {
    srv_run_mutex.lock("dtmf_bench", 0);
    soap_setting(msg_item(85, "dtmf_gain") + msg_item(159, "512"));
    dtmf_gain();
    srv_run_mutex.unlock("dtmf_bench", 0);
}

void bm_dtmf_detector(benchmark::State& state) {
    const std::vector<int16_t> audio = state.range(1) ? tone_recording() : digit_recording();
    const size_t pieces = audio.size() / ten_ms;
    // The RTP thread hands the detector the payload strings it already has.
    std::vector<str> payloads;
    for (size_t i = 0; i < pieces; ++i) payloads.emplace_back(&audio[i * ten_ms], ten_ms * 2);
    prime_dtmf_gain();

    dtmf_detector ours;
    size_t our_piece = 0;
    int64_t our_digits = 0;

    int64_t their_digits = 0;
    dtmf_rx_state_t* theirs = dtmf_rx_init(nullptr, count_digits, &their_digits);
    size_t their_piece = 0;

    bench::compare(
        state, state.range(1) ? "dtmf detector, 10 ms of a dial tone" : "dtmf detector, 10 ms of digits",
        [&] {
            if (our_piece == pieces) our_piece = 0;
            feed_dtmf_detector(ours, payloads[our_piece++]);
            our_digits += ours.take_digits().length();
        },
        "spandsp",
        [&] {
            if (their_piece == pieces) their_piece = 0;
            dtmf_rx(theirs, &audio[their_piece++ * ten_ms], ten_ms);
        });
    benchmark::DoNotOptimize(our_digits);
    benchmark::DoNotOptimize(their_digits);
    dtmf_rx_free(theirs);
}

BENCHMARK(bm_dtmf_detector)
    ->ArgNames({"lock", "tone"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Setup(bench::lock_setup)
    ->Teardown(bench::lock_teardown);

}  // namespace
