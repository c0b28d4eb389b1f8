// The Opus adapter against raw libopus in the same process: encoding 20 ms
// (160 samples at 8000 Hz, one packet) and decoding one packet, at the
// adapter's complexity 1 and at the library's default.  The difference is
// the adapter's overhead: the pending input and the result buffers (str).
// Counter ratio: ours / raw libopus (1.0 means no overhead).
#include <benchmark/benchmark.h>
#include <opus/opus.h>

#include <cmath>
#include <vector>

#include "bench/bench_compare.h"
#include "media/opus/opus_adapter.h"

namespace {

constexpr int test_frames = 250;

std::vector<int16_t> voiced_signal() {
    std::vector<int16_t> x(test_frames * 160);
    for (size_t n = 0; n < x.size(); ++n) {
        double t = static_cast<double>(n) / 8000;
        double f0 = 140 + 30 * std::sin(2 * M_PI * 0.7 * t);
        double v = 0;
        for (int h = 1; h <= 20; ++h) v += std::sin(2 * M_PI * f0 * h * t) / h * (h < 6 ? 1.0 : 0.3);
        x[n] = static_cast<int16_t>(4000 * v);
    }
    return x;
}

// range(1): the complexity, -1 for the library's default.
void bm_opus(benchmark::State& state, bool encode) {
    static const std::vector<int16_t> x = voiced_signal();
    int complexity = static_cast<int>(state.range(1));
    opus_adapter* ours = nullptr;
    opus_adapter_create(ours, complexity < 0 ? 0 : complexity);
    int rc = 0;
    OpusEncoder* enc = opus_encoder_create(8000, 1, OPUS_APPLICATION_VOIP, &rc);
    OpusDecoder* dec = opus_decoder_create(8000, 1, &rc);
    if (complexity >= 0) {
        opus_encoder_ctl(enc, OPUS_SET_COMPLEXITY(complexity));
    } else {
        // The adapter at the library's default, as after a reset that does
        // not keep the complexity.
        opus_int32 library_default = 0;
        opus_encoder_ctl(enc, OPUS_GET_COMPLEXITY(&library_default));
        opus_adapter_release(ours);
        opus_adapter_create(ours, library_default);
    }
    std::vector<str> blocks, packets;
    for (int k = 0; k < test_frames; ++k) {
        blocks.emplace_back(x.data() + 160 * k, 320);
        unsigned char p[512];
        opus_int32 n = opus_encode(enc, x.data() + 160 * k, 160, p, 512);
        packets.emplace_back(p, n);
    }
    opus_encoder_ctl(enc, OPUS_RESET_STATE);
    int ours_next = 0, peer_next = 0;
    unsigned char packet[512];
    opus_int16 pcm[960];
    const char* what =
        encode ? (complexity < 0 ? "Opus encode 20 ms, default complexity" : "Opus encode 20 ms, complexity 1")
               : (complexity < 0 ? "Opus decode 20 ms, default complexity" : "Opus decode 20 ms, complexity 1");
    bench::compare(
        state, what,
        [&] {
            str out = encode ? opus_adapter_encode(ours, blocks[static_cast<size_t>(ours_next)])
                             : opus_adapter_decode(ours, packets[static_cast<size_t>(ours_next)]);
            benchmark::DoNotOptimize(out);
            ours_next = (ours_next + 1) % test_frames;
        },
        "libopus",
        [&] {
            if (encode) {
                benchmark::DoNotOptimize(opus_encode(enc, x.data() + 160 * peer_next, 160, packet, 512));
            } else {
                const str& p = packets[static_cast<size_t>(peer_next)];
                benchmark::DoNotOptimize(
                    opus_decode(dec, reinterpret_cast<const unsigned char*>(p.c_str()), p.length(), pcm, 960, 0));
            }
            peer_next = (peer_next + 1) % test_frames;
        });
    opus_adapter_release(ours);
    opus_encoder_destroy(enc);
    opus_decoder_destroy(dec);
}

void bm_opus_encode(benchmark::State& state) { bm_opus(state, true); }
void bm_opus_decode(benchmark::State& state) { bm_opus(state, false); }

void complexities(benchmark::internal::Benchmark* b) {
    b->ArgNames({"lock", "complexity"})->Args({1, 1})->Args({1, -1})->Setup(bench::lock_setup)->Teardown(bench::lock_teardown)->MinTime(0.3);
}
BENCHMARK(bm_opus_encode)->Apply(complexities);
BENCHMARK(bm_opus_decode)->Apply(complexities);

}  // namespace
