// The web file store: the five layers in order, the directory paths that
// `http_content` allows, names that never reach the disk, the byte-order
// mark, what a level inherits, deletion of one copy, and the directory
// options.
#include "web/files/web_file_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "../log_capture.h"
#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/installs.h"
#include "accounts/user_creation.h"
#include "core/file.h"
#include "core/http_date.h"
#include "db/schema.h"
#include "provisioning/safe_file_name.h"
#include "system/registry.h"
#include "tests/test_util.h"
#include "web/files/archive_writer.h"
#include "web/files/data_archive.h"
#include "web/files/help_links.h"

namespace {

// Gives each test one domain with users 40 (alice) and 41 (bob), a built-in archive of two files
// as the lowest layer, and the run mutex held until TearDown. The tests then add table copies and
// disk files above that layer.
class web_file_store_test : public testing::Test {
protected:
    void SetUp() override {
        init_settings();
        init_tables();
        install_accounts();
        create_domain({str("pbx.example")});
        domain = find_domain_exact(str("pbx.example"));
        alice = create_user(domain, 0, {str("40")}, str("extensions"), true, false).to_int();
        bob = create_user(domain, 0, {str("41")}, str("extensions"), true, false).to_int();
        str error, listing;
        // Written and read back in one go, so that page.htm and bom.txt become the built-in
        // defaults. The hex escape of the mark ends at the "m" of "marked"; a text beginning with
        // a letter from a to f would be taken into the escape.
        ASSERT_TRUE(read_data_archive(write_data_archive({{str("page.htm"), str("default")},
                                                          {str("bom.txt"), str("\xEF\xBB\xBFmarked")}},
                                                         true, error),
                                      listing));
        ctrl_run_mutex.lock("web_file_store_test", 1);
    }
    void TearDown() override { ctrl_run_mutex.unlock("web_file_store_test", 2); }

    // Adds a row and replaces none, so a test that wants new content at the same level deletes the
    // old copy first. A domain or user of 0 is stored as an empty cell, not as "0": both empty
    // make a system copy, an empty user alone a domain copy.
    void copy(const char* name, int32_t d, int32_t u, const char* content) {
        db_table& t = memory_table(table_id::webpages);
        int row = t.new_row(false);
        t.set(row, str("name"), str(name), db_write::none);
        t.set(row, str("domain"), d ? str(d, 0) : str(), db_write::none);
        t.set(row, str("user"), u ? str(u, 0) : str(), db_write::none);
        t.set(row, str("content"), str(content), db_write::none);
        t.set(row, str("timestamp"), str("Jan, 1 2026 00:00:00 GMT"), db_write::none);
    }
    // Creates each parent directory in turn: "pbxwebai/pbx.example/40/page.htm" makes pbxwebai,
    // then pbxwebai/pbx.example, then the 40 below it. The result of mkdir is ignored because an
    // earlier call may have made the directory already; a path that really failed shows in
    // write_file.
    static void on_disk(const char* path, const char* content) {
        std::string p(path);
        for (size_t at = p.find('/'); at != std::string::npos; at = p.find('/', at + 1))
            mkdir(p.substr(0, at).c_str(), 0755);
        ASSERT_TRUE(write_file(str(content), str(path)));
    }
    // Returns the content alone and drops the date. A missing file gives an empty string, so "" in
    // an expectation stands for not found.
    static std::string get(const char* name, int32_t d, int32_t u) {
        str lm;
        return text(get_file2(str(name), lm, d, u));
    }

    int32_t domain = 0, alice = 0, bob = 0;
};
}  // namespace

// Each layer hides the ones below it; the directories are read only as far
// as http_content allows.
TEST_F(web_file_store_test, layers_are_searched_from_the_most_specific) {
    // The same name lies in all three directories with different content, so the text returned
    // tells which one answered.
    on_disk("pbxwebai/page.htm", "plain dir");
    on_disk("pbxwebai/pbx.example/page.htm", "domain dir");
    on_disk("pbxwebai/pbx.example/40/page.htm", "user dir");
    EXPECT_EQ(get("page.htm", domain, alice), "default");  // "none": never the disk
    struct step {
        const char* mode;
        int32_t d, u;
        const char* expected;
    };
    // With "all" the user's directory is tried before the domain's and the plain one, as far as
    // the ids given reach. With "true" only the plain directory answers, even for alice, and with
    // "none" the lookup falls through to the archive.
    const step plain[] = {
        {"all", domain, alice, "user dir"}, {"all", domain, 0, "domain dir"}, {"all", 0, 0, "plain dir"},
        {"true", domain, alice, "plain dir"}, {"none", domain, alice, "default"},
    };
    for (const step& s : plain) {
        ctrl_write_registry(setting_http_content, str(s.mode), false);
        EXPECT_EQ(get("page.htm", s.d, s.u), s.expected) << s.mode << " " << s.d << " " << s.u;
    }
    // The mode goes back to "all" with the three disk files still in place, so the system copy has
    // to beat even the user's directory.
    ctrl_write_registry(setting_http_content, str("all"), false);
    copy("page.htm", 0, 0, "system copy");
    EXPECT_EQ(get("page.htm", domain, alice), "system copy");
    copy("page.htm", domain, 0, "domain copy");
    EXPECT_EQ(get("page.htm", domain, alice), "domain copy");
    EXPECT_EQ(get("page.htm", 0, 0), "system copy");
    copy("page.htm", domain, alice, "alice copy");
    // Bob has no copy of his own and gets the domain's. Alice's id with domain 0 does not find her
    // copy, since that was stored under her domain.
    const step copies[] = {
        {"all", domain, alice, "alice copy"}, {"all", domain, bob, "domain copy"}, {"all", 0, alice, "system copy"},
    };
    for (const step& s : copies) EXPECT_EQ(get("page.htm", s.d, s.u), s.expected) << s.d << " " << s.u;
    str lm;
    get_file2(str("page.htm"), lm, domain, alice);
    // A copy's stamp in the form earlier versions stored goes out as an
    // IMF-fixdate.
    EXPECT_EQ(text(lm), "Thu, 01 Jan 2026 00:00:00 GMT");
    // The date still holds the value of the lookup before, so this shows that a miss clears it.
    get_file2(str("absent"), lm, 0, 0);
    EXPECT_TRUE(lm.empty());
}

