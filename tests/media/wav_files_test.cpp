// WAV headers, chunk walks, conversions and joins, checked against sox and
// soxi (the files we write open there, with the sizes we claim) and against
// hand-built chunk layouts for the bounds of the walks.
#include "media/wav_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec_test_support.h"
#include "core/file.h"
#include "media/codecs/g711.h"
#include "tests/log_capture.h"
#include "tests/run_command.h"

namespace {

// Builds WAV images byte by byte as std::string, hands them to the wav_* functions as str, and
// compares lengths, header fields and samples with figures worked out by hand. Where a result must
// also make sense to another program, it is written to a scratch file and read back through soxi
// (header claims) or sox (decoded samples). Builders nest: a body goes into a chunk and chunks go
// into a RIFF, and either level can claim a false size. Scratch names are reused, so a path holds
// only what was written to it last. Without sox, some tests skip from the point of the check and
// others leave out just the sox part.
bool wav_have_sox() { return system("command -v sox >/dev/null 2>&1 && command -v soxi >/dev/null 2>&1") == 0; }

// Low byte first, as RIFF stores its numbers: 767 (0x2FF) becomes FF 02 00 00.
std::string wav_le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
    return s;
}
// A negative `claimed` writes the body's true size. The parameter is 64 bits wide so that claims
// such as 0x80000000 or 0xFFFFFFF0 stay positive and are not taken for "use the true size". No pad
// byte follows an odd body, so the next chunk starts right behind it.
std::string wav_chunk_of(const char* id, const std::string& body, int64_t claimed = -1) {
    return std::string(id, 4) + wav_le32(static_cast<uint32_t>(claimed < 0 ? int64_t(body.size()) : claimed)) + body;
}
// A "fmt " body: tag, channels, rate (the rest as a 16-bit file has it).
std::string wav_fmt(int tag, int channels, int rate) {
    std::string b;
    // Tag and channel count each get one byte and a zero high byte, so both must stay below 256.
    b += static_cast<char>(tag);
    b += '\0';
    b += static_cast<char>(channels);
    b += '\0';
    b += wav_le32(static_cast<uint32_t>(rate));
    // Byte rate, block size and sample width are the 16-bit values for u-law and GSM tags too, so
    // expectations for those formats must not rest on these three fields.
    b += wav_le32(static_cast<uint32_t>(rate * channels * 2));
    b += static_cast<char>(channels * 2);
    b += '\0';
    b += static_cast<char>(16);
    b += '\0';
    return wav_chunk_of("fmt ", b);
}
// The RIFF size covers "WAVE" and the chunks but not the first eight bytes, hence the 4. A smaller
// claim leaves chunks behind the end of the RIFF, a larger one points past the data.
std::string wav_riff(const std::string& chunks, int64_t claimed = -1) {
    return "RIFF" + wav_le32(static_cast<uint32_t>(claimed < 0 ? int64_t(chunks.size()) + 4 : claimed)) + "WAVE" + chunks;
}
// The length is passed along because the images contain zero bytes, at which a plain C string
// would end.
str wav_str(const std::string& s) { return str(s.data(), static_cast<int>(s.size())); }
std::string wav_std(const str& s) { return std::string(s.view()); }
uint32_t wav_read32(const str& s, int at) {
    uint32_t v = 0;
    // Goes from the highest byte down to undo wav_le32; the cast keeps a byte of 0x80 or more from
    // setting the bits above it. The caller must make sure that four bytes exist at `at`.
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s.at(at + i));
    return v;
}

std::string wav_soxi(const std::string& path, const char* option) {
    int status = 0;
    // Error output is merged into the result, so a warning from soxi also makes the caller's exact
    // comparison fail, with the text on show.
    std::string out = run_command("soxi " + std::string(option) + " " + path + " 2>&1", &status);
    EXPECT_EQ(status, 0) << path << ": " << out;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}
