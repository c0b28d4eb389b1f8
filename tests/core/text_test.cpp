// Text utilities: splitting and joining, line breaking, random picks,
// decimal text, UTF-8, case mapping, quoted strings and parameter lists, and
// the shared words.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <random>
#include <set>
#include <sstream>

#include "core/format.h"
#include "core/line_break.h"
#include "core/log.h"
#include "core/quoted_text.h"
#include "core/random.h"
#include "core/shared_words.h"
#include "core/split_join.h"
#include "core/text_case.h"
#include "core/utf8.h"
#include "peer.h"
#include "tests/log_capture.h"

namespace {
// Turns each str into a std::string, so a failed comparison prints the whole list as readable
// text; the length is carried over, not looked up from a zero byte.
std::vector<std::string> texts(const std::vector<str>& v) {
    std::vector<std::string> out;
    for (const str& s : v) out.push_back(to_std(s));
    return out;
}
std::vector<std::string> texts(const std::list<str>& v) { return texts(std::vector<str>(v.begin(), v.end())); }

// Takes ints so that bytes from 0x80 up can be listed without a narrowing error; each is cast to
// char and appended on its own, which also keeps zero bytes such as the first one of {0x00, 0x41}.
str bytes(std::initializer_list<int> list) {
    str s;
    for (int b : list) s += static_cast<char>(b);
    return s;
}

// The UTF-8 bytes of a code point below 0x10000.
str utf8_of(int cp) { return utf8_encode_unit(static_cast<uint16_t>(cp)); }

// The code point of the first character of UTF-8 text (1 to 3 bytes).
int first_code_point(const str& s) {
    // The lead byte gives the length: below 0x80 one byte, below 0xE0 two, anything else is read
    // as three. C3 A9 gives 3 << 6 | 0x29 = 0xE9. The text must not be empty, and a four-byte
    // character would be misread, so callers stay below 0x10000.
    int b = s.at(0);
    if (b < 0x80) return b;
    if (b < 0xE0) return (b & 0x1F) << 6 | (s.at(1) & 0x3F);
    return (b & 0x0F) << 12 | (s.at(1) & 0x3F) << 6 | (s.at(2) & 0x3F);
}
}  // namespace

TEST(split_join, fields_and_words) {
    using V = std::vector<std::string>;
    // split keeps empty fields: n separators give n + 1 fields, so an empty text still has one
    // empty field and a separator at the end adds one more.
    EXPECT_EQ(texts(split(str("a,,b"), ',')), (V{"a", "", "b"}));
    EXPECT_EQ(texts(split(str(), ',')), (V{""}));
    EXPECT_EQ(texts(split(str("a::b::"), str("::"))), (V{"a", "b", ""}));
    // An empty separator cuts the text into single characters.
    EXPECT_EQ(texts(split(str("abc"), str())), (V{"a", "b", "c"}));
    // The word variants drop empty fields, so separators at the ends or in a row leave no trace
    // and an empty text gives no words at all.
    EXPECT_EQ(texts(split_words(str(",a,,b,"), ',')), (V{"a", "b"}));
    EXPECT_TRUE(split_words(str(), ',').empty());
    std::set<str> set = split_words_to_set(str("b a b"), ' ');
    EXPECT_EQ(texts(std::vector<str>(set.begin(), set.end())), (V{"a", "b"}));
    // Only whole words match: "2" is the start of "20" but not a word of the list.
    EXPECT_TRUE(words_contain(str("10 20 30"), str("20"), ' '));
    EXPECT_FALSE(words_contain(str("10 20 30"), str("2"), ' '));
}