// Names that could leave the directories never reach the disk, but table
// copies and defaults of any name are still found.
TEST_F(web_file_store_test, unsafe_names_never_reach_the_disk) {
    // The plain directory has to be open here; otherwise the names below would find nothing
    // whatever the name check did.
    ctrl_write_registry(setting_http_content, str("true"), false);
    // These files really exist outside pbxwebai. The second path also creates pbxwebai/x, without
    // which "x/../../secret.txt" would fail to resolve for a reason other than its name.
    on_disk("secret.txt", "outside");
    on_disk("pbxwebai/x/../../secret.txt", "outside");
    on_disk(".hidden", "hidden");
    const char* unsafe[] = {"../secret.txt", "x/../../secret.txt", "/etc/passwd", ".hidden", "\\x", "c:x", "  ",
                            ""};
    for (const char* name : unsafe) {
        EXPECT_FALSE(is_safe_file_name(str(name))) << name;
        EXPECT_EQ(get(name, 0, 0), "") << name;
    }
    // The length is passed because a plain C string would end at the zero byte and only "a" would
    // be tested.
    EXPECT_FALSE(is_safe_file_name(str("a\0b", 3)));
    // A slash inside the name is allowed, and so is a colon at its end, while the "c:x" above is
    // refused.
    EXPECT_TRUE(is_safe_file_name(str("js/app.js")));
    EXPECT_TRUE(is_safe_file_name(str("name:")));
    copy("../secret.txt", 0, 0, "from the table");
    EXPECT_EQ(get("../secret.txt", 0, 0), "from the table");
}

// The mark stays in get_file2 and goes in the other forms; the default's
// date is the build's, and both it and a directory file's are IMF-fixdates.
TEST_F(web_file_store_test, byte_order_mark_and_dates) {
    str lm;
    EXPECT_EQ(text(get_file2(str("bom.txt"), lm, 0, 0)), "\xEF\xBB\xBFmarked");
    EXPECT_EQ(text(get_file_nobom(str("bom.txt"), lm, 0, 0)), "marked");
    EXPECT_EQ(text(get_default_file(str("bom.txt"), 0)), "marked");
    EXPECT_EQ(text(get_file_text(str("bom.txt"), domain)), "marked");
    // Parses the date and formats it again: a date in some other form that the parser accepts
    // comes back spelled differently and fails, as does one that can't be parsed.
    const auto is_imf_fixdate = [](const str& date) {
        std::optional<int64_t> seconds = parse_http_date(date.view());
        return seconds && format_http_date(*seconds) == date;
    };
    EXPECT_TRUE(is_imf_fixdate(lm)) << text(lm);
    ctrl_write_registry(setting_http_content, str("true"), false);
    // The file lies under js/ but is asked for as "app.js" alone. A miss would leave the date
    // empty and fail the check, so this also shows that the script directory is searched.
    on_disk("js/app.js", "x");
    get_file2(str("app.js"), lm, 0, 0);
    EXPECT_TRUE(is_imf_fixdate(lm)) << text(lm);
}