// The 16-bit samples sox decodes from a file.
std::vector<int16_t> wav_sox_decode(const std::string& path) {
    // The raw file lies beside its source and has no header, so its bytes are the samples
    // themselves. Decoding the same path again overwrites it.
    std::string raw = path + ".raw";
    int status = 0;
    std::string out = run_command("sox " + path + " -t raw -e signed-integer -b 16 " + raw + " 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    return samples_of_file(raw);
}
std::string wav_file_of(const std::string& name, const str& data) {
    std::string path = scratch(name);
    file_of_bytes(path, data.view().data(), static_cast<size_t>(data.length()));
    return path;
}

// Our headers, completed for sizes down to nothing, open in soxi with the
// format, channels and sample count they claim.
TEST(wav_files, headers_open_in_soxi) {
    if (!wav_have_sox()) GTEST_SKIP() << "sox is not installed";
    // The last three fields are the text soxi prints for -e, -c and -s, and are therefore strings.
    struct header_case {
        int32_t format;
        int32_t data_size;
        const char* encoding;
        const char* channels;
        const char* samples;
    };
    // Sample counts follow from the bytes per frame: 16000 / 2 = 8000 for mono, 32000 / 4 = 8000
    // for stereo, one per byte for u-law. GSM packs 320 samples into 65 bytes, so 715 bytes are 11
    // blocks and 3520 samples.
    const header_case cases[] = {
        {wav_linear_mono, 0, "Signed Integer PCM", "1", "0"},     {wav_linear_mono, 2, "Signed Integer PCM", "1", "1"},
        {wav_linear_mono, 16000, "Signed Integer PCM", "1", "8000"}, {wav_linear_stereo, 4, "Signed Integer PCM", "2", "1"},
        {wav_linear_stereo, 32000, "Signed Integer PCM", "2", "8000"}, {wav_ulaw_mono, 0, "u-law", "1", "0"},
        {wav_ulaw_mono, 4, "u-law", "1", "4"},                    {wav_gsm_mono, 65, "GSM", "1", "320"},
        {wav_gsm_mono, 715, "GSM", "1", "3520"},
    };
    for (const auto& c : cases) {
        str header = wav_header(c.format, c.data_size);
        ASSERT_EQ(header.length(), c.format == wav_gsm_mono ? 60 : 44);
        // The data size is the last field of either header: offset 40 in the 44-byte one, 56 in
        // the 60-byte GSM one.
        EXPECT_EQ(wav_read32(header, wav_header_length(c.format) - 4), uint32_t(c.data_size));
        std::string path = wav_file_of("header.wav", header + str(static_cast<unsigned char>(0x55), c.data_size));
        std::string what = std::to_string(c.format) + "/" + std::to_string(c.data_size);
        EXPECT_EQ(wav_soxi(path, "-e"), c.encoding) << what;
        EXPECT_EQ(wav_soxi(path, "-c"), c.channels) << what;
        EXPECT_EQ(wav_soxi(path, "-r"), "8000") << what;
        EXPECT_EQ(wav_soxi(path, "-s"), c.samples) << what;
    }
    // Formats without a header of ours, here A-law and 0, give an empty string, not a header with
    // odd contents.
    EXPECT_TRUE(wav_header(6, 10).empty());
    EXPECT_TRUE(wav_header(0, 10).empty());
}

// The predicates and the duration on hand-built chunk layouts.
TEST(wav_files, predicates_and_duration) {
    // One second of 16-bit mono at 8000 Hz, or two seconds of u-law.
    std::string data16000(16000, '\x01');
    struct predicate_case {
        const char* what;
        std::string data;
        bool any, linear, ulaw, stereo;
        int32_t duration;
    };
    // The byte rate field says 16000 in the u-law row, yet 16000 bytes must give 2 seconds, so the
    // duration has to follow from the format. GSM runs at 1625 bytes a second. Layouts with a
    // hidden A-law fmt chunk expect true everywhere: had the walk reached that chunk, all four
    // predicates would turn false. In the RIFF size row the claim of 14 is "WAVE" plus a 10-byte
    // data chunk, which leaves the fmt chunk just outside. With two data chunks, 32000 and then
    // 16000 bytes, the answer is 1, neither 2 nor the sum, 3.
    const predicate_case cases[] = {
        {"no fmt chunk passes everything", wav_riff(wav_chunk_of("data", "abcd")), true, true, true, true, 0},
        {"linear mono", wav_riff(wav_fmt(1, 1, 8000) + wav_chunk_of("data", data16000)), true, true, false, false, 1},
        {"linear stereo", wav_riff(wav_fmt(1, 2, 8000) + wav_chunk_of("data", data16000)), false, false, false, true, 0},
        {"u-law", wav_riff(wav_fmt(7, 1, 8000) + wav_chunk_of("data", data16000)), true, false, true, false, 2},
        {"GSM, 60 s", wav_riff(wav_fmt(49, 1, 8000) + wav_chunk_of("data", std::string(1625 * 60, '\0'))), true, false,
         false, false, 60},
        {"A-law is refused", wav_riff(wav_fmt(6, 1, 8000) + wav_chunk_of("data", "ab")), false, false, false, false, 0},
        {"16 kHz is refused", wav_riff(wav_fmt(1, 1, 16000)), false, false, false, false, 0},
        {"not RIFF", "RIFX" + wav_riff("").substr(4), false, false, false, false, 0},
        {"too short", "RIFF", false, false, false, false, 0},
        {"the last data chunk counts",
         wav_riff(wav_fmt(1, 1, 8000) + wav_chunk_of("data", data16000 + data16000) + wav_chunk_of("data", data16000)),
         true, true, false, false, 1},
        {"a fmt chunk after the RIFF size is not read",
         wav_riff(wav_chunk_of("data", "ab"), 4 + 10) + wav_fmt(6, 1, 8000), true, true, true, true, 0},
        {"a chunk size with bit 31 ends the walk",
         wav_riff(wav_chunk_of("junk", "", 0x80000000u) + wav_fmt(6, 1, 8000)), true, true, true, true, 0},
        {"a data size past the end keeps what is there",
         wav_riff(wav_fmt(1, 1, 8000) + wav_chunk_of("data", data16000, 1 << 30)), true, true, false, false, 1},
        {"a RIFF size far past the end", wav_riff(wav_fmt(7, 1, 8000) + wav_chunk_of("data", data16000), 0xFFFFFFF0u),
         true, false, true, false, 2},
    };
    for (const auto& c : cases) {
        str d = wav_str(c.data);
        // All four predicates run on each layout, so a format accepted by the wrong one shows up
        // as well. Linear stereo fails the general check and passes only its own.
        EXPECT_EQ(is_wav_data(d), c.any) << c.what;
        EXPECT_EQ(is_wav_linear_mono(d), c.linear) << c.what;
        EXPECT_EQ(is_wav_ulaw_mono(d), c.ulaw) << c.what;
        EXPECT_EQ(is_wav_linear_stereo(d), c.stereo) << c.what;
        EXPECT_EQ(wav_duration(d), c.duration) << c.what;
    }
}

// Copies the samples as they lie in memory, which matches the file's byte order on a little-endian
// machine. An empty vector gives a data chunk of size 0.
std::string wav_linear_file(int rate, const std::vector<int16_t>& samples) {
    return wav_riff(wav_fmt(1, 1, rate) +
                    wav_chunk_of("data", std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * 2)));
}

