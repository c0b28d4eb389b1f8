// Formatted text: the directive reader, every conversion against every
// argument kind, widths, and the per-thread argument slots.
#include "core/format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "core/str.h"
#include "tests/core/str_test_util.h"
#include "tests/test_thread.h"

namespace {

// A row holds a function and not a finished string, so that the format call runs inside run_cases,
// between its two counter checks. A ready result would have taken and returned its slots while the
// table was being built, and a leak could not be tied to its row.
struct format_case {
    const char* name;
    str (*make)();
    str expected;
};

// The lambda captures nothing, which is what lets it convert to the plain function pointer in
// format_case. A row can therefore use literals and globals but no local variable of the test.
#define FMT(...) [] { return str(__VA_ARGS__); }

// Runs each case and checks that the call gave back every slot it took.
void run_cases(const format_case* cases, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const format_case& c = cases[i];
        SCOPED_TRACE(c.name);
        // A slot left over from before would spoil every later count, so this check leaves the
        // helper at once, while the two below let the remaining rows run.
        ASSERT_EQ(format_slot_counter(), 0);
        EXPECT_EQ(c.make(), c.expected);
        EXPECT_EQ(format_slot_counter(), 0);
    }
}

// Only digits count as a width. In "%-5d|%d" the minus is therefore an unknown letter: "%-"
// vanishes, "5d" stays as text, and the 7 is still there for the second %d. "%q" likewise takes no
// argument, while a conversion that finds none left prints nothing.
TEST(format, directives) {
    const format_case cases[] = {
        {"literal runs", FMT("a=%d, b=%d.", format_arg_int(1), format_arg_int(2)), str("a=1, b=2.")},
        {"%% consumes nothing", FMT("100%% %d", format_arg_int(5)), str("100% 5")},
        {"%-5d is dropped up to the minus", FMT("%-5d|%d", format_arg_int(7)), str("5d|7")},
        {"unknown letter dropped", FMT("a%qb%d", format_arg_int(1)), str("ab1")},
        {"unknown letter with width", FMT("a%08qb%d", format_arg_int(1)), str("ab1")},
        {"more conversions than arguments", FMT("%d-%d-%s!", format_arg_int(1)), str("1--!")},
        {"% at the end", FMT("50%", format_arg_int(1)), str("50")},
        {"% and width at the end", FMT("50%05", format_arg_int(1)), str("50")},
        {"text stops at a zero byte", FMT("ab\0%d", format_arg_int(1)), str("ab")},
        {"all slots in order",
         FMT("%s%s%s%s", format_arg_cstr("a"), format_arg_cstr("b"), format_arg_cstr("c"), format_arg_cstr("d")),
         str("abcd")},
    };
    run_cases(cases, std::size(cases));
}

// A long goes through 32 bits, so 0x100000005 prints as 5 and 0xffffffff as -1, while the int64
// and uint64 kinds keep their full range. A string passes through %d as it is, even when it is no
// number.
TEST(format, decimal) {
    const format_case cases[] = {
        {"int", FMT("%d", format_arg_int(-42)), str("-42")},
        {"int min", FMT("%d", format_arg_int(INT32_MIN)), str("-2147483648")},
        {"uint", FMT("%d", format_arg_uint(4294967295u)), str("4294967295")},
        {"char code", FMT("%d", format_arg_signed_char('A')), str("65")},
        {"signed char code", FMT("%d", format_arg_signed_char(static_cast<signed char>(-1))), str("-1")},
        {"unsigned char code", FMT("%d", format_arg_uchar(255)), str("255")},
        {"string unchanged", FMT("%d", format_arg_str(str("12ab"))), str("12ab")},
        {"cstring prints nothing", FMT("[%d]", format_arg_cstr("7")), str("[]")},
        {"boolean prints nothing", FMT("[%d]", format_arg_bool(true)), str("[]")},
        {"long keeps the low 32 bits", FMT("%d", format_arg_long(0x100000005)), str("5")},
        {"long signed low bits", FMT("%d", format_arg_long(0xffffffff)), str("-1")},
        {"int64 whole", FMT("%d", format_arg_int64(int64_t{1} << 40)), str("1099511627776")},
        {"int64 min", FMT("%d", format_arg_int64(INT64_MIN)), str("-9223372036854775808")},
        {"uint64", FMT("%d", format_arg_ulong(UINT64_MAX)), str("18446744073709551615")},
        {"array prints nothing", FMT("[%d]", format_arg_list({str("1")})), str("[]")},
    };
    run_cases(cases, std::size(cases));
}

