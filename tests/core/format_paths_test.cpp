// The short cuts of the format reader: text that needs no escaping is
// appended as it is, the result's buffer is taken once, and string slots are
// released together.  Each must give exactly what the plain path gives.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "core/escape.h"
#include "core/format.h"
#include "core/str.h"
#include "tests/test_util.h"

// Every single byte, and the byte inside longer texts, against the escape
// functions themselves.
TEST(format_paths, unescaped_text_matches_the_escape_functions) {
    for (int b = 0; b < 256; ++b) {
        const char one = static_cast<char>(b);
        for (const str& v : {str(&one, 1), str("abc") + str(&one, 1) + str("def")}) {
            SCOPED_TRACE(b);
            EXPECT_EQ(text(str("%j", format_arg_str(v))), "\"" + text(json_escape(v)) + "\"");
            EXPECT_EQ(text(str("%m", format_arg_str(v))), text(xml_escape(v)));
        }
    }
    const char* samples[] = {"plain text",     "caf\xc3\xa9",
                             "\xe2\x82\xac 5", "\xf0\x9f\x98\x80",
                             "bad \xc3",       "a<b & c>\"d'",
                             "tab\there",      "back\\slash",
                             "\x7f",           ""};
    for (const char* t : samples) {
        SCOPED_TRACE(t);
        str v(t);
        EXPECT_EQ(text(str("[%j|%m]", format_arg_str(v), format_arg_str(v))),
                  "[\"" + text(json_escape(v)) + "\"|" + text(xml_escape(v)) + "]");
    }
}

TEST(format_paths, empty_result_holds_no_buffer) {
    str a("%s", format_arg_str(str()));
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(a.buffer_size(), 0);
    str b("%s%s", format_arg_cstr(""), format_arg_str(str()));
    EXPECT_EQ(b.buffer_size(), 0);
    str f;
    f.format_list(str("%s"), {format_arg_str(str())});
    EXPECT_EQ(f.buffer_size(), 0);
    EXPECT_EQ(format_slot_counter(), 0);
}

// Results longer than the estimate (escaping, widths) still grow correctly,
// and the slots come back with locking on and the string lock traced.
TEST(format_paths, results_beyond_the_estimate_and_slot_release) {
    locking_disabled = false;
    string_lock.set_level(1);
    std::string quotes(300, '"');
    str q(quotes.data(), static_cast<int>(quotes.size()));
    str j("%j%m%8d", format_arg_str(q), format_arg_str(q), format_arg_int(7));
    std::string expected = "\"";
    for (int i = 0; i < 300; ++i) expected += "\\\"";
    expected += "\"";
    for (int i = 0; i < 300; ++i) expected += "&quot;";
    expected += "       7";
    EXPECT_EQ(text(j), expected);

    std::string big(100000, 'x');
    str large(big.data(), static_cast<int>(big.size()));
    str l("<%s|%s>", format_arg_str(large), format_arg_str(large));
    EXPECT_EQ(l.length(), 200003);
    EXPECT_EQ(text(l), "<" + big + "|" + big + ">");
    EXPECT_EQ(large.count_references(), 1) << "the slot copies are gone";
    EXPECT_EQ(format_slot_counter(), 0);
    EXPECT_NE(access("mutex.txt", F_OK), 0) << "no lock report";
    string_lock.set_level(0);
}
