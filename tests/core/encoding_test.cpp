// Hex, Base64 and integer bytes, and the framing of stream messages.
#include "core/encoding.h"

#include <gtest/gtest.h>

#include <random>

#include "core/message_framing.h"
#include "peer.h"

namespace {
// Checks the byte and text codings and the stream framing against fixed answers, random round
// trips and the coreutils base64 program. What one function of a pair writes, its partner has to
// read back unchanged. Decoding is looser than is_base64: text with missing padding decodes but is
// not valid. The framing tests tell three results apart: a message, an empty result while bytes
// are missing, and an error reported through a flag. Fixed seeds make a failing length come back
// on the next run.
str bytes(std::initializer_list<int> list) {
    str s;
    for (int b : list) s += static_cast<char>(b);
    return s;
}

str random_text(std::mt19937& rng, int n) {
    str s;
    for (int i = 0; i < n; ++i) s += static_cast<char>(rng() & 255);
    return s;
}
}  // namespace

TEST(hex, encode_decode_cases) {
    EXPECT_EQ(to_std(hex_encode(bytes({0x00, 0xAB}), true)), "00AB");
    EXPECT_EQ(to_std(hex_encode(bytes({0x00, 0xAB}), false)), "00ab");
    EXPECT_EQ(hex_decode(str("00aB")), bytes({0x00, 0xAB}));
    EXPECT_TRUE(hex_decode(str("0g")).empty());
    EXPECT_EQ(hex_decode(str("abc")), bytes({0xAB}));  // a final unpaired digit is ignored
    EXPECT_TRUE(hex_encode(str(), true).empty());
}

TEST(hex, digit_values_and_text) {
    EXPECT_EQ(hex_digit_value('7'), 7);
    EXPECT_EQ(hex_digit_value('c'), 12);
    EXPECT_EQ(hex_digit_value('F'), 15);
    // A character that is no digit gives 0, just as '0' does, so this value alone cannot reveal
    // bad input.
    EXPECT_EQ(hex_digit_value('g'), 0);
    // The second argument is the exact number of digits: 4 pads on the left, 1 keeps just the
    // lowest digit, and 0 means as many as the value needs.
    EXPECT_EQ(to_std(hex_text(255, 0)), "FF");
    EXPECT_EQ(to_std(hex_text(255, 4)), "00FF");
    EXPECT_EQ(to_std(hex_text(255, 1)), "F");
    EXPECT_EQ(to_std(hex_text(0, 0)), "0");
    EXPECT_EQ(time_hex().length(), 8);
}

TEST(hex, round_trip_random_bytes) {
    std::mt19937 rng(7);
    for (int n = 0; n < 100; ++n) {
        str b = random_text(rng, n);
        EXPECT_EQ(hex_decode(hex_encode(b, n % 2 == 0)), b);
    }
}

TEST(base64, cases) {
    EXPECT_EQ(to_std(base64_encode(str("abc"), 18)), "YWJj");
    EXPECT_EQ(to_std(base64_encode(str("a"), 18)), "YQ==");
    // The line width counts groups of four characters, so 18 gives 72 per line. 54 bytes fill
    // exactly one line and get no break; 57 bytes make 76 characters plus one CR LF, which is 78.
    str b54(static_cast<unsigned char>('x'), 54), b57(static_cast<unsigned char>('x'), 57);
    EXPECT_EQ(base64_encode(b54, 18).length(), 72);
    str e57 = base64_encode(b57, 18);
    EXPECT_EQ(e57.length(), 78);
    EXPECT_EQ(to_std(e57.substr(72, 2)), "\r\n");
    EXPECT_EQ(to_std(base64_decode(str("YW Jj"))), "abc");
    EXPECT_EQ(to_std(base64_decode(str("YQ==YWJj"))), "a");  // '=' ends decoding
    EXPECT_EQ(to_std(base64_decode(str("YQ"))), "a");
    EXPECT_EQ(to_std(base64url_encode(str("a"), 18)), "YQ");
    EXPECT_EQ(to_std(base64url_decode(str("YQ=="))), "a");
    // The 16 bits split into 62, 63 and 60, the last filled up with two zero bits; 62 and 63 are
    // the digits on which the two alphabets differ.
    EXPECT_EQ(to_std(base64url_encode(bytes({0xFB, 0xFF}), 18)), "-_8");
    EXPECT_EQ(base64url_decode(str("-_8")), bytes({0xFB, 0xFF}));
}

