// The zlib and DEFLATE streams against their peers: the compressor's bits
// against an independent writer of the same symbols and against Python's
// zlib.decompress; the decompressor against Python's zlib at every level,
// fed whole and byte by byte; damaged streams, which fail without output.
#include "core/deflate/deflate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../run_command.h"
#include "../test_sources.h"
#include "../test_util.h"
#include "core/deflate/inflate.h"
#include "core/deflate/adler32.h"
#include "core/deflate/fixed_block.h"
#include "core/deflate/quick_deflate.h"
#include "core/encoding.h"
#include "core/file.h"
#include "tests/test_util.h"

namespace {

std::string hex(const str& s) { return std::string(hex_encode(s, false).view()); }

std::string peer_script() { return test_source_file("core/deflate_peer.py"); }

// Everything a stream gives when fed in one piece, or byte by byte.
str inflate_whole(const str& stream, bool raw = false) {
    inflate_stream s;
    inflate_init(s);
    if (raw) inflate_start_raw(s);
    return zlib_inflate(s, stream);
}
str inflate_bytewise(const str& stream, bool raw = false) {
    inflate_stream s;
    inflate_init(s);
    if (raw) inflate_start_raw(s);
    str out;
    for (int i = 0; i < stream.length(); ++i) out += zlib_inflate(s, stream.substr(i, 1));
    return out;
}

// Bits least significant first, Huffman codes reversed (RFC 1951 3.1.1).
struct bit_writer {
    std::string out;
    uint32_t acc = 0;
    int n = 0;
    bit_writer& put(uint32_t v, int k) {
        acc |= v << n;
        n += k;
        while (n >= 8) {
            out += static_cast<char>(acc & 0xFF);
            acc >>= 8;
            n -= 8;
        }
        return *this;
    }
    bit_writer& code(uint32_t v, int k) {
        uint32_t r = 0;
        for (int i = 0; i < k; ++i) r = r << 1 | (v >> i & 1);
        return put(r, k);
    }
    bit_writer& align() { return n ? put(0, 8 - n) : *this; }
    bit_writer& bytes(const std::string& b) {
        align();
        out += b;
        return *this;
    }
    str done() {
        align();
        return str(out.data(), static_cast<int>(out.size()));
    }
};

bit_writer zlib_start() {
    bit_writer w;
    w.out = "\x78\x9c";
    return w;
}
// Fixed-code literal.
void lit(bit_writer& w, int byte) { byte < 144 ? w.code(48 + byte, 8) : w.code(400 + byte - 144, 9); }

}  // namespace

TEST(deflate, compressed_bytes_of_the_documented_examples) {
    EXPECT_EQ(hex(zlib_compress(str("abc"))), "789c4a4c4a06000000ffff0300024d0127");
    EXPECT_EQ(hex(zlib_compress_png({str("abc")})), "789c4a4c4a06040000ffff");
    EXPECT_TRUE(zlib_compress(str()).empty());
    EXPECT_TRUE(zlib_compress_png({}).empty());
    // A stream sets only the chain nodes it enters: one made after a stream
    // that went round the whole window (and whose memory it may reuse)
    // writes the same bytes.
    std::string long_text;
    for (uint32_t x = 1; long_text.size() < 100000;) long_text += static_cast<char>('a' + (x = x * 1103515245 + 12345) % 7);
    const str text_long(long_text.data(), static_cast<int>(long_text.size()));
    const str first = zlib_compress(text_long);
    EXPECT_EQ(hex(zlib_compress(str("abc"))), "789c4a4c4a06000000ffff0300024d0127");
    EXPECT_EQ(zlib_compress(text_long), first);
    EXPECT_EQ(text(inflate_whole(first)), long_text);
}

