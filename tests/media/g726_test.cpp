// G.726: codes and samples bit for bit against libspandsp's coder at every
// code size, the byte packing of the G726-32 payload (earlier code in the
// high half) against both of libspandsp's packings, and the edges of the
// payload path (odd sample counts, reset between dialogs).
#include "media/codecs/g726.h"

#include <gtest/gtest.h>
#include <spandsp.h>

#include <random>
#include <string>
#include <vector>

#include "codec_test_support.h"
#include "media/audio_coding.h"
#include "media/codec_registry.h"
#include "speech_input.h"

namespace {

// spandsp's coder at a bit rate, one code per byte or packed.
struct spandsp_g726 {
    g726_state_t* s;
    spandsp_g726(int bit_rate, int packing) : s(g726_init(nullptr, bit_rate, G726_ENCODING_LINEAR, packing)) {}
    ~spandsp_g726() { g726_free(s); }
    spandsp_g726(const spandsp_g726&) = delete;
    spandsp_g726& operator=(const spandsp_g726&) = delete;
    std::vector<uint8_t> encode(const std::vector<int16_t>& samples) {
        std::vector<uint8_t> out(samples.size());
        int n = g726_encode(s, out.data(), samples.data(), static_cast<int>(samples.size()));
        out.resize(static_cast<size_t>(n));
        return out;
    }
    std::vector<int16_t> decode(const std::vector<uint8_t>& codes) {
        std::vector<int16_t> out(codes.size() * 8);
        int n = g726_decode(s, out.data(), codes.data(), static_cast<int>(codes.size()));
        out.resize(static_cast<size_t>(n));
        return out;
    }
};

std::vector<uint8_t> bytes_vector(const str& s) { return std::vector<uint8_t>(s.view().begin(), s.view().end()); }
str bytes_str(const std::vector<uint8_t>& v) { return str(reinterpret_cast<const char*>(v.data()), static_cast<int>(v.size())); }

std::vector<uint8_t> swap_nibbles(std::vector<uint8_t> v) {
    for (uint8_t& b : v) b = static_cast<uint8_t>(b << 4 | b >> 4);
    return v;
}

// Speech plus a loud clipped stretch, a tone and silence, so that every
// branch of the adaptation (tone detection, fast and slow speed) runs.
std::vector<int16_t> g726_input() {
    std::vector<int16_t> v = make_speech(speech_inputs[0]);
    for (int i = 0; i < 8000; ++i) v.push_back(static_cast<int16_t>(i % 40 < 20 ? 32767 : -32768));
    for (int i = 0; i < 8000; ++i) v.push_back(static_cast<int16_t>(12000 * std::sin(i * 2 * M_PI * 1000 / 8000)));
    v.resize(v.size() + 4000, 0);
    return v;
}

// Our decoded samples equal spandsp's, except where the reconstructed
// signal leaves the 14-bit range: we limit it (+32764 or -32768), spandsp
// keeps the low 16 bits of the product.  The decoder states go on in step
// either way, so every later sample must agree again.  Returns the number
// of limited samples.
int expect_same_or_limited(const std::vector<int16_t>& ours, const std::vector<int16_t>& spandsp) {
    EXPECT_EQ(ours.size(), spandsp.size());
    int limited = 0;
    for (size_t i = 0; i < ours.size() && i < spandsp.size(); ++i) {
        if (ours[i] == spandsp[i]) continue;
        ++limited;
        bool at_limit = ours[i] == 32764 || ours[i] == -32768;
        EXPECT_TRUE(at_limit) << i << ": " << ours[i] << " vs " << spandsp[i];
        if (!at_limit) break;
    }
    return limited;
}

}  // namespace

// The G726-32 payload: our codes are libspandsp's bit for bit; our packing
// (earlier sample in the high half) is spandsp's "left" packing, and with
// the halves swapped it is its "right" packing (the RFC 3551 order).
TEST(g726, payload_bit_exact_with_spandsp_in_both_packings) {
    register_codecs();
    std::vector<int16_t> input = g726_input();
    input.resize(input.size() & ~size_t{1});
    codec_state ours;
    std::vector<uint8_t> coded = bytes_vector(encode_audio(ours, codec_g726_32, samples_str(input)));
    spandsp_g726 left(32000, G726_PACKING_LEFT), right(32000, G726_PACKING_RIGHT);
    ASSERT_EQ(coded, left.encode(input));
    ASSERT_EQ(swap_nibbles(coded), right.encode(input));

    std::vector<int16_t> decoded = samples_of(decode_audio(ours, codec_g726_32, bytes_str(coded), true));
    spandsp_g726 left_decoder(32000, G726_PACKING_LEFT);
    expect_same_or_limited(decoded, left_decoder.decode(coded));
    std::vector<int16_t> speech = make_speech(speech_inputs[0]);
    decoded.resize(speech.size());
    EXPECT_GT(snr_db(speech, decoded), 15) << "the round trip carries the speech";
}