// What a level inherits, and deletion of exactly one copy.
TEST_F(web_file_store_test, inherited_content_and_deleting_one_copy) {
    log_capture log(log_category::webserver, 5);
    copy("page.htm", 0, 0, "system copy");
    EXPECT_EQ(text(get_default_file(str("page.htm"), 0)), "default");  // domain 0: no table row
    // This form takes no user, so it gives what a user of the domain would inherit: the system
    // copy first, then the domain's once there is one. Alice's own copy doesn't show in it.
    EXPECT_EQ(text(get_default_file(str("page.htm"), domain)), "system copy");
    copy("page.htm", domain, 0, "domain copy");
    copy("page.htm", domain, alice, "alice copy");
    EXPECT_EQ(text(get_default_file(str("page.htm"), domain)), "domain copy");
    EXPECT_TRUE(has_domain_copy(str("page.htm"), domain));
    EXPECT_EQ(text(get_default_file(str("nothing"), 0)), "");
    EXPECT_NE(log.text().find("Web Server: Default file nothing not found"), std::string::npos);
    db_table& t = memory_table(table_id::webpages);
    delete_file(str("page.htm"), domain, bob);  // no copy of bob's: the domain's goes
    EXPECT_FALSE(has_domain_copy(str("page.htm"), domain));
    // Of the three rows the system's and alice's are left; a delete that removed every copy of the
    // name would leave fewer.
    EXPECT_EQ(t.row_count(), 2u);
    // The domain's copy is already gone, so without her own copy alice falls through to the
    // system's.
    delete_file(str("page.htm"), domain, alice);
    EXPECT_EQ(get("page.htm", domain, alice), "system copy");
    delete_file(str("page.htm"), 0, 0);
    EXPECT_EQ(t.row_count(), 0u);
    EXPECT_EQ(get("page.htm", domain, alice), "default");
}

// A path holding a backslash gets a backslash, even when its last separator is a slash: "a\b/c"
// becomes "a\b/c\". Others get a slash. An empty path stays empty, as an added slash would turn it
// into the root directory.
TEST(web_directories, a_separator_is_appended_unless_present) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},         {"/srv/www", "/srv/www/"},   {"/srv/www/", "/srv/www/"},
        {"c:\\www", "c:\\www\\"}, {"c:\\www\\", "c:\\www\\"}, {"a\\b/c", "a\\b/c\\"},
    };
    for (auto [in, out] : cases) EXPECT_EQ(std::string(directory_with_separator(str(in)).view()), out) << in;
    // The default has to be read before set_js_dir replaces it.
    EXPECT_EQ(std::string(js_dir().view()), "js/");
    set_js_dir(str("scripts"));
    EXPECT_EQ(std::string(js_dir().view()), "scripts/");
    EXPECT_EQ(std::string(admin_dir().view()), "pbxwebai/");
}

// helplinks.txt: keys in any case, the language's base, the "en" fallback,
// and the bare form answering only from the last full lookup.
TEST_F(web_file_store_test, help_links_from_the_store) {
    // Mixes what the parser has to cope with: a comment, leading and trailing blanks, CRLF ends, a
    // doubled colon, an empty line and a line without a key. The word after the path's address
    // names the language it is for.
    copy("helplinks.txt", 0, 0, "# links\r\n  path: https://docs.example/de/ de\r\nIntro:: start.html  \r\n\r\n:x\r\n");
    EXPECT_EQ(text(help_link(str("intro"), str("de"), false)), "");  // nothing loaded yet
    struct link_case {
        const char* key;
        const char* language;
        const char* expected;
    };
    // French has neither a base of its own nor an "en" one to fall back on, so only the slash and
    // the page remain. A key that isn't listed gives an empty link, without the base.
    const link_case without_en[] = {
        {"INTRO", "de", "https://docs.example/de/start.html"}, {"intro", "fr", "/start.html"}, {"other", "de", ""}};
    for (const link_case& c : without_en)
        EXPECT_EQ(text(help_link(str(c.key), str(c.language), true)), c.expected) << c.key << " " << c.language;
    // After a full lookup the bare form gives the page without its base.
    EXPECT_EQ(text(help_link(str("Intro"), str("de"), false)), "start.html");
    delete_file(str("helplinks.txt"), 0, 0);
    // Keys that differ only in case are one key, and the later line wins. The path without a
    // language serves French as the fallback, while German still gets a base of its own.
    copy("helplinks.txt", 0, 0, "path: https://docs.example/\nintro: first.html\nINTRO: later.html\n");
    EXPECT_EQ(text(help_link(str("intro"), str("fr"), true)), "https://docs.example/later.html");
    EXPECT_EQ(text(help_link(str("intro"), str("de"), true)), "https://docs.example/de/later.html");
    // The setting takes the place of the file's path, and its closing slash is dropped.
    ctrl_write_registry(setting_app_doc, str("https://local.example/doc/"), false);
    EXPECT_EQ(text(help_base(str("de"))), "https://local.example/doc");
}

// The names a modified copy may be kept under.
TEST(web_file_names, only_names_inside_the_web_files) {
    // Two dots are refused only as a whole part of the path, so "..x" and "x.." pass while "a/.."
    // fails, with backslashes counted as separators too. Control characters and a leading
    // separator are refused; an empty name is accepted.
    struct {
        const char* name;
        bool valid;
    } cases[] = {
        {"pnp.xml", true},   {"a/b.htm", true},      {"..x", true},         {"x..", true},      {"", true},
        {"../x", false},     {"a/../x", false},      {"a/..", false},       {"..", false},      {"/etc/x", false},
        {"\\x", false},      {"a\\..\\x", false},    {"a\tb", false},       {"a\nb", false},    {"a\x7f", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_web_file_name(str(c.name)), c.valid) << c.name;
    // The longest name accepted is 255 characters.
    EXPECT_TRUE(is_web_file_name(str(std::string(255, 'a').c_str())));
    EXPECT_FALSE(is_web_file_name(str(std::string(256, 'a').c_str())));
}