TEST(split_join, joins) {
    EXPECT_EQ(to_std(join(std::vector<str>{str("a"), str(), str("b")}, ',')), "a,,b");
    EXPECT_EQ(to_std(join(std::vector<str>{str("a"), str("b")}, str(", "))), "a, b");
    EXPECT_TRUE(join(std::vector<str>{}, ',').empty());
    EXPECT_EQ(to_std(join(std::vector<str>{str("x")}, ',')), "x");
    // The empty item at the front leaves no separator while the one in the middle does: "", "a",
    // "a,", "a,,b". The vector form of join is checked above only with an empty item in the
    // middle.
    EXPECT_EQ(to_std(join_list(std::list<str>{str(), str("a"), str(), str("b")}, ',')), "a,,b");
    EXPECT_EQ(to_std(join_list_blank(std::list<str>{str("a"), str("b")})), "a b");
    EXPECT_EQ(to_std(join_set_blank(std::set<str>{str("b"), str("a")})), "a b");
    std::vector<str> items = {str("{\"a\":1}"), str("{\"b\":2}")};
    // The items are already JSON text: %j puts them between brackets with commas and does not
    // quote them again.
    EXPECT_EQ(to_std(str("%j", format_arg_list(items))), "[{\"a\":1},{\"b\":2}]");
}

TEST(line_break, break_lines) {
    // "- one two" is 9 bytes and " three" would make it 15, over the width of 10. The next line is
    // indented by two so that it lines up with the text after the dash. Unlike fold_line, every
    // line here ends in CR LF, the last one too.
    EXPECT_EQ(to_std(break_lines(str("- one two three"), 10)), "- one two\r\n  three\r\n");
    EXPECT_EQ(to_std(break_lines(str("\r\n"), 10)), "\r\n");
    EXPECT_EQ(to_std(break_lines(str("  ab cd ef gh"), 8)), "  ab cd\r\n  ef gh\r\n");
    // A word longer than the width stands on its own line and is logged.
    std::string log;
    str r;
    {
        // r and log live outside this block because the capture ends with it and both are checked
        // afterwards.
        log_capture capture(log_category::general, 9);
        r = break_lines(str("a 123456789012345 b"), 10);
        log = capture.text();
    }
    EXPECT_EQ(to_std(r), "a\r\n123456789012345\r\nb\r\n");
    // The warning quotes the text from the long word onwards, hence the trailing " b".
    EXPECT_NE(log.find("Warning: Line break for 123456789012345 b was not possible"), std::string::npos) << log;
    // An indentation as wide as the width still consumes the text.
    EXPECT_EQ(to_std(break_lines(str("    ab cd"), 4)), "    ab\r\n    cd\r\n");
}

TEST(line_break, fold_line) {
    // The only blank is at index 50, inside the width of 60, so the fold happens there: the blank
    // is replaced by CR LF and two blanks, and the other 19 bytes follow.
    std::string t(70, 'x');
    t[50] = ' ';
    std::string expected = t.substr(0, 50) + "\r\n  " + t.substr(51);
    EXPECT_EQ(to_std(fold_line(str(t.c_str()), 60)), expected);
    // Without a blank to fold at, the text is cut at the width. Two of the three bytes of each
    // continuation line are its indentation, which leaves one byte of text per line.
    EXPECT_EQ(to_std(fold_line(str("abcdefgh"), 3)), "abc\r\n  d\r\n  e\r\n  f\r\n  g\r\n  h");
    EXPECT_EQ(to_std(fold_line(str("short"), 60)), "short");
    // Widths 0 to 2 leave no room for text after the indentation; a fold that made no progress
    // there would hang this loop.
    for (int width = 0; width < 6; ++width) EXPECT_FALSE(fold_line(str("a b c d e f g"), width).empty());
}

