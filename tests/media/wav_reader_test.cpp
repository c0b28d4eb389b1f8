// The streaming WAV reader: what it announces, the pieces it delivers, the
// slices it reads at random, and the response as sox sees it, for every
// stored format and for files whose chunk sizes claim more than the file
// holds.
#include "media/wav_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec_test_support.h"
#include "media/codecs/g711.h"
#include "media/wav_files.h"
#include "tests/run_command.h"

namespace {

std::string reader_le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
    return s;
}
// A file of `format_tag`/`channels` with `data` as its audio, chunk sizes as
// given (a negative size means the true one).
std::string reader_file(int tag, int channels, const std::string& data, int64_t data_claim = -1,
                        int64_t riff_claim = -1) {
    std::string fmt;
    fmt += static_cast<char>(tag);
    fmt += '\0';
    fmt += static_cast<char>(channels);
    fmt += '\0';
    fmt += reader_le32(8000) + reader_le32(16000) + std::string("\x02\x00\x10\x00", 4);
    std::string chunks = "fmt " + reader_le32(16) + fmt + "data" +
                         reader_le32(static_cast<uint32_t>(data_claim < 0 ? int64_t(data.size()) : data_claim)) + data;
    std::string path = scratch("reader.wav");
    std::string all = "RIFF" + reader_le32(static_cast<uint32_t>(riff_claim < 0 ? int64_t(chunks.size()) + 4 : riff_claim)) +
                      "WAVE" + chunks;
    file_of_bytes(path, all.data(), all.size());
    return path;
}

// Every piece until the reader is done (bounded), with their sizes.
std::string reader_drain(wav_reader& r, std::vector<int>& sizes) {
    std::string out;
    for (int i = 0; i < 100000 && r.is_open(); ++i) {
        str piece = r.next_piece();
        sizes.push_back(piece.length());
        out.append(piece.view());
    }
    EXPECT_FALSE(r.is_open());
    return out;
}

uint32_t reader_read32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s[at + static_cast<size_t>(i)]);
    return v;
}

struct reader_case {
    const char* what;
    int tag, channels;
    int data_bytes;
    int64_t data_claim;
    int announced;
    std::vector<int> pieces;
};

TEST(wav_reader, announces_and_delivers) {
    const reader_case cases[] = {
        {"u-law, 1000 bytes: one piece after the header", 7, 1, 1000, -1, 2000, {2044}},
        {"two channels, 8194 bytes: exactly 8192", 1, 2, 8194, -1, 8192, {44 + 8192}},
        {"one channel, odd size rounds down", 1, 1, 8193, -1, 8192, {44 + 8192}},
        {"one channel, 20000 bytes in three pieces", 1, 1, 20000, -1, 20000, {44 + 8192, 8192, 3616}},
        {"A-law: the header alone", 6, 1, 1000, -1, 0, {44}},
        {"u-law 5000 bytes: 4096 at a time", 7, 1, 5000, -1, 10000, {44 + 8192, 1808}},
        {"a data size past the end announces what is there", 7, 1, 100, 1 << 30, 200, {244}},
        {"a data size with bit 31 ends the walk before it", 1, 1, 100, 0x80000000u, 0, {44}},
        {"GSM, 13 blocks: twelve, then one", 49, 1, 13 * 65, -1, 13 * 640, {44 + 12 * 640, 640}},
        {"GSM with a partial block", 49, 1, 2 * 65 + 30, -1, 2 * 640, {44 + 2 * 640}},
    };
    for (const auto& c : cases) {
        std::string data(static_cast<size_t>(c.data_bytes), '\x11');
        if (c.tag == 49) data.assign(data.size(), '\0');
        std::string path = reader_file(c.tag, c.channels, data, c.data_claim);
        wav_reader r;
        r.open(str(path.c_str()));
        ASSERT_TRUE(r.is_open()) << c.what;
        EXPECT_EQ(r.total_length(), c.announced + 44) << c.what;
        std::vector<int> sizes;
        std::string body = reader_drain(r, sizes);
        EXPECT_EQ(sizes, c.pieces) << c.what;
        ASSERT_EQ(body.size(), size_t(c.announced) + 44) << c.what;
        EXPECT_EQ(reader_read32(body, 40), uint32_t(c.announced)) << c.what;
        EXPECT_EQ(reader_read32(body, 4), uint32_t(c.announced) + 36) << c.what;
        EXPECT_EQ(static_cast<uint8_t>(body[22]), c.tag == 1 && c.channels == 2 ? 2 : 1) << c.what;
        EXPECT_TRUE(r.next_piece().empty());
    }
}