// Three samples become three µ-law bytes and a zero byte: 48 bytes, data
// size 4, which sox reads back as the G.711 expansion of our codes.
TEST(wav_files, to_ulaw_pads_odd_counts_and_opens_in_sox) {
    std::vector<int16_t> three{1000, -2000, 30000};
    str out = wav_to_ulaw(wav_str(wav_linear_file(8000, three)));
    ASSERT_EQ(out.length(), 48);
    // The size includes the pad byte: 44 + 4 = 48.
    EXPECT_EQ(wav_read32(out, 40), 4u);
    EXPECT_EQ(out.at(47), 0);
    str codes = linear_to_ulaw(samples_str(three));
    EXPECT_EQ(out.substr(44, 3), codes);
    // Anything but linear mono 8 kHz comes back unchanged.
    std::string stereo = wav_riff(wav_fmt(1, 2, 8000) + wav_chunk_of("data", "abcd"));
    EXPECT_EQ(wav_std(wav_to_ulaw(wav_str(stereo))), stereo);
    EXPECT_EQ(wav_std(wav_to_ulaw(str("plain text"))), "plain text");
    // The checks above need no sox and have already run; those below are skipped, the empty
    // recording among them.
    if (!wav_have_sox()) GTEST_SKIP() << "sox is not installed";
    std::string path = wav_file_of("ulaw.wav", out);
    EXPECT_EQ(wav_soxi(path, "-s"), "4");
    std::vector<int16_t> back = wav_sox_decode(path);
    ASSERT_EQ(back.size(), 4u);
    // The pad byte is a code like the others to sox and decodes to a fourth sample, so only the
    // first three are compared.
    EXPECT_EQ(std::vector<int16_t>(back.begin(), back.begin() + 3), samples_of(ulaw_to_linear(codes)));
    // An empty recording too.
    str empty = wav_to_ulaw(wav_str(wav_linear_file(8000, {})));
    // No samples means an even count, so there is no pad byte and the header stands alone.
    EXPECT_EQ(empty.length(), 44);
    EXPECT_EQ(wav_soxi(wav_file_of("ulaw-empty.wav", empty), "-s"), "0");
}