TEST(random, picks) {
    EXPECT_TRUE(random_alnum(0).empty());
    str a = random_alnum(2000);
    ASSERT_EQ(a.length(), 2000);
    // Slots 0 to 9 count the digits, 10 to 35 the letters: 'a' goes to 10, 'z' to 35. With 2000
    // draws about 55 fall on each, so the limit of 10 below leaves ample room for chance.
    int counts[36] = {};
    for (int i = 0; i < a.length(); ++i) {
        int c = a.at(i);
        bool digit = c >= '0' && c <= '9', letter = c >= 'a' && c <= 'z';
        ASSERT_TRUE(digit || letter);
        ++counts[digit ? c - '0' : c - 'a' + 10];
    }
    for (int k = 0; k < 36; ++k) EXPECT_GT(counts[k], 10);  // every character occurs
    EXPECT_NE(random_alnum(20), random_alnum(20));
    for (int i = 0; i < 1000; ++i) {
        int v = random_range(0, 1000000);
        // The upper bound is excluded, the lower one included, also when the range starts below
        // zero.
        EXPECT_TRUE(v >= 0 && v < 1000000);
        int w = random_range(-5, 5);
        EXPECT_TRUE(w >= -5 && w < 5);
        EXPECT_GE(random_int(), 0);
    }
    // An empty range gives back its bound.
    EXPECT_EQ(random_range(7, 7), 7);
    EXPECT_EQ(random_bytes(16).length(), 16);
    EXPECT_TRUE(random_bytes(0).empty());
}

// Tokens and PINs: fixed length, only their alphabet, every character drawn.
TEST(random, tokens_and_pins) {
    int letters[62] = {}, digits[10] = {};
    // Maps digits to 0-9, lower case to 10-35 and upper case to 36-61, so 'b' is 11 and 'B' is 37.
    // The order of the tests relies on ASCII, where digits come before capitals and capitals
    // before small letters. Any other character could index outside the array, so the isalnum
    // assertion has to come first.
    auto position = [](char c) { return c <= '9' ? c - '0' : c <= 'Z' ? c - 'A' + 36 : c - 'a' + 10; };
    for (int i = 0; i < 400; ++i) {
        str t = random_token16();
        ASSERT_EQ(t.length(), 16);
        for (int k = 0; k < 16; ++k) {
            char c = static_cast<char>(t.at(k));
            ASSERT_TRUE(isalnum(static_cast<unsigned char>(c))) << to_std(t);
            ++letters[position(c)];
        }
        str p = random_digits10();
        ASSERT_EQ(p.length(), 10);
        for (int k = 0; k < 10; ++k) {
            char c = static_cast<char>(p.at(k));
            ASSERT_TRUE(c >= '0' && c <= '9') << to_std(p);
            ++digits[c - '0'];
        }
    }
    for (int n : letters) EXPECT_GT(n, 20);  // about 103 each
    for (int n : digits) EXPECT_GT(n, 300);  // about 400 each
    EXPECT_NE(random_token16(), random_token16());
}

