// The Opus adapter against libopus itself: speech coded by the adapter
// decodes with a fresh libopus decoder, and libopus's packets decode with
// the adapter, as well as libopus's own round trip does; the edge cases of
// the adapter's framing, reset and failure handling, with the library's
// answers substituted where a case needs an answer libopus does not give on
// demand.
#include "media/opus/opus_adapter.h"

#include <gtest/gtest.h>
#include <opus/opus.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "tests/log_capture.h"
#include "tests/media/speech_input.h"

namespace {

str pcm_str(const int16_t* x, int samples) { return str(x, 2 * samples); }

std::vector<int16_t> to_samples(const str& s) {
    std::vector<int16_t> v(static_cast<size_t>(s.length()) / 2);
    memcpy(v.data(), s.c_str(), v.size() * 2);
    return v;
}

// libopus alone, set up as the adapter sets it up.
struct raw_encoder {
    OpusEncoder* enc;
    explicit raw_encoder(int complexity) {
        int rc = 0;
        enc = opus_encoder_create(8000, 1, OPUS_APPLICATION_VOIP, &rc);
        if (complexity >= 0) opus_encoder_ctl(enc, OPUS_SET_COMPLEXITY(complexity));
    }
    ~raw_encoder() { opus_encoder_destroy(enc); }
    str encode(const int16_t* frame) {
        unsigned char packet[512];
        opus_int32 n = opus_encode(enc, frame, 160, packet, 512);
        return n >= 3 ? str(packet, n) : str();
    }
};

struct raw_decoder {
    OpusDecoder* dec;
    raw_decoder() {
        int rc = 0;
        dec = opus_decoder_create(8000, 1, &rc);
    }
    ~raw_decoder() { opus_decoder_destroy(dec); }
    std::vector<int16_t> decode(const str& packet) {
        opus_int16 pcm[960];
        int n = opus_decode(dec, reinterpret_cast<const unsigned char*>(packet.c_str()), packet.length(), pcm, 960, 0);
        return n > 0 ? std::vector<int16_t>(pcm, pcm + n) : std::vector<int16_t>();
    }
};

// An adapter for one test, released at the end.
struct adapter {
    opus_adapter* handle = nullptr;
    explicit adapter(int complexity = opus_adapter_default_complexity) { opus_adapter_create(handle, complexity); }
    ~adapter() { opus_adapter_release(handle); }
};

class OpusInterop : public testing::TestWithParam<speech_input> {};

TEST_P(OpusInterop, BothWaysAsGoodAsLibopus) {
    std::vector<int16_t> speech = make_speech(GetParam());
    ASSERT_GT(speech.size(), 8000u) << "espeak-ng and sox made no speech";
    size_t frames = speech.size() / 160;
    raw_encoder reference_encoder(1);
    raw_decoder reference_decoder, fresh_decoder;
    adapter ours_encoding, ours_decoding;
    std::vector<int16_t> reference, ours_to_libopus, libopus_to_ours;
    for (size_t k = 0; k < frames; ++k) {
        const int16_t* frame = speech.data() + 160 * k;
        str theirs = reference_encoder.encode(frame);
        std::vector<int16_t> r = reference_decoder.decode(theirs);
        reference.insert(reference.end(), r.begin(), r.end());
        std::vector<int16_t> o = to_samples(opus_adapter_decode(ours_decoding.handle, theirs));
        libopus_to_ours.insert(libopus_to_ours.end(), o.begin(), o.end());
        // The adapter is fed 10 ms at a time, as a call port sends.
        str packet = opus_adapter_encode(ours_encoding.handle, pcm_str(frame, 80));
        EXPECT_TRUE(packet.empty());
        packet = opus_adapter_encode(ours_encoding.handle, pcm_str(frame + 80, 80));
        std::vector<int16_t> d = fresh_decoder.decode(packet);
        ours_to_libopus.insert(ours_to_libopus.end(), d.begin(), d.end());
    }
    size_t delay = best_delay(speech, reference);
    double ref = snr_db(std::vector<int16_t>(speech.begin(), speech.end() - static_cast<long>(delay)),
                        std::vector<int16_t>(reference.begin() + static_cast<long>(delay), reference.end()));
    auto aligned_snr = [&](const std::vector<int16_t>& out) {
        return snr_db(std::vector<int16_t>(speech.begin(), speech.end() - static_cast<long>(delay)),
                      std::vector<int16_t>(out.begin() + static_cast<long>(delay), out.end()));
    };
    double ours_out = aligned_snr(ours_to_libopus), ours_in = aligned_snr(libopus_to_ours);
    printf("%s: SNR (delay %zu) libopus round trip %.2f dB, adapter to libopus %.2f dB, libopus to adapter %.2f dB\n",
           GetParam().name, delay, ref, ours_out, ours_in);
    EXPECT_GE(ours_out, ref - 1);
    EXPECT_GE(ours_in, ref - 1);
}

INSTANTIATE_TEST_SUITE_P(Speech, OpusInterop, testing::ValuesIn(speech_inputs),
                         [](const testing::TestParamInfo<speech_input>& info) { return info.param.name; });

std::vector<int16_t> tone(int samples) {
    std::vector<int16_t> x(static_cast<size_t>(samples));
    for (int i = 0; i < samples; ++i) x[static_cast<size_t>(i)] = static_cast<int16_t>(8000 * std::sin(i * 0.3));
    return x;
}

// 10 ms per call: nothing, then a 20 ms packet, in turn.
TEST(OpusAdapter, TenMillisecondsPerCall) {
    adapter a;
    std::vector<int16_t> x = tone(1600);
    for (int k = 0; k < 20; ++k) {
        str packet = opus_adapter_encode(a.handle, pcm_str(x.data() + 80 * k, 80));
        if (k % 2 == 0) {
            EXPECT_TRUE(packet.empty()) << k;
        } else {
            ASSERT_GE(packet.length(), 3) << k;
            EXPECT_EQ(opus_adapter_frame_samples(packet), 160) << k;
        }
    }
}

// 30 ms at once: one packet, 10 ms stay pending and open the next packet
// with the next 10 ms; the packets equal libopus's on the same frames.
TEST(OpusAdapter, InputBeyondOnePacketStaysPending) {
    adapter a;
    raw_encoder reference(1);
    std::vector<int16_t> x = tone(400);
    str first = opus_adapter_encode(a.handle, pcm_str(x.data(), 240));
    EXPECT_EQ(first, reference.encode(x.data()));
    str second = opus_adapter_encode(a.handle, pcm_str(x.data() + 240, 80));
    EXPECT_EQ(second, reference.encode(x.data() + 160));
    EXPECT_TRUE(opus_adapter_encode(a.handle, str()).empty());
}

// A trailing odd octet is not taken as half a sample.
TEST(OpusAdapter, OddOctetIgnored) {
    adapter a;
    raw_encoder reference(1);
    std::vector<int16_t> x = tone(160);
    str odd = pcm_str(x.data(), 80);
    odd.append("\x7f", 1);
    EXPECT_TRUE(opus_adapter_encode(a.handle, odd).empty());
    EXPECT_EQ(opus_adapter_encode(a.handle, pcm_str(x.data() + 80, 80)), reference.encode(x.data()));
}

opus_int32 (*real_encode)(OpusEncoder*, const opus_int16*, int, unsigned char*, opus_int32) = nullptr;
opus_int32 tiny_answer = 0;

opus_int32 substituted_encode(OpusEncoder* st, const opus_int16* pcm, int frame_size, unsigned char* data,
                              opus_int32 max) {
    opus_int32 n = real_encode(st, pcm, frame_size, data, max);
    return tiny_answer ? tiny_answer : n;
}

// A library answer of 1 or 2 octets (nothing to send) or an error gives no
// packet, and the 20 ms are consumed all the same.
TEST(OpusAdapter, ShortLibraryAnswersSendNothing) {
    real_encode = opus_adapter_library().encode;
    opus_adapter_library().encode = substituted_encode;
    adapter a;
    raw_encoder reference(1);
    std::vector<int16_t> x = tone(640);
    for (opus_int32 answer : {1, 2, OPUS_INTERNAL_ERROR}) {
        tiny_answer = answer;
        EXPECT_TRUE(opus_adapter_encode(a.handle, pcm_str(x.data(), 160)).empty()) << answer;
        reference.encode(x.data());
    }
    tiny_answer = 0;
    EXPECT_EQ(opus_adapter_encode(a.handle, pcm_str(x.data() + 160, 160)), reference.encode(x.data() + 160));
    opus_adapter_library().encode = real_encode;
}

// A reset keeps the pending input (it opens the next packet) and the
// complexity: packets after it equal a fresh encoder's at complexity 1.
TEST(OpusAdapter, ResetKeepsPendingInputAndComplexity) {
    adapter a;
    std::vector<int16_t> x = tone(2000);
    opus_adapter_encode(a.handle, pcm_str(x.data(), 159));
    opus_adapter_reset(a.handle);
    raw_encoder fresh(1), default_complexity(-1);
    str after = opus_adapter_encode(a.handle, pcm_str(x.data() + 159, 1));
    EXPECT_EQ(after, fresh.encode(x.data()));
    bool differs_from_default = after != default_complexity.encode(x.data());
    for (int k = 1; k < 12; ++k) {
        str p = opus_adapter_encode(a.handle, pcm_str(x.data() + 160 * k, 160));
        EXPECT_EQ(p, fresh.encode(x.data() + 160 * k)) << k;
        differs_from_default = differs_from_default || p != default_complexity.encode(x.data() + 160 * k);
    }
    EXPECT_TRUE(differs_from_default) << "the complexity made no difference to the packets";
}

// A corrupt packet gives nothing and leaves the decoder usable; a 120 ms
// packet gives 960 samples; an empty payload gives nothing.
TEST(OpusAdapter, Decoding) {
    adapter a;
    const unsigned char corrupt[] = {0x03, 0x00};  // code 3 with no frames
    EXPECT_TRUE(opus_adapter_decode(a.handle, str(corrupt, 2)).empty());
    EXPECT_TRUE(opus_adapter_decode(a.handle, str()).empty());
    EXPECT_TRUE(opus_adapter_decode(nullptr, str(corrupt, 2)).empty());

    int rc = 0;
    OpusEncoder* enc = opus_encoder_create(8000, 1, OPUS_APPLICATION_VOIP, &rc);
    std::vector<int16_t> x = tone(960);
    unsigned char packet[1500];
    opus_int32 n = opus_encode(enc, x.data(), 960, packet, sizeof packet);
    opus_encoder_destroy(enc);
    ASSERT_GT(n, 0);
    str long_packet(packet, n);
    EXPECT_EQ(opus_adapter_frame_samples(long_packet), 480);  // two 60 ms frames
    EXPECT_EQ(opus_adapter_decode(a.handle, long_packet).length(), 2 * 960);

    opus_adapter_reset_decoder(a.handle);
    EXPECT_EQ(opus_adapter_decode(a.handle, long_packet).length(), 2 * 960);
}

TEST(OpusAdapter, FrameSamples) {
    const struct {
        unsigned char first;
        int samples;
    } cases[] = {{0x00, 80},  {0x08, 160}, {0x10, 320}, {0x18, 480}, {0x70, 80},
                 {0x78, 160}, {0x80, 20},  {0x88, 40},  {0xf8, 160}};
    for (const auto& c : cases) EXPECT_EQ(opus_adapter_frame_samples(str(&c.first, 1)), c.samples) << int(c.first);
    EXPECT_EQ(opus_adapter_frame_samples(str()), 0);
}

// More than a second pending is cut to the last second.
TEST(OpusAdapter, PendingInputIsBounded) {
    adapter a;
    std::vector<int16_t> x = tone(16000);
    EXPECT_FALSE(opus_adapter_encode(a.handle, pcm_str(x.data(), 16000)).empty());
    int packets = 0;
    while (!opus_adapter_encode(a.handle, str()).empty()) ++packets;
    EXPECT_EQ(packets, 8000 / 160 - 1);
}

int failing_encoder_init(OpusEncoder*, opus_int32, int, int) { return OPUS_ALLOC_FAIL; }
int failing_decoder_init(OpusDecoder*, opus_int32, int) { return OPUS_BAD_ARG; }

// A library set-up that fails is logged once and leaves empty results.
TEST(OpusAdapter, FailedSetUp) {
    log_capture log(log_category::media, 9);
    opus_library_calls saved = opus_adapter_library();
    opus_adapter_library().encoder_init = failing_encoder_init;
    opus_adapter_library().decoder_init = failing_decoder_init;
    adapter a;
    std::vector<int16_t> x = tone(320);
    EXPECT_TRUE(opus_adapter_encode(a.handle, pcm_str(x.data(), 320)).empty());
    const unsigned char valid[] = {0x08, 0x00, 0x00};
    EXPECT_TRUE(opus_adapter_decode(a.handle, str(valid, 3)).empty());
    opus_adapter_library() = saved;
    EXPECT_EQ(log.text(),
              "Opus: could not set up the encoder: memory allocation failed\n"
              "Opus: could not set up the decoder: invalid argument\n");
    // A reset with a working library recovers.
    opus_adapter_reset(a.handle);
    EXPECT_FALSE(opus_adapter_encode(a.handle, pcm_str(x.data(), 320)).empty());
}

TEST(OpusAdapter, ReleaseClearsTheHandle) {
    opus_adapter* handle = nullptr;
    opus_adapter_create(handle);
    ASSERT_NE(handle, nullptr);
    opus_adapter_release(handle);
    EXPECT_EQ(handle, nullptr);
    opus_adapter_release(handle);  // a second release is harmless
    EXPECT_TRUE(opus_adapter_encode(handle, str("abcd")).empty());
}

}  // namespace
