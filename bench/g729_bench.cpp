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

// G.711 mu-law, as a call's other leg speaks it (here only to feed and take
// the transcoder; the codec registry owns the real one).
uint8_t ulaw_of(int16_t pcm) {
    int v = pcm;
    int sign = v < 0 ? 0x80 : 0;
    if (v < 0) v = -v;
    if (v > 32635) v = 32635;
    v += 0x84;
    int exponent = 7;
    for (int mask = 0x4000; (v & mask) == 0 && exponent > 0; mask >>= 1) --exponent;
    int mantissa = (v >> (exponent + 3)) & 0x0f;
    return static_cast<uint8_t>(~(sign | exponent << 4 | mantissa));
}

int16_t linear_of(uint8_t u) {
    u = static_cast<uint8_t>(~u);
    int t = ((u & 0x0f) << 3) + 0x84;
    t <<= (u & 0x70) >> 4;
    return static_cast<int16_t>(u & 0x80 ? 0x84 - t : t - 0x84);
}

// One second of a transcoded call, both ways: 50 G.711 packets of 20 ms
// decoded and encoded to G.729A (two frames each), and 50 G.729A packets
// decoded and encoded to G.711.  Calls per core = 1 s / the time per
// operation.  The peer does the same with libbcg729 (the codec rtpengine
// transcodes with); the RTP path around it is not part of either.
void bm_g729_transcoded_call_second(benchmark::State& state) {
    static const std::vector<int16_t> x = test_signal();
    static const std::vector<uint8_t> frames = test_frames_bytes();
    std::vector<uint8_t> ulaw(x.size());
    for (size_t i = 0; i < x.size(); ++i) ulaw[i] = ulaw_of(x[i]);
    g729_state enc, dec;
    g729_init(enc);
    g729_init(dec);
    bcg729EncoderChannelContextStruct* peer_enc = initBcg729EncoderChannel(0);
    bcg729DecoderChannelContextStruct* peer_dec = initBcg729DecoderChannel();
    int ours_at = 0, peer_at = 0;
    bench::compare(
        state, "G.711<->G.729A transcoding, 1 call-second",
        [&] {
            for (int p = 0; p < 50; ++p) {
                int at = (ours_at + p) % (test_frames / 2);
                str pcm;
                pcm.writable(320);
                auto* s = reinterpret_cast<int16_t*>(pcm.c_str_writable());
                for (int i = 0; i < 160; ++i) s[i] = linear_of(ulaw[static_cast<size_t>(160 * at + i)]);
                str g729 = g729_encode_payload(enc, pcm);
                str back = g729_decode_payload(dec, str(frames.data() + 20 * at, 20));
                str out;
                out.writable(160);
                char* o = out.c_str_writable();
                const auto* d = reinterpret_cast<const int16_t*>(back.c_str());
                for (int i = 0; i < 160; ++i) o[i] = static_cast<char>(ulaw_of(d[i]));
                benchmark::DoNotOptimize(g729);
                benchmark::DoNotOptimize(out);
            }
            ours_at = (ours_at + 50) % (test_frames / 2);
        },
        "libbcg729",
        [&] {
            for (int p = 0; p < 50; ++p) {
                int at = (peer_at + p) % (test_frames / 2);
                int16_t s[160], d[160];
                uint8_t g729[20], out[160];
                uint8_t length = 0;
                for (int i = 0; i < 160; ++i) s[i] = linear_of(ulaw[static_cast<size_t>(160 * at + i)]);
                bcg729Encoder(peer_enc, s, g729, &length);
                bcg729Encoder(peer_enc, s + 80, g729 + 10, &length);
                bcg729Decoder(peer_dec, frames.data() + 20 * at, 10, 0, 0, 0, d);
                bcg729Decoder(peer_dec, frames.data() + 20 * at + 10, 10, 0, 0, 0, d + 80);
                for (int i = 0; i < 160; ++i) out[i] = ulaw_of(d[i]);
                benchmark::DoNotOptimize(g729);
                benchmark::DoNotOptimize(out);
            }
            peer_at = (peer_at + 50) % (test_frames / 2);
        });
    closeBcg729EncoderChannel(peer_enc);
    closeBcg729DecoderChannel(peer_dec);
    state.counters["calls_per_core"] =
        benchmark::Counter(state.counters["ours_ns"] > 0 ? 1e9 / state.counters["ours_ns"] : 0);
}

BENCHMARK(bm_g729_decode)->Apply(bench::live_lock)->MinTime(0.5);
BENCHMARK(bm_g729_encode)->Apply(bench::live_lock)->MinTime(0.5);
BENCHMARK(bm_g729_transcoded_call_second)->Apply(bench::live_lock)->MinTime(0.5);

}  // namespace
