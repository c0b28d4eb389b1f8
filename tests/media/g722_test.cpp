// G.722 at 8 kHz on the payload side: the coder bit for bit against
// libspandsp's sub-band coding; our bytes decoded by libspandsp and
// libspandsp's bytes decoded by ours carry speech as well as libspandsp's
// own round trip; the wrapper's edges (sizes, scaling, the interpolated
// first sample, byte layout, saturated output, reset between dialogs).
#include "media/codecs/g722.h"

#include <gtest/gtest.h>
// The decoder's test mode (sub-band signals without the receive filter) is
// a member of spandsp's state.
#define SPANDSP_EXPOSE_INTERNAL_STRUCTURES
#include <spandsp.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codec_test_support.h"
#include "media/audio_coding.h"
#include "media/codec_registry.h"
#include "speech_input.h"

namespace {

// The wrapper's own rate change, done around spandsp's 16 kHz coder so
// that only the codecs differ between the paths: each 8 kHz sample with the
// mean of it and the one before in front, and the mean of each pair back.
std::vector<int16_t> interpolated(const std::vector<int16_t>& narrow) {
    std::vector<int16_t> wide;
    int previous = 0;
    for (int16_t s : narrow) {
        wide.push_back(static_cast<int16_t>((s + previous) / 2));
        wide.push_back(s);
        previous = s;
    }
    return wide;
}

std::vector<int16_t> pair_means(const std::vector<int16_t>& wide) {
    std::vector<int16_t> narrow;
    for (size_t i = 0; i + 1 < wide.size(); i += 2) narrow.push_back(static_cast<int16_t>((wide[i] + wide[i + 1]) / 2));
    return narrow;
}

std::vector<uint8_t> spandsp_encode(const std::vector<int16_t>& wideband) {
    g722_encode_state_t* s = g722_encode_init(nullptr, 64000, 0);
    std::vector<uint8_t> out(wideband.size());
    int n = g722_encode(s, out.data(), wideband.data(), static_cast<int>(wideband.size()));
    out.resize(static_cast<size_t>(n));
    g722_encode_free(s);
    return out;
}

std::vector<int16_t> spandsp_decode(const std::vector<uint8_t>& codes) {
    g722_decode_state_t* s = g722_decode_init(nullptr, 64000, 0);
    std::vector<int16_t> out(codes.size() * 2);
    int n = g722_decode(s, out.data(), codes.data(), static_cast<int>(codes.size()));
    out.resize(static_cast<size_t>(n));
    g722_decode_free(s);
    return out;
}

std::vector<uint8_t> bytes_of(const str& s) { return std::vector<uint8_t>(s.view().begin(), s.view().end()); }
str str_of(const std::vector<uint8_t>& v) { return str(reinterpret_cast<const char*>(v.data()), static_cast<int>(v.size())); }

// The wrapper's 16 kHz pairs as spandsp takes them: each 14-bit pair
// (the interpolated sample, then the new one) doubled to its 15-bit scale.
std::vector<int16_t> doubled_pairs(const std::vector<int16_t>& narrow) {
    std::vector<int16_t> wide;
    int previous = 0;
    for (int16_t s : narrow) {
        int t = s / 4;
        wide.push_back(static_cast<int16_t>((t + previous) / 2 * 2));
        wide.push_back(static_cast<int16_t>(t * 2));
        previous = t;
    }
    return wide;
}

// The Recommendation's receive QMF over a plain 24-value line, with the
// wrapper's mean of the two outputs: the model our decoder must equal once
// the sub-band signals are spandsp's.
struct reference_receive_qmf {
    static constexpr int h[24] = {3,    -11, -11,  53,   12,  -156, 32,   362, -210, -805, 951, 3876,
                                  3876, 951, -805, -210, 362, 32,   -156, 12,  53,   -11,  -11, 3};
    int line[24] = {};
    int16_t sample(int rl, int rh) {
        memmove(line + 2, line, 22 * sizeof line[0]);
        line[1] = rl - rh;
        line[0] = rl + rh;
        int first = 0, second = 0;
        for (int i = 0; i < 12; ++i) {
            first += h[2 * i] * line[2 * i + 1];
            second += h[2 * i + 1] * line[2 * i];
        }
        return static_cast<int16_t>(std::clamp(((first >> 10) + (second >> 10)) / 2, -32768, 32767));
    }
};

// Speech, full-scale noise and a full-scale square: every saturation and
// coefficient limit of the sub-band coders is met.
std::vector<int16_t> bit_exact_input() {
    std::vector<int16_t> v = make_speech(speech_inputs[0]);
    std::vector<int16_t> loud = make_speech(speech_inputs[2]);
    v.insert(v.end(), loud.begin(), loud.end());
    std::mt19937 random(7220);
    for (int i = 0; i < 16000; ++i) v.push_back(static_cast<int16_t>(random()));
    for (int i = 0; i < 16000; ++i) v.push_back(static_cast<int16_t>(i % 16 < 8 ? 32767 : -32768));
    return v;
}

}  // namespace

