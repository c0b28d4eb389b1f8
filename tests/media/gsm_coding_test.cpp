// GSM 06.10 through the audio coding switch: frames equal libgsm-tools'
// toast, samples equal its untoast; Microsoft GSM (65-byte frame pairs)
// from a WAV that sox writes decodes as sox decodes it; the buffering of
// 10 ms pieces on both sides.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec_test_support.h"
#include "media/audio_coding.h"
#include "media/codec_registry.h"
#include "speech_input.h"
#include "tests/run_command.h"

namespace {

std::string gsm_tool(const std::string& command) {
    int status = 0;
    std::string out = run_command(command + " 2>&1", &status);
    EXPECT_EQ(status, 0) << command << ": " << out;
    return out;
}

// The samples of a WAV's data chunk.
std::string wav_data(const std::string& wav) {
    size_t at = 12;
    while (at + 8 <= wav.size()) {
        uint32_t size = static_cast<uint8_t>(wav[at + 4]) | static_cast<uint8_t>(wav[at + 5]) << 8 |
                        static_cast<uint8_t>(wav[at + 6]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(wav[at + 7])) << 24;
        if (wav.compare(at, 4, "data") == 0) return wav.substr(at + 8, size);
        at += 8 + size + (size & 1);
    }
    return std::string();
}

str str_from(const std::string& s) { return str(s.data(), static_cast<int>(s.size())); }

std::vector<int16_t> speech_in_whole_frames(int input) {
    std::vector<int16_t> speech = make_speech(speech_inputs[input]);
    speech.resize(speech.size() / 160 * 160);
    return speech;
}

}  // namespace

// Fed 10 ms at a time, the encoder gives a 33-byte frame on every second
// call; the frames are toast's, and decoding them (one RTP payload per
// frame, handed out 10 ms at a time) gives untoast's samples.
TEST(gsm_coding, frames_and_samples_equal_toast_and_untoast) {
    register_codecs();
    for (int input = 0; input < 4; ++input) {
        SCOPED_TRACE(speech_inputs[input].name);
        std::vector<int16_t> speech = speech_in_whole_frames(input);
        ASSERT_FALSE(speech.empty());
        file_of_bytes(scratch("gsm_in.raw"), speech.data(), speech.size() * 2);
        gsm_tool("toast -l -c " + scratch("gsm_in.raw") + " > " + scratch("gsm_toast.gsm"));
        gsm_tool("untoast -l -c " + scratch("gsm_toast.gsm") + " > " + scratch("gsm_untoast.raw"));
        std::string frames = read_file(scratch("gsm_toast.gsm"));
        ASSERT_EQ(frames.size(), speech.size() / 160 * 33);

        codec_state encoder, decoder;
        std::string ours;
        std::vector<int16_t> decoded;
        for (size_t at = 0; at < speech.size(); at += 80) {
            str piece = samples_str(std::vector<int16_t>(speech.begin() + static_cast<long>(at),
                                                         speech.begin() + static_cast<long>(at) + 80));
            str frame = encode_audio(encoder, codec_gsm, piece);
            ASSERT_EQ(frame.length(), at % 160 == 0 ? 0 : 33) << at;
            if (frame.empty()) continue;
            ours += std::string(frame.view());
            str first = decode_audio(decoder, codec_gsm, frame, false);
            ASSERT_EQ(first.length(), 160);
            ASSERT_TRUE(decoder.has_backlog());
            str second = decoder.take_backlog();
            ASSERT_EQ(second.length(), 160);
            ASSERT_FALSE(decoder.has_backlog());
            for (int16_t v : samples_of(first + second)) decoded.push_back(v);
        }
        EXPECT_TRUE(ours == frames) << "frames differ from toast's";
        EXPECT_EQ(decoded, samples_of_file(scratch("gsm_untoast.raw")));
    }
}