// Padding is put in front of the finished text, sign included, so -5 under %05d gives "000-5". The
// width is a minimum and never cuts. A kind that the conversion cannot print counts as empty text
// and is still padded: a boolean under %3d gives three spaces.
TEST(format, width) {
    const format_case cases[] = {
        {"%05d of -5", FMT("%05d", format_arg_int(-5)), str("000-5")},
        {"%5d of -5", FMT("%5d", format_arg_int(-5)), str("   -5")},
        {"%2d wider text", FMT("%2d", format_arg_int(12345)), str("12345")},
        {"%5d of a string", FMT("%5d", format_arg_str(str("ab"))), str("   ab")},
        {"%3d of a boolean", FMT("%3d", format_arg_bool(true)), str("   ")},
        {"%03d of a cstring", FMT("%03d", format_arg_cstr("x")), str("000")},
        {"%010d of int64", FMT("%010d", format_arg_int64(-7)), str("00000000-7")},
        {"%4x of a boolean", FMT("%4x", format_arg_bool(false)), str("    ")},
        {"%5s ignores width", FMT("%5s", format_arg_str(str("ab"))), str("ab")},
        {"%05j ignores width", FMT("%05j", format_arg_int(5)), str("5")},
        {"%5m ignores width", FMT("%5m", format_arg_int(5)), str("5")},
        {"%5u ignores width", FMT("%5u", format_arg_int(7)), str("7")},
        {"%0d zero flag, no width", FMT("%0d", format_arg_int(3)), str("3")},
    };
    run_cases(cases, std::size(cases));
}

// Digits come in pairs, one pair per byte, and leading zero bytes of an int are dropped down to
// the last one: 256 gives "0100" and 0 gives "00". A width then pads that text, so 10 under %04x
// is "0a" filled to "000a". A signed char of -1 stays one byte, "ff", and is not widened to
// "ffffffff".
TEST(format, hexadecimal) {
    const format_case cases[] = {
        {"10", FMT("%x", format_arg_int(10)), str("0a")},
        {"10 upper", FMT("%X", format_arg_int(10)), str("0A")},
        {"10 width 4", FMT("%04x", format_arg_int(10)), str("000a")},
        {"256", FMT("%x", format_arg_int(256)), str("0100")},
        {"0", FMT("%x", format_arg_int(0)), str("00")},
        {"-1", FMT("%x", format_arg_int(-1)), str("ffffffff")},
        {"uint", FMT("%X", format_arg_uint(0xabcdef)), str("ABCDEF")},
        {"uint high byte", FMT("%x", format_arg_uint(0x01000000)), str("01000000")},
        {"3-byte string", FMT("%x", format_arg_str(bytes_of("\x01\xab\xff"))), str("01abff")},
        {"string upper", FMT("%X", format_arg_str(bytes_of("\x01\xab\xff"))), str("01ABFF")},
        {"empty string", FMT("[%x]", format_arg_str(str())), str("[]")},
        {"char", FMT("%x", format_arg_signed_char('A')), str("41")},
        {"signed char -1", FMT("%x", format_arg_signed_char(static_cast<signed char>(-1))), str("ff")},
        {"unsigned char", FMT("%X", format_arg_uchar(0xfe)), str("FE")},
        {"int64 prints nothing", FMT("[%x]", format_arg_int64(10)), str("[]")},
        {"uint64 prints nothing", FMT("[%x]", format_arg_ulong(10)), str("[]")},
    };
    run_cases(cases, std::size(cases));
}

// In the nested rows C++ does not fix which argument is evaluated first. For "%s-%d" the outer 2
// may already hold its slot while the inner "<%d>" is formatted, so a call must use and release
// just the slots of its own arguments.
TEST(format, text) {
    const format_case cases[] = {
        {"string", FMT("<%s>", format_arg_str(str("abc"))), str("<abc>")},
        {"string with zero bytes", FMT("<%s>", format_arg_str(bytes_of("a\0b"))), bytes_of("<a\0b>")},
        {"cstring", FMT("<%s>", format_arg_cstr("abc")), str("<abc>")},
        {"null cstring", FMT("<%s>", format_arg_cstr(nullptr)), str("<>")},
        {"char", FMT("<%s>", format_arg_signed_char('z')), str("<z>")},
        {"zero char", FMT("<%s>", format_arg_uchar(0)), bytes_of("<\0>")},
        {"boolean", FMT("%s/%s", format_arg_bool(true), format_arg_bool(false)), str("true/false")},
        {"int", FMT("%s", format_arg_int(-3)), str("-3")},
        {"uint", FMT("%s", format_arg_uint(3000000000u)), str("3000000000")},
        {"int64 prints nothing", FMT("[%s]", format_arg_int64(1)), str("[]")},
        {"uint64 prints nothing", FMT("[%s]", format_arg_ulong(1)), str("[]")},
        {"array prints nothing", FMT("[%s]", format_arg_list({str("1")})), str("[]")},
        {"unsigned decimal", FMT("%u", format_arg_int(-1)), str("4294967295")},
        {"nested call", FMT("%s-%d", format_arg_str(str("<%d>", format_arg_int(1))), format_arg_int(2)), str("<1>-2")},
        {"nested twice",
         FMT("%s|%s", format_arg_str(str("%s", format_arg_str(str("%d", format_arg_int(3))))),
             format_arg_str(str("%x", format_arg_int(255)))),
         str("3|ff")},
    };
    run_cases(cases, std::size(cases));
}

