// The formatter's %r conversion with the web server's encoder installed: the
// encoding of texts, and the argument kinds that print nothing.
#include "web/http/url_encode.h"

#include <gtest/gtest.h>

#include "core/format.h"
#include "web/installs.h"

namespace {
struct format_case {
    const char* name;
    str (*make)();
    str expected;
};

#define FMT(...) [] { return str(__VA_ARGS__); }
}  // namespace

TEST(format, url_encoding_with_the_web_encoder) {
    install_web();
    const format_case cases[] = {
        {"%r string", FMT("%r", format_arg_str(str("a b/\xc3\xa9_.-~"))), str("a%20b%2f%c3%a9_.-%7e")},
        {"%r int", FMT("%r", format_arg_int(-12)), str("-12")},
        {"%r boolean", FMT("%r", format_arg_bool(false)), str("false")},
        {"%r char prints nothing", FMT("[%r]", format_arg_signed_char('a')), str("[]")},
        {"%r array prints nothing", FMT("[%r]", format_arg_list({str("1")})), str("[]")},
    };
    for (const format_case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(format_slot_counter(), 0);
        EXPECT_EQ(c.make(), c.expected);
        EXPECT_EQ(format_slot_counter(), 0);
    }
}
