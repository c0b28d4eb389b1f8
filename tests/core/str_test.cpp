// The string class: construction, sharing rings, copy on write, growth,
// comparison and the shared constants.
#include "core/str.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/str_pool.h"
#include "tests/core/str_test_util.h"

namespace {

// Checks texts, capacities and user counts after each operation, so a wrong result shows up even
// when the text still reads correctly. Sharing is observed in two ways: count_references gives the
// number of users of a buffer, and same_bytes compares the addresses at which two texts start,
// since equal text alone proves nothing. The tests build their own strings and do not depend on
// each other. The state they have in common is the locking_disabled flag, which the str_model
// fixture sets before each run and puts back afterwards. That last test replays random operations
// on strings and on a std::string model side by side.
bool same_bytes(const str& a, const str& b) { return a.view().data() == b.view().data(); }

// Every way of asking for nothing gives a string without buffer that equals
// both empty forms.
TEST(str_construct, empty_forms_have_no_buffer) {
    // The typed variable selects the one-argument C string constructor for the null case.
    const char* null_text = nullptr;
    struct {
        const char* name;
        str value;
    } cases[] = {
        {"default", str()},
        {"empty C string", str("")},
        {"null C string", str(null_text)},
        {"length 0", str("abc", 0)},
        {"negative length", str("abc", -4)},
        {"repeat 0", str('x', 0)},
        {"repeat -1", str(static_cast<unsigned char>(7), -1)},
        {"empty + empty", str() + str()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.value.empty());
        EXPECT_EQ(c.value.length(), 0);
        EXPECT_EQ(c.value.buffer_size(), 0);
        EXPECT_TRUE(c.value == empty_str);
        EXPECT_TRUE(c.value == "");
        // A string without a buffer still counts itself, so the result is 1 and not 0.
        EXPECT_EQ(c.value.count_references(), 1);
    }
}

TEST(str_construct, bytes_are_copied_zero_bytes_included) {
    // The array has no terminator, so the length must come from the argument alone.
    const char raw[] = {'a', 0, 'b', '\xff'};
    str s(raw, 4);
    EXPECT_EQ(s.length(), 4);
    EXPECT_EQ(s.at(1), 0);
    // at returns the byte as unsigned: 0xff reads as 255, not -1.
    EXPECT_EQ(s.at(3), 255);
    EXPECT_NE(s.view().data(), raw);
    // A C string ends at its zero byte.
    EXPECT_EQ(str("ab\0cd").length(), 2);
}

// A null pointer with a positive length sets the length but supplies no text. The bytes must be
// written before they are read, which is why the test checks only sizes before its loop.
TEST(str_construct, null_bytes_leave_a_buffer_to_fill) {
    str s(nullptr, 40);
    EXPECT_EQ(s.length(), 40);
    // 40 bytes do not fit the 32 byte class, so the next one, 96, is used.
    EXPECT_EQ(s.buffer_size(), 96);
    char* p = s.c_str_writable();
    for (int i = 0; i < 40; ++i) p[i] = static_cast<char>('0' + i % 10);
    EXPECT_EQ(s.at(39), '9');
}

// One row of the padding table. min_digits is a width that includes the minus sign: -5 with 3
// gives "-05". A width beyond the longest text of the type is ignored, not cut down: for int, 7
// pads up to 10 characters, but 11 gives plain "7".
struct int_case {
    int64_t value;
    int min_digits;
    const char* text;
};

TEST(str_construct, decimal_text_of_int) {
    const int_case cases[] = {
        {5, 3, "005"},
        {-5, 3, "-05"},
        {0, 0, "0"},
        {123, 2, "123"},
        {0, 1, "0"},
        {0, 4, "0000"},
        {-1, 0, "-1"},
        {-5, -3, "-5"},
        {7, 10, "0000000007"},
        {7, 11, "7"},
        {-5, 11, "-0000000005"},  // the sign counts: 10 digits fill
        {-5, 12, "-5"},
        {INT_MAX, 0, "2147483647"},
        {INT_MIN, 0, "-2147483648"},
        {INT_MIN, 12, "-2147483648"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The cast selects the int constructor. The uncast 64-bit value would go to a wider one,
        // which has a larger padding limit, and a row such as {7, 11} would test the wrong limit.
        EXPECT_EQ(str(static_cast<int>(c.value), c.min_digits), c.text);
    }
}

TEST(str_construct, decimal_text_of_wider_types) {
    // These texts need a 64-bit long. The padding limit follows the type: 19 for a positive long,
    // 10 for unsigned int, 20 for unsigned long.
    EXPECT_EQ(str(LONG_MIN, 0), "-9223372036854775808");
    EXPECT_EQ(str(LONG_MAX, 0), "9223372036854775807");
    EXPECT_EQ(str(5L, 19), "0000000000000000005");
    EXPECT_EQ(str(5L, 20), "5");
    EXPECT_EQ(str(-5L, 3), "-05");
    EXPECT_EQ(str(UINT_MAX, 0), "4294967295");
    EXPECT_EQ(str(5u, 10), "0000000005");
    EXPECT_EQ(str(5u, 11), "5");
    EXPECT_EQ(str(ULONG_MAX, 0), "18446744073709551615");
    EXPECT_EQ(str(ULONG_MAX, 25), "18446744073709551615");
    EXPECT_EQ(str(5ul, 20), "00000000000000000005");
    EXPECT_EQ(str(5ul, 21), "5");
}

TEST(str_construct, decimal_text_of_double) {
    // The rows fix the format: at most six digits after the point, with trailing zeros and a bare
    // point dropped. So 1.0 / 3 gives "0.333333", 2.0 gives "2" and 1e-7 rounds to "0". Negative
    // zero keeps its sign.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {1.5, "1.5"},
        {2.0, "2"},
        {100.0, "100"},
        {0.0, "0"},
        {-0.25, "-0.25"},
        {0.1, "0.1"},
        {1e-7, "0"},
        {-2.5, "-2.5"},
        {1234567.125, "1234567.125"},
        {1.0 / 3, "0.333333"},
        {10.5, "10.5"},
        {-0.0, "-0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(str(c.value), c.text);
    }
}

TEST(str_construct, bytes_and_repeats) {
    EXPECT_EQ(str('x', 3), "xxx");
    EXPECT_EQ(str(static_cast<unsigned char>(0xff), 2), bytes_of("\xff\xff"));
    // bytes_of keeps the zero bytes of the literal. A plain "\0\0" would be read as a C string and
    // compare as empty.
    EXPECT_EQ(str('\0', 2), bytes_of("\0\0"));
    EXPECT_EQ(str('a', 'b'), "ab");
    EXPECT_EQ(str('a', '\0', 'c'), bytes_of("a\0c"));
    EXPECT_EQ(str('a', 'b', 'c', 'd'), "abcd");
}

TEST(str_constants, texts) {
    const struct {
        const char* name;
        // A reference, so the constant itself is compared and not a copy of it.
        const str& value;
        str text;
    } cases[] = {
        {"empty_str", empty_str, str()},
        {"whitespace_str", whitespace_str, bytes_of(" \t\r\n")},
        {"crlf_str", crlf_str, bytes_of("\r\n")},
        {"blank_str", blank_str, bytes_of(" ")},
        {"comma_blank_str", comma_blank_str, bytes_of(", ")},
        {"lf_str", lf_str, bytes_of("\n")},
        {"true_str", true_str, bytes_of("true")},
        {"false_str", false_str, bytes_of("false")},
        {"nul_str", nul_str, bytes_of("\0")},
        {"byte01_str", byte01_str, bytes_of("\x01")},
        {"byteff_str", byteff_str, bytes_of("\xff")},
        {"backslash_str", backslash_str, bytes_of("\\")},
        {"slash_str", slash_str, bytes_of("/")},
        {"dot_str", dot_str, bytes_of(".")},
        {"dotdot_str", dotdot_str, bytes_of("..")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value, c.text);
    }
    EXPECT_EQ(empty_str.buffer_size(), 0);
}

TEST(str_ring, copy_shares_and_release_leaves) {
    str a("shared text");
    {
        str b(a);
        EXPECT_EQ(a.count_references(), 2);
        EXPECT_EQ(b.count_references(), 2);
        EXPECT_TRUE(same_bytes(a, b));
    }
    // The end of the inner scope destroyed b, which must leave the ring without releasing the
    // buffer that a still uses.
    EXPECT_EQ(a.count_references(), 1);
    EXPECT_EQ(a, "shared text");
}

TEST(str_ring, copy_of_empty_has_no_buffer) {
    str a;
    str b(a);
    EXPECT_EQ(b.buffer_size(), 0);
    // With no buffer there is nothing to share, so a copy of an empty string does not raise the
    // count.
    EXPECT_EQ(a.count_references(), 1);
}

// The count follows every share; the span overload names the string's own
// text (a buffer's users are counted, not listed).
TEST(str_ring, count_references_counts_every_share) {
    str a("0123456789");
    str b = a.substr(2, 3);
    str c = a.substr(6, 4);
    str d = b.substr(1, 1);
    // Start values that no valid span can have, so a call that leaves them unset fails the checks.
    int lo = -1, hi = -1;
    EXPECT_EQ(d.count_references(lo, hi), 4);
    // The span is counted from the start of the buffer and excludes its end: b starts at 2 and d
    // one byte further, so d covers 3 to 4.
    EXPECT_EQ(lo, 3);
    EXPECT_EQ(hi, 4);
    a.clear();
    // Clearing a, the string that created the buffer, removes one user. The buffer stays alive for
    // the other three, whose texts do not change.
    EXPECT_EQ(d.count_references(lo, hi), 3);
    EXPECT_EQ(c, "6789");
    EXPECT_EQ(d, "3");
}

TEST(str_ring, assignment) {
    str a("first");
    str b("second");
    b = a;
    EXPECT_EQ(b, "first");
    // b has left its old buffer and joined the one of a.
    EXPECT_EQ(a.count_references(), 2);
    b = b;  // self-assignment changes nothing
    EXPECT_EQ(b, "first");
    EXPECT_EQ(a.count_references(), 2);
    // Within one ring only the offsets change.
    b = a.substr(1, 3);
    EXPECT_EQ(b, "irs");
    EXPECT_EQ(a.count_references(), 2);
    b = "";
    EXPECT_TRUE(b.empty());
    // Assigning empty text gives up the buffer instead of keeping it for later use.
    EXPECT_EQ(b.buffer_size(), 0);
    EXPECT_EQ(a.count_references(), 1);
    b = "other";
    EXPECT_EQ(b, "other");
    b = str();
    EXPECT_EQ(b.buffer_size(), 0);
}

TEST(str_ring, moves_keep_the_ring_sound) {
    str a("moved text");
    str b(a);
    str c(static_cast<str&&>(b));
    EXPECT_EQ(c, "moved text");
    EXPECT_TRUE(b.empty());
    // A move hands over the place in the ring: c replaces b, so the count stays at 2, where a copy
    // would make it 3. The source is left empty.
    EXPECT_EQ(a.count_references(), 2);
    str d;
    d = static_cast<str&&>(c);
    EXPECT_EQ(d, "moved text");
    EXPECT_TRUE(c.empty());
    EXPECT_EQ(a.count_references(), 2);
    a.clear();
    EXPECT_EQ(d.count_references(), 1);
    EXPECT_EQ(d, "moved text");
    // Containers move and copy their strings as they grow.
    std::vector<str> v;
    for (int i = 0; i < 100; ++i) v.push_back(d.substr(i % 10, 1));
    // The 100 one-byte pieces share the buffer of d, and d itself makes 101. The vector relocates
    // its elements several times on the way, so a link lost or left behind in a move would change
    // the count.
    EXPECT_EQ(d.count_references(), 101);
    v.clear();
    EXPECT_EQ(d.count_references(), 1);
}

// Reading outside the text is defined and gives 0. A stored zero byte gives the same result, so a
// caller that must tell them apart has to check the length.
TEST(str_access, at_outside_the_text_is_zero) {
    str s("ab");
    EXPECT_EQ(s.at(-1), 0);
    EXPECT_EQ(s.at(2), 0);
    EXPECT_EQ(s.at(1), 'b');
    EXPECT_EQ(str().at(0), 0);
}

TEST(str_access, set_at) {
    str s("ab");
    // Writing past the end extends the text: index 5 makes the length 6, and the gap at 2 to 4 is
    // filled with zero bytes.
    s.set_at(5, 'z');
    EXPECT_EQ(s, bytes_of("ab\0\0\0z"));
    // A negative index is ignored: neither the length nor the text changes.
    s.set_at(-1, 'q');
    EXPECT_EQ(s.length(), 6);
    s.set_at(0, 'A');
    EXPECT_EQ(s, bytes_of("Ab\0\0\0z"));
    str empty;
    empty.set_at(0, 'x');
    EXPECT_EQ(empty, "x");
}

TEST(str_access, c_str_of_empty_points_to_a_zero_byte) {
    str s;
    ASSERT_NE(s.c_str(), nullptr);
    EXPECT_EQ(*s.c_str(), 0);
    str name("file.txt");
    // The terminator is added as part of the text, so the length becomes 9. The test therefore
    // does not rely on c_str to add one.
    name += nul_str;
    EXPECT_STREQ(name.c_str(), "file.txt");
}

// Writing into a copy gives it its own buffer; the source keeps its text.
TEST(str_cow, writes_into_a_copy_leave_the_source) {
    const struct {
        const char* name;
        // A lambda without captures converts to this plain function pointer. Each one writes to
        // the copy only. "writable 0" and "reserve" leave the text alone, yet they must still
        // separate the copy, because the caller may write to the buffer next.
        void (*write)(str&);
        const char* copy_text;
    } cases[] = {
        {"append", [](str& s) { s += "!"; }, "source!"},
        {"append byte", [](str& s) { s += '?'; }, "source?"},
        {"set_at", [](str& s) { s.set_at(0, 'S'); }, "Source"},
        {"set_at grows", [](str& s) { s.set_at(6, 'X'); }, "sourceX"},
        {"c_str_writable", [](str& s) { s.c_str_writable()[1] = 'O'; }, "sOurce"},
        {"writable 0", [](str& s) { s.writable(0); }, "source"},
        {"reserve", [](str& s) { s.reserve(500); }, "source"},
        {"xor_with", [](str& s) { s.xor_with(0x20, 1); }, "Source"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        str source("source");
        str copy(source);
        c.write(copy);
        EXPECT_EQ(source, "source");
        EXPECT_EQ(copy, c.copy_text);
        EXPECT_EQ(source.count_references(), 1);
        EXPECT_EQ(copy.count_references(), 1);
        // Equal counts of 1 could still hide a shared address, so the buffers are compared too.
        EXPECT_FALSE(same_bytes(source, copy));
    }
}

TEST(str_cow, substring_write_leaves_the_source) {
    str source("0123456789");
    str piece = source.substr(3, 4);
    // piece ends at index 7 of the shared buffer, where source holds '7'. Appending in place would
    // overwrite that byte, so piece must move to its own buffer first.
    piece += "x";
    EXPECT_EQ(piece, "3456x");
    EXPECT_EQ(source, "0123456789");
}

TEST(str_growth, alone_grows_in_place_until_the_class_is_full) {
    str s("a");
    const char* before = s.view().data();
    // Adds 31 bytes to the first one, which fills the 32 byte class exactly. The unchanged address
    // shows that no append moved the text.
    for (int i = 1; i < 32; ++i) s += 'b';
    EXPECT_EQ(s.view().data(), before);
    EXPECT_EQ(s.buffer_size(), 32);
    // The 33rd byte no longer fits, so the text moves to the 96 byte class.
    s += 'c';
    EXPECT_EQ(s.buffer_size(), 96);
    EXPECT_EQ(s.length(), 33);
    EXPECT_EQ(s.at(32), 'c');
}

// Growth moves to the smallest class that holds the new length, so the
// capacities are the size classes.
TEST(str_growth, capacities_follow_the_size_classes) {
    str s;
    // Records a capacity only when it changes, so the list holds one entry for each move. In the
    // expected list each class is twice the one before plus 32, as in 2 * 96 + 32 = 224. 5000
    // bytes exceed 4064, so the last is 8160.
    std::vector<int> seen;
    for (int i = 0; i < 5000; ++i) {
        s += static_cast<char>('a' + i % 26);
        if (seen.empty() || seen.back() != s.buffer_size()) seen.push_back(s.buffer_size());
    }
    EXPECT_EQ(seen, (std::vector<int>{32, 96, 224, 480, 992, 2016, 4064, 8160}));
    // Rereads the whole text, since a wrong copy during any of the moves would leave the
    // capacities correct.
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(s.at(i), 'a' + i % 26);
}

TEST(str_growth, writable_extends_and_unshares) {
    str s("abc");
    // The argument is the number of bytes to add, not the new length: 3 + 2 = 5. The content of
    // the added bytes is not checked; the caller has to fill them.
    s.writable(2);
    EXPECT_EQ(s.length(), 5);
    EXPECT_EQ(s.left(3), "abc");
    str none;
    none.writable(0);
    // Adding zero bytes to an empty string does not allocate.
    EXPECT_EQ(none.buffer_size(), 0);
    none.writable(3);
    EXPECT_EQ(none.length(), 3);
}

TEST(str_growth, writable_with_negative_count_stops) {
    str s("abc");
    // The call ends the process, so gtest runs it in a child process and looks for "negative" in
    // its error output.
    EXPECT_DEATH(s.writable(-1), "negative");
}

TEST(str_growth, reserve) {
    str s;
    s.reserve(0);
    EXPECT_EQ(s.buffer_size(), 0);
    s.reserve(100);
    // reserve changes the capacity only; the length stays 0 until text is added.
    EXPECT_EQ(s.length(), 0);
    EXPECT_EQ(s.buffer_size(), 224);
    s += "abc";
    const char* before = s.view().data();
    s.reserve(10);  // already large enough
    EXPECT_EQ(s.view().data(), before);
    // 1000 is just above the 992 class, so the capacity becomes 2016.
    s.reserve(1000);
    EXPECT_EQ(s.buffer_size(), 2016);
    EXPECT_EQ(s, "abc");
    // A shared string gets a private buffer of at least its length.
    str big('z', 300);
    str copy(big);
    copy.reserve(5);
    // The request for 5 is smaller than the text, so the 300 bytes decide the class: 480.
    EXPECT_EQ(copy.buffer_size(), 480);
    EXPECT_EQ(copy, big);
    EXPECT_EQ(big.count_references(), 1);
}

TEST(str_growth, append_forms) {
    str s;
    s.append("ab", 2);
    // A length of zero or less appends nothing, and so do a null C string and an empty string
    // below.
    s.append("zzz", 0);
    s.append("zzz", -1);
    s += 'c';
    s += "de";
    s += static_cast<const char*>(nullptr);
    s += str("fg");
    s += str();
    EXPECT_EQ(s, "abcdefg");
    // With an explicit length the zero byte is ordinary text and does not end the input.
    s.append("\0x", 2);
    EXPECT_EQ(s, bytes_of("abcdefg\0x"));
}

// A string appended to itself, or a piece of its own ring, must be read
// before growth releases or compresses the block that holds it.
TEST(str_growth, append_own_text) {
    str s("abc");
    s += s;
    EXPECT_EQ(s, "abcabc");
    // A raw pointer into the string's own buffer has no link to the ring, so append has to cope
    // with a source that may move. Bytes 1 and 2 of "abcabc" are "bc".
    s.append(s.view().data() + 1, 2);
    EXPECT_EQ(s, "abcabcbc");

    str r;
    r.reserve(1000);
    r.append("xyz", 3);
    r += r;  // the copy that holds the text is in a ring being compressed
    EXPECT_EQ(r, "xyzxyz");

    str big('a', 1000);
    // tail is the end of a 1000 byte buffer that big still uses, so growth needs a new buffer
    // while the appended piece is still being read from the old one.
    str tail = big.substr(990, 10);
    tail += tail.substr(0, 5);
    EXPECT_EQ(tail, str('a', 15));

    str base;
    base.reserve(1000);
    base.append("head", 4);
    str other(base);
    base += other;  // base leaves the ring, which then compresses `other`
    EXPECT_EQ(base, "headhead");
    EXPECT_EQ(other, "head");
}

TEST(str_growth, operator_plus) {
    EXPECT_EQ(str("ab") + str("cd"), "abcd");
    EXPECT_EQ(str("ab") + str(), "ab");
    EXPECT_EQ(str() + str("cd"), "cd");
    str a("x");
    str sum = a + a;
    EXPECT_EQ(sum, "xx");
    // The sum has a buffer of its own and does not stay in the ring of its operands.
    EXPECT_EQ(a.count_references(), 1);
}

// less is the expected result of a < b. The expected results of the other operators are derived
// from it and from equality.
struct order_case {
    str a, b;
    bool less;
};

TEST(str_compare, ordering) {
    const order_case cases[] = {
        {str("ab"), str("abc"), true},  // a proper prefix is smaller
        {str("abc"), str("ab"), false},
        {bytes_of("\x7f"), bytes_of("\x80"), true},  // bytes compare unsigned
        {bytes_of("\x80"), bytes_of("\x7f"), false},
        {str("abc"), str("abc"), false},  // equal is not smaller
        {str(), str("a"), true},
        {str("a"), str(), false},
        {str(), str(), false},
        {str("b"), str("abc"), false},
        {bytes_of("a\0"), bytes_of("a\x01"), true},
        {str("B"), str("a"), true},
    };
    for (const auto& c : cases) {
        // The rows have no name, so the two texts serve as the label.
        SCOPED_TRACE(testing::PrintToString(c.a) + " vs " + testing::PrintToString(c.b));
        // Separates the two reasons for "not less": for "abc" and "abc", >= and <= must hold and >
        // must not.
        bool equal = c.a == c.b;
        EXPECT_EQ(c.a < c.b, c.less);
        EXPECT_EQ(c.b > c.a, c.less);
        EXPECT_EQ(c.a >= c.b, !c.less);
        EXPECT_EQ(c.a <= c.b, c.less || equal);
        EXPECT_EQ(c.a > c.b, !c.less && !equal);
    }
}

TEST(str_compare, equality) {
    EXPECT_TRUE(str("abc") == str("abc"));
    EXPECT_TRUE(str("abc") != str("abd"));
    EXPECT_TRUE(str("abc") != str("ab"));
    EXPECT_TRUE(str("abc").equals("abc"));
    EXPECT_FALSE(str("abc").equals("abcd"));
    // A null C string compares equal to empty text, in line with the constructor.
    EXPECT_TRUE(str().equals(static_cast<const char*>(nullptr)));
    // The zero byte does not end the comparison, so the lengths 3 and 1 differ.
    EXPECT_TRUE(bytes_of("a\0b") != str("a"));
    // Substrings and copies compare by text, not by buffer.
    str text("xabcx");
    EXPECT_TRUE(text.substr(1, 3) == str("abc"));
    EXPECT_TRUE(text.substr(1, 0) == empty_str);
}

TEST(str_compare, equals_nocase) {
    // "@" and "`", "[" and "{", and the last bytes of the two non-ASCII texts each differ only in
    // bit 0x20, as upper and lower case letters do. Folding by that bit without a check for
    // letters would wrongly call them equal.
    const struct {
        str a;
        const char* b;
        bool equal;
    } cases[] = {
        {str("ABC"), "abc", true},
        {str("AbC"), "aBc", true},
        {str("ABC"), "abcd", false},
        {str(), "", true},
        {str("@"), "`", false},
        {str("["), "{", false},
        {bytes_of("\xc3\x89"), "\xc3\xa9", false},  // only ASCII letters fold
        {str("Content-Length"), "content-length", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.b);
        EXPECT_EQ(c.a.equals_nocase(c.b), c.equal);
        EXPECT_EQ(c.a.equals_nocase(str(c.b)), c.equal);
    }
}

// A reference model: random copies, substrings, appends, writes and
// releases over a few strings must keep every text equal to a plain string
// model, while buffers are shared, un-shared and compressed; in start-up mode
// and with locking on as after start-up (no compression then).
class str_model : public testing::TestWithParam<bool> {
protected:
    // The parameter is inverted: false, named start_up, disables locking, and true leaves it on.
    void SetUp() override { locking_disabled = !GetParam(); }
    // The flag outlives the test, so it is reset here for whatever runs next. gtest calls this
    // even after a fatal assertion.
    void TearDown() override { locking_disabled = true; }
};

INSTANTIATE_TEST_SUITE_P(lock_modes, str_model, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "lock_live" : "start_up"; });

TEST_P(str_model, random_operations_match_a_plain_model) {
    constexpr int slots = 8;
    str s[slots];
    std::string m[slots];
    // The fixed seed repeats the same sequence in each run, so the step in a failure message can
    // be reached again.
    std::mt19937 rng(1234);
    // Gives 0 to n - 1 and needs n above 0. The modulo is unsigned, so the result is not negative.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    for (int step = 0; step < 20000; ++step) {
        // i and j may be equal, which brings self-assignment and self-append into the mix.
        int i = pick(slots), j = pick(slots);
        switch (pick(9)) {
            case 0:
                s[i] = s[j];
                m[i] = m[j];
                break;
            case 1: {
                // start runs from -1 to one past the end, and len from -2 to 37, so both limits of
                // substr are crossed.
                int start = pick(static_cast<int>(m[j].size()) + 3) - 1;
                int len = pick(40) - 2;
                str piece = s[j].substr(start, len);
                int b = start < 0 ? 0 : start;
                // A negative start uses up part of the length: start -1 with len 5 expects 4 bytes
                // from index 0.
                int l = len + (start < 0 ? start : 0);
                std::string expect;
                // std::string::substr throws when the start is beyond the end, and a negative
                // length would turn into a huge size_t. In both cases the expected text is empty.
                if (b <= static_cast<int>(m[j].size()) && l > 0)
                    expect = m[j].substr(static_cast<size_t>(b), static_cast<size_t>(l));
                s[i] = piece;
                m[i] = expect;
                break;
            }
            case 2: {
                int n = pick(300);
                s[i] += str(static_cast<char>('a' + step % 26), n);
                m[i] += std::string(static_cast<size_t>(n), static_cast<char>('a' + step % 26));
                break;
            }
            case 3:
                s[i] += s[j];
                m[i] += m[j];
                break;
            case 4: {
                int k = pick(static_cast<int>(m[i].size()) + 5);
                s[i].set_at(k, static_cast<uint8_t>('A' + step % 26));
                // resize fills the gap with zero bytes, as set_at does, and must come first so
                // that the index below is valid.
                if (k >= static_cast<int>(m[i].size())) m[i].resize(static_cast<size_t>(k) + 1, '\0');
                m[i][static_cast<size_t>(k)] = static_cast<char>('A' + step % 26);
                break;
            }
            case 5:
                s[i].clear();
                m[i].clear();
                break;
            case 6:
                s[i] = s[j] + s[i];
                m[i] = m[j] + m[i];
                break;
            case 7:
                // Drops the first 1500 bytes of a long text, which limits the growth from the
                // appends and checks a tail that starts deep inside a buffer.
                if (m[i].size() > 2000) {
                    s[i] = s[i].mid(1500);
                    m[i] = m[i].substr(1500);
                }
                break;
            case 8: {
                // keep holds the old text while its slot is overwritten, so the buffer must
                // survive through this user alone if no other slot shares it.
                str keep(s[j]);
                s[j] = str("fresh");
                m[j] = "fresh";
                s[i] = keep.left(3);
                // m[j] already holds "fresh", so the expected text is taken from keep, whose text
                // matched the model after the previous step.
                m[i] = to_std(keep).substr(0, 3);
                break;
            }
        }
        // All slots are checked after each step, because a bad write to a shared buffer can damage
        // a slot the step never named.
        for (int k = 0; k < slots; ++k) {
            ASSERT_EQ(to_std(s[k]), m[k]) << "slot " << k << " after step " << step;
            ASSERT_GE(s[k].count_references(), 1);
        }
    }
}

}  // namespace