// Line-broken Base64 against coreutils: the same text once CR LF becomes LF.
TEST(base64, equals_coreutils_with_line_breaks) {
    std::mt19937 rng(11);
    // The lengths near 54 and 108 lie around the end of a 72-character line, where a misplaced
    // break would show.
    std::vector<int> lengths = {0, 1, 2, 3, 53, 54, 55, 56, 57, 58, 107, 108, 109, 500, 4096};
    for (int i = 0; i < 15; ++i) lengths.push_back(static_cast<int>(rng() % 2000));
    for (int n : lengths) {
        str b = random_text(rng, n);
        write_peer_file("in.bin", to_std(b));
        int status = 0;
        std::string expected = run_command("base64 -w 72 in.bin", &status);
        ASSERT_EQ(status, 0) << "base64 must be installed";
        // The command ends its last line with LF and base64_encode does not. Empty input gives no
        // output, and back() needs a character.
        if (!expected.empty() && expected.back() == '\n') expected.pop_back();
        std::string ours = to_std(base64_encode(b, 18).replace_all(crlf_str, lf_str));
        EXPECT_EQ(ours, expected) << "length " << n;
        EXPECT_EQ(base64_decode(base64_encode(b, 18)), b);
        EXPECT_TRUE(is_base64(base64_encode(b, 18))) << "length " << n;
        EXPECT_TRUE(is_base64(str(expected.data(), static_cast<int>(expected.size())))) << "length " << n;
    }
}

// What a careful encoder writes, and nothing else: whole groups, padding
// only at the end, white space between characters.
TEST(base64, validity_cases) {
    struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"", true},           {"YWJj", true},          {"YQ==", true},        {"YWI=", true},
        {"YW Jj\r\n", true},  {"\tYQ =\r\n=", true},  {"YWJ", false},        {"YQ", false},
        {"YQ===", false},     {"Y===", false},         {"YQ==YWJj", false},   {"YW-j", false},
        {"YW_j", false},      {"!!!!", false},         {"YWJj\x01", false},   {"=YWJ", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_base64(str(c.text)), c.valid) << c.text;
}

TEST(base64, url_round_trip_and_garbage) {
    std::mt19937 rng(3);
    for (int n = 0; n < 200; ++n) {
        str b = random_text(rng, n);
        str e = base64url_encode(b, 1 << 30);
        EXPECT_FALSE(e.contains_char('=') || e.contains_char('+') || e.contains_char('/'));
        EXPECT_EQ(base64url_decode(e), b);
        // 16 groups make 64 characters, so from 49 bytes on the decoder also has to skip line
        // breaks.
        EXPECT_EQ(base64_decode(base64_encode(b, 16)), b);
    }
    // Any bytes decode without fault and give at most 3/4 of their length.
    for (int n = 0; n < 200; ++n) {
        str junk = random_text(rng, n);
        EXPECT_LE(base64_decode(junk).length(), n * 3 / 4 + 1);
        EXPECT_LE(base64url_decode(junk).length(), n * 3 / 4 + 1);
    }
}