// Every code size on its own (one code per step) against spandsp's
// unpacked coder: random codes into the decoder, noise and speech into the
// encoder.
TEST(g726, every_code_size_bit_exact_with_spandsp) {
    std::mt19937 random(726);
    std::vector<int16_t> input = g726_input();
    for (int bits : {2, 3, 4, 5}) {
        SCOPED_TRACE(bits);
        spandsp_g726 encoder(bits * 8000, G726_PACKING_NONE), decoder(bits * 8000, G726_PACKING_NONE);
        std::vector<uint8_t> reference = encoder.encode(input);
        ASSERT_EQ(reference.size(), input.size());
        g726_state ours;
        g726_set_code_size(ours, bits);
        g726_reset(ours);
        for (size_t i = 0; i < input.size(); ++i) ASSERT_EQ(g726_encode_sample(ours, input[i]), reference[i]) << i;

        std::vector<uint8_t> codes(40000);
        for (uint8_t& c : codes) c = static_cast<uint8_t>(random() & ((1u << bits) - 1));
        std::vector<int16_t> expected = decoder.decode(codes);
        g726_state ours_decoder;
        g726_set_code_size(ours_decoder, bits);
        std::vector<int16_t> decoded;
        for (size_t i = 0; i < codes.size(); ++i)
            decoded.push_back(g726_decode_code(ours_decoder, codes[i] + (static_cast<int>(i & 3) << bits)));
        EXPECT_GT(expect_same_or_limited(decoded, expected), 0) << "random codes reach the limits";
        for (int16_t sample : decoded) ASSERT_EQ(sample % 4, 0);
    }
}

// The payload edges: the byte 0x12 is code 1 then code 2; a fresh decoder
// gives 0 for code 0; an odd last sample is not coded; an empty payload
// gives nothing; reset_all (a new dialog) starts both directions over.
TEST(g726, payload_edges) {
    register_codecs();
    codec_state state;
    g726_state one;
    int16_t first = g726_decode_code(one, 1);
    int16_t second = g726_decode_code(one, 2);
    EXPECT_EQ(samples_of(decode_audio(state, codec_g726_32, str("\x12", 1), true)),
              (std::vector<int16_t>{first, second}));
    g726_state fresh;
    EXPECT_EQ(g726_decode_code(fresh, 0), 0);

    // Two samples that code as 1 and 2 give the byte 0x12.
    g726_state probe;
    std::vector<int16_t> pair;
    for (int want : {1, 2}) {
        for (int s = 0; s < 32768; s += 4) {
            g726_state trial = probe;
            if (g726_encode_sample(trial, static_cast<int16_t>(s)) == want) {
                pair.push_back(static_cast<int16_t>(s));
                probe = trial;
                break;
            }
        }
    }
    ASSERT_EQ(pair.size(), 2u);
    codec_state encoder;
    EXPECT_EQ(encode_audio(encoder, codec_g726_32, samples_str(pair)), str("\x12", 1));

    codec_state odd;
    EXPECT_EQ(encode_audio(odd, codec_g726_32, samples_str({1000, -1000, 3000})).length(), 1);
    EXPECT_TRUE(encode_audio(odd, codec_g726_32, str()).empty());
    EXPECT_TRUE(decode_audio(odd, codec_g726_32, str(), true).empty());

    std::vector<int16_t> speech = make_speech(speech_inputs[1]);
    speech.resize(1600);
    codec_state port;
    str call1 = encode_audio(port, codec_g726_32, samples_str(speech));
    str back1 = decode_audio(port, codec_g726_32, call1, true);
    port.reset_all();
    EXPECT_EQ(encode_audio(port, codec_g726_32, samples_str(speech)), call1) << "the second call starts in step";
    EXPECT_EQ(decode_audio(port, codec_g726_32, call1, true), back1);
}
