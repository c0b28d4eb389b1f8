// The audio coding switch: the linear formats and their byte orders, CN,
// ids without a coder of their own (µ-law), the G.711, G.729A and Opus
// branches with their payload sizes and buffers, and the per-codec resets.
#include "media/audio_coding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec_test_support.h"
#include "media/codec_registry.h"
#include "media/codecs/g711.h"
#include "speech_input.h"

namespace {

struct codecs_registered {
    codecs_registered() { register_codecs(); }
};
const codecs_registered registered;

str bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s += static_cast<char>(b);
    return str(s.data(), static_cast<int>(s.size()));
}

std::vector<int16_t> speech_piece(size_t n) {
    std::vector<int16_t> v = make_speech(speech_inputs[0]);
    v.resize(n);
    return v;
}

}  // namespace

// The three linear formats both ways; a last odd byte is no sample; an
// empty input gives nothing and leaves the GSM input waiting.
TEST(audio_coding, linear_formats) {
    struct row {
        int32_t codec;
        std::vector<int16_t> samples;  // of the bytes 12 34 AB CD
    };
    const row rows[] = {{codec_l16, {0x1234, static_cast<int16_t>(0xABCD)}},
                        {codec_l16b, {0x1234, static_cast<int16_t>(0xABCD)}},
                        {codec_l16l, {0x3412, static_cast<int16_t>(0xCDAB)}}};
    for (const row& r : rows) {
        codec_state state;
        EXPECT_EQ(samples_of(decode_audio(state, r.codec, bytes({0x12, 0x34, 0xAB, 0xCD, 0x77}), false)), r.samples)
            << r.codec;
        EXPECT_EQ(encode_audio(state, r.codec, samples_str(r.samples)), bytes({0x12, 0x34, 0xAB, 0xCD})) << r.codec;
        EXPECT_TRUE(decode_audio(state, r.codec, str(), false).empty());
        encode_audio(state, codec_gsm, samples_str(std::vector<int16_t>(10, 1)));
        EXPECT_TRUE(encode_audio(state, r.codec, str()).empty());
        EXPECT_EQ(state.encode_buffer.length(), 20) << "an empty linear input leaves the buffer";
        encode_audio(state, r.codec, samples_str({1}));
        EXPECT_TRUE(state.encode_buffer.empty());
    }
    codec_state state;
    str samples = samples_str({1, -2, 300});
    EXPECT_EQ(decode_audio(state, codec_internal, samples, false), samples);
    EXPECT_EQ(encode_audio(state, codec_internal, samples), samples);
}

// CN carries no audio; G.711 is the G.711 functions; telephone events,
// learned ids and ids nobody registered are coded as µ-law.
TEST(audio_coding, g711_cn_and_ids_without_a_coder) {
    std::vector<int16_t> speech = speech_piece(800);
    str samples = samples_str(speech);
    str ulaw = linear_to_ulaw(samples), alaw = linear_to_alaw(samples);
    codec_state state;
    EXPECT_TRUE(encode_audio(state, codec_cn, samples).empty());
    EXPECT_TRUE(decode_audio(state, codec_cn, ulaw, true).empty());
    EXPECT_EQ(encode_audio(state, codec_pcma, samples), alaw);
    EXPECT_EQ(decode_audio(state, codec_pcma, alaw, false), alaw_to_linear(alaw));
    int32_t learned = rtpmap_codec(str("x-unknown/8000"));
    for (int32_t id : {int32_t(codec_pcmu), int32_t(codec_te8000), int32_t(codec_te48000), learned, int32_t(-1), int32_t(5000)}) {
        EXPECT_EQ(encode_audio(state, id, samples), ulaw) << id;
        EXPECT_EQ(decode_audio(state, id, ulaw, false), ulaw_to_linear(ulaw)) << id;
    }
}

// G.729A: whole 10-byte frames give 80 samples each (a 2-byte comfort
// noise frame or other remainder is ignored) whatever the whole flag;
// samples code in whole 80-sample frames.
TEST(audio_coding, g729_sizes) {
    codec_state state;
    std::vector<int16_t> speech = speech_piece(170);
    str coded = encode_audio(state, codec_g729, samples_str(speech));
    EXPECT_EQ(coded.length(), 20);
    EXPECT_EQ(decode_audio(state, codec_g729, coded + bytes({1, 2}), false).length(), 320);
    EXPECT_EQ(decode_audio(state, codec_g729, coded.left(9), true).length(), 0);
    EXPECT_FALSE(state.has_backlog());
    EXPECT_TRUE(encode_audio(state, codec_g729, samples_str(std::vector<int16_t>(79, 0))).empty());
}

