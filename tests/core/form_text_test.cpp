// Form decoding (application/x-www-form-urlencoded and the texts written the
// same way).
#include "core/form_text.h"

#include <gtest/gtest.h>

// A bare & becomes a newline, a bare = a colon, and a bare + a space unless keep_plus is set.
// Escaped ones are plain text, so "%26%3D%2B" gives "&=+". A cut-off escape such as "%4" stays as
// written.
TEST(form_text, url_decode_form) {
    struct {
        const char* in;
        bool keep_plus;
        const char* out;
    } cases[] = {
        {"a+b", false, "a b"},          {"a+b", true, "a+b"},
        {"x=1&y=2", false, "x:1\ny:2"}, {"%41%6a%2B", false, "Aj+"},
        {"100%", false, "100%"},        {"%4", false, "%4"},
        {"%zz1", false, " 1"},          {"%e4%C3%A4", false, "\xE4\xC3\xA4"},
        {"%41", false, "A"},            {"x=a+b", false, "x:a b"},
        {"x=a+b", true, "x:a+b"},       {"%26%3D%2B", false, "&=+"},
        {"%4g", false, "\x60"},
    };
    for (const auto& c : cases) EXPECT_EQ(url_decode_form(str(c.in), c.keep_plus), str(c.out)) << c.in;
}
