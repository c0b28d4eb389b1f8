// Operations on the text of a str: substrings, search, fields, lines,
// header blocks, numbers, trimming, replacement, case and byte arithmetic.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/format.h"
#include "core/str.h"
#include "tests/core/str_test_util.h"

namespace {

// The test reads reference counts alone, and a string alone on its block counts 1. Two counts
// above one therefore show sharing only when no third string could account for them, as with the
// few local strings in the tests here.
bool shares(const str& a, const str& b) { return a.count_references() > 1 && b.count_references() > 1; }

TEST(str_ops, substr) {
    const str text("abcdef");
    const struct {
        int start, length;
        const char* result;
    } cases[] = {
        {0, 6, "abcdef"}, {2, 2, "cd"},  {-2, 5, "abc"},  // a negative start shortens the length
        {-6, 5, ""},      {4, 99, "ef"}, {6, 1, ""},     {7, 1, ""}, {2, 0, ""}, {2, -1, ""},
    };
    // A start of -2 with length 5 gives up two of the five bytes, so the piece runs from 0 for 3
    // bytes: "abc". With -6 and 5 the length falls to -1 and the result is empty. A length past
    // the end is clipped: 4,99 leaves the two bytes "ef".
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << "," << c.length);
        EXPECT_EQ(text.substr(c.start, c.length), c.result);
    }
    // A start at the end with a positive length gives a zero-length member of
    // the ring; beyond the end there is nothing to share.
    str at_end = text.substr(6, 1);
    EXPECT_EQ(at_end.length(), 0);
    // The empty piece still counts as a user of the block, so it keeps the text's memory alive.
    EXPECT_EQ(text.count_references(), 2);
    // With this member gone the text is alone on its block again, so the counts checked below come
    // from the new piece.
    at_end.clear();
    // A buffer size of 0 means that the result holds no block at all, unlike the zero-length
    // member above.
    EXPECT_EQ(text.substr(7, 1).buffer_size(), 0);
    EXPECT_EQ(text.substr(2, 0).buffer_size(), 0);
    // A piece shares the bytes.
    str piece = text.substr(1, 3);
    EXPECT_TRUE(shares(piece, text));
    // The counts alone don't show which block is meant; the address, one byte into the text, does.
    EXPECT_EQ(piece.view().data(), text.view().data() + 1);
}

// Positions and lengths out of range are clipped rather than refused: a negative start means 0, a
// count beyond the text means all of it, and a negative count means none. At the exact end mid(3)
// holds no block, whereas substr(6, 1) in the test above stays a member of the ring.
TEST(str_ops, mid_left_right) {
    const str text("abc");
    EXPECT_EQ(text.mid(1), "bc");
    EXPECT_EQ(text.mid(-5), "abc");
    EXPECT_EQ(text.mid(3), "");
    EXPECT_EQ(text.mid(3).buffer_size(), 0);
    EXPECT_EQ(text.left(2), "ab");
    EXPECT_EQ(text.left(10), "abc");
    EXPECT_EQ(text.left(-1), "");
    EXPECT_EQ(text.right(10), "abc");
    EXPECT_EQ(text.right(2), "bc");
    EXPECT_EQ(text.right(0), "");
    EXPECT_EQ(text.right(-1), "");
    EXPECT_EQ(str().right(2), "");
}

// A result of -1 means not found. An empty needle is found at 0 from both directions, but not in
// an empty text, so a caller can't take an empty needle as a sure match. Matches may overlap for
// find_last: "aa" in "aaaa" is last found at 2. Zero bytes are ordinary text and end neither
// string.
TEST(str_ops, find) {
    const struct {
        str text, needle;
        int first, last;
    } cases[] = {
        {str("abcabc"), str("bc"), 1, 4}, {str("abcabc"), str("x"), -1, -1},
        {str("abc"), str(), 0, 0},        {str(), str(), -1, -1},
        {str(), str("a"), -1, -1},        {str("ab"), str("abc"), -1, -1},
        {str("aaaa"), str("aa"), 0, 2},   {bytes_of("a\0b\0b"), bytes_of("\0b"), 1, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text) + " / " + testing::PrintToString(c.needle));
        EXPECT_EQ(c.text.find(c.needle), c.first);
        EXPECT_EQ(c.text.find_last(c.needle), c.last);
    }
    EXPECT_EQ(str("a=b=c").find_char('='), 1);
    EXPECT_EQ(str("abc").find_char('='), -1);
    EXPECT_EQ(str().find_char('a'), -1);
    // A byte above 0x7f is negative where char is signed, so the search has to treat text and
    // argument alike.
    EXPECT_EQ(bytes_of("ab\xff").find_char('\xff'), 2);
    EXPECT_TRUE(str("a;b").contains_char(';'));
    EXPECT_FALSE(str("ab").contains_char(';'));
    EXPECT_TRUE(char_in_set('\t', whitespace_str));
    EXPECT_FALSE(char_in_set('x', whitespace_str));
    // A set is just the bytes of a str, so an empty one contains no byte.
    EXPECT_FALSE(char_in_set('x', empty_str));
}

