// G.711: µ-law expansion and compression against ffmpeg and python3's
// audioop, A-law against ffmpeg's own A-law coder.
#include "media/codecs/g711.h"

#include <gtest/gtest.h>

#include "codec_test_support.h"
#include "speech_input.h"
#include "tests/run_command.h"
#include "tests/test_util.h"

namespace {

std::vector<int16_t> ffmpeg_decode(const char* format, const std::string& coded) {
    file_of_bytes(scratch("coded.raw"), coded.data(), coded.size());
    int status = 0;
    std::string out = run_command(std::string("ffmpeg -loglevel error -y -f ") + format +
                                      " -ar 8000 -ac 1 -i " + scratch("coded.raw") +
                                      " -f s16le -acodec pcm_s16le " + scratch("decoded.raw") + " 2>&1",
                                  &status);
    EXPECT_EQ(status, 0) << out;
    return samples_of_file(scratch("decoded.raw"));
}

std::string ffmpeg_encode(const char* codec, const char* format, const std::vector<int16_t>& samples) {
    file_of_bytes(scratch("source.raw"), samples.data(), samples.size() * 2);
    int status = 0;
    std::string out = run_command(std::string("ffmpeg -loglevel error -y -f s16le -ar 8000 -ac 1 -i " + scratch("source.raw") + " -c:a ") +
                                      codec + " -f " + format + " " + scratch("coded.raw") + " 2>&1",
                                  &status);
    EXPECT_EQ(status, 0) << out;
    return read_file(scratch("coded.raw"));
}

}  // namespace

// Every µ-law and A-law code expands to the value ffmpeg's decoders give.
TEST(g711, expansion_equals_ffmpeg_for_all_codes) {
    std::string codes(256, '\0');
    for (int i = 0; i < 256; ++i) codes[static_cast<size_t>(i)] = static_cast<char>(i);
    std::vector<int16_t> reference = ffmpeg_decode("mulaw", codes);
    ASSERT_EQ(reference.size(), 256u);
    std::vector<int16_t> ours = samples_of(ulaw_to_linear(str(codes.data(), 256)));
    for (int i = 0; i < 256; ++i) EXPECT_EQ(ours[static_cast<size_t>(i)], reference[static_cast<size_t>(i)]) << i;
    reference = ffmpeg_decode("alaw", codes);
    ASSERT_EQ(reference.size(), 256u);
    ours = samples_of(alaw_to_linear(str(codes.data(), 256)));
    for (int i = 0; i < 256; ++i) EXPECT_EQ(ours[static_cast<size_t>(i)], reference[static_cast<size_t>(i)]) << i;
    EXPECT_EQ(ulaw_code_to_linear(0xFF), 0);
    EXPECT_EQ(ulaw_code_to_linear(0x7F), 0);
    EXPECT_EQ(ulaw_code_to_linear(0x80), 32124);
    EXPECT_EQ(ulaw_code_to_linear(0x00), -32124);
}

// Compression equals audioop.lin2ulaw for every non-negative sample; a
// negative sample is divided by 4 toward zero, so it codes like the
// multiple of 4 next to it toward zero, where audioop rounds down.
TEST(g711, ulaw_compression_equals_audioop_except_negative_truncation) {
    std::vector<int16_t> all(65536);
    for (int i = 0; i < 65536; ++i) all[static_cast<size_t>(i)] = static_cast<int16_t>(i - 32768);
    file_of_bytes(scratch("all.raw"), all.data(), all.size() * 2);
    int status = 0;
    std::string out = run_command(
        "python3 -W ignore -c \"import audioop,sys; d=open('" + scratch("all.raw") + "','rb').read(); "
        "open('" + scratch("audioop.ulaw") + "','wb').write(audioop.lin2ulaw(d, 2))\" 2>&1",
        &status);
    ASSERT_EQ(status, 0) << out;
    std::string reference = read_file(scratch("audioop.ulaw"));
    ASSERT_EQ(reference.size(), 65536u);
    std::string ours = text_of(linear_to_ulaw(samples_str(all)));
    auto audioop_code = [&](int sample) { return static_cast<uint8_t>(reference[static_cast<size_t>(sample + 32768)]); };
    int truncated = 0;
    for (int s = -32768; s < 32768; ++s) {
        uint8_t code = static_cast<uint8_t>(ours[static_cast<size_t>(s + 32768)]);
        EXPECT_EQ(code, audioop_code(s / 4 * 4)) << s;
        if (code != audioop_code(s)) {
            ++truncated;
            EXPECT_TRUE(s < 0 && s % 4 != 0) << s;
        }
    }
    EXPECT_GT(truncated, 0) << "negative samples must be truncated toward zero";
    EXPECT_EQ(linear_to_ulaw_code(0), 0xFF);
    EXPECT_EQ(linear_to_ulaw_code(1), 0xFF);
    EXPECT_EQ(linear_to_ulaw_code(4), 0xFE);
    EXPECT_EQ(linear_to_ulaw_code(-4), 0x7E);
    EXPECT_EQ(linear_to_ulaw_code(31612), 0x80);
    EXPECT_EQ(linear_to_ulaw_code(-31612), 0x00);
}