// Opus: 20 ms of input makes one packet (10 ms pieces give one on every
// second call); a packet decodes to 160 samples, handed out 10 ms at a
// time without the whole flag; an empty payload hands out what waits;
// Opus leaves the GSM input alone.
TEST(audio_coding, opus_packets_and_backlog) {
    codec_state encoder, decoder;
    std::vector<int16_t> speech = speech_piece(1600);
    encode_audio(encoder, codec_gsm, samples_str(std::vector<int16_t>(10, 1)));
    std::vector<str> packets;
    for (size_t at = 0; at < speech.size(); at += 80) {
        str packet = encode_audio(encoder, codec_opus,
                                  samples_str(std::vector<int16_t>(speech.begin() + static_cast<long>(at),
                                                                   speech.begin() + static_cast<long>(at) + 80)));
        EXPECT_EQ(packet.empty(), at % 160 == 0) << at;
        if (!packet.empty()) packets.push_back(packet);
    }
    EXPECT_EQ(encoder.encode_buffer.length(), 20);
    ASSERT_EQ(packets.size(), 10u);
    EXPECT_EQ(decode_audio(decoder, codec_opus, packets[0], true).length(), 320);
    EXPECT_EQ(decode_audio(decoder, codec_opus, packets[1], false).length(), 160);
    EXPECT_TRUE(decoder.has_backlog());
    EXPECT_EQ(decoder.take_backlog().length(), 160);
    EXPECT_FALSE(decoder.has_backlog());
    decode_audio(decoder, codec_opus, packets[2], false);
    EXPECT_EQ(decode_audio(decoder, codec_opus, str(), true).length(), 160);
    EXPECT_TRUE(decode_audio(decoder, codec_opus, str(), true).empty());
    EXPECT_TRUE(decode_audio(decoder, codec_opus, bytes({0xFF}), true).empty()) << "a corrupt packet gives nothing";
}

// reset_coder starts one codec over (GSM decoder, G.729A encoder), and
// reset_all every coder and both buffers: a port's next call codes like a
// fresh state (Opus input still waiting from the last call is dropped, not
// sent in the next call's first packets).
TEST(audio_coding, resets) {
    std::vector<int16_t> speech = speech_piece(1600);
    str samples = samples_str(speech);
    codec_state fresh_gsm, used_gsm;
    str frames = encode_audio(fresh_gsm, codec_gsm, samples);
    ASSERT_EQ(frames.length(), 330);
    str second_frame = frames.substr(33, 33);
    decode_audio(used_gsm, codec_gsm, frames.left(33), true);
    str continued = decode_audio(used_gsm, codec_gsm, second_frame, true);
    used_gsm.reset_coder(codec_gsm);
    str restarted = decode_audio(used_gsm, codec_gsm, second_frame, true);
    codec_state other;
    EXPECT_EQ(restarted, decode_audio(other, codec_gsm, second_frame, true));
    EXPECT_NE(restarted, continued);

    codec_state g729_fresh, g729_used;
    str first = encode_audio(g729_fresh, codec_g729, samples);
    encode_audio(g729_used, codec_g729, samples);
    g729_used.reset_coder(codec_g729);
    EXPECT_EQ(encode_audio(g729_used, codec_g729, samples), first);

    codec_state port, new_port;
    for (int32_t codec : {int32_t(codec_gsm), int32_t(codec_g722), int32_t(codec_g726_32), int32_t(codec_g729), int32_t(codec_opus)})
        decode_audio(port, codec, encode_audio(port, codec, samples), false);
    encode_audio(port, codec_gsm, samples_str({1, 2, 3}));
    port.reset_all();
    EXPECT_TRUE(port.encode_buffer.empty());
    EXPECT_FALSE(port.has_backlog());
    for (int32_t codec : {int32_t(codec_gsm), int32_t(codec_g722), int32_t(codec_g726_32), int32_t(codec_g729), int32_t(codec_opus)}) {
        str ours = encode_audio(port, codec, samples), reference = encode_audio(new_port, codec, samples);
        EXPECT_EQ(ours, reference) << codec;
        EXPECT_EQ(decode_audio(port, codec, ours, true), decode_audio(new_port, codec, reference, true)) << codec;
    }
}