// The parse against the independent writer: a run is one literal and
// matches at distance 1 in pieces of 258, a rest of 259 goes as 256 and 3,
// the longest candidate wins and the newest among equals, the last bytes of
// a piece enter the window only with the next piece.
TEST(deflate, the_parse_writes_the_expected_symbols) {
    struct {
        std::vector<std::string> pieces;
        const char* symbols;
        const char* mode;
    } cases[] = {
        {{std::string(1000, 'a')}, "[97,[258,1],[258,1],[258,1],[225,1]]", "zlib"},
        {{std::string(518, 'a')}, "[97,[258,1],[256,1],[3,1]]", "zlib"},
        {{"abcabcabcX"}, "[97,98,99,[6,3],88]", "zlib"},
        // An older, longer candidate wins over a newer, shorter one; of two
        // equally long ones the newer is taken.
        {{"abcdeabcXabcde"}, "[97,98,99,100,101,[3,5],88,[5,9]]", "zlib"},
        {{"abcXabcYabc"}, "[97,98,99,88,[3,4],89,[3,4]]", "zlib"},
        {{"xyz", "xyz"}, "[120,121,122,[3,3]]", "png"},
        {{"xy", "z", "xyz"}, "[120,121,122,[3,3]]", "png"},
        {{"xyzw", "yz"}, "[120,121,122,119,121,122]", "png"},
    };
    // The independent writer makes the stream of each case's symbols, one
    // line each.
    std::string lines;
    for (const auto& c : cases) {
        std::string data;
        for (const std::string& p : c.pieces) data += p;
        lines += std::string("[") + c.symbols + ",\"" + hex(str(data.data(), static_cast<int>(data.size()))) +
                 "\",\"" + c.mode + "\"]\n";
    }
    ASSERT_TRUE(write_file(str(lines.c_str()), str("symbols.json")));
    std::string expected = run_command("python3 '" + peer_script() + "' encode symbols.json");
    for (const auto& c : cases) {
        std::vector<str> pieces;
        for (const std::string& p : c.pieces) pieces.push_back(str(p.data(), static_cast<int>(p.size())));
        str ours = std::string(c.mode) == "zlib" ? zlib_compress(pieces[0]) : zlib_compress_png(pieces);
        std::string line = expected.substr(0, expected.find('\n'));
        expected.erase(0, line.size() + 1);
        EXPECT_EQ(hex(ours), line) << c.pieces[0].substr(0, 20);
    }
}

// Our streams pass Python's zlib.decompress and our own decoder.
TEST(deflate, compressed_text_passes_python_zlib) {
    ASSERT_EQ(run_command("python3 '" + peer_script() + "' compress sample"), "");
    std::string sample = read_file("sample.data");
    ASSERT_GT(sample.size(), 100000u);
    const std::string inputs[] = {"x", std::string(70000, '\0'), sample};
    std::string names;
    std::vector<str> compressed;
    for (const std::string& input : inputs) {
        compressed.push_back(zlib_compress(str(input.data(), static_cast<int>(input.size()))));
        std::string name = "ours" + std::to_string(compressed.size());
        ASSERT_TRUE(write_file(compressed.back(), str(name.c_str())));
        names += " " + name;
    }
    run_command("python3 '" + peer_script() + "' decompress" + names);
    for (size_t i = 0; i < compressed.size(); ++i) {
        EXPECT_EQ(read_file("ours" + std::to_string(i + 1) + ".out"), inputs[i]) << i;
        EXPECT_EQ(text(inflate_whole(compressed[i])), inputs[i]) << i;
    }
    EXPECT_LT(zlib_compress(str(sample.data(), static_cast<int>(sample.size()))).length(),
              static_cast<int>(sample.size() * 3 / 4));
}