// Hex digits for nonces; and the per-thread reserve of kernel bytes must
// not give a forked child the values its parent hands out next.
TEST(random, hex_digits_and_fork) {
    int counts[16] = {};
    for (int i = 0; i < 100; ++i) {
        str h = random_hex(32);
        ASSERT_EQ(h.length(), 32);
        for (int k = 0; k < 32; ++k) {
            char c = static_cast<char>(h.at(k));
            ASSERT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << to_std(h);
            ++counts[c <= '9' ? c - '0' : c - 'a' + 10];
        }
    }
    for (int n : counts) EXPECT_GT(n, 100);  // about 200 each
    EXPECT_NE(random_hex(32), random_hex(32));

    // The hex digits above left unused bytes in this thread's reserve.
    int pipe_fds[2];
    // The child has to send its value through a pipe, since after fork its memory is separate from
    // the parent's.
    ASSERT_EQ(pipe(pipe_fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child draws first thing after the fork: a reserve copied along with the parent's
        // memory and still in use would give the same bytes as the parent's draw below.
        int32_t mine = random_int();
        // _exit ends the child at once, without exit handlers and without going on to run the
        // remaining tests as a second test process.
        _exit(write(pipe_fds[1], &mine, sizeof mine) == sizeof mine ? 0 : 1);
    }
    int32_t parent = random_int();
    int32_t from_child = 0;
    // Blocks until the child has written its value.
    ASSERT_EQ(read(pipe_fds[0], &from_child, sizeof from_child), static_cast<ssize_t>(sizeof from_child));
    int status = 0;
    waitpid(child, &status, 0);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    EXPECT_NE(parent, from_child);
}

TEST(decimal_text, thousandths_and_increment) {
    // Divides by 1000 and rounds halves upwards, towards plus infinity: 1.5 gives 2 but -1.5 gives
    // -1, and -2.5 gives -2.
    EXPECT_EQ(str("1500").to_int_thousandths(), 2);
    EXPECT_EQ(str("1499").to_int_thousandths(), 1);
    EXPECT_EQ(str("-1500").to_int_thousandths(), -1);
    EXPECT_EQ(str("2500").to_int_thousandths(), 3);
    EXPECT_EQ(str("-2500").to_int_thousandths(), -2);
    // The largest 32-bit value must round up to 2147484; adding 500 to it in 32 bits would
    // overflow.
    EXPECT_EQ(str("2147483647").to_int_thousandths(), 2147484);
    // Only digits at the end are counted up. A carry past the front of an all-digit text makes it
    // longer (99 to 100), but one that runs into a letter leaves the text as it was: in "a9"
    // nothing can take the carry, in "a19" the 1 does.
    const char* cases[][2] = {{"129", "130"}, {"99", "100"},  {"", "1"}, {"12a", "12a"},
                              {"a9", "a9"},   {"a19", "a20"}, {"0", "1"}};
    for (auto& c : cases) EXPECT_EQ(to_std(str(c[0]).increment_decimal()), c[1]) << c[0];
}

TEST(utf8, validity) {
    // In order: an overlong form of U+0000, the surrogate U+D800, a value above U+10FFFF, a
    // continuation byte without a lead, and a character cut short.
    EXPECT_FALSE(bytes({0xC0, 0x80}).is_valid_utf8());
    EXPECT_FALSE(bytes({0xED, 0xA0, 0x80}).is_valid_utf8());
    EXPECT_FALSE(bytes({0xF4, 0x90, 0x80, 0x80}).is_valid_utf8());
    EXPECT_FALSE(bytes({0x80}).is_valid_utf8());
    EXPECT_FALSE(bytes({0xE2, 0x82}).is_valid_utf8());
    EXPECT_TRUE(bytes({0xE2, 0x82, 0xAC}).is_valid_utf8());
    EXPECT_TRUE(bytes({0x00, 0x41}).is_valid_utf8());
    EXPECT_TRUE(str().is_valid_utf8());
    EXPECT_TRUE(bytes({0xF0, 0x9F, 0x98, 0x80}).is_valid_utf8());
}

TEST(utf8, encode_and_utf16) {
    EXPECT_EQ(utf8_encode_unit(0x41), bytes({0x41}));
    EXPECT_EQ(utf8_encode_unit(0xE9), bytes({0xC3, 0xA9}));
    // A lone surrogate is still encoded as three bytes, the very ones is_valid_utf8 refuses above.
    EXPECT_EQ(utf8_encode_unit(0xD800), bytes({0xED, 0xA0, 0x80}));
    EXPECT_EQ(utf8_to_utf16le(bytes({0xC3, 0xA9})), bytes({0xE9, 0x00}));
    // A character that would need two UTF-16 units makes the whole result empty.
    EXPECT_TRUE(utf8_to_utf16le(bytes({0xF0, 0x9F, 0x98, 0x80})).empty());
    EXPECT_EQ(utf8_to_utf16le(bytes({0xE2, 0x82, 0xAC, 'a'})), bytes({0xAC, 0x20, 'a', 0}));
}

TEST(text_case, cases) {
    // One character maps to one: the upper case of the sharp s is "SS", of which only the first S
    // is kept. The literal is split because the "e" would otherwise be read as part of the hex
    // escape.
    EXPECT_EQ(to_std(utf8_to_upper(str("stra\xc3\x9f"
                                       "e"))),
              "STRASE");
    EXPECT_EQ(to_std(utf8_to_lower(str("\xc3\x84\xc3\x96\xc3\x9c"))), "\xc3\xa4\xc3\xb6\xc3\xbc");
    EXPECT_EQ(utf8_to_upper(bytes({0xF0, 0x9F, 0x98, 0x80})), bytes({0xF0, 0x9F, 0x98, 0x80}));
    EXPECT_EQ(to_std(utf8_to_lower(str("\xe2\x84\xaa"))), "\xe2\x84\xaa");  // U+212A lies above the range
    EXPECT_EQ(to_std(str("Content-Length").to_lower()), "content-length");
    // Latin-1 text is not UTF-8: its bytes are kept, its ASCII still mapped.
    EXPECT_EQ(utf8_to_lower(bytes({'M', 0xDC, 'L', 'L'})), bytes({'m', 0xDC, 'l', 'l'}));
    // Mappings may change the byte length: U+0250 grows from two bytes to three, U+0130 shrinks to
    // one. U+0149 and U+0130 have results of several characters, of which the first counts.
    EXPECT_EQ(first_code_point(utf8_to_upper(utf8_of(0x0149))), 0x02BC);
    EXPECT_EQ(first_code_point(utf8_to_upper(utf8_of(0x0250))), 0x2C6F);
    EXPECT_EQ(first_code_point(utf8_to_lower(utf8_of(0x0130))), 'i');
    EXPECT_EQ(first_code_point(utf8_to_upper(utf8_of(0x03C2))), 0x03A3);
}

// Every code point of U+0000 to U+058F maps as Python's str.upper() and
// str.lower() do, taking the first code point of their result.
TEST(text_case, agrees_with_python_over_the_range) {
    int status = 0;
    std::string out = run_command(
        "python3 -c \"for c in range(0x590): print(c, ord(chr(c).upper()[0]), ord(chr(c).lower()[0]))\"", &status);
    ASSERT_EQ(status, 0) << "python3 must be installed";
    std::istringstream in(out);
    int cp, up, lo, lines = 0, up_pairs = 0, lo_pairs = 0;
    while (in >> cp >> up >> lo) {
        ++lines;
        if (cp >= 0xD800) continue;
        up_pairs += up != cp;
        lo_pairs += lo != cp;
        EXPECT_EQ(first_code_point(utf8_to_upper(utf8_of(cp))), up) << std::hex << cp;
        EXPECT_EQ(first_code_point(utf8_to_lower(utf8_of(cp))), lo) << std::hex << cp;
    }
    // Guards against output that stops early, since the loop ends quietly at the first line it
    // cannot read.
    EXPECT_EQ(lines, 0x590);
    // These count the code points that Python changes, so a Python with other Unicode data for
    // this range would alter them.
    EXPECT_EQ(up_pairs, 501);
    EXPECT_EQ(lo_pairs, 469);
}

TEST(quoted_text, parameters) {
    str digest("realm=\"a,b\", NONCE=\"x\\\"y\", algorithm=MD5");
    // Names match in any case, a separator inside quotes does not split, and the value comes back
    // without its quotes and escapes.
    EXPECT_EQ(to_std(get_param_value(digest, str("nonce"), ',')), "x\"y");
    EXPECT_EQ(to_std(get_param_value(digest, str("realm"), ',')), "a,b");
    EXPECT_EQ(to_std(get_param_value(digest, str("algorithm"), ',')), "MD5");
    EXPECT_TRUE(get_param_value(str("a=\"b=c\""), str("b"), ',').empty());  // only inside quotes
    EXPECT_TRUE(get_param_value(str("a=1;b;c=3"), str("b"), ';').empty());
    EXPECT_EQ(to_std(get_param_value(str("a=1;b;c=3"), str("c"), ';')), "3");
    EXPECT_EQ(to_std(get_param_value(str(" tag = abc ;x=1"), str("TAG"), ';')), "abc");
    // Lists without quotes or backslashes take a shorter road; a quoted
    // parameter added at the end sends the same list down the general one,
    // which must find the same value.
    const char* const plain_lists[][2] = {
        {"SIP/2.0/UDP h:5060;branch=z9hG4bK1;rport", "branch"}, {"SIP/2.0/UDP h;rport;branch = b ;", "BRANCH"},
        {"a=b=c;d", "a=b"}, {"a=1;b;c=3", "a"}, {"a=1;b;c=3", "b"}, {"=v;x=1", ""}, {"x", ""}, {"", ""},
        {"a=1;;a=2", "a"}, {";;", "a"}, {"tag=", "tag"}, {" t a g =1", "t a g"},
    };
    for (const auto& c : plain_lists) {
        str list(c[0]), name(c[1]);
        str general = list + ";zz=\"q\"";
        EXPECT_EQ(to_std(get_param_value(list, name, ';')), to_std(get_param_value(general, name, ';')))
            << c[0] << " / " << c[1];
    }
    // The comparison above shows only that both ways agree; the values themselves are pinned here.
    // A name may itself contain '=', and of two parameters with the same name the first wins.
    EXPECT_EQ(to_std(get_param_value(str("a=b=c;d"), str("a=b"), ';')), "c");
    EXPECT_EQ(to_std(get_param_value(str("x;a=1;;a=2"), str("A"), ';')), "1");
    size_t from = 0, to = 0;
    // Tells apart what an empty value alone cannot: "tag=" is found with from equal to to, while
    // "tag" without '=' is not found.
    EXPECT_TRUE(param_value_bounds("x;tag= ;y", "tag", ';', from, to));
    EXPECT_EQ(from, to);
    EXPECT_FALSE(param_value_bounds("x;tag;y", "tag", ';', from, to));
    // Fields count from 0 and lose the blanks around them but keep their quotes; an index past the
    // end gives an empty text.
    EXPECT_EQ(to_std(get_list_field(str("a, \"b,c\" ,d"), 1, ',')), "\"b,c\"");
    EXPECT_TRUE(get_list_field(str("a,b"), 2, ',').empty());
    EXPECT_EQ(to_std(get_list_field(str("a,b"), 1, ',')), "b");
}

TEST(quoted_text, quoting) {
    EXPECT_EQ(to_std(quote_string(str("a\"b\\c"))), "\"a\\\"b\\\\c\"");
    // Each byte of a non-ASCII character gets its own backslash, and so does the tab below;
    // quote_simple escapes just the quote and the backslash and leaves the tab alone.
    EXPECT_EQ(to_std(quote_string(str("\xc3\xa9"))), "\"\\\xc3\\\xa9\"");
    // A line break cannot be carried in a quoted string and would end the
    // header line: it is left out.
    EXPECT_EQ(to_std(quote_string(str("a\r\nX-Evil: 1"))), "\"aX-Evil: 1\"");
    EXPECT_EQ(to_std(quote_string(str("a\tb"))), "\"a\\\tb\"");
    EXPECT_EQ(to_std(quote_simple(str("a\"b\\c\td"))), "\"a\\\"b\\\\c\td\"");
    EXPECT_TRUE(str("abc123").is_token());
    EXPECT_TRUE(str().is_token());
    EXPECT_FALSE(str("a b").is_token());
    EXPECT_FALSE(str("a\"").is_token());
    // A missing closing quote is tolerated; otherwise the first unescaped quote ends the value and
    // the rest is dropped. The backslash before the n stays.
    EXPECT_EQ(to_std(unquote(str("\"abc"))), "abc");
    EXPECT_EQ(to_std(unquote(str("\"a\\\"b\"rest"))), "a\"b");
    EXPECT_EQ(to_std(unquote(str("\"a\\nb\""))), "a\\nb");
    // State 0 is outside quotes and 1 inside; 2 and 3 are the same places just after a backslash.
    // The bytes "\" thus go 0, 1, 3, 1: the escaped quote does not close the string.
    EXPECT_EQ(quote_state_step(0, '"'), 1);
    EXPECT_EQ(quote_state_step(1, '\\'), 3);
    EXPECT_EQ(quote_state_step(3, '"'), 1);
    EXPECT_EQ(quote_state_step(2, 'x'), 0);
}

TEST(shared_words, table) {
    // Has to be changed along with the table whenever a word is added or removed.
    EXPECT_EQ(shared_word_count(), 309);
    EXPECT_EQ(to_std(header_content_length_str), "Content-Length");
    EXPECT_EQ(to_std(transport_param_str), ";transport=");
    EXPECT_EQ(to_std(selected_attribute_str), " selected=\"selected\"");
    EXPECT_EQ(to_std(anonymous_name_addr_str), "\"Anonymous\" <sip:anonymous@anonymous.invalid>");
    EXPECT_EQ(dial_plus_str, dial_plus_second_str);
    EXPECT_NE(&dial_plus_str, &dial_plus_second_str);  // listed twice, exists twice
    EXPECT_EQ(ipv4_any_bytes.length(), 4);
    EXPECT_EQ(ipv6_any_bytes.length(), 16);
    // Holds zero bytes in the middle, so its length cannot come from a terminator.
    EXPECT_EQ(ipv4_loopback_bytes, bytes({127, 0, 0, 1}));
    EXPECT_EQ(public_probe_ipv4_bytes.length(), 4);
    // A copy shares the constant's buffer.
    str copy(header_via_str);
    // One for the constant and one for this copy; a copy still held elsewhere in the process would
    // raise the count.
    EXPECT_EQ(copy.count_references(), 2);
}

// What the header of fold_line promises, over random texts and widths:
// lines of at most `width` bytes (a width below 3 counts as 3), CR LF
// between lines and none at the end, continuation lines that begin with two
// blanks, a last one that holds more than blanks, and no byte lost but
// blanks.
TEST(line_break, fold_line_keeps_its_promises) {
    // The fixed seed makes a failing round repeat on the next run.
    std::mt19937 rng(11);
    for (int round = 0; round < 3000; ++round) {
        int n = static_cast<int>(rng() % 90);
        std::string t;
        // Two of the five characters are blanks, so runs of blanks, also at the ends, come up
        // often.
        for (int i = 0; i < n; ++i) t += "ab  c"[rng() % 5];
        int width = static_cast<int>(rng() % 12);
        std::string folded = to_std(fold_line(str(t.c_str()), width));
        SCOPED_TRACE("width " + std::to_string(width) + " text '" + t + "' gives '" + folded + "'");
        int w = width < 3 ? 3 : width;
        EXPECT_FALSE(folded.ends_with("\r\n"));
        size_t begin = 0;
        // Runs at least once, so an empty result is checked as a single empty line.
        for (bool first = true;; first = false) {
            size_t end = folded.find("\r\n", begin);
            std::string line = folded.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
            EXPECT_LE(static_cast<int>(line.size()), w);
            if (!first) {
                EXPECT_EQ(line.rfind("  ", 0), 0u);
            }
            if (end == std::string::npos) {
                if (!first) {
                    EXPECT_NE(line.find_first_not_of(' '), std::string::npos) << "ends in blanks only";
                }
                break;
            }
            begin = end + 2;
        }
        // Drops blanks and line breaks from both sides, so the inserted indentation does not count
        // while a lost, doubled or reordered letter does.
        auto without_blanks = [](std::string s) {
            std::string out;
            for (char c : s)
                if (c != ' ' && c != '\r' && c != '\n') out += c;
            return out;
        };
        EXPECT_EQ(without_blanks(folded), without_blanks(t));
    }
}