TEST(wav_files, to_8000_averages_runs) {
    // `empty` means that no file comes back at all, while an empty `expect` still asks for a
    // 44-byte header.
    struct rate_case {
        int rate;
        std::vector<int16_t> in;
        std::vector<int16_t> expect;
        bool empty;
    };
    // Each output sample is the mean of rate / 8000 input samples, in whole numbers. At 16000 the
    // run is 2: (10 + 20) / 2 = 15, (-7 - 8) / 2 = -7 as division drops the fraction towards zero,
    // and the lone 5 is discarded. At 48000 the run is 6: 30 / 6 = 5 and 21 / 6 = 3. 11025 gives
    // runs of 1, so the samples pass unchanged. 4000 gives 0, for which there is no result. The
    // lowest output value is -32767, even for a run of -32768.
    const rate_case cases[] = {
        {16000, {10, 20, -7, -8, 5}, {15, -7}, false},
        {48000, {6, 6, 6, 6, 6, 0, 1, 2, 3, 4, 5, 6}, {5, 3}, false},
        {48000, {32767, 32767, 32767, 32767, 32767, 32767}, {32767}, false},
        {48000, {-32768, -32768, -32768, -32768, -32768, -32768}, {-32767}, false},
        {11025, {1, 2, 3}, {1, 2, 3}, false},
        {8000, {}, {}, false},
        {16000, {4}, {}, false},
        {4000, {1, 2}, {}, true},
    };
    for (const auto& c : cases) {
        str out = wav_to_8000(wav_str(wav_linear_file(c.rate, c.in)));
        if (c.empty) {
            EXPECT_TRUE(out.empty()) << c.rate;
            continue;
        }
        ASSERT_EQ(out.length(), 44 + 2 * int(c.expect.size())) << c.rate;
        EXPECT_EQ(samples_of(out.mid(44)), c.expect) << c.rate;
        // A condition and not a skip, so the arithmetic is checked for each row even without sox.
        if (wav_have_sox()) {
            std::string path = wav_file_of("8000.wav", out);
            EXPECT_EQ(wav_soxi(path, "-r"), "8000");
            EXPECT_EQ(wav_soxi(path, "-s"), std::to_string(c.expect.size()));
            EXPECT_EQ(wav_sox_decode(path), c.expect);
        }
    }
    EXPECT_TRUE(wav_to_8000(wav_str(wav_riff(wav_fmt(7, 1, 8000)))).empty());
    EXPECT_TRUE(wav_to_8000(str("RIFF")).empty());
}