// One row checks both readers for the same field number, counted from 0. A number past the last
// field gives two empty strings, not an error.
struct field_case {
    str text;
    int n;
    char separator;
    const char* field;
    const char* from_field;
};

// Separators at the start are skipped and a run counts as one; CR and LF end
// a returned field but do not separate fields while counting.
TEST(str_ops, field) {
    const str crlf_text = bytes_of(" a  b\r\nc");
    const field_case cases[] = {
        {crlf_text, 0, ' ', "a", "a  b\r\nc"},
        {crlf_text, 1, ' ', "b", "b\r\nc"},
        {crlf_text, 2, ' ', "", ""},
        {str("INVITE sip:1@x SIP/2.0"), 2, ' ', "SIP/2.0", "SIP/2.0"},
        {str("a,b,,c"), 2, ',', "c", "c"},
        {str(",,,"), 0, ',', "", ""},
        {str(), 0, ',', "", ""},
        {str("a,b"), 5, ',', "", ""},
        {str("name=value\r\nnext"), 1, '=', "value", "value\r\nnext"},
    };
    // In " a  b\r\nc" field 0 is "a" and the two blanks count as one separator, so field 1 starts
    // at "b". field() stops there at the CR, while from_field() runs on to the end of the text. No
    // blank follows "b", so "b\r\nc" counts as one field and field 2 is empty.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text) + " field " + std::to_string(c.n));
        EXPECT_EQ(c.text.field(c.n, c.separator), c.field);
        EXPECT_EQ(c.text.from_field(c.n, c.separator), c.from_field);
    }
}

TEST(str_ops, field_of_set) {
    const struct {
        str text;
        int n;
        const char* field;
        const char* from_field;
    } cases[] = {
        {str(" \tone  two\tthree "), 0, "one", "one  two\tthree "},
        {str(" \tone  two\tthree "), 1, "two", "two\tthree "},
        {str(" \tone  two\tthree "), 2, "three", "three "},
        {str(" \tone  two\tthree "), 3, "", ""},
        {str(" \t "), 0, "", ""},
        {bytes_of("a\r\nb"), 1, "b", "b"},  // CR and LF are in the set here
    };
    // Any byte of the set separates, and mixed runs such as blank and tab count once.
    // from_field_of_set() keeps what follows the field, trailing separators included: "three "
    // against "three".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(c.text.field_of_set(c.n, whitespace_str), c.field);
        EXPECT_EQ(c.text.from_field_of_set(c.n, whitespace_str), c.from_field);
    }
    str t("x y");
    str f = t.field_of_set(1, blank_str);
    EXPECT_TRUE(shares(f, t));
}

