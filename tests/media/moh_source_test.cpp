// Music on hold: the file loop with its three ways to start, and live RTP
// streams (sender changes, the ring and its read counters).
#include "media/moh_source.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec_test_support.h"
#include "core/file.h"
#include "media/audio_cache.h"
#include "media/audio_file_queue.h"
#include "media/media_file_thread.h"
#include "media/wav_files.h"
#include "tests/media/audio_requests.h"
#include "tests/hand_clock.h"

namespace {

// A 10 s linear file whose sample n holds n / 80 (its 10 ms step).
void moh_music_file(const char* name) {
    std::vector<int16_t> v(80000);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<int16_t>(i / 80);
    str data = samples_str(v);
    write_file(wav_header(wav_linear_mono, data.length()) + data, name);
}

class music_on_hold : public ::testing::Test {
protected:
    void SetUp() override {
        use_hand_clock();
        serve_audio_requests();
        audio_cache().clear();
        moh_positions().clear();
    }
};

// 25.37 s after the music's epoch, synchronised music starts 5.37 s into a
// 10 s file.
TEST_F(music_on_hold, synchronised_start_and_loop) {
    moh_music_file("moh.wav");
    uint64_t epoch = music_epoch_ns();
    moh_source m;
    m.open(4, "moh.wav", "");
    EXPECT_EQ(read_play_samples(m, 160), str(static_cast<unsigned char>(0), 160)) << "loading";
    serve_audio_requests();
    EXPECT_EQ(samples_of(read_play_samples(m, 160))[0], 0) << "the read that loads plays the start";
    hand_clock_ns = epoch + 25370000000ull;
    auto first = samples_of(read_play_samples(m, 160));
    EXPECT_EQ(first[0], 537);
    EXPECT_EQ(moh_positions()[4], 5380);
    // At the end of the file it starts again.
    for (int i = 0; i < 462; ++i) read_play_samples(m, 160);
    auto wrapped = samples_of(read_play_samples(m, 160));
    EXPECT_EQ(wrapped[0], 0);
    m.stop();
    serve_audio_requests();
}

TEST_F(music_on_hold, begin_and_last) {
    moh_music_file("moh2.wav");
    moh_positions()[9] = 2500;
    moh_source last;
    last.open(9, "moh2.wav", "last");
    serve_audio_requests();
    read_play_samples(last, 160);
    EXPECT_EQ(samples_of(read_play_samples(last, 160))[0], 250);
    moh_source begin;
    begin.open(8, "moh2.wav", "begin");
    serve_audio_requests();
    read_play_samples(begin, 160);
    EXPECT_EQ(samples_of(read_play_samples(begin, 160))[0], 0);
    EXPECT_EQ(begin.mode, "false");
    last.stop();
    begin.stop();
    serve_audio_requests();
}

TEST(rtp_audio_stream, format_names) {
    rtp_audio_stream s;
    const std::pair<const char*, int32_t> table[] = {
        {"l16l", codec_l16l}, {"l16b", codec_l16b}, {"pcmu", codec_pcmu}, {"pcma", codec_pcma}, {"opus", codec_l16b}};
    for (auto [text, codec] : table) {
        audio_format_name(s, text);
        EXPECT_EQ(s.codec, codec) << text;
    }
}

// An RTP packet of big-endian linear samples first, first + 1, ...
str moh_packet(uint32_t ssrc, int16_t first, int count, uint8_t byte0 = 0x80, const std::string& extension = "") {
    std::string p;
    p += static_cast<char>(byte0);
    p += static_cast<char>(96);
    p += std::string(6, '\0');
    for (int i = 3; i >= 0; --i) p += static_cast<char>(ssrc >> (8 * i));
    p += extension;
    for (int i = 0; i < count; ++i) {
        auto v = static_cast<uint16_t>(first + i);
        p += static_cast<char>(v >> 8);
        p += static_cast<char>(v);
    }
    return str(p.data(), static_cast<int>(p.size()));
}

TEST(rtp_audio_stream, senders_and_ring) {
    use_hand_clock();
    rtp_audio_stream s;
    audio_format_name(s, "l16b");
    ip_adr from;
    for (int k = 0; k < 25; ++k) s.on_rtp(moh_packet(1, static_cast<int16_t>(k * 80), 80), from);
    EXPECT_EQ(s.write_index, 2000);
    int16_t r = 0;
    auto got = samples_of(s.get_samples(r, true, 80));
    EXPECT_EQ(got[0], 1448);
    EXPECT_EQ(got[79], 1527);
    // A second sender 50 ms after the first is ignored; 150 ms after, taken.
    hand_clock_ns += 50000000;
    s.on_rtp(moh_packet(2, -1, 80), from);
    EXPECT_EQ(s.write_index, 2000);
    hand_clock_ns += 150000000;
    s.on_rtp(moh_packet(2, 5000, 80), from);
    EXPECT_EQ(s.write_index, 2080);
    // Not RTP version 2, too short, an extension that runs past the end.
    s.on_rtp(moh_packet(2, 0, 80, 0x40), from);
    s.on_rtp(str("\x80\x00", 2), from);
    s.on_rtp(moh_packet(2, 0, 0, 0x90, std::string("\0\0\0\x09", 4)), from);
    EXPECT_EQ(s.write_index, 2080);
    // With an extension of one word and a CSRC.
    s.on_rtp(moh_packet(2, 7000, 4, 0x91, std::string(4, '\0') + std::string("\0\0\0\x01", 4) + std::string(4, '\0')),
             from);
    EXPECT_EQ(s.write_index, 2084);
    // A reader that caught up repeats the newest sample.
    int16_t at = 2083;
    auto repeat = samples_of(s.get_samples(at, false, 3));
    EXPECT_EQ(repeat, (std::vector<int16_t>{7003, 7003, 7003}));
    // One that fell behind by more than the ring jumps to its oldest sample.
    int16_t old = 0;
    s.get_samples(old, false, 1);
    EXPECT_EQ(old, 2084 - 1024);
    EXPECT_TRUE(s.get_samples(old, false, 0).empty());
}

}  // namespace
