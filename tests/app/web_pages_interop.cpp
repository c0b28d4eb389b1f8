// The classic pages of the server program in headless Chromium over HTTPS
// (web_pages.py): the administrator, extension 41 and extension 42 (web
// language German) each sign in on the welcome page from a browser without
// cookies and land on the browser client's shell page of their kind, whose
// classic page then shows expanded (the English texts, the included
// header, no marker left).  Before that, 40 calls 41
// through the shared harness real-call.sh, and 41 never answers: the
// missed call shows on 41's page with the caller's name as literal text
// (a name with mark-up that reaches the page both as a session value and
// as an item parameter) and number, and not on 42's.  41's keypad search
// "527" finds Jasmin Larsen but not Jo Xu and stays for the next visit of
// the page, and the address book with the search cleared shows its five
// entries.  The test's "dict.json" in the user web
// directory (read as `http_content` allows) adds German texts: 42 sees them
// where they exist and English elsewhere, and `languages_web` becomes
// "en de".  The case skips without Chromium, its driver, Selenium, baresip
// or the harness.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "../loopback_ports.h"
#include "../run_command.h"
#include "../test_sources.h"
#include "browser_peer.h"
#include "phone_set.h"
#include "real_call_harness.h"

namespace {

// The caller's name, with mark-up and quotes.
const char* const caller_name = "<b>\"x&</b>";

// 41 and 42 (German) with web passwords, 40's name, a domain address book
// of eight entries, and the test's dictionary in the user web directory.
void page_rows(int32_t domain, int32_t a40, int32_t a41) {
    set_extension_column(a40, "first_name", caller_name);
    set_extension_column(a41, "web_pass", "web41");
    const int32_t a42 = real_call_extension(domain, "42", "secret42");
    set_extension_column(a42, "web_pass", "web42");
    set_extension_column(a42, "lang_web", "de");
    const std::pair<const char*, const char*> names[] = {{"Jasmin", "Larsen"}, {"Jo", "Xu"},   {"Ann", "Berg"},
                                                         {"Bo", "Dahl"},       {"Cy", "Eck"},  {"Di", "Falk"},
                                                         {"Ed", "Gray"},       {"Flo", "Hahn"}};
    int n = 0;
    for (const auto& [first, last] : names) {
        db_table& book = memory_table(table_id::adrbook);
        const int32_t row = book.new_row(false);
        book.set(row, str("domain"), str(domain, 0), db_write::none);
        book.set(row, str("first"), str(first), db_write::none);
        book.set(row, str("name"), str(last), db_write::none);
        book.set(row, str("number"), str(("+4930555" + std::to_string(n++)).c_str()), db_write::notify);
    }
    std::string dictionary = case_file_text(test_source_file("../data/web/dict.json"));
    const std::string german = "\"de\":{";
    dictionary.insert(dictionary.find(german) + german.size(),
                      "\n \"usr_classic\":{\n  \"heading\":\"Meine Nebenstelle\",\n"
                      "  \"missed\":\"Verpasste Anrufe\"\n },\n \"header\":{\n  \"sign_out\":\"Abmelden\"\n },");
    mkdir("pbxaui", 0755);
    std::ofstream("pbxaui/dict.json") << dictionary;
}

class web_pages : public phone_set {
protected:
    void SetUp() override {
        if (const std::string missing = browser_peer_missing(); !missing.empty()) GTEST_SKIP() << missing;
        if (baresip_modules_dir().empty()) GTEST_SKIP() << "baresip is not installed";
        harness = real_call_harness();
        if (harness.empty()) GTEST_SKIP() << "real-call.sh not found (CALVORN_SHARED/tools or ../shared/tools)";
        https_port = claimed_loopback_port();
        ASSERT_NE(https_port, 0) << "no free local port for the web server";
    }
    std::string line_of(const std::string& out, const std::string& start) const {
        const size_t at = out.find(start);
        return at == std::string::npos ? "" : out.substr(at + start.size(), out.find('\n', at) - at - start.size());
    }
    std::string harness;
    int https_port = 0;
};

}  // namespace