// Round trips keep the sign and stay within one quantisation step (about
// a sixteenth of the magnitude, 8 near zero).
TEST(g711, round_trip_keeps_sign_within_one_step) {
    for (int16_t s : {int16_t(1000), int16_t(-1000), int16_t(32767), int16_t(-32768), int16_t(-9), int16_t(77)}) {
        str one = samples_str({s});
        int16_t ulaw = samples_of(ulaw_to_linear(linear_to_ulaw(one)))[0];
        int16_t alaw = samples_of(alaw_to_linear(linear_to_alaw(one)))[0];
        int step = std::abs(s) / 16 + 8;
        EXPECT_LE(std::abs(ulaw - s), step) << s;
        EXPECT_LE(std::abs(alaw - s), 2 * step) << s;
        EXPECT_EQ(ulaw < 0, s < 0) << s;
        EXPECT_EQ(alaw < 0, s < 0) << s;
    }
    EXPECT_EQ(samples_of(ulaw_to_linear(linear_to_ulaw(samples_str({0}))))[0], 0);
}

// Compared with ffmpeg's µ-law encoder only by the SNR of the decoded
// audio: the truncation of negative samples may pick a neighbouring code.
TEST(g711, ulaw_encoding_snr_matches_ffmpeg) {
    for (const speech_input& in : speech_inputs) {
        std::vector<int16_t> speech = make_speech(in);
        ASSERT_FALSE(speech.empty()) << in.name;
        std::vector<int16_t> ours = samples_of(ulaw_to_linear(linear_to_ulaw(samples_str(speech))));
        std::vector<int16_t> theirs = ffmpeg_decode("mulaw", ffmpeg_encode("pcm_mulaw", "mulaw", speech));
        double ours_snr = snr_db(speech, ours), theirs_snr = snr_db(speech, theirs);
        EXPECT_GT(ours_snr, theirs_snr - 0.5) << in.name;
        EXPECT_GT(ours_snr, 20) << in.name;
    }
}

// ffmpeg decodes our A-law with an SNR within 1 dB of its own A-law round
// trip (through µ-law and the conversion table it would lose about 3 dB).
TEST(g711, alaw_decodes_in_ffmpeg_within_one_db) {
    for (const speech_input& in : speech_inputs) {
        std::vector<int16_t> speech = make_speech(in);
        ASSERT_FALSE(speech.empty()) << in.name;
        std::string ours_coded = text_of(linear_to_alaw(samples_str(speech)));
        std::vector<int16_t> ours = ffmpeg_decode("alaw", ours_coded);
        std::vector<int16_t> theirs = ffmpeg_decode("alaw", ffmpeg_encode("pcm_alaw", "alaw", speech));
        EXPECT_GT(snr_db(speech, ours), snr_db(speech, theirs) - 1.0) << in.name;
        // Our own A-law decoding of the same codes.
        std::vector<int16_t> back = samples_of(alaw_to_linear(str(ours_coded.data(), static_cast<int>(ours_coded.size()))));
        EXPECT_GT(snr_db(speech, back), snr_db(speech, theirs) - 1.0) << in.name;
    }
}

// The conversion tables are each other's inverse on every code they reach.
TEST(g711, conversion_tables_round_trip) {
    for (int c = 0; c < 256; ++c) {
        uint8_t a = ulaw_code_to_alaw(static_cast<uint8_t>(c));
        uint8_t back = alaw_code_to_ulaw(a);
        EXPECT_LE(std::abs(ulaw_code_to_linear(back) - ulaw_code_to_linear(static_cast<uint8_t>(c))),
                  std::abs(ulaw_code_to_linear(static_cast<uint8_t>(c))) / 8 + 16)
            << c;
    }
    EXPECT_TRUE(linear_to_ulaw(str()).empty());
    EXPECT_TRUE(ulaw_to_linear(str()).empty());
    EXPECT_EQ(linear_to_ulaw(str("abc", 3)).length(), 1) << "a last odd byte is no sample";
}
