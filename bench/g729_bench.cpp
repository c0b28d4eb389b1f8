// G.729A coding of one 10 ms frame against libbcg729 in the same process,
// on a voiced test signal (a 150 Hz buzz through a moving resonance, with
// noise): decoding one RTP payload of 10 octets (frames libbcg729 encoded)
// and encoding 80 samples.  Ours includes the result buffer (a str), as the
// codec registry gets it; the peer writes into a caller's array.  Counter
// ratio: ours / libbcg729 (below 1 means faster).
#include <benchmark/benchmark.h>

extern "C" {
#include <bcg729/decoder.h>
#include <bcg729/encoder.h>
}

#include <cmath>
#include <vector>

#include "bench/bench_compare.h"
#include "media/g729/g729_channel.h"

namespace {

constexpr int test_frames = 500;

std::vector<int16_t> test_signal() {
    std::vector<int16_t> x(test_frames * 80);
    uint32_t noise = 1;
    double y1 = 0, y2 = 0;
    for (size_t n = 0; n < x.size(); ++n) {
        double pulse = n % 53 == 0 ? 12000 : 0;
        noise = noise * 1664525 + 1013904223;
        double excitation = pulse + static_cast<double>(static_cast<int32_t>(noise) >> 22);
        double f = 500 + 300 * std::sin(static_cast<double>(n) / 2000);
        double r = 0.95, c = 2 * r * std::cos(2 * M_PI * f / 8000);
        double y = excitation + c * y1 - r * r * y2;
        y2 = y1;
        y1 = y;
        x[n] = static_cast<int16_t>(std::fmax(-32768, std::fmin(32767, y / 4)));
    }
    return x;
}

std::vector<uint8_t> test_frames_bytes() {
    std::vector<int16_t> x = test_signal();
    bcg729EncoderChannelContextStruct* enc = initBcg729EncoderChannel(0);
    std::vector<uint8_t> frames(test_frames * 10);
    for (int k = 0; k < test_frames; ++k) {
        uint8_t length = 0;
        bcg729Encoder(enc, x.data() + 80 * k, frames.data() + 10 * k, &length);
    }
    closeBcg729EncoderChannel(enc);
    return frames;
}

void bm_g729_decode(benchmark::State& state) {
    static const std::vector<uint8_t> frames = test_frames_bytes();
    std::vector<str> payloads;
    for (int k = 0; k < test_frames; ++k) payloads.emplace_back(frames.data() + 10 * k, 10);
    g729_state record;
    g729_init(record);
    bcg729DecoderChannelContextStruct* dec = initBcg729DecoderChannel();
    int16_t out[80];
    int ours_next = 0, peer_next = 0;
    bench::compare(
        state, "G.729A decode 10 ms frame",
        [&] {
            str pcm = g729_decode_payload(record, payloads[static_cast<size_t>(ours_next)]);
            benchmark::DoNotOptimize(pcm);
            ours_next = (ours_next + 1) % test_frames;
        },
        "libbcg729",
        [&] {
            bcg729Decoder(dec, frames.data() + 10 * peer_next, 10, 0, 0, 0, out);
            benchmark::DoNotOptimize(out);
            peer_next = (peer_next + 1) % test_frames;
        });
    closeBcg729DecoderChannel(dec);
}

void bm_g729_encode(benchmark::State& state) {
    static const std::vector<int16_t> x = test_signal();
    std::vector<str> blocks;
    for (int k = 0; k < test_frames; ++k) blocks.emplace_back(x.data() + 80 * k, 160);
    g729_state record;
    g729_init(record);
    bcg729EncoderChannelContextStruct* enc = initBcg729EncoderChannel(0);
    uint8_t frame[10];
    uint8_t length = 0;
    int ours_next = 0, peer_next = 0;
    bench::compare(
        state, "G.729A encode 10 ms frame",
        [&] {
            str payload = g729_encode_payload(record, blocks[static_cast<size_t>(ours_next)]);
            benchmark::DoNotOptimize(payload);
            ours_next = (ours_next + 1) % test_frames;
        },
        "libbcg729",
        [&] {
            bcg729Encoder(enc, x.data() + 80 * peer_next, frame, &length);
            benchmark::DoNotOptimize(frame);
            peer_next = (peer_next + 1) % test_frames;
        });
    closeBcg729EncoderChannel(enc);
}

BENCHMARK(bm_g729_decode)->ArgName("lock")->Arg(1)->Setup(bench::set_lock_mode)->MinTime(0.5);
BENCHMARK(bm_g729_encode)->ArgName("lock")->Arg(1)->Setup(bench::set_lock_mode)->MinTime(0.5);

}  // namespace