// Line n starts after the n-th break (CR LF, LF CR, CR or LF, each once); a
// break at the very end yields the end.
TEST(str_ops, line_positions) {
    const struct {
        str text;
        int n;
        bool fold;
        int start;
    } cases[] = {
        {bytes_of("a\r\nb"), 1, false, 3},
        {bytes_of("a\n\rb"), 1, false, 3},
        {bytes_of("a\nb"), 1, false, 2},
        {bytes_of("a\rb"), 1, false, 2},
        {bytes_of("a\r\rb"), 2, false, 3},
        {bytes_of("a\n\nb"), 2, false, 3},
        {bytes_of("a\r\n\r\nb"), 2, false, 5},
        {bytes_of("a\r\n"), 1, false, 3},
        {bytes_of("a\r\n"), 2, false, 3},
        {bytes_of("abc"), 1, false, 3},
        {bytes_of("abc"), 0, false, 0},
        {str(), 1, false, 0},
        {bytes_of("A: 1\r\n 2\r\nB"), 1, false, 6},
        {bytes_of("A: 1\r\n 2\r\nB"), 1, true, 10},  // folded continuation
        {bytes_of("A: 1\r\n\t2\r\nB"), 1, true, 10},
        {bytes_of("A: 1\n 2\nB"), 1, true, 5},    // a lone LF always ends a line
        {bytes_of("A: 1\n\r 2\nB"), 1, true, 6},  // so does LF CR
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text) + " line " + std::to_string(c.n) + (c.fold ? " folded" : ""));
        EXPECT_EQ(c.text.line_start(c.n, c.fold), c.start);
    }
    const str text = bytes_of("one\r\ntwo\nthree");
    // The end is the position of the break, not the one after it: "two" covers 5 to 7 and its LF
    // is at 8. The last line has no break and ends at the length, 14.
    EXPECT_EQ(text.line_end(0, false), 3);
    EXPECT_EQ(text.line_end(1, false), 8);
    EXPECT_EQ(text.line_end(2, false), 14);
    EXPECT_EQ(text.line(0), "one");
    EXPECT_EQ(text.line(1), "two");
    EXPECT_EQ(text.line(2), "three");
    // A line past the end reads as empty, just like a real empty line, so line() alone can't tell
    // a reader when to stop.
    EXPECT_EQ(text.line(3), "");
    EXPECT_EQ(bytes_of("a\r\n\r\nb").line(1), "");
}

