// The G.729A channel interface: payload sizes, the frame layout, records
// that are independent of one another and start over on g729_init, and the
// output stages' edge cases (clipping of the output filter, the gain
// control on silent subframes).
#include "media/g729/g729_channel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "media/g729/g729_decoder.h"
#include "media/g729/g729_frame.h"
#include "media/g729/g729_routines.h"

namespace {

constexpr int widths[11] = {8, 10, 8, 1, 13, 4, 7, 5, 13, 4, 7};

std::vector<uint8_t> random_frames(unsigned seed, int frames) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes(static_cast<size_t>(frames) * 10);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    return bytes;
}

str decode(g729_state& record, const std::vector<uint8_t>& bytes, size_t from, size_t length) {
    return g729_decode_payload(record, str(bytes.data() + from, static_cast<int>(length)));
}

// 0 to 9 octets give nothing, each whole frame 80 samples, and a trailing
// comfort-noise frame (2 octets) or other remainder is ignored.
TEST(G729Channel, PayloadLengths) {
    const struct {
        int octets, samples;
    } cases[] = {{0, 0}, {1, 0}, {2, 0}, {9, 0}, {10, 80}, {12, 80}, {19, 80}, {20, 160}, {22, 160}, {200, 1600}};
    std::vector<uint8_t> bytes = random_frames(1, 20);
    for (const auto& c : cases) {
        g729_state record;
        g729_init(record);
        str pcm = decode(record, bytes, 0, static_cast<size_t>(c.octets));
        EXPECT_EQ(pcm.length(), 2 * c.samples) << c.octets;
    }
    // The remainder does not change the samples of the whole frames.
    g729_state a, b;
    g729_init(a);
    g729_init(b);
    EXPECT_EQ(decode(a, bytes, 0, 10), decode(b, bytes, 0, 12));
}