// Any slice of the response read at random equals the same bytes of the
// streamed response, for the formats that decode sample by sample; a
// slice past the end is empty and GSM is refused.  Audio bytes that count
// up make every position tell.
TEST(wav_reader, reads_any_slice_of_the_response) {
    std::string counting(3001, '\0');
    for (size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<char>(i * 7 + 3);
    for (const auto& [tag, channels] : {std::pair{7, 1}, {1, 1}, {1, 2}}) {
        const std::string path = reader_file(tag, channels, counting);
        wav_reader streamed;
        streamed.open(str(path.c_str()));
        std::vector<int> sizes;
        const std::string body = reader_drain(streamed, sizes);
        wav_reader r;
        r.open(str(path.c_str()));
        for (int offset : {0, 1, 20, 43, 44, 45, 46, 1001, static_cast<int>(body.size()) - 3}) {
            for (int count : {0, 1, 2, 3, 100, 122880}) {
                str slice;
                ASSERT_TRUE(r.read_body(offset, count, slice)) << tag << " " << offset;
                EXPECT_EQ(std::string(slice.view()), body.substr(static_cast<size_t>(offset), static_cast<size_t>(count)))
                    << "format " << tag << "/" << channels << " from " << offset << ", " << count << " bytes";
            }
        }
        str past;
        EXPECT_TRUE(r.read_body(static_cast<int32_t>(body.size()), 10, past));
        EXPECT_TRUE(past.empty());
        // Random reads leave the stream where it was.
        std::vector<int> after;
        EXPECT_EQ(reader_drain(r, after), body);
    }
    wav_reader gsm;
    gsm.open(str(reader_file(49, 1, std::string(3 * 65, '\0')).c_str()));
    str slice;
    EXPECT_FALSE(gsm.read_body(100, 10, slice));
    wav_reader closed;
    EXPECT_FALSE(closed.read_body(0, 10, slice));
}

TEST(wav_reader, refuses_what_is_not_wav) {
    wav_reader r;
    r.open(str(scratch("nothing-here.wav").c_str()));
    EXPECT_FALSE(r.is_open());
    std::string path = scratch("text.wav");
    file_of_bytes(path, "RIFF....WAVX", 12);
    r.open(str(path.c_str()));
    EXPECT_FALSE(r.is_open());
    r.open(str("/tmp"));
    EXPECT_FALSE(r.is_open());
    EXPECT_TRUE(r.next_piece().empty());
}

// A u-law and a GSM file made by sox, streamed and read back by sox: the
// same audio as sox's own decoding.
TEST(wav_reader, sox_reads_the_response) {
    if (system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
    for (const char* encoding : {"u-law", "gsm-full-rate", "signed-integer -b 16"}) {
        std::string source = scratch("reader-source.wav");
        int status = 0;
        run_command("sox -n -r 8000 -c 1 -e " + std::string(encoding) + " " + source + " synth 1.28 sine 440 2>&1",
                    &status);
        ASSERT_EQ(status, 0) << encoding;
        wav_reader r;
        r.open(str(source.c_str()));
        ASSERT_TRUE(r.is_open()) << encoding;
        std::vector<int> sizes;
        std::string body = reader_drain(r, sizes);
        for (int s : sizes) EXPECT_LE(s, 44 + 8192) << encoding;
        std::string response = scratch("reader-response.wav");
        file_of_bytes(response, body.data(), body.size());
        run_command("sox " + source + " -t raw -e signed-integer -b 16 " + scratch("a.raw") + " 2>&1", &status);
        ASSERT_EQ(status, 0);
        run_command("sox " + response + " -t raw -e signed-integer -b 16 " + scratch("b.raw") + " 2>&1", &status);
        ASSERT_EQ(status, 0) << encoding;
        EXPECT_EQ(samples_of_file(scratch("a.raw")), samples_of_file(scratch("b.raw"))) << encoding;
    }
}

}  // namespace