// Array elements are taken as finished JSON and only joined with commas: 1, "a" and {} give
// [1,"a",{}]. A caller has to quote string elements beforehand. For a plain string %j adds the
// quotes itself, whereas %m escapes without adding any.
TEST(format, json_and_xml) {
    const format_case cases[] = {
        {"%j string", FMT("%j", format_arg_str(bytes_of("a\"b\\c\n"))), bytes_of("\"a\\\"b\\\\c\\n\"")},
        {"%j empty string", FMT("%j", format_arg_str(str())), str("\"\"")},
        {"%j true", FMT("%j", format_arg_bool(true)), str("true")},
        {"%j false", FMT("%j", format_arg_bool(false)), str("false")},
        {"%j int", FMT("%j", format_arg_int(7)), str("7")},
        {"%j uint", FMT("%j", format_arg_uint(7)), str("7")},
        {"%j array", FMT("%j", format_arg_list({str("1"), str("\"a\""), str("{}")})), str("[1,\"a\",{}]")},
        {"%j empty array", FMT("%j", format_arg_list({})), str("[]")},
        {"%j char prints nothing", FMT("[%j]", format_arg_signed_char('a')), str("[]")},
        {"%j cstring prints nothing", FMT("[%j]", format_arg_cstr("a")), str("[]")},
        {"%j int64 prints nothing", FMT("[%j]", format_arg_int64(1)), str("[]")},
        {"%m string", FMT("%m", format_arg_str(str("<a href='x'>&\"</a>"))),
         str("&lt;a href=&apos;x&apos;&gt;&amp;&quot;&lt;/a&gt;")},
        {"%m int", FMT("%m", format_arg_int(-1)), str("-1")},
        {"%m boolean", FMT("%m", format_arg_bool(true)), str("true")},
        {"%m char prints nothing", FMT("[%m]", format_arg_signed_char('<')), str("[]")},
        {"%m cstring prints nothing", FMT("[%m]", format_arg_cstr("<")), str("[]")},
        {"%m array prints nothing", FMT("[%m]", format_arg_list({str("1")})), str("[]")},
    };
    run_cases(cases, std::size(cases));
}

TEST(format, url_encoding_needs_an_encoder) {
    // Clearing the encoder first keeps the result independent of one that was set earlier.
    set_format_url_encoder(nullptr);
    EXPECT_EQ(str("[%r]", format_arg_str(str("a b"))), "[]");
}

// An address-like value of a higher layer: a heap copy printed by %s and
// destroyed exactly once when its slot is released.
struct probe {
    int value;
};
// Shared by the tests that use probes, so each of them sets it to zero before its first call.
int probe_releases = 0;
// The first function makes the text and the second destroys the object. Making the text is itself
// a format call, so printing a probe runs one format call inside another.
const format_object_ops probe_ops = {
    [](const void* p) { return str("probe-%d", format_arg_int(static_cast<const probe*>(p)->value)); },
    [](void* p) {
        ++probe_releases;
        // The cast back to the real type is needed, because deleting through a void pointer is
        // undefined.
        delete static_cast<probe*>(p);
    },
};

TEST(format, heap_objects) {
    probe_releases = 0;
    EXPECT_EQ(str("%s", format_arg_object(new probe{4}, &probe_ops)), "probe-4");
    // One object faces four conversions and must still be deleted just once; a release per
    // conversion would push the total below past three.
    EXPECT_EQ(str("[%d%x%j%m]", format_arg_object(new probe{5}, &probe_ops)), "[]");
    // No directive reaches the object here, so its release has to come from the end of the call
    // and not from printing.
    EXPECT_EQ(str("%d", format_arg_int(1), format_arg_object(new probe{6}, &probe_ops)), "1");  // not printed
    EXPECT_EQ(probe_releases, 3);
    EXPECT_EQ(format_slot_counter(), 0);
}