TEST(integer_bytes, cases) {
    EXPECT_EQ(bytes_to_uint(bytes({1, 2, 3, 4, 5})), 0x02030405u);
    EXPECT_EQ(bytes_to_uint(str()), 0u);
    EXPECT_EQ(uint_to_bytes(0x01020304, 2), bytes({3, 4}));
    EXPECT_EQ(uint_to_bytes(0x01020304, 4), bytes({1, 2, 3, 4}));
    // This size counts hexadecimal digits, not bytes as in uint_to_bytes: 16 gives eight bytes,
    // and 4 gives the lowest two.
    EXPECT_EQ(ulong_to_bytes(0x0102030405060708ull, 16), bytes({1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(ulong_to_bytes(0x0102030405060708ull, 4), bytes({7, 8}));
}

TEST(framing, head_end) {
    // The result is the offset just past the blank line: 4 characters and two CR LF make 8. 0
    // means that the end has not arrived.
    EXPECT_EQ(message_head_end(str("A: 1\r\n\r\nbody")), 8);
    EXPECT_EQ(message_head_end(str("A: 1\n\nbody")), 6);
    EXPECT_EQ(message_head_end(str("A: 1\r\n")), 0);
    // Leading blank lines are filler, not an empty header block.
    EXPECT_EQ(message_head_end(str("\r\n\r\nA: 1\r\n\r\n")), 12);
    EXPECT_EQ(message_start(str("\r\n \t")), 4);
    EXPECT_EQ(to_std(message_head(str("\r\nA: 1\r\n\r\nxy"))), "A: 1\r\n\r\n");
    EXPECT_EQ(to_std(message_body(str("A: 1\r\n\r\nxy"))), "xy");
    EXPECT_TRUE(message_body(str("A: 1\r\n")).empty());
}

TEST(framing, content_length) {
    str head("INVITE sip:a@b SIP/2.0\r\nContent-Length: 5\r\n\r\n");
    // Three of five body bytes give nothing yet; with seven, the two extra bytes stay out of the
    // result.
    EXPECT_TRUE(message_complete(head + str("abc"), 1).empty());
    EXPECT_EQ(message_complete(head + str("abcdefg"), 1), head + str("abcde"));
    str compact("MESSAGE sip:a@b SIP/2.0\r\nl: 5\r\n\r\n");
    EXPECT_EQ(message_complete(compact + str("abcdefg"), 1), compact + str("abcde"));
    str lower("X\r\ncontent-length:   2\r\n\r\n");
    EXPECT_EQ(message_complete(lower + str("abc"), 1), lower + str("ab"));
    str none("OPTIONS sip:a SIP/2.0\r\nVia: x\r\n\r\n");
    // Without a Content-Length the second argument decides: 1 ends the message at its blank line,
    // 0 takes everything received as its body.
    EXPECT_EQ(message_complete(none + str("tail"), 1), none);
    EXPECT_EQ(message_complete(none + str("tail"), 0), none + str("tail"));
    // Leading filler is skipped and not part of the message.
    EXPECT_EQ(message_complete(str("\r\n\r\n") + head + str("12345"), 1), head + str("12345"));
}

// A Content-Length that is negative, signed, not a number or too large is a
// framing error, never a shorter or wrapped length.
TEST(framing, bad_content_length_is_an_error) {
    // 4294967301 is 2^32 + 5 and would turn into 5 in 32 bits, which the ten body bytes below
    // could satisfy; 2147483647 is the largest 32-bit int, so adding the head's length to it would
    // overflow.
    const char* values[] = {"-1", "+5", "5x", "x", "1 2", "99999999999999999999", "2147483647", "4294967301"};
    for (const char* v : values) {
        str msg = str("A\r\nContent-Length: ") + str(v) + str("\r\n\r\n") + str(static_cast<unsigned char>('b'), 10);
        bool bad = false;
        EXPECT_TRUE(message_complete(msg, 1, &bad).empty()) << v;
        EXPECT_TRUE(bad) << v;
    }
    // Starts out true to show that a good message clears the flag.
    bool bad = true;
    EXPECT_FALSE(message_complete(str("A\r\nContent-Length: 3\r\n\r\nabc"), 1, &bad).empty());
    EXPECT_FALSE(bad);
    str expect;
    // The nine body bytes are missing, so the result is empty, yet the Expect value is already
    // handed out and can be answered before the body comes.
    EXPECT_TRUE(
        message_complete_expect(str("POST / HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 9\r\n\r\n"), expect)
            .empty());
    EXPECT_EQ(to_std(expect), "100-continue");
}

// Several Content-Length lines must agree: with two different values a
// peer may end the message where this framing does not (request
// smuggling).  Equal values, in either name form, are one length.
TEST(framing, content_length_lines_that_disagree_are_an_error) {
    struct length_case {
        const char* lines;
        const char* message;  // null: a framing error
    };
    // Values are compared as numbers, so 002 agrees with 2, but a second line that is empty or
    // malformed is an error even after a good first one.
    const length_case cases[] = {
        {"Content-Length: 2\r\nContent-Length: 5\r\n", nullptr},
        {"l: 5\r\nContent-Length: 2\r\n", nullptr},
        {"Content-Length: 2\r\nX: 1\r\ncontent-length: 02x\r\n", nullptr},
        {"Content-Length: 2\r\nContent-Length:\r\n", nullptr},
        {"Content-Length: 2\r\nl: 2\r\n", "ab"},
        {"Content-Length: 2\r\nContent-Length: 002\r\n", "ab"},
    };
    for (const length_case& c : cases) {
        str head = str("MESSAGE sip:a@b SIP/2.0\r\n") + str(c.lines) + str("\r\n");
        bool bad = false;
        str message = message_complete(head + str("abcdefg"), 1, &bad);
        if (c.message) {
            EXPECT_EQ(message, head + str(c.message)) << c.lines;
            EXPECT_FALSE(bad) << c.lines;
        } else {
            EXPECT_TRUE(message.empty()) << c.lines;
            EXPECT_TRUE(bad) << c.lines;
        }
    }
}

TEST(framing, contains_line) {
    // CR LF, a lone CR and a lone LF each end a line, and the text has to match a whole line.
    EXPECT_TRUE(contains_line(str("a\r\nbc\nd"), str("bc")));
    EXPECT_TRUE(contains_line(str("a\rbc"), str("bc")));
    EXPECT_FALSE(contains_line(str("abc\r\n"), str("b")));
}
