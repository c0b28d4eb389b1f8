// The web services that lower folders call: file-name stems.
#include <gtest/gtest.h>

#include "web/page_text.h"

TEST(page_text, strip_file_extension) {
    EXPECT_EQ(strip_file_extension(str("timezones.xml")), str("timezones"));
    EXPECT_EQ(strip_file_extension(str("a.b.c")), str("a.b"));
    EXPECT_EQ(strip_file_extension(str("plain")), str("plain"));
    EXPECT_EQ(strip_file_extension(str("")), str(""));
}