TEST(format, null_format_text_releases_its_slots) {
    const char* none = nullptr;
    probe_releases = 0;
    // With no format text there is no directive to read, yet both arguments already hold slots.
    // The probe count shows that the object was destroyed, and the counter covers the string's
    // slot too.
    str s(none, format_arg_str(str("abc")), format_arg_object(new probe{1}, &probe_ops));
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(probe_releases, 1);
    EXPECT_EQ(format_slot_counter(), 0);
}

// The argument keeps a shared copy of the caller's string, so the caller
// may change or drop its own string before the call consumes the slot.
TEST(format, string_argument_is_a_shared_copy) {
    str value("original");
    format_arg a = format_arg_str(value);
    // One reference is the caller's variable and the other is the slot.
    EXPECT_EQ(value.count_references(), 2);
    // Appending must give the variable a buffer of its own. Writing into the shared one would make
    // the slot print "original changed".
    value += " changed";
    value.clear();
    EXPECT_EQ(str("%s", a), "original");
    EXPECT_EQ(format_slot_counter(), 0);
}

// The format is a counted string here, so a zero byte does not end it as it does in the C string
// form. A lone % at the very end is also kept, where the C string form drops it. The expected text
// for the first row is split into two literals because "\01" would be read as a single octal
// escape.
TEST(format, format_list) {
    const struct {
        const char* name;
        str format;
        str expected;
    } cases[] = {
        {"zero bytes are text", bytes_of("a\0%d\0b"),
         bytes_of("a\0"
                  "1\0b")},
        {"% at the end is literal", bytes_of("%d 50%"), bytes_of("1 50%")},
        {"width reaching the end is dropped", bytes_of("%d 50%05"), bytes_of("1 50")},
        {"%% and unknown letters", bytes_of("%%%q%d"), bytes_of("%1")},
        {"empty format", str(), str()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The arguments are made anew for each row, since every call uses up its slots. The second
        // one never meets a conversion and must be released all the same.
        std::vector<format_arg> args = {format_arg_int(1), format_arg_str(str("unused"))};
        str out;
        out.format_list(c.format, args);
        EXPECT_EQ(out, c.expected);
        EXPECT_EQ(format_slot_counter(), 0);
    }
}

// Beyond 256 pending arguments the last slot is reused; whatever it held is
// released first, and the counter still returns to zero.
TEST(format, more_than_256_pending_arguments) {
    std::vector<format_arg> args;
    str format;
    for (int i = 0; i < 300; ++i) {
        args.push_back(format_arg_str(str(i, 0)));
        format += "%s,";
    }
    // Arguments 0 to 254 have a slot each, and the 45 from 255 to 299 all went through the last
    // one, so the count stops at 256.
    EXPECT_EQ(format_slot_counter(), 256);
    str out;
    out.format_list(format, args);
    EXPECT_EQ(format_slot_counter(), 0);
    // This is built only after the big call has emptied the slots. With 256 still pending, the
    // format_arg_int calls below would have replaced the content of the last slot.
    str expected;
    for (int i = 0; i < 255; ++i) expected += str("%d,", format_arg_int(i));
    // All 45 late arguments refer to the same slot, which holds the text stored last, "299".
    for (int i = 255; i < 300; ++i) expected += "299,";
    EXPECT_EQ(out, expected);
}

TEST(format, slots_belong_to_their_thread) {
    // This slot stays taken during the whole life of the other thread, so a shared table would
    // show up there as a count of 1.
    format_arg pending = format_arg_int(41);
    ASSERT_EQ(format_slot_counter(), 1);
    // Starts at a value that the counter cannot give, so a thread body that never ran is not
    // mistaken for a count of 0.
    int counter_in_thread = -1;
    str text_in_thread;
    // The main thread only waits while the other one runs.
    std::thread t = test_thread([&] {
        counter_in_thread = format_slot_counter();
        text_in_thread = str("%d", format_arg_int(7));
    });
    // The thread writes to locals of this test by reference, so they may be read only after the
    // join.
    t.join();
    EXPECT_EQ(counter_in_thread, 0);
    EXPECT_EQ(text_in_thread, "7");
    // The other thread has used and released a slot of its own by now, and the 41 must have
    // survived that.
    EXPECT_EQ(str("%d", pending), "41");
    EXPECT_EQ(format_slot_counter(), 0);
}

}  // namespace