// The quick parse: every text, whole or joined from pieces compressed
// apart (their check values joined too), passes Python's zlib and our
// decoder; a run longer than a match and bytes that do not repeat are
// cases of their own.
TEST(deflate, quick_pieces_join_into_streams_that_python_zlib_reads) {
    ASSERT_EQ(run_command("python3 '" + peer_script() + "' compress sample"), "");
    const std::string sample = read_file("sample.data");
    std::string json;
    for (int i = 0; i < 3000; ++i)
        json += "{\"id\":\"" + std::to_string(i) + "\",\"name\":\"" + std::to_string(1000 + i) + "\",\"alias\":[]},";
    std::string noise;
    uint32_t x = 1;
    for (int i = 0; i < 50000; ++i) noise += static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    struct text_case {
        const char* what;
        std::string text;
        int pieces;
        bool after_before = false;  // each piece's matches reach into the text before it
    };
    const text_case cases[] = {
        {"one byte", "x", 1},
        {"four bytes", "abab", 1},
        {"a run", std::string(70000, '\0'), 1},
        {"sample", sample, 1},
        {"sample in 7 pieces", sample, 7},
        {"json", json, 1},
        {"json in 40 pieces", json, 40},
        {"noise", noise, 3},
        {"json in 40 pieces after the text before", json, 40, true},
        {"json in 400 pieces after the text before", json, 400, true},
        {"sample in 7 pieces after the text before", sample, 7, true},
        {"a run in pieces after the text before", std::string(9000, 'a'), 9, true},
    };
    std::string names;
    std::vector<str> streams;
    for (const text_case& c : cases) {
        str stream;
        zlib_head(stream);
        uint32_t check = 1;
        size_t step = (c.text.size() + static_cast<size_t>(c.pieces) - 1) / static_cast<size_t>(c.pieces);
        for (size_t at = 0; at < c.text.size(); at += step) {
            str piece(c.text.data() + at, static_cast<int>(std::min(step, c.text.size() - at)));
            if (c.after_before)
                deflate_quick_piece(piece, stream, std::string_view(c.text.data(), at));
            else
                deflate_quick_piece(piece, stream);
            check = adler32_join(check, adler32_of(piece), piece.length());
        }
        str whole(c.text.data(), static_cast<int>(c.text.size()));
        EXPECT_EQ(check, adler32_of(whole)) << c.what;
        zlib_close(check, stream);
        if (c.pieces == 1) {
            EXPECT_EQ(stream, zlib_compress_quick(whole)) << c.what;
        }
        EXPECT_EQ(text(inflate_whole(stream)), c.text) << c.what;
        streams.push_back(stream);
        std::string name = "quick" + std::to_string(streams.size());
        ASSERT_TRUE(write_file(stream, str(name.c_str())));
        names += " " + name;
    }
    run_command("python3 '" + peer_script() + "' decompress" + names);
    for (size_t i = 0; i < streams.size(); ++i)
        EXPECT_EQ(read_file("quick" + std::to_string(i + 1) + ".out"), cases[i].text) << cases[i].what;
    // Lists compress well even piece by piece, better where a piece may
    // refer to the text before it.
    EXPECT_LT(streams[6].length(), static_cast<int>(json.size() / 4));
    EXPECT_LT(streams[8].length(), streams[6].length());
    EXPECT_TRUE(zlib_compress_quick(str()).empty());
}

// Python's streams of every level (stored, fixed and dynamic blocks, long
// distances) and a raw stream of sync-flushed messages, whole and byte by
// byte.
TEST(deflate, python_streams_of_every_level_inflate_whole_and_bytewise) {
    ASSERT_EQ(run_command("python3 '" + peer_script() + "' compress sample"), "");
    std::string sample = read_file("sample.data");
    for (int level = 0; level <= 9; ++level) {
        std::string z = read_file("sample." + std::to_string(level));
        str stream(z.data(), static_cast<int>(z.size()));
        EXPECT_EQ(text(inflate_whole(stream)), sample) << "level " << level;
        EXPECT_EQ(text(inflate_bytewise(stream)), sample) << "level " << level;
        std::vector<str> pieces;
        ASSERT_TRUE(zlib_deflate(stream, pieces)) << level;
        EXPECT_EQ(pieces.size(), (z.size() + 299) / 300);
        std::string joined;
        for (const str& p : pieces) joined += text(p);
        EXPECT_EQ(joined, sample) << "level " << level;
    }
    std::string raw = read_file("sample.raw");
    str stream(raw.data(), static_cast<int>(raw.size()));
    EXPECT_EQ(text(inflate_whole(stream, true)), sample);
    EXPECT_EQ(text(inflate_bytewise(stream, true)), sample);
}

