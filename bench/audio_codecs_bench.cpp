// Encoding plus decoding of one 20 ms frame (160 samples at 8 kHz) through
// the audio coding switch, against libspandsp in the same process for
// G.711 (µ-law and A-law), G.722 and G.726-32, and against bare libgsm
// calls for GSM (the cost of the switch, its buffers and result strings).
// Ours goes through encode_audio/decode_audio with a coder state, as a call
// port does, result strings included; the peers write into arrays.  G.722:
// spandsp codes 320 samples at 16 kHz into the same 160 code bytes, which
// is the same codec work (our wrapper makes the 16 kHz pairs itself).
// Counter ratio: ours / peer (below 1 means faster).
#include <benchmark/benchmark.h>
#include <gsm.h>
#include <spandsp.h>

#include <cmath>
#include <vector>

#include "bench/bench_compare.h"
#include "media/audio_coding.h"
#include "media/codec_registry.h"

namespace {

constexpr int frame_samples = 160;
constexpr int test_frames = 250;

// A voiced test signal: a 150 Hz buzz through a moving resonance, with
// noise.
std::vector<int16_t> codec_signal(int rate) {
    std::vector<int16_t> x(static_cast<size_t>(test_frames * frame_samples * rate / 8000));
    uint32_t noise = 1;
    double y1 = 0, y2 = 0;
    for (size_t n = 0; n < x.size(); ++n) {
        double pulse = n % static_cast<size_t>(53 * rate / 8000) == 0 ? 12000 : 0;
        noise = noise * 1664525 + 1013904223;
        double excitation = pulse + static_cast<double>(static_cast<int32_t>(noise) >> 22);
        double f = 500 + 300 * std::sin(static_cast<double>(n) / 2000);
        double r = 0.95, c = 2 * r * std::cos(2 * M_PI * f / rate);
        double y = excitation + c * y1 - r * r * y2;
        y2 = y1;
        y1 = y;
        x[n] = static_cast<int16_t>(std::fmax(-32768, std::fmin(32767, y / 4)));
    }
    return x;
}

std::vector<str> frames_of(const std::vector<int16_t>& x) {
    std::vector<str> frames;
    for (int k = 0; k < test_frames; ++k) frames.emplace_back(x.data() + frame_samples * k, 2 * frame_samples);
    return frames;
}

// Ours: one frame encoded and the payload decoded again.
template <class Peer>
void compare_codec(benchmark::State& state, const char* what, int32_t codec, const char* peer_name, Peer peer) {
    register_codecs();
    static const std::vector<str> frames = frames_of(codec_signal(8000));
    codec_state encoder, decoder;
    int next = 0;
    bench::compare(
        state, what,
        [&] {
            str payload = encode_audio(encoder, codec, frames[static_cast<size_t>(next)]);
            str samples = decode_audio(decoder, codec, payload, true);
            benchmark::DoNotOptimize(samples);
            next = (next + 1) % test_frames;
        },
        peer_name, peer);
}

void bm_g711_ulaw(benchmark::State& state) {
    static const std::vector<int16_t> x = codec_signal(8000);
    g711_state_t* enc = g711_init(nullptr, G711_ULAW);
    g711_state_t* dec = g711_init(nullptr, G711_ULAW);
    uint8_t coded[frame_samples];
    int16_t out[frame_samples];
    int next = 0;
    compare_codec(state, "G.711 u-law 20 ms encode+decode", codec_pcmu, "spandsp", [&] {
        g711_encode(enc, coded, x.data() + frame_samples * next, frame_samples);
        g711_decode(dec, out, coded, frame_samples);
        benchmark::DoNotOptimize(out);
        next = (next + 1) % test_frames;
    });
    g711_free(enc);
    g711_free(dec);
}

void bm_g711_alaw(benchmark::State& state) {
    static const std::vector<int16_t> x = codec_signal(8000);
    g711_state_t* enc = g711_init(nullptr, G711_ALAW);
    g711_state_t* dec = g711_init(nullptr, G711_ALAW);
    uint8_t coded[frame_samples];
    int16_t out[frame_samples];
    int next = 0;
    compare_codec(state, "G.711 A-law 20 ms encode+decode", codec_pcma, "spandsp", [&] {
        g711_encode(enc, coded, x.data() + frame_samples * next, frame_samples);
        g711_decode(dec, out, coded, frame_samples);
        benchmark::DoNotOptimize(out);
        next = (next + 1) % test_frames;
    });
    g711_free(enc);
    g711_free(dec);
}

void bm_g722(benchmark::State& state) {
    static const std::vector<int16_t> wide = codec_signal(16000);
    g722_encode_state_t* enc = g722_encode_init(nullptr, 64000, 0);
    g722_decode_state_t* dec = g722_decode_init(nullptr, 64000, 0);
    uint8_t coded[frame_samples];
    int16_t out[2 * frame_samples];
    int next = 0;
    compare_codec(state, "G.722 20 ms encode+decode", codec_g722, "spandsp", [&] {
        int n = g722_encode(enc, coded, wide.data() + 2 * frame_samples * next, 2 * frame_samples);
        g722_decode(dec, out, coded, n);
        benchmark::DoNotOptimize(out);
        next = (next + 1) % test_frames;
    });
    g722_encode_free(enc);
    g722_decode_free(dec);
}

void bm_g726(benchmark::State& state) {
    static const std::vector<int16_t> x = codec_signal(8000);
    g726_state_t* enc = g726_init(nullptr, 32000, G726_ENCODING_LINEAR, G726_PACKING_LEFT);
    g726_state_t* dec = g726_init(nullptr, 32000, G726_ENCODING_LINEAR, G726_PACKING_LEFT);
    uint8_t coded[frame_samples];
    int16_t out[frame_samples];
    int next = 0;
    compare_codec(state, "G.726-32 20 ms encode+decode", codec_g726_32, "spandsp", [&] {
        int n = g726_encode(enc, coded, x.data() + frame_samples * next, frame_samples);
        g726_decode(dec, out, coded, n);
        benchmark::DoNotOptimize(out);
        next = (next + 1) % test_frames;
    });
    g726_free(enc);
    g726_free(dec);
}

void bm_gsm(benchmark::State& state) {
    static const std::vector<int16_t> x = codec_signal(8000);
    gsm enc = gsm_create(), dec = gsm_create();
    gsm_byte coded[33];
    gsm_signal in[frame_samples], out[frame_samples];
    int next = 0;
    compare_codec(state, "GSM 20 ms encode+decode", codec_gsm, "libgsm", [&] {
        std::copy(x.begin() + frame_samples * next, x.begin() + frame_samples * (next + 1), in);
        gsm_encode(enc, in, coded);
        gsm_decode(dec, coded, out);
        benchmark::DoNotOptimize(out);
        next = (next + 1) % test_frames;
    });
    gsm_destroy(enc);
    gsm_destroy(dec);
}

}  // namespace

BENCHMARK(bm_g711_ulaw)->Apply(bench::live_lock)->MinTime(0.3);
BENCHMARK(bm_g711_alaw)->Apply(bench::live_lock)->MinTime(0.3);
BENCHMARK(bm_g722)->Apply(bench::live_lock)->MinTime(0.3);
BENCHMARK(bm_g726)->Apply(bench::live_lock)->MinTime(0.3);
BENCHMARK(bm_gsm)->Apply(bench::live_lock)->MinTime(0.3);