TEST(wav_files, split_and_to_linear_with_limits) {
    std::string ulaw(1000, '\x80');
    str u = wav_str(wav_riff(wav_fmt(7, 1, 8000) + wav_chunk_of("data", ulaw)));
    wav_parts parts = wav_split(u);
    EXPECT_EQ(parts.tag, 7);
    EXPECT_EQ(parts.channels, 1);
    EXPECT_EQ(parts.payload.length(), 1000);
    // Starts out true so that the next call has to clear it, not merely leave it alone.
    bool cut = true;
    EXPECT_EQ(wav_to_linear(u, 960000, cut).length(), 2000);
    EXPECT_FALSE(cut);
    // A limit in output bytes that falls inside a sample is rounded down: 1001 allows 500 samples,
    // 1000 bytes.
    str part = wav_to_linear(u, 1001, cut);
    EXPECT_EQ(part.length(), 1000);
    EXPECT_TRUE(cut);
    // Code 0x80 is the largest positive u-law value.
    EXPECT_EQ(samples_of(part)[0], 32124);

    str linear = wav_str(wav_linear_file(8000, std::vector<int16_t>(100, 7)));
    EXPECT_EQ(wav_to_linear(linear, 50, cut).length(), 50);
    EXPECT_TRUE(cut);
    // A limit equal to the length is no cut.
    EXPECT_EQ(wav_to_linear(linear, 200, cut).length(), 200);
    EXPECT_FALSE(cut);
    // A negative limit acts like zero.
    EXPECT_EQ(wav_to_linear(linear, -5, cut).length(), 0);

    // GSM: ten blocks of silence frames decode to 6400 bytes; a limit cuts
    // whole blocks.
    str gsm = wav_str(wav_riff(wav_fmt(49, 1, 8000) + wav_chunk_of("data", std::string(650, '\0'))));
    EXPECT_EQ(wav_to_linear(gsm, 960000, cut).length(), 6400);
    EXPECT_FALSE(cut);
    // A block decodes to 640 bytes and 2000 / 640 leaves three whole ones, 1920 bytes.
    EXPECT_EQ(wav_to_linear(gsm, 2000, cut).length(), 1920);
    EXPECT_TRUE(cut);

    wav_parts none = wav_split(str("RIFF----WAVE"));
    EXPECT_EQ(none.tag, 0);
    EXPECT_TRUE(none.payload.empty());
    // A size with bit 31 set or past the end stays inside the data.
    wav_parts big = wav_split(wav_str(wav_riff(wav_fmt(1, 1, 8000) + wav_chunk_of("data", "abc", 0x7FFFFFF0))));
    EXPECT_EQ(wav_std(big.payload), "abc");
    // As a signed number this size is -16, which would move the walk backwards. The walk ends
    // there, so the u-law fmt chunk behind it is not seen and the tag stays 0.
    wav_parts negative = wav_split(wav_str(wav_riff(wav_chunk_of("junk", "", 0xFFFFFFF0u) + wav_fmt(7, 1, 8000))));
    EXPECT_EQ(negative.tag, 0);
}

// A GSM message of 650 bytes put in front of one of 65 bytes: data size
// 715, RIFF size 767, 3520 samples; sox decodes it to the two files' audio.
TEST(wav_files, join_gsm_files_opens_in_sox) {
    if (!wav_have_sox()) GTEST_SKIP() << "sox is not installed";
    std::string first = scratch("join-first.wav"), second = scratch("join-second.wav");
    int status = 0;
    // 0.4 s are 3200 samples, ten blocks of 320, hence the 650 bytes checked below; the 0.04 s of
    // the second file make one block.
    run_command("sox -n -r 8000 -c 1 -e gsm-full-rate " + first + " synth 0.4 sine 440 2>&1", &status);
    ASSERT_EQ(status, 0);
    run_command("sox -n -r 8000 -c 1 -e gsm-full-rate " + second + " synth 0.04 sine 880 2>&1", &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(wav_split(read_file(str(first.c_str()), true)).payload.length(), 650);
    // sox counts a pad byte into an odd data size (66); the mailbox's files
    // have none.
    str block = wav_split(read_file(str(second.c_str()), true)).payload.left(65);
    ASSERT_EQ(block.length(), 65);
    ASSERT_TRUE(write_file(wav_header(wav_gsm_mono, 65) + block, str(second.c_str())));
    std::vector<int16_t> expect = wav_sox_decode(first);
    std::vector<int16_t> tail = wav_sox_decode(second);
    expect.insert(expect.end(), tail.begin(), tail.end());

    // The target is also the second input, so its audio must be read before the file is
    // overwritten.
    ASSERT_TRUE(wav_join(str(second.c_str()), str(first.c_str()), str(second.c_str())));
    str joined = read_file(str(second.c_str()), true);
    ASSERT_EQ(joined.length(), 60 + 715);
    // The whole file less its first eight bytes: 60 + 715 - 8.
    EXPECT_EQ(wav_read32(joined, 4), 767u);
    // The GSM header also carries the sample count, 11 * 320, which has to grow with the join.
    EXPECT_EQ(wav_read32(joined, 48), 3520u);
    EXPECT_EQ(wav_read32(joined, 56), 715u);
    EXPECT_EQ(wav_soxi(second, "-s"), "3520");
    EXPECT_EQ(wav_soxi(second, "-e"), "GSM");
    // Decoding restarts at the joint, so only the first file's audio is
    // bit-exact; the second has its own length.
    std::vector<int16_t> got = wav_sox_decode(second);
    // Must stop the test on a mismatch, as the comparison below reads 3200 samples from both
    // vectors.
    ASSERT_EQ(got.size(), expect.size());
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 3200, expect.begin()));
}