// Every damaged stream fails: the call that meets the fault returns nothing,
// even for the bytes it decoded before it, and so does every later call.
TEST(deflate, damaged_streams_fail_without_output) {
    // A zlib header with valid check bits for the CMF byte and FLG flags.
    auto header = [](int cmf, int flags) {
        int flg = flags;
        while ((cmf * 256 + flg) % 31 != 0) ++flg;
        bit_writer w;
        w.put(static_cast<uint32_t>(cmf), 8).put(static_cast<uint32_t>(flg), 8);
        return w;
    };
    // A zlib stream's first fixed block with two literals, still open.
    auto fixed = [](bool final) {
        bit_writer w = zlib_start();
        w.put(final ? 3 : 2, 3);
        lit(w, 'h');
        lit(w, 'i');
        return w;
    };
    struct damaged {
        const char* name;
        str stream;
        bool raw;
    };
    std::vector<damaged> cases;
    cases.push_back({"header check bits", str("\x78\x9d\x03\x00", 4), false});
    cases.push_back({"method other than 8", header(0x77, 0).put(3, 10).done(), false});
    cases.push_back({"window above 32 KiB", header(0x88, 0).put(3, 10).done(), false});
    cases.push_back({"preset dictionary", header(0x78, 0x20).put(3, 10).done(), false});
    {
        bit_writer w = fixed(false);
        w.put(0, 7);  // end of block
        w.put(7, 3);  // final, type 3
        cases.push_back({"block type 3", w.done(), false});
    }
    for (int code : {286, 287}) {
        bit_writer w = fixed(true);
        w.code(code - 280 + 192, 8);
        cases.push_back({"literal/length code 286 or 287", w.done(), false});
    }
    for (int code : {30, 31}) {
        bit_writer w = fixed(true);
        w.code(257 - 256, 7).code(code, 5).put(0, 13);
        cases.push_back({"distance code 30 or 31", w.done(), false});
    }
    {
        bit_writer w = fixed(true);
        w.code(257 - 256, 7).code(2, 5);  // length 3, distance 3: before the first byte
        cases.push_back({"distance before the first byte", w.done(), false});
    }
    {
        bit_writer w = fixed(false);
        w.put(0, 7).put(1, 3).align().put(5, 16).put(0xFFFB, 16).bytes("hello");
        cases.push_back({"stored length complement", w.done(), false});
    }
    {
        bit_writer w = fixed(true);
        w.put(0, 7).align().bytes(std::string("\x00\x00\x00\x00", 4));
        cases.push_back({"Adler-32", w.done(), false});
    }
    {
        // A dynamic header whose code-length code gives four codes of one
        // bit: over-subscribed.
        bit_writer w = fixed(false);
        w.put(0, 7).put(5, 3).put(0, 5).put(0, 5).put(0, 4);
        for (int i = 0; i < 4; ++i) w.put(1, 3);
        cases.push_back({"over-subscribed code", w.done(), false});
    }
    {
        // Raw: a dynamic block whose literal/length lengths are all 0, so
        // the first literal is a code that no entry holds.
        bit_writer w;
        w.put(4, 3).put(0, 5).put(0, 5).put(0, 4);
        // Code-length code lengths of 16, 17, 18, 0: 0, 0, 2, 2 (0 is "00",
        // 18 is "01"); 18 with 127 extra twice gives 276 zeros (258 used).
        w.put(0, 3).put(0, 3).put(2, 3).put(2, 3);
        w.code(1, 2).put(127, 7).code(1, 2).put(127, 7);
        w.put(0, 9);
        cases.push_back({"raw: a code that no entry holds", w.done(), true});
    }
    for (const damaged& c : cases) {
        SCOPED_TRACE(c.name);
        inflate_stream s;
        inflate_init(s);
        if (c.raw) {
            // A raw stream that first produced good output (a fixed block
            // with one literal) before the fault.
            bit_writer w;
            w.put(2, 3);
            lit(w, 'o');
            w.put(0, 7);
            str first = w.done();
            inflate_start_raw(s);
            EXPECT_EQ(text(zlib_inflate(s, first)), "o");
            inflate_start_raw(s);
        }
        EXPECT_TRUE(zlib_inflate(s, c.stream).empty());
        EXPECT_TRUE(s.failed());
        EXPECT_TRUE(zlib_inflate(s, str("\x03\x00", 2)).empty());
        if (!c.raw) {
            std::vector<str> pieces;
            EXPECT_FALSE(zlib_deflate(c.stream, pieces));
            EXPECT_TRUE(pieces.empty());
        }
    }
}