// Bit for bit against libspandsp.  Encoding: the wrapper's 16 kHz pairs,
// doubled to the 15-bit input spandsp takes, give spandsp exactly our code
// bytes (transmit QMF, quantizers, adaptation).  Decoding: spandsp's
// sub-band signals for the same bytes (its test mode leaves out its own
// receive filter) through the Recommendation's receive QMF give exactly our
// samples; the bytes are our encoder's and random ones.
TEST(g722, sub_band_coding_bit_exact_with_spandsp) {
    std::vector<int16_t> input = bit_exact_input();
    ASSERT_GT(input.size(), 40000u);
    g722_codec ours;
    std::vector<uint8_t> codes(input.size());
    ours.encode(static_cast<int>(input.size()), input.data(), codes.data());
    std::vector<uint8_t> theirs = spandsp_encode(doubled_pairs(input));
    ASSERT_EQ(theirs.size(), codes.size());
    for (size_t i = 0; i < codes.size(); ++i) ASSERT_EQ(codes[i], theirs[i]) << "code " << i;

    std::mt19937 random(722);
    for (int i = 0; i < 40000; ++i) codes.push_back(static_cast<uint8_t>(random()));
    g722_decode_state_t* sub_bands = g722_decode_init(nullptr, 64000, 0);
    sub_bands->itu_test_mode = 1;
    std::vector<int16_t> bands(2 * codes.size());
    ASSERT_EQ(g722_decode(sub_bands, bands.data(), codes.data(), static_cast<int>(codes.size())),
              static_cast<int>(bands.size()));
    g722_decode_free(sub_bands);
    std::vector<int16_t> decoded(codes.size());
    ours.decode(static_cast<int>(codes.size()), decoded.data(), codes.data());
    reference_receive_qmf model;
    for (size_t i = 0; i < codes.size(); ++i)
        ASSERT_EQ(decoded[i], model.sample(bands[2 * i] >> 1, bands[2 * i + 1] >> 1)) << "sample " << i;
}

// Three paths from the 8 kHz source back to 8 kHz, each judged by its
// level-matched SNR to the source (best delay): spandsp alone (its encoder
// and decoder at 16 kHz between the wrapper's interpolation and pair
// means), our encoder into spandsp's decoder, and spandsp's encoder into
// our decoder.  Ours must come within 3 dB of spandsp alone.
//
// The levels differ: our coder takes the 16-bit sample as 14-bit input
// (divided by 4) and gives it back so, spandsp takes it as 15-bit input;
// so our payload plays about 6 dB quieter in spandsp and spandsp's about
// 6 dB louder in ours.  The level-matched SNR leaves that aside; the
// ratios are checked on their own.
TEST(g722, interworks_with_spandsp_within_3_db) {
    register_codecs();
    for (const speech_input& in : speech_inputs) {
        SCOPED_TRACE(in.name);
        std::vector<int16_t> speech = make_speech(in);
        ASSERT_FALSE(speech.empty());
        std::vector<uint8_t> theirs = spandsp_encode(interpolated(speech));
        std::vector<int16_t> spandsp_alone = pair_means(spandsp_decode(theirs));
        double reference = best_level_matched_snr_db(speech, spandsp_alone);

        codec_state encoder, decoder;
        std::vector<uint8_t> ours = bytes_of(encode_audio(encoder, codec_g722, samples_str(speech)));
        ASSERT_EQ(ours.size(), speech.size());
        std::vector<int16_t> ours_to_spandsp = pair_means(spandsp_decode(ours));
        std::vector<int16_t> spandsp_to_ours = samples_of(decode_audio(decoder, codec_g722, str_of(theirs), true));
        ASSERT_EQ(spandsp_to_ours.size(), theirs.size());
        double forward = best_level_matched_snr_db(speech, ours_to_spandsp);
        double backward = best_level_matched_snr_db(speech, spandsp_to_ours);
        RecordProperty(in.name + std::string("_snr"),
                       std::to_string(reference) + " / " + std::to_string(forward) + " / " + std::to_string(backward));
        EXPECT_GT(forward, reference - 3);
        EXPECT_GT(backward, reference - 3);
        EXPECT_GT(forward, 8);
        EXPECT_GT(backward, 8);
        if (std::string(in.name) != "loud") {
            EXPECT_NEAR(level_ratio(speech, ours_to_spandsp), 0.5 * level_ratio(speech, spandsp_alone), 0.1);
            EXPECT_NEAR(level_ratio(speech, spandsp_to_ours), 2 * level_ratio(speech, spandsp_alone), 0.2);
        }
    }
}

