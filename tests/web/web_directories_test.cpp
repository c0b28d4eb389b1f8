/*
 * Checks that a directory path ends in one separator, a backslash if the path already holds one
 * and a slash otherwise, that an empty path stays empty, and that set_js_dir completes its
 * argument likewise.
 */
#include "web/web_directories.h"

#include <gtest/gtest.h>

#include <string>

TEST(web_directories, a_separator_is_appended_unless_present) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},         {"/srv/www", "/srv/www/"},   {"/srv/www/", "/srv/www/"},
        {"c:\\www", "c:\\www\\"}, {"c:\\www\\", "c:\\www\\"}, {"a\\b/c", "a\\b/c\\"},
    };
    for (auto [in, out] : cases) EXPECT_EQ(std::string(directory_with_separator(str(in)).view()), out) << in;
    set_js_dir(str("scripts"));
    EXPECT_EQ(std::string(js_dir().view()), "scripts/");
    EXPECT_TRUE(admin_dir().empty());
}