TEST(deflate, incomplete_streams_are_no_whole_stream) {
    str good = zlib_compress(str("hello hello hello"));
    // Fed in two parts, the stream decodes across the cut.
    inflate_stream s;
    inflate_init(s);
    str first = zlib_inflate(s, good.left(good.length() - 6));
    EXPECT_FALSE(s.failed());
    EXPECT_FALSE(s.finished());
    EXPECT_EQ(text(first + zlib_inflate(s, good.mid(good.length() - 6))), "hello hello hello");
    EXPECT_TRUE(s.finished());
    // Bytes after the Adler-32 are not part of the stream.
    EXPECT_TRUE(zlib_inflate(s, str("garbage")).empty());
    EXPECT_FALSE(s.failed());
    // Cut short: no whole stream.
    std::vector<str> pieces;
    EXPECT_FALSE(zlib_deflate(good.left(good.length() - 1), pieces));
    EXPECT_TRUE(pieces.empty());
    EXPECT_TRUE(zlib_deflate(good, pieces));
}

// Output beyond the caller's bound is a failure, not a growing buffer: a
// small stream that expands a thousandfold.
TEST(deflate, output_beyond_the_limit_fails) {
    str bomb = zlib_compress(str('z', 1 << 20));
    EXPECT_LT(bomb.length(), 8000);
    inflate_stream s;
    inflate_init(s);
    EXPECT_TRUE(zlib_inflate(s, bomb, 65536).empty());
    EXPECT_TRUE(s.failed());
    std::vector<str> pieces;
    EXPECT_FALSE(zlib_deflate(bomb, pieces, 65536));
    EXPECT_TRUE(zlib_deflate(bomb, pieces, 1 << 20));
}

TEST(deflate, huffman_tables_refuse_bad_length_sets) {
    huffman_table t;
    const uint8_t over[3] = {1, 1, 1};
    EXPECT_FALSE(huffman_build(t, over, 3));
    const uint8_t too_long[2] = {16, 1};
    EXPECT_FALSE(huffman_build(t, too_long, 2));
    // Incomplete sets are allowed; the unused codes are invalid when met.
    const uint8_t incomplete[2] = {1, 0};
    EXPECT_TRUE(huffman_build(t, incomplete, 2));
    // Codes of 15 bits go through the second level.
    uint8_t deep[16];
    for (int i = 0; i < 15; ++i) deep[i] = static_cast<uint8_t>(i + 1);
    deep[15] = 15;
    EXPECT_TRUE(huffman_build(t, deep, 16));
    EXPECT_EQ(t.first_bits, 9);
    EXPECT_GT(t.entries.size(), 512u);
}