// Sizes, the scaling of the input, the first sample's partner, the byte
// layout and an empty input.
TEST(g722, wrapper_edges) {
    register_codecs();
    codec_state state;
    EXPECT_TRUE(encode_audio(state, codec_g722, str()).empty());
    EXPECT_TRUE(decode_audio(state, codec_g722, str(), true).empty());
    std::vector<int16_t> odd_count(333, 1000);
    EXPECT_EQ(encode_audio(state, codec_g722, samples_str(odd_count)).length(), 333);
    EXPECT_EQ(decode_audio(state, codec_g722, str(std::string(333, 0x55).c_str(), 333), true).length(), 666);
    EXPECT_EQ(encode_audio(state, codec_g722, str("abc", 3)).length(), 1) << "a last odd byte is no sample";

    // -3 ... 3 scale to 0: they code exactly like silence.
    std::vector<int16_t> small, zeros(7, 0);
    for (int s = -3; s <= 3; ++s) small.push_back(static_cast<int16_t>(s));
    g722_codec a, b;
    uint8_t coded_small[7], coded_zero[7];
    a.encode(7, small.data(), coded_small);
    b.encode(7, zeros.data(), coded_zero);
    EXPECT_EQ(std::string(coded_small, coded_small + 7), std::string(coded_zero, coded_zero + 7));

    // A fresh encoder pairs its first sample t with t / 2; afterwards with
    // the previous sample: (previous + t) / 2, truncated toward zero.
    g722_codec coder;
    g722_half manual;
    g722_reset(manual);
    int16_t samples[3] = {-10001, 2003, -77};
    uint8_t codes[3];
    coder.encode(3, samples, codes);
    EXPECT_EQ(codes[0], g722_encode_pair(manual, -2500 / 2, -2500));
    EXPECT_EQ(codes[1], g722_encode_pair(manual, (-2500 + 500) / 2, 500));
    EXPECT_EQ(codes[2], g722_encode_pair(manual, (500 - 19) / 2, -19));
    EXPECT_EQ(coder.previous_input, -19);

    // 0xC0: higher code 3, lower code 0.
    g722_codec by_byte;
    g722_half by_codes;
    g722_reset(by_codes);
    for (int byte : {0xC0, 0x3F, 0x81, 0xC0}) {
        int16_t sample;
        uint8_t code = static_cast<uint8_t>(byte);
        by_byte.decode(1, &sample, &code);
        EXPECT_EQ(sample, g722_decode_code(by_codes, byte & 0x3F, byte >> 6)) << byte;
    }
}

// A full-scale square wave drives the decoder to the edge of the 16-bit
// range: its output saturates there and never wraps into a click of the
// opposite sign.  Arbitrary bytes reach the edge too and stop there.
TEST(g722, output_saturates_instead_of_wrapping) {
    register_codecs();
    std::vector<int16_t> square;
    for (int i = 0; i < 16000; ++i) square.push_back(static_cast<int16_t>(i % 16 < 8 ? 32767 : -32768));
    codec_state encoder, decoder;
    str coded = encode_audio(encoder, codec_g722, samples_str(square));
    std::vector<int16_t> out = samples_of(decode_audio(decoder, codec_g722, coded, true));
    int at_edge = 0;
    for (size_t i = 1; i < out.size(); ++i) {
        if (out[i] == 32767 || out[i] == -32768) ++at_edge;
        EXPECT_LT(std::abs(out[i] - out[i - 1]), 50000) << "a wrapped sample at " << i;
    }
    EXPECT_GT(at_edge, 0) << "the loud input reaches the edge of the range";

    std::mt19937 random(722);
    std::string noise(80000, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    codec_state noise_decoder;
    std::vector<int16_t> noisy = samples_of(decode_audio(noise_decoder, codec_g722, str(noise.data(), static_cast<int>(noise.size())), true));
    ASSERT_EQ(noisy.size(), noise.size());
    int noisy_at_edge = 0;
    for (int16_t v : noisy) noisy_at_edge += v == 32767 || v == -32768;
    EXPECT_GT(noisy_at_edge, 0);
}

// A port's coder starts every dialog afresh: after reset_all it codes and
// decodes a call exactly like a new state does.
TEST(g722, reset_between_dialogs) {
    register_codecs();
    std::vector<int16_t> speech = make_speech(speech_inputs[1]);
    speech.resize(4000);
    codec_state port, fresh;
    str first = encode_audio(port, codec_g722, samples_str(speech));
    str first_back = decode_audio(port, codec_g722, first, true);
    port.reset_all();
    str second = encode_audio(port, codec_g722, samples_str(speech));
    EXPECT_EQ(second, first);
    EXPECT_EQ(second, encode_audio(fresh, codec_g722, samples_str(speech)));
    EXPECT_EQ(decode_audio(port, codec_g722, second, true), first_back);
}