TEST(wav_files, join_refuses_different_formats_and_keeps_the_target) {
    std::string a = scratch("join-a.wav"), b = scratch("join-b.wav"), c = scratch("join-c.wav");
    file_of_bytes(a, wav_linear_file(8000, {1, 2}).data(), wav_linear_file(8000, {1, 2}).size());
    std::string u = wav_riff(wav_fmt(7, 1, 8000) + wav_chunk_of("data", "xy"));
    file_of_bytes(b, u.data(), u.size());
    {
        log_capture log(log_category::media, 3);
        // The target is the second input again, so a refusal after opening it for writing would
        // destroy the recording; the file is compared byte for byte below.
        EXPECT_FALSE(wav_join(str(b.c_str()), str(a.c_str()), str(b.c_str())));
        EXPECT_NE(log.text().find("Cannot append " + a + " to " + b + ": Different codec"), std::string::npos)
            << log.text();
    }
    EXPECT_EQ(read_file(b), u);
    // A missing file counts as tag 0.
    EXPECT_FALSE(wav_join(str(c.c_str()), str(a.c_str()), str(scratch("missing.wav").c_str())));
    EXPECT_FALSE(file_exists(str(c.c_str())));
    // Two unreadable files: no header of ours fits, nothing is written.
    EXPECT_FALSE(wav_join(str(c.c_str()), str(scratch("missing1").c_str()), str(scratch("missing2").c_str())));
    EXPECT_FALSE(file_exists(str(c.c_str())));

    // Linear two-channel files keep their two-channel header.
    std::string s1 = wav_riff(wav_fmt(1, 2, 8000) + wav_chunk_of("data", std::string(8, '\1')));
    file_of_bytes(a, s1.data(), s1.size());
    file_of_bytes(b, s1.data(), s1.size());
    ASSERT_TRUE(wav_join(str(c.c_str()), str(a.c_str()), str(b.c_str())));
    str joined = read_file(str(c.c_str()), true);
    EXPECT_TRUE(is_wav_linear_stereo(joined));
    // Two payloads of 8 bytes. soxi counts samples per channel, so 16 bytes at 4 per frame are the
    // 4 expected below.
    EXPECT_EQ(wav_read32(joined, 40), 16u);
    if (wav_have_sox()) {
        EXPECT_EQ(wav_soxi(c, "-s"), "4");
    }
}

// Unlike the predicates, the playback layout takes a file with the wrong channel count or rate: it
// logs each mismatch and still returns where the audio lies.
TEST(wav_files, playback_layout_logs_and_plays_odd_files) {
    std::string stereo = wav_riff(wav_fmt(1, 2, 16000) + wav_chunk_of("data", "abcdef"));
    log_capture log(log_category::media, 2);
    wav_play_layout layout = wav_layout_for_playback(wav_str(stereo), str("moh.wav"));
    EXPECT_EQ(layout.format, 1);
    EXPECT_TRUE(layout.data_seen);
    // RIFF header, whole fmt chunk and data chunk header; the offset points at the first audio
    // byte.
    EXPECT_EQ(layout.data_offset, 12 + 24 + 8);
    EXPECT_EQ(layout.data_size, 6);
    EXPECT_NE(log.text().find("Media: File moh.wav has 2 channels (should be 1)"), std::string::npos);
    EXPECT_NE(log.text().find("Media: File moh.wav has a sampling rate of 16000 (should be 8000)"), std::string::npos);

    // Format 0 tells the caller that no layout was found.
    EXPECT_EQ(wav_layout_for_playback(str("RIFF"), str("x")).format, 0);
    // A data size past the end plays what is there.
    wav_play_layout cut = wav_layout_for_playback(
        wav_str(wav_riff(wav_fmt(7, 1, 8000) + wav_chunk_of("data", "abc", 1000000))), str("x"));
    EXPECT_EQ(cut.format, 7);
    EXPECT_EQ(cut.data_size, 3);
}

}  // namespace