// sox writes Microsoft GSM (WAV format 49): its data chunk in 65-byte
// frame pairs decodes, pair by pair and in one payload, to sox's samples.
TEST(gsm_coding, wav49_pairs_decode_as_sox) {
    register_codecs();
    std::vector<int16_t> speech = speech_in_whole_frames(1);
    file_of_bytes(scratch("gsm_in.raw"), speech.data(), speech.size() * 2);
    gsm_tool("sox -D -t raw -r 8000 -e signed -b 16 -c 1 " + scratch("gsm_in.raw") + " -e gsm-full-rate " +
             scratch("gsm49.wav"));
    gsm_tool("sox -D " + scratch("gsm49.wav") + " -t raw -e signed -b 16 " + scratch("gsm49_sox.raw"));
    std::string data = wav_data(read_file(scratch("gsm49.wav")));
    ASSERT_GT(data.size(), 65u);
    data.resize(data.size() / 65 * 65);
    std::vector<int16_t> expected = samples_of_file(scratch("gsm49_sox.raw"));
    ASSERT_GE(expected.size(), data.size() / 65 * 320);
    expected.resize(data.size() / 65 * 320);

    codec_state by_pair, at_once;
    std::vector<int16_t> decoded;
    for (size_t at = 0; at < data.size(); at += 65) {
        str pair = decode_audio(by_pair, codec_gsm, str_from(data.substr(at, 65)), true);
        ASSERT_EQ(pair.length(), 640);
        for (int16_t v : samples_of(pair)) decoded.push_back(v);
    }
    EXPECT_EQ(decoded, expected);
    EXPECT_EQ(samples_of(decode_audio(at_once, codec_gsm, str_from(data), true)), expected);
}

// Payload sizes: 33 bytes give 320 bytes (160 now, 160 left behind without
// the whole flag); 65 bytes one WAV49 pair (640); 66 bytes two plain
// frames; a short or odd payload nothing; an empty payload hands out what
// waits; a new packet replaces samples not yet taken.
TEST(gsm_coding, payload_sizes_and_backlog) {
    register_codecs();
    codec_state encoder, decoder;
    std::vector<int16_t> speech = speech_in_whole_frames(0);
    str frames = encode_audio(encoder, codec_gsm, samples_str(std::vector<int16_t>(speech.begin(), speech.begin() + 480)));
    ASSERT_EQ(frames.length(), 99);
    EXPECT_EQ(encoder.encode_buffer.length(), 0);
    EXPECT_EQ(encode_audio(encoder, codec_gsm, samples_str(std::vector<int16_t>(100, 5))).length(), 0);
    EXPECT_EQ(encoder.encode_buffer.length(), 200) << "samples wait for a whole frame";

    str one = frames.left(33);
    EXPECT_EQ(decode_audio(decoder, codec_gsm, one, true).length(), 320);
    EXPECT_FALSE(decoder.has_backlog());
    EXPECT_EQ(decode_audio(decoder, codec_gsm, one, false).length(), 160);
    EXPECT_EQ(decoder.decode_buffer.length(), 160);
    EXPECT_EQ(decode_audio(decoder, codec_gsm, str(), true).length(), 160) << "an empty payload hands out what waits";
    EXPECT_EQ(decode_audio(decoder, codec_gsm, frames.left(66), true).length(), 640);
    EXPECT_EQ(decode_audio(decoder, codec_gsm, frames.left(65), true).length(), 640);
    EXPECT_EQ(decode_audio(decoder, codec_gsm, frames.left(32), true).length(), 0);
    EXPECT_EQ(decode_audio(decoder, codec_gsm, frames.left(64), true).length(), 0);
    EXPECT_EQ(decode_audio(decoder, codec_gsm, frames.left(99) + str("x", 1), true).length(), 640)
        << "100 bytes: one pair, the rest ignored";

    decode_audio(decoder, codec_gsm, frames.left(66), false);
    EXPECT_EQ(decoder.decode_buffer.length(), 480);
    decode_audio(decoder, codec_gsm, one, false);
    EXPECT_EQ(decoder.decode_buffer.length(), 160) << "the new packet replaced the old one's samples";

    // A codec change in mid-stream: G.711 empties the waiting GSM input.
    encode_audio(encoder, codec_pcmu, samples_str({1, 2}));
    EXPECT_EQ(encoder.encode_buffer.length(), 0);
}