TEST(G729Channel, PackAndUnpackAreInverse) {
    std::mt19937 rng(2);
    for (int t = 0; t < 20000; ++t) {
        int16_t words[11], back[11];
        for (int k = 0; k < 11; ++k) words[k] = static_cast<int16_t>(rng() & ((1u << widths[k]) - 1));
        if (t == 0)
            for (int k = 0; k < 11; ++k) words[k] = static_cast<int16_t>((1 << widths[k]) - 1);
        if (t == 1) memset(words, 0, sizeof words);
        uint8_t frame[10];
        g729_pack_frame(words, frame);
        g729_unpack_frame(frame, back);
        ASSERT_EQ(0, memcmp(words, back, sizeof words)) << t;
        // And every bit pattern unpacks to parameters that pack back to it.
        uint8_t bytes[10], again[10];
        for (uint8_t& v : bytes) v = static_cast<uint8_t>(rng());
        g729_unpack_frame(bytes, back);
        for (int k = 0; k < 11; ++k) ASSERT_LT(back[k], 1 << widths[k]) << k;
        g729_pack_frame(back, again);
        ASSERT_EQ(0, memcmp(bytes, again, sizeof bytes)) << t;
    }
    // The field order of RFC 3551: L0 is the first bit, GB2's last bit the
    // last.
    int16_t words[11] = {0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    uint8_t frame[10];
    g729_pack_frame(words, frame);
    const uint8_t expected[10] = {0x80, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(0, memcmp(frame, expected, sizeof frame));
}

// The received parity bit (frame bit 26) is never tested.
TEST(G729Channel, ParityBitIsIgnored) {
    std::vector<uint8_t> bytes = random_frames(3, 50);
    std::vector<uint8_t> flipped = bytes;
    for (size_t k = 0; k < 50; ++k) flipped[10 * k + 3] ^= 0x20;
    g729_state a, b;
    g729_init(a);
    g729_init(b);
    EXPECT_EQ(decode(a, bytes, 0, bytes.size()), decode(b, flipped, 0, flipped.size()));
}

// Records do not meet: two channels decoded frame by frame in turn give
// what each gives alone.
TEST(G729Channel, InterleavedChannelsEqualSeparateOnes) {
    std::vector<uint8_t> first = random_frames(4, 100), second = random_frames(5, 100);
    g729_state a, b;
    g729_init(a);
    g729_init(b);
    str alone_a = decode(a, first, 0, first.size());
    str alone_b = decode(b, second, 0, second.size());
    g729_init(a);
    g729_init(b);
    str mixed_a, mixed_b;
    for (size_t k = 0; k < 100; ++k) {
        mixed_a += decode(a, first, 10 * k, 10);
        mixed_b += decode(b, second, 10 * k, 10);
    }
    EXPECT_EQ(mixed_a, alone_a);
    EXPECT_EQ(mixed_b, alone_b);
}

// g729_init makes a used record decode like a new one (the first frame
// sees a synthesis history of zeros).
TEST(G729Channel, InitStartsOver) {
    std::vector<uint8_t> before = random_frames(6, 40), frames = random_frames(7, 40);
    g729_state used, fresh;
    memset(&fresh, 0x5a, sizeof fresh);
    g729_init(fresh);
    g729_init(used);
    decode(used, before, 0, before.size());
    g729_init(used);
    EXPECT_EQ(decode(used, frames, 0, frames.size()), decode(fresh, frames, 0, frames.size()));
}

// The output filter doubles the level; results beyond the 16-bit range are
// clipped, not wrapped (32768 comes out as 32767).
TEST(G729Channel, OutputFilterClips) {
    g729_state record;
    g729_init(record);
    struct {
        int16_t in;
        int16_t out;
    } cases[] = {{1000, 1880},   {17432, 32766},   {17433, 32767},  {20000, 32767},
                 {32767, 32767}, {-17434, -32768}, {-32768, -32768}};
    for (const auto& c : cases) {
        g729_post_process_init();
        int16_t x = c.in;
        g729_post_process(&x, 1);
        EXPECT_EQ(x, c.out) << c.in;
    }
    // A first sample of v gives (16 * 7699 * v + 0x8000) >> 16: 17433 is the
    // first input whose doubled result passes 32767.
    EXPECT_EQ((int64_t{16} * 7699 * 17432 + 0x8000) >> 16, 32766);
    EXPECT_EQ((int64_t{16} * 7699 * 17433 + 0x8000) >> 16, 32768);
}

// The gain control: a subframe whose filtered output has no energy after
// the shift by 2 is passed on unscaled and zeroes the gain; a subframe whose
// input has none but whose output has energy only decays from the gain
// before.
TEST(G729Channel, GainControlOnSilentSubframes) {
    g729_state record;
    g729_init(record);
    int16_t Az[22] = {4096};
    Az[11] = 4096;
    int16_t T[2] = {60, 60};
    int16_t* syn = record.synth_buf + 10;
    memset(syn, 0, 80 * sizeof(int16_t));
    g729_post_filter(syn, Az, T);
    EXPECT_EQ(record.past_gain, 0);
    for (int i = 0; i < 80; ++i) EXPECT_EQ(syn[i], 0);

    // Input silent, output ringing from the post-filter's memory: each
    // sample is the unscaled ringing times a gain that decays by 29491 /
    // 32768 per sample from past_gain.
    g729_init(record);
    for (int i = 0; i < 10; ++i) record.mem_syn_pst[i] = static_cast<int16_t>(3000 - 200 * i);
    int16_t ringing[40], memory[10], zeros[40] = {};
    memcpy(memory, record.mem_syn_pst, sizeof memory);
    int16_t Ap4[11];
    g729_weight_az(Az, 22938, Ap4);
    g729_syn_filt(Ap4, zeros, ringing, 40, memory, false);
    memset(syn, 0, 80 * sizeof(int16_t));
    g729_post_filter(syn, Az, T);
    int16_t gain = 4096;
    for (int i = 0; i < 40; ++i) {
        gain = static_cast<int16_t>((gain * 29491) >> 15);
        EXPECT_EQ(syn[i], static_cast<int16_t>((ringing[i] * gain) >> 12)) << i;
    }
}

}  // namespace
