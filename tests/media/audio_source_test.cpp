// Audio sources (silence, DTMF tones, WAV files through the cache) and
// recording files (trimming, limits, coding, the files left behind as soxi
// sees them).  The media file thread's jobs run on the test's thread.
#include "media/audio_source.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec_test_support.h"
#include "core/file.h"
#include "core/named_mutex.h"
#include "media/audio_cache.h"
#include "media/audio_file_queue.h"
#include "media/codecs/g711.h"
#include "media/media_file_thread.h"
#include "media/record_file.h"
#include "media/tone_generator.h"
#include "media/wav_files.h"
#include "tests/media/audio_requests.h"
#include "tests/run_command.h"

namespace {

// Reads pieces of n bytes until the source ends; the full pieces.
std::vector<str> src_read_all(audio_source& s, int n, int most = 100000) {
    std::vector<str> pieces;
    // The cap matters for a source that never runs dry: a paused one keeps returning full pieces
    // of silence, so without it the loop would run on.
    for (int i = 0; i < most; ++i) {
        str piece = s.read(n);
        // A short piece marks the end and is dropped, so a trailing remainder never shows up in
        // the count.
        if (piece.length() < n) break;
        pieces.push_back(piece);
    }
    return pieces;
}

// Error output is merged in so that a failure message shows it. The trailing newline stays, which
// is why callers compare with "\n" appended.
std::string src_soxi(const char* option, const std::string& path) {
    int status = 0;
    std::string out = run_command("soxi " + std::string(option) + " " + path + " 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    return out;
}

bool src_have_soxi() { return system("command -v soxi >/dev/null 2>&1") == 0; }

// Requests left in the queue are served before the cache is cleared, so none of them can fill it
// again afterwards. Dropping the old reports lets a test count only its own.
class audio_sources : public ::testing::Test {
protected:
    void SetUp() override {
        serve_audio_requests();
        audio_cache().clear();
        take_reports();
    }
};

TEST_F(audio_sources, silence_and_its_names) {
    audio_source s;
    open_audio_source(s, "space5", false);
    auto pieces = src_read_all(s, 160);
    // 50 pieces of 160 bytes are 8000 bytes, or 500 ms of 16-bit audio at 8 kHz: the number after
    // "space" counts tenths of a second.
    EXPECT_EQ(pieces.size(), 50u);
    for (const str& p : pieces) EXPECT_EQ(p, str(static_cast<unsigned char>(0), 160));
    EXPECT_TRUE(s.read(160).empty());
    // A zero or missing number does not make silence: the text is taken as a file name and gets a
    // cache entry once the requests are served.
    for (const char* file_name : {"space0", "space"}) {
        open_audio_source(s, file_name, false);
        EXPECT_EQ(s.name, file_name);
        serve_audio_requests();
        EXPECT_NE(audio_cache().find(file_name), nullptr) << "opened as a file";
    }
    s.close();
    serve_audio_requests();
}

// "dtmf:#" plays the generator's '#' for one second; "dtmf:5:200" the tone
// of 5 for 200 ms.
TEST_F(audio_sources, dtmf_tones) {
    struct tone_case {
        const char* text;
        int32_t code;
        int bytes;
    };
    // One second is 16000 bytes, so 200 ms are 3200. '*' and '#' follow the digits as codes 10 and
    // 11.
    for (tone_case c : {tone_case{"dtmf:#", 11, 16000}, tone_case{"dtmf:5:200", 5, 3200}, tone_case{"dtmf:*", 10, 16000}}) {
        audio_source s;
        open_audio_source(s, c.text, false);
        tone_generator g;
        g.init();
        str expect;
        while (expect.length() < c.bytes) expect += generate_tone(g, c.code);
        str got;
        for (const str& p : src_read_all(s, 160)) got += p;
        EXPECT_EQ(got, expect) << c.text;
        // Tones are generated in place and must not leave work for the media file thread.
        EXPECT_EQ(audio_requests_queued(), 0);
    }
}

std::string src_wav(const char* name, int32_t format, const std::string& data) {
    str file = wav_header(format, static_cast<int32_t>(data.size())) + str(data.data(), static_cast<int>(data.size()));
    write_file(file, name);
    return name;
}

TEST_F(audio_sources, ulaw_file_through_the_cache) {
    std::string data(8000, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i);
    src_wav("u.wav", wav_ulaw_mono, data);
    audio_source s;
    open_audio_source(s, "u.wav", false);
    EXPECT_EQ(s.read(160), str(static_cast<unsigned char>(0), 160)) << "silence while loading";
    serve_audio_requests();
    // The silent read above did not advance the position: all 8000 bytes still come, 80 µ-law
    // bytes for each 160-byte linear piece, hence 100 pieces.
    auto pieces = src_read_all(s, 160);
    ASSERT_EQ(pieces.size(), 100u);
    EXPECT_EQ(pieces[1], ulaw_to_linear(str(data.data() + 80, 80)));
    EXPECT_TRUE(s.read(160).empty());
    EXPECT_EQ(s.length_ms(), 1000);
    // An open source holds one use of its cache entry; the count is checked again only after close
    // and another pass over the queue.
    EXPECT_EQ(audio_cache().find("u.wav")->usage, 1);
    s.close();
    serve_audio_requests();
    EXPECT_EQ(audio_cache().find("u.wav")->usage, 0);
}

TEST_F(audio_sources, speed_and_positions) {
    src_wav("l.wav", wav_linear_mono, std::string(16000, '\x01'));
    audio_source s;
    open_audio_source(s, "l.wav", false);
    serve_audio_requests();
    s.read(0);
    s.set_speed(2);
    // The file holds 16000 bytes, 100 pieces at normal speed, so double speed leaves 50.
    EXPECT_EQ(src_read_all(s, 160).size(), 50u);
    s.rewind();
    s.set_speed(1);
    src_read_all(s, 160, 10);
    EXPECT_EQ(s.position_ms(), 100);
    s.set_speed(-1);
    // Playing backwards from 100 ms reaches the start after about 10 pieces. There the speed
    // becomes 0 and reads go on as silence, so only the cap of 100 ends this loop.
    auto back = src_read_all(s, 160, 100);
    EXPECT_EQ(back.size(), 100u) << "paused at the start: silence";
    EXPECT_EQ(s.position, 0);
    EXPECT_EQ(s.speed, 0);
    s.seek_ms(250);
    EXPECT_EQ(s.position_ms(), 250);
    // Seeking past the end stops at the length, while a negative position is ignored and does not
    // rewind.
    s.seek_ms(100000);
    EXPECT_EQ(s.position_ms(), 1000);
    s.seek_ms(-5);
    EXPECT_EQ(s.position_ms(), 1000);
    s.close();
    serve_audio_requests();
}

TEST_F(audio_sources, synthesised_speech_and_bad_texts) {
    audio_source s;
    open_audio_source(s, "$s/en/aGVsbG8=", false);  // "hello"
    EXPECT_EQ(s.name, "audio_en/synth/5d41402abc4b2a76b9719d911017c592.wav");
    serve_audio_requests();
    // Without a text part no name is formed, and the name from the previous open is cleared as
    // well.
    open_audio_source(s, "$s/en", false);
    EXPECT_TRUE(s.name.empty());
    open_audio_source(s, "", false);
    EXPECT_TRUE(s.name.empty());
    // A source without a name yields full pieces of silence, not an end.
    EXPECT_EQ(s.read(160), str(static_cast<unsigned char>(0), 160));
    serve_audio_requests();
}

// Recording: 160-byte blocks lose the first two and the last twelve.
TEST_F(audio_sources, recording_trims_and_limits) {
    srv_run_mutex.lock("audio_source_test", 0);
    // A limit of 0 seconds means none; data_bytes is the size expected in the header, and channels
    // is the text soxi prints.
    struct record_case {
        const char* name;
        uint32_t format;
        int32_t seconds;
        int blocks;
        uint32_t data_bytes;
        const char* channels;
    };
    // For GSM, 114 blocks less the 14 trimmed leave 100, or one second: 25 coded blocks of 65
    // bytes. The limited case is fed 300 blocks but keeps 100.
    const record_case cases[] = {
        {"rec/linear.wav", wav_linear_mono, 0, 100, (100 - 14) * 160, "1"},
        {"rec/limited.wav", wav_linear_mono, 1, 300, 100 * 160, "1"},
        {"rec/ulaw.wav", wav_ulaw_mono, 0, 100, (100 - 14) * 80, "1"},
        {"rec/stereo.wav", wav_linear_stereo, 0, 100, 0, "2"},
        {"rec/gsm.wav", wav_gsm_mono, 0, 100 + 2 + 12, 25 * 65, "1"},
        {"rec/empty.wav", wav_gsm_mono, 0, 0, 0, "1"},
    };
    for (const auto& c : cases) {
        record_file r;
        r.open(3, c.name, c.format, c.seconds, false);
        int block = c.format == wav_linear_stereo ? 320 : 160;
        // Trimming goes by bytes: the 320 lost at the front are one stereo block and the 1920 at
        // the end are six, leaving 93 * 320 = 29760.
        uint32_t expect = c.format == wav_linear_stereo ? (100 - 1 - 6) * 320 : c.data_bytes;
        for (int i = 0; i < c.blocks; ++i) r.feed(str(static_cast<unsigned char>(i), block));
        r.close();
        serve_audio_requests();
        str file = read_file(c.name, true);
        // The data size is the header's last field, and the GSM header is 16 bytes longer. The
        // three low bytes are enough for these small files.
        int header = c.format == wav_gsm_mono ? 60 : 44;
        ASSERT_GE(file.length(), header) << c.name;
        uint32_t size = static_cast<uint8_t>(file.at(header - 4)) | static_cast<uint8_t>(file.at(header - 3)) << 8 |
                        static_cast<uint8_t>(file.at(header - 2)) << 16;
        EXPECT_EQ(size, expect) << c.name;
        // Each recording reports exactly once, even the one that was fed nothing.
        EXPECT_EQ(take_reports().size(), 1u) << c.name;
        if (src_have_soxi()) {
            EXPECT_EQ(src_soxi("-c", c.name), std::string(c.channels) + "\n") << c.name;
            // sox decodes the whole file: as many samples as the header
            // announces.
            uint32_t samples = c.format == wav_gsm_mono       ? expect / 65 * 320
                               : c.format == wav_ulaw_mono     ? expect
                               : c.format == wav_linear_stereo ? expect / 4
                                                               : expect / 2;
            EXPECT_EQ(src_soxi("-s", c.name), std::to_string(samples) + "\n") << c.name;
            int status = -1;
            std::string out = run_command("sox " + std::string(c.name) + " -t raw -e signed-integer -b 16 decoded.raw 2>&1", &status);
            EXPECT_EQ(status, 0) << c.name << ": " << out;
            // Decoded samples take two bytes per channel, so stereo gives 7440 * 4 = 29760 bytes.
            EXPECT_EQ(read_file("decoded.raw", true).length(), static_cast<int>(samples * 2 * (c.format == wav_linear_stereo ? 2 : 1)))
                << c.name;
        }
    }
    srv_run_mutex.unlock("audio_source_test", 0);
}

// GSM: 160 bytes every 10 ms make one 65-byte block every 40 ms.
TEST_F(audio_sources, gsm_recording_codes_a_block_every_40_ms) {
    record_file r;
    r.open(1, "rec/g.wav", wav_gsm_mono, 0, false);
    // Calling write directly skips the trimming that feed leads to, so all eight blocks are coded:
    // 80 ms make two 65-byte blocks, 130 bytes.
    for (int i = 0; i < 8; ++i) r.write(str(static_cast<unsigned char>(i), 160));
    EXPECT_EQ(r.pending.length(), 130);
    EXPECT_EQ(r.units, 8);
    srv_run_mutex.lock("audio_source_test", 0);
    r.close();
    srv_run_mutex.unlock("audio_source_test", 0);
    serve_audio_requests();
    take_reports();
}

}  // namespace
