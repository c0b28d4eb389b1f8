// The web services that lower folders call: data files, form decoding and
// file-name stems.
#include <gtest/gtest.h>

#include "core/file.h"
#include "web/data_files.h"
#include "web/form_text.h"
#include "web/page_text.h"

TEST(data_files, text_without_byte_order_mark) {
    write_file(str("\xEF\xBB\xBF<a/>"), str("a.xml"));
    write_file(str("\xEF\xBB<b/>"), str("b.xml"));
    EXPECT_EQ(get_file_text(str("a.xml")), str("<a/>"));
    EXPECT_EQ(get_file_text(str("b.xml")), str("\xEF\xBB<b/>"));
    EXPECT_EQ(get_file_text(str("missing.xml")), str());
}

TEST(form_text, url_decode_form) {
    struct {
        const char* in;
        bool keep_plus;
        const char* out;
    } cases[] = {
        {"a+b", false, "a b"},          {"a+b", true, "a+b"},
        {"x=1&y=2", false, "x:1\ny:2"}, {"%41%6a%2B", false, "Aj+"},
        {"100%", false, "100%"},        {"%4", false, "%4"},
        {"%zz1", false, "%zz1"},        {"%e4%C3%A4", false, "\xE4\xC3\xA4"},
    };
    for (const auto& c : cases) EXPECT_EQ(url_decode_form(str(c.in), c.keep_plus), str(c.out)) << c.in;
}

TEST(page_text, strip_file_extension) {
    EXPECT_EQ(strip_file_extension(str("timezones.xml")), str("timezones"));
    EXPECT_EQ(strip_file_extension(str("a.b.c")), str("a.b"));
    EXPECT_EQ(strip_file_extension(str("plain")), str("plain"));
    EXPECT_EQ(strip_file_extension(str("")), str(""));
}
