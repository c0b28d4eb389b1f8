// The missing-translation exports in a scratch working directory: SQL
// quoting, tab-separated quoting, the items a page and its includes use
// with present ones marked (work that grows with the page, not with its
// square), the prompt texts found in a parent directory, and language
// codes that would leave the directory.
#include "web/files/translation_exports.h"

#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <string>

#include "../log_capture.h"
#include "../test_util.h"
#include "core/file.h"
#include "dictionary_world.h"
#include "web/files/web_file_store.h"

namespace {

namespace fs = std::filesystem;

class translation_exports_test : public dictionary_world {
protected:
    void SetUp() override {
        dictionary_world::SetUp();
        before = fs::current_path();
        char pattern[] = "/tmp/calvorn-exports-XXXXXX";
        root = mkdtemp(pattern);
        fs::create_directories(root / "work");
        fs::current_path(root / "work");
    }
    void TearDown() override {
        fs::current_path(before);
        fs::remove_all(root);
        dictionary_world::TearDown();
    }
    static std::string file(const char* name) { return fs::exists(name) ? read_file(name) : "(none)"; }
    // Whether the text holds the part exactly once.
    static bool once(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos && text.find(part) == text.rfind(part);
    }
    fs::path before, root;
};

TEST_F(translation_exports_test, all_missing_entries_as_sql_and_tab_separated_lines) {
    entry("en", "usr_index", "title", "Bob's page");
    entry("en", "usr_index", "odd", "a\tb \"c\"\r\nd");
    entry("en", "it's", "x", "y");
    entry("en", "usr_index", "done", "Done");
    entry("de", "usr_index", "done", "Fertig");
    export_missing_translations(str("de"));
    EXPECT_EQ(file("missing-all-de.sql"),
              "INSERT INTO element (file,entry,lang,user,content,adr,stamp) values ('it''s', 'x', 'de', "
              "'5TRANSLATEDE', 'y', '1.2.3.4', NOW());\n"
              "INSERT INTO element (file,entry,lang,user,content,adr,stamp) values ('usr_index', 'odd', 'de', "
              "'5TRANSLATEDE', 'a\tb \"c\"\r\nd', '1.2.3.4', NOW());\n"
              "INSERT INTO element (file,entry,lang,user,content,adr,stamp) values ('usr_index', 'title', 'de', "
              "'5TRANSLATEDE', 'Bob''s page', '1.2.3.4', NOW());\n");
    EXPECT_EQ(file("missing-all-de.csv"),
              "it's\tx\ty\r\n"
              "usr_index\todd\t\"a\tb \"\"c\"\"\r\nd\"\r\n"
              "usr_index\ttitle\tBob's page\r\n");
    // Nothing missing: empty files.
    export_missing_translations(str("en"));
    EXPECT_EQ(file("missing-all-en.sql"), "");
}

TEST_F(translation_exports_test, sql_quote_keeps_the_basic_plane) {
    EXPECT_EQ(std::string(sql_quote(str("O'Neil \xc3\xa4\xe2\x82\xac")).view()), "O''Neil \xc3\xa4\xe2\x82\xac");
    EXPECT_EQ(std::string(sql_quote(str("a\xf0\x9f\x98\x80z")).view()), "az");
    EXPECT_EQ(std::string(sql_quote(str("\xe9t\xc3")).view()), "\xc3\xa9t\xc3\x83");
}

// Pages that include themselves and each other more than once are each
// read once: the unknown word of each is logged once (read again at every
// include, the self-including page alone would take 2^17 readings).
TEST_F(translation_exports_test, a_page_included_again_and_again_is_read_once) {
    entry("en", "inc", "inner", "Inner");
    store_system_file(str("loop.htm"), str("[[#file loop.htm]] [[#file inc.htm]] [[#file loop.htm]] [[outer]]"),
                      access_tier::super_admin);
    store_system_file(str("inc.htm"), str("[[#file loop.htm]]{lng inner}{lng unknown}[[#file inc.htm]]"),
                      access_tier::super_admin);
    log_capture log(log_category::general, 0);
    page_item_set items;
    collect_page_items(items, str("loop.htm"));
    EXPECT_EQ(items.size(), 1u);
    EXPECT_EQ(items[str("inc")].count(str("inner")), 1u);
    EXPECT_TRUE(once(log.text(), "Item outer not found")) << log.text().substr(0, 2000);
    EXPECT_TRUE(once(log.text(), "Item unknown not found")) << log.text().substr(0, 2000);
}

// The markers are found by their place in the page, so the work grows
// with the page: 8 times as many markers take about 8 times the work,
// where copying or searching the rest of the page again at every marker
// would take some 64 times.  The work is the thread's processor time, the
// least of five collections of each page, and the bound generous (20
// times), so that a busy machine does not decide it.
TEST_F(translation_exports_test, the_work_grows_with_the_page_and_not_with_its_square) {
    entry("en", "many", "word", "Word");
    entry("en", "eight_times", "word", "Word");
    auto page = [](int markers) {
        std::string text;
        for (int i = 0; i < markers; ++i) text += "<p>[[word]]</p> {lng word}\n";
        return str(text.c_str());
    };
    constexpr int markers = 3000;
    store_system_file(str("many.htm"), page(markers), access_tier::super_admin);
    store_system_file(str("eight_times.htm"), page(8 * markers), access_tier::super_admin);
    auto least_ns = [](const char* name) {
        int64_t least = INT64_MAX;
        for (int run = 0; run < 5; ++run) {
            page_item_set items;
            timespec t0, t1;
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
            collect_page_items(items, str(name));
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
            EXPECT_EQ(items.size(), 1u);
            least = std::min<int64_t>(least, (t1.tv_sec - t0.tv_sec) * 1000000000 + (t1.tv_nsec - t0.tv_nsec));
        }
        return least;
    };
    const int64_t small = least_ns("many.htm");
    const int64_t large = least_ns("eight_times.htm");
    EXPECT_LT(large, 20 * small) << small << " ns, then " << large << " ns";
}

TEST_F(translation_exports_test, page_items_with_includes_and_marks) {
    entry("en", "coded-texts", "one", "One");
    entry("en", "g", "shared", "Shared");
    entry("en", "usr_index", "title", "Home");
    entry("en", "inc", "inner", "Inner");
    entry("de", "coded-texts", "one", "Eins");
    store_system_file(str("coded-texts.htm"),
                      str("[[one]] [[ g#shared ]][[usr_index.htm#title]] [[#version]] [[#file inc.htm]]"
                          "{lng one}{lng *one} [[unknown]] [[#file coded-texts.htm]] [[open"),
                      access_tier::super_admin);
    store_system_file(str("inc.htm"), str("{lng inner}"), access_tier::super_admin);
    log_capture log(log_category::general, 0);
    page_item_set items;
    collect_page_items(items, str("coded-texts.htm"));
    EXPECT_EQ(items.size(), 4u);
    EXPECT_EQ(items[str("coded-texts")].count(str("one")), 1u);
    EXPECT_EQ(items[str("g")].count(str("shared")), 1u);
    EXPECT_EQ(items[str("usr_index")].count(str("title")), 1u);
    EXPECT_EQ(items[str("inc")].count(str("inner")), 1u);
    EXPECT_NE(log.text().find("Item *one not found"), std::string::npos);
    EXPECT_NE(log.text().find("Item unknown not found"), std::string::npos);
    export_page_missing_translations(str("de"), str("coded-texts.htm"));
    const std::string csv = file("missing-user-de.csv");
    EXPECT_NE(csv.find("*coded-texts\tone\tEins\tOne\r\n"), std::string::npos) << csv;
    EXPECT_NE(csv.find("g\tshared\tShared\r\n"), std::string::npos) << csv;
    const std::string sql = file("missing-user-de.sql");
    EXPECT_NE(sql.find("# INSERT INTO element (file,entry,lang,user,content,adr,stamp) values ('coded-texts', "
                       "'one', 'de', '5TRANSLATEDE', 'Eins', '1.2.3.4', NOW());\n"),
              std::string::npos)
        << sql;
}

TEST_F(translation_exports_test, prompt_texts_from_the_parent_directory) {
    fs::create_directories(root / "pbxwavfiles");
    write_file(str("{\"b\":\"Bee\",\"a\":\"Ay \\\"x\\\"\",\"c\":\"Sea\"}"),
               str((root / "pbxwavfiles/en.json").c_str()));
    write_file(str("{\"c\":\"Zee\"}"), str((root / "pbxwavfiles/de.json").c_str()));
    export_missing_translations(str("de"));
    EXPECT_EQ(file("missing-ivr-de.json"), "{\n\"a\":\"Ay \\\"x\\\"\",\n\"b\":\"Bee\"\n}\n");
    // Nothing missing: no file.
    write_file(str("{\"a\":\"\",\"b\":\"\",\"c\":\"\"}"), str((root / "pbxwavfiles/fr.json").c_str()));
    export_missing_translations(str("fr"));
    EXPECT_EQ(file("missing-ivr-fr.json"), "(none)");
}

TEST_F(translation_exports_test, a_language_that_is_no_code_writes_nothing) {
    entry("en", "usr_index", "title", "Home");
    log_capture log(log_category::webserver, 3);
    for (const char* language : {"../x", "", "de/x", "abcdefghijklmnopq"}) export_missing_translations(str(language));
    EXPECT_NE(log.text().find("Export: invalid language ../x"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(fs::current_path()));
    EXPECT_FALSE(fs::exists(root / "x.sql"));
}

}  // namespace