TEST(str_ops, take_line) {
    const struct {
        str text;
        const char* line;
        str rest;
    } cases[] = {
        {bytes_of("\r\n"), "", str()},
        {bytes_of("abc"), "abc", str()},
        {bytes_of("abc\r\n"), "abc", str()},
        {bytes_of("abc\r\n\r\n"), "abc", bytes_of("\r\n")},
        {bytes_of("a\r\nb"), "a", bytes_of("b")},
        {bytes_of("a\n\rb"), "a", bytes_of("b")},
        {bytes_of("a\rb\nc"), "a", bytes_of("b\nc")},
        {bytes_of("\n\nb"), "", bytes_of("\nb")},  // an empty line consumes one break
        {bytes_of("a\r\rb"), "a", bytes_of("\rb")},
        {str(), "", str()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        // take_line() cuts the line and its break off the string it is called on, so it works on a
        // copy of the row's text.
        str s = c.text;
        EXPECT_EQ(s.take_line(), c.line);
        EXPECT_EQ(s, c.rest);
    }
    // Reading a whole message line by line.
    str message = bytes_of("INVITE x\r\nVia: a\nTo: b\r\n\r\nbody");
    // The empty entry is the line between head and body. An empty result is thus no sign of the
    // end; a reading loop has to ask empty() instead, as the check after the loop does.
    const char* expected[] = {"INVITE x", "Via: a", "To: b", "", "body"};
    for (const char* e : expected) EXPECT_EQ(message.take_line(), e);
    EXPECT_TRUE(message.empty());
}

// The second Subject stands after the empty line to show that the first match wins. The "c:" line
// has blanks on both sides of its value for the trim set to remove.
const str sip_head = bytes_of(
    "INVITE sip:100@example.com SIP/2.0\r\n"
    "Via: SIP/2.0/UDP 10.0.0.1\r\n"
    "Subject: first\r\n"
    " continued\r\n"
    "Content-Length: 12\r\n"
    "c:  application/sdp  \r\n"
    "\r\n"
    "Subject: in the body\r\n");

// Names match without regard to case, but only whole: "Content" finds neither "Content-Length" nor
// anything else here. A missing header gives an empty string.
TEST(str_ops, header_value) {
    const struct {
        const char* name;
        const char* alternative;
        str value;
    } cases[] = {
        {"content-length", "", str("12")},
        {"Content-Type", "c", str("application/sdp")},  // the compact form
        {"VIA", "", str("SIP/2.0/UDP 10.0.0.1")},
        {"Subject", "", bytes_of("first\r\n continued")},  // a folded value keeps its break
        {"To", "", str()},
        {"Content", "", str()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(header_value(sip_head, str(c.name), str(c.alternative), ':', whitespace_str), c.value);
        // With no alternative name, the overload that lacks this argument must give the same
        // value.
        if (!*c.alternative) {
            EXPECT_EQ(header_value(sip_head, str(c.name), ':', whitespace_str), c.value);
        }
    }
    // The line comes back with the name as spelled in the text, not as asked for, and without its
    // closing break.
    EXPECT_EQ(header_line(sip_head, str("content-length"), str(), ':', whitespace_str), "Content-Length: 12");
    EXPECT_EQ(header_line(sip_head, str("subject"), str(), ':', whitespace_str),
              bytes_of("Subject: first\r\n continued"));
    // Empty lines do not end the search: the whole text is searched.
    EXPECT_EQ(header_value(bytes_of("\r\nX: 1\r\n"), str("x"), ':', whitespace_str), "1");
    // Key and value lines with '=' and no trimming.
    str settings = bytes_of("a=1\nport= 5060 \nb=x=y\n");
    // With an empty trim set the blanks around 5060 belong to the value. The first separator
    // splits the line, so "b=x=y" yields "x=y". Blanks in the name asked for count too: " port"
    // doesn't match "port".
    EXPECT_EQ(header_value(settings, str("port"), '=', empty_str), " 5060 ");
    EXPECT_EQ(header_value(settings, str("b"), '=', empty_str), "x=y");
    EXPECT_EQ(header_value(settings, str(" port"), '=', empty_str), "");
}

// The lines of the block searched last are read once and kept: searches
// that alternate between blocks of equal length, separators and trim sets,
// and blocks beyond the kept size or line count, each give their own
// block's value.
TEST(str_ops, header_value_follows_the_block_searched) {
    // Both blocks have the same length and the same header names, so kept lines that were told
    // apart by length alone would answer with the other block's values.
    const str one = bytes_of("GET / HTTP/1.1\r\nHost: a\r\nCookie: x=1\r\n");
    const str two = bytes_of("GET / HTTP/1.1\r\nHost: b\r\nCookie: y=2\r\n");
    str many = bytes_of("GET / HTTP/1.1\r\n");
    // With the request line this makes 81 lines; the searches for x-79 and x-3 reach both the far
    // and the near end.
    for (int i = 0; i < 80; ++i) many += str("X-%d: %d\r\n", format_arg_int(i), format_arg_int(i));
    str long_value = bytes_of("GET / HTTP/1.1\r\nA: ") + str('v', 5000) + bytes_of("\r\nB: end\r\n");
    // Neighbouring rows change one thing at a time: the block, then the trim set, then the
    // separator. With '=' the line "Cookie: y=2" has the name "Cookie: y" and the value "2", while
    // the request line has no '=' and so gives nothing.
    const struct {
        const str& block;
        const char* name;
        char separator;
        const str& trim;
        str value;
    } cases[] = {
        {one, "host", ':', whitespace_str, str("a")},
        {two, "host", ':', whitespace_str, str("b")},
        {one, "cookie", ':', whitespace_str, str("x=1")},
        {one, "cookie", ':', empty_str, str(" x=1")},
        {one, "GET / HTTP/1.1", '=', whitespace_str, str()},
        {two, "Cookie: y", '=', whitespace_str, str("2")},
        {many, "x-79", ':', whitespace_str, str("79")},
        {many, "x-3", ':', whitespace_str, str("3")},
        {long_value, "b", ':', whitespace_str, str("end")},
        {two, "cookie", ':', whitespace_str, str("y=2")},
    };
    // The second round starts on the first block just after the other one was searched, and
    // repeats each search with whatever the first round left behind.
    for (int round = 0; round < 2; ++round)
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(header_value(c.block, str(c.name), c.separator, c.trim), c.value);
        }
}

// set_header() returns the changed text and leaves its argument alone, so all rows can start from
// the same head. The alternative name finds a line as well: "t" with "to" replaces the To line and
// keeps its spelling. Lines written with ':' get a blank before the value, those with '=' and an
// empty set do not.
TEST(str_ops, set_header) {
    const str head = bytes_of("INVITE x SIP/2.0\r\nTo: a\r\nSubject: one\r\n two\r\nCall-ID: 7\r\n\r\nbody");
    const struct {
        const char* name;
        const char* alternative;
        const char* value;
        str result;
    } cases[] = {
        // An existing line is replaced whole, continuation included, with the
        // name as written.
        {"subject", "", "new", bytes_of("INVITE x SIP/2.0\r\nTo: a\r\nSubject: new\r\nCall-ID: 7\r\n\r\nbody")},
        {"Call-Id", "i", "8", bytes_of("INVITE x SIP/2.0\r\nTo: a\r\nSubject: one\r\n two\r\nCall-ID: 8\r\n\r\nbody")},
        {"t", "to", "b", bytes_of("INVITE x SIP/2.0\r\nTo: b\r\nSubject: one\r\n two\r\nCall-ID: 7\r\n\r\nbody")},
        // A missing header goes before the empty line.
        {"Max-Forwards", "", "70",
         bytes_of("INVITE x SIP/2.0\r\nTo: a\r\nSubject: one\r\n two\r\nCall-ID: 7\r\nMax-Forwards: 70\r\n\r\nbody")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(set_header(head, str(c.name), str(c.alternative), str(c.value), ':', blank_str), c.result);
    }
    // Without an empty line the header goes at the end.
    EXPECT_EQ(set_header(bytes_of("a=1\r\n"), str("b"), str("2"), '=', empty_str), bytes_of("a=1\r\nb=2\r\n"));
    EXPECT_EQ(set_header(str(), str("b"), str("2"), '=', empty_str), bytes_of("b=2\r\n"));
    // The line is replaced where it stands and keeps its own "b", though "B" was asked for.
    EXPECT_EQ(set_header(bytes_of("a=1\r\nb=1\r\n"), str("B"), str("2"), '=', empty_str), bytes_of("a=1\r\nb=2\r\n"));
}

// Reading skips leading blanks, takes a '+' and then a '-', and stops at the first byte that is no
// digit. Hence " +-5" is -5, but "-+5" has no digit after its '-' and gives 0. Text without a
// number also gives 0, so callers that must tell it from "0" need is_integer() first.
TEST(str_ops, to_int) {
    const struct {
        const char* text;
        int64_t value;
    } cases[] = {
        {" +-5", -5},
        {"-+5", 0},
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {"\t 42 ", 42},
        {"+7", 7},
        {"-0", 0},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"4294967297", 1},  // wraps modulo 2^32
        {"1 2", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(str(c.text).to_int(), static_cast<int32_t>(c.value));
    }
    EXPECT_EQ(str("-9223372036854775808").to_int64(), INT64_MIN);
    EXPECT_EQ(str(" 9223372036854775807x").to_int64(), INT64_MAX);
    EXPECT_EQ(str("4294967297").to_int64(), 4294967297);
    EXPECT_EQ(str("x").to_int64(), 0);
    EXPECT_EQ(str("4294967295").to_unsigned(), 4294967295u);
    EXPECT_EQ(str(" +12").to_unsigned(), 12u);
    // A negative text gives 0 here; it doesn't wrap to a large number.
    EXPECT_EQ(str("-5").to_unsigned(), 0u);
    EXPECT_EQ(str("").to_unsigned(), 0u);
}

TEST(str_ops, to_double) {
    EXPECT_DOUBLE_EQ(str("1.5").to_double(), 1.5);
    EXPECT_DOUBLE_EQ(str(" -2.25e2").to_double(), -225.0);
    EXPECT_DOUBLE_EQ(str("3abc").to_double(), 3.0);
    EXPECT_EQ(str("abc").to_double(), 0.0);
    EXPECT_EQ(str().to_double(), 0.0);
    // The text ends at its length, not at some later byte of the buffer.
    str digits("12345");
    // The bytes "345" may follow in the same buffer; reading on would give 12345 instead of 12.
    EXPECT_DOUBLE_EQ(digits.left(2).to_double(), 12.0);
}

// These checks are stricter than the conversions: to_int() reads "12abc" as 12 and "+7" as 7, yet
// "12a" and "+5" are refused here, as is "1e5" although to_double() takes an exponent. Blanks
// around the number are allowed, blanks within it are not. A point needs a digit on at least one
// side.
TEST(str_ops, is_integer_and_is_number) {
    const struct {
        const char* text;
        bool integer, number;
    } cases[] = {
        {" -12 ", true, true}, {"+5", false, false},  {"1 2", false, false},   {"", false, false},
        {"-", false, false},   {"0", true, true},     {"\t7\t", true, true},   {"1.5", false, true},
        {".5", false, true},   {"5.", false, true},   {"1.2.3", false, false}, {"1e5", false, false},
        {".", false, false},   {"-1.5", false, true}, {"--1", false, false},   {"1-", false, false},
        {" ", false, false},   {"12a", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(str(c.text).is_integer(), c.integer);
        EXPECT_EQ(str(c.text).is_number(), c.number);
    }
}

TEST(str_ops, trimming) {
    EXPECT_EQ(str("xxabxx").trim('x'), "ab");
    EXPECT_EQ(str("xxabxx").trim_left('x'), "abxx");
    EXPECT_EQ(str("xxabxx").trim_right('x'), "xxab");
    EXPECT_EQ(str("xxx").trim('x'), "");
    // Trimming everything away leaves no block behind, rather than an empty share of the old one.
    EXPECT_EQ(str("xxx").trim('x').buffer_size(), 0);
    EXPECT_EQ(str().trim('x'), "");
    const str padded = bytes_of(" \t\r\nvalue \r\n");
    EXPECT_EQ(padded.trim_set(whitespace_str), "value");
    EXPECT_EQ(padded.trim_left_set(whitespace_str), bytes_of("value \r\n"));
    EXPECT_EQ(padded.trim_right_set(whitespace_str), bytes_of(" \t\r\nvalue"));
    // An empty set has no byte to remove, so the text comes back whole.
    EXPECT_EQ(padded.trim_set(empty_str), padded);
    EXPECT_EQ(str("   ").trim_set(whitespace_str), "");
    EXPECT_EQ(str("   ").trim_set(whitespace_str).buffer_size(), 0);
    str t(" v ");
    str trimmed = t.trim(' ');
    // Trimming yields a piece of the same bytes, so it costs no copy.
    EXPECT_TRUE(shares(t, trimmed));
}

// Matches are taken from the left and don't overlap: "aaaa" holds "aa" at 0 and 2, giving "aa",
// which is not shortened again. An empty search text changes nothing, and an empty replacement
// deletes each match.
TEST(str_ops, replace_all) {
    const struct {
        const char* text;
        const char* from;
        const char* to;
        const char* result;
    } cases[] = {
        {"aaaa", "aa", "a", "aa"},    {"abcabc", "b", "xyz", "axyzcaxyzc"},
        {"abc", "", "x", "abc"},      {"abc", "d", "x", "abc"},
        {"aaa", "a", "aa", "aaaaaa"},  // the inserted text is not searched again
        {"", "a", "b", ""},           {"a.b.c", ".", "", "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(str(c.text).replace_all(str(c.from), str(c.to)), c.result);
    }
}

// Both conversions return a new string and must leave the source's bytes alone, since other
// strings may share them.
TEST(str_ops, case) {
    EXPECT_EQ(str("Hello World 1").to_lower(), "hello world 1");
    EXPECT_EQ(str("Hello World 1").to_upper(), "HELLO WORLD 1");
    EXPECT_EQ(str().to_lower(), "");
    EXPECT_EQ(str().to_upper().buffer_size(), 0);
    str source("MiXeD");
    str lower = source.to_lower();
    EXPECT_EQ(lower, "mixed");
    EXPECT_EQ(source, "MiXeD");
}

// The result is as long as the longer operand, and bytes past the shorter one become zero for or
// and xor too: 01 02 is not carried over from the address. In the first bytes a8 and 0f give 08,
// af and a7. str_not() is logical, not bitwise: a zero byte becomes 1 and any other byte 0.
TEST(str_ops, byte_arithmetic) {
    const str address = bytes_of("\xc0\xa8\x01\x02");
    const str mask = bytes_of("\xff\x0f");
    EXPECT_EQ(str_and(address, mask), bytes_of("\xc0\x08\0\0"));
    EXPECT_EQ(str_and(mask, address), bytes_of("\xc0\x08\0\0"));
    EXPECT_EQ(str_or(address, mask), bytes_of("\xff\xaf\0\0"));
    EXPECT_EQ(str_xor(address, mask), bytes_of("\x3f\xa7\0\0"));
    EXPECT_EQ(str_not(bytes_of("\0\x01\xff\0")), bytes_of("\x01\0\0\x01"));
    EXPECT_EQ(str_and(str(), str()), "");
    EXPECT_EQ(str_not(str()), "");
    EXPECT_EQ(str_or(str(), mask), bytes_of("\0\0"));
}

// The second argument is how many bytes to change from the start. A shorter string is first
// extended with zero bytes, which then show the plain value: "ab" with 0x36 over 4 bytes gives 57
// 54 36 36. A longer one keeps its length and its tail, as "ABcd" shows.
TEST(str_ops, xor_with) {
    str key("ab");
    str copy(key);
    key.xor_with(0x36, 4);
    EXPECT_EQ(key, bytes_of("\x57\x54\x36\x36"));
    // The change is made in place, so a copy taken earlier must not see it.
    EXPECT_EQ(copy, "ab");
    str whole("abcd");
    whole.xor_with(0x20, 2);
    EXPECT_EQ(whole, "ABcd");
    str empty;
    empty.xor_with(0x5c, 3);
    EXPECT_EQ(empty, bytes_of("\x5c\x5c\x5c"));
}

}  // namespace