TEST_F(web_pages, people_sign_in_and_see_their_pages_in_their_language) {
    ASSERT_TRUE(server.start(
        "web_pages", real_call_server_port(0), page_rows,
        "<ip_https_port>" + std::to_string(https_port) + "</ip_https_port><http_content>all</http_content>"))
        << case_file_text(server.dir + "/server.log");
    ASSERT_TRUE(wait_for_listener(server.pid, server.dir, https_port));

    // 40 calls 41, who never answers.
    const int phones = free_port_block(phone_ports_start(), 30, 40);
    ASSERT_NE(phones, 0) << "no free local ports for the phones";
    const std::string call = run_command("timeout 60 bash " + harness +
                                         " --b-answer never --answer-timeout 4 -d 1 "
                                         "--port-base " +
                                         std::to_string(phones) + " 127.0.0.1 " + std::to_string(server.port) +
                                         " pbx.example 40 secret40 41 secret41 2>&1");
    ASSERT_TRUE(call_ended(1)) << call << server.call_lines();

    const std::string password = case_file_text(server.dir + "/admin_password.txt");
    const std::string spki = certificate_spki(https_port);
    ASSERT_FALSE(spki.empty());
    const std::string out = run_command(
        "timeout 150 " + std::string(debian_python3) +
        " " CALVORN_SOURCE_DIR "/tests/app/web_pages.py https://localhost:" + std::to_string(https_port) + " '" + spki +
        "' '" + password.substr(6, password.find_last_not_of("\r\n") - 5) + "' web41 web42 2>&1");
    const std::string failure = out + "\n" + server.lines_with("Web Server");
    // The administrator.
    EXPECT_EQ(line_of(out, "admin landed "), "reg_index.htm") << failure;
    EXPECT_EQ(line_of(out, "admin title "), "System administration") << failure;
    EXPECT_EQ(line_of(out, "admin header "), "True") << failure;
    EXPECT_EQ(line_of(out, "admin leftovers "), "False") << failure;
    EXPECT_EQ(line_of(out, "admin h1 "), "System administration") << failure;
    // 41, with the missed call and the address book.
    EXPECT_EQ(line_of(out, "41 landed "), "usr_index.htm") << failure;
    EXPECT_EQ(line_of(out, "41 leftovers "), "False") << failure;
    EXPECT_EQ(line_of(out, "41 h2 "), "Missed calls|Dialed calls|Received calls|Address book|Conferences") << failure;
    EXPECT_EQ(line_of(out, "41 missed "), "1") << failure;
    EXPECT_EQ(line_of(out, "41 name "), caller_name) << failure;
    EXPECT_EQ(line_of(out, "41 party "), std::string(caller_name) + " (40)") << failure;
    EXPECT_EQ(line_of(out, "41 bold "), "0") << failure;
    const std::string found = line_of(out, "41 search ");
    EXPECT_NE(found.find("Jasmin Larsen"), std::string::npos) << failure;
    EXPECT_EQ(found.find("Jo Xu"), std::string::npos) << failure;
    EXPECT_EQ(line_of(out, "41 kept "), std::to_string(std::count(found.begin(), found.end(), '|') + 1))
        << "the search stays with the session: " << failure;
    EXPECT_EQ(line_of(out, "41 all "), "5") << failure;
    // 42 in German where there is German.
    EXPECT_EQ(line_of(out, "42 landed "), "usr_index.htm") << failure;
    EXPECT_EQ(line_of(out, "42 h1 "), "Meine Nebenstelle") << failure;
    EXPECT_EQ(line_of(out, "42 h2 "), "Verpasste Anrufe|Dialed calls|Received calls|Address book|Conferences")
        << failure;
    EXPECT_EQ(line_of(out, "42 missed "), "0") << failure;
    EXPECT_NE(case_file_text(server.dir + "/pbx.xml").find("<languages_web>en de</languages_web>"), std::string::npos)
        << case_file_text(server.dir + "/pbx.xml");
}
