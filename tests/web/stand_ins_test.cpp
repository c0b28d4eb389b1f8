// The web services that lower folders call: data files and file-name stems.
#include <gtest/gtest.h>

#include "core/file.h"
#include "web/data_files.h"
#include "web/page_text.h"

TEST(data_files, text_without_byte_order_mark) {
    write_file(str("\xEF\xBB\xBF<a/>"), str("a.xml"));
    write_file(str("\xEF\xBB<b/>"), str("b.xml"));
    EXPECT_EQ(get_file_text(str("a.xml")), str("<a/>"));
    EXPECT_EQ(get_file_text(str("b.xml")), str("\xEF\xBB<b/>"));
    EXPECT_EQ(get_file_text(str("missing.xml")), str());
}

TEST(page_text, strip_file_extension) {
    EXPECT_EQ(strip_file_extension(str("timezones.xml")), str("timezones"));
    EXPECT_EQ(strip_file_extension(str("a.b.c")), str("a.b"));
    EXPECT_EQ(strip_file_extension(str("plain")), str("plain"));
    EXPECT_EQ(strip_file_extension(str("")), str(""));
}
