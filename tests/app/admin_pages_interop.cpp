// The system administrator's pages and the pages' ajax and JSON questions
// against the server program, with curl over HTTPS and aiosmtpd.
//
// The ajax answers: the account form's name check, the search box's
// suggestions with a display name that holds mark-up, a domain
// administrator's template of another domain (empty) and a cross-site
// "remove" (nothing deleted).  The JSON "dict-save" of a domain
// administrator is refused, and once the settings form has emptied
// `soap_trusted_ip` the same request gets an empty 200.  The settings
// form: a weak super administrator password changes nothing, a strong one
// is stored as its digest, logged and then logs in; a system
// administrator's password field is ignored.  Refusals of a domain
// administrator ("save", "savetar", "importcert", "translation",
// "edit_texts"); a restore upload that is not a tar archive, and one of a
// downloaded "pbx.tar" that brings a deleted domain back; "quickdump"
// (an owner-only file); "testemail" reaching aiosmtpd with the subject
// "Test"; the music-on-hold editor's "editmoh" and "newmoh" filling and
// emptying the values a page copy shows.
//
// The translation portal: a python3 HTTPS server on loopback whose root the
// server trusts through its certificate table; nothing is sent while no
// address is set; "get-latest" replaces the dictionary, status 500 keeps
// it, an element without a language is logged; an edit is reported, with
// "keep" "Y" only for an English entry that the REST dictionary keeps.
//
// Headless Chromium: the system administrator's template editor loads
// "usr_classic.htm", saves a new heading that user 40 then sees, and brings
// the built-in page back; the translation editor loads the German lines of
// "usr_classic", saves a changed one that a German user sees, also after a
// restart.  The domain administrator's account form shows "Already
// Exists" (code 200) for a taken name and code 404 for a free one while it
// is typed, and the search box lists a display name "<b>x</b>" as text.
// In one browser, a domain administrator's template editor changes the
// heading of its own domain's user page (a user of another domain still
// gets the built-in one), and the system administrator picks a key and a
// chain made by openssl in the certificate form's file inputs: with the
// kind "default" they are what `openssl s_client` sees on the HTTPS port
// and the REST certificate list shows; importing again (curl) updates the
// row, another kind adds one, and "deletecert" brings the built-in
// certificate back.
//
// A real call between two baresip phones through a trunk: the pages' call
// summary masks the caller's last digits for a system administrator and
// not for the user; Chromium edits the title of the system page in place
// through the page's own script, and a domain administrator's edit is
// refused.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "../net/peer_wait.h"
#include "browser_peer.h"
#include "notice_peers.h"
#include "rest_over_https.h"

namespace {

int32_t other_domain = 0;
int32_t moh_row = 0;

void admin_rows(int32_t domain, int32_t a40, int32_t) {
    set_extension_column(a40, "display_name", "<b>x</b>");
    add_admin_row("boss", domain, "Boss-Pw-1");
    add_admin_row("ops", 0, "Ops-Pw-1");
    create_domain({str("other.example")});
    other_domain = find_domain_exact(str("other.example"));
    db_table& pages = memory_table(table_id::webpages);
    const int32_t row = pages.new_row(false);
    pages.set(row, str("name"), str("usr_index.htm"), db_write::none);
    pages.set(row, str("domain"), str(other_domain, 0), db_write::none);
    pages.set(row, str("user"), str(), db_write::none);
    pages.set(row, str("content"), str("<h1>Their own</h1>"), db_write::none);
    pages.write_row(row, true);
    // A page that shows the music-on-hold editor's values, the super
    // administrator's copy.
    const int32_t check = pages.new_row(false);
    pages.set(check, str("name"), str("moh_check.htm"), db_write::none);
    pages.set(check, str("tier"), str("0"), db_write::none);
    pages.set(check, str("content"),
              str("[[usr_classic#call_party moh_name moh_file]]|[[usr_classic#call_party moh_id moh_domain]]"),
              db_write::none);
    pages.write_row(check, true);
    db_table& mohs = memory_table(table_id::mohs);
    moh_row = mohs.new_row(false);
    mohs.set(moh_row, str("name"), str("Jazz"), db_write::none);
    mohs.set(moh_row, str("file"), str("jazz.wav"), db_write::none);
    mohs.write_row(moh_row, true);
}

class admin_pages : public rest_over_https {
protected:
    std::string ajax(const std::string& who, const std::string& query, const std::string& options = "") const {
        return run_command(curl(who) + options + " " + url("/ajax.htm?" + query));
    }
    std::string form(const std::string& who, const std::string& page, const std::string& fields) const {
        return run_command(curl(who) + "-o /dev/null -w '%{http_code}' --data '" + fields + "' " + url("/" + page));
    }
    std::string json(const std::string& who, const std::string& body, const std::string& options = "") const {
        return run_command(curl(who) + options + "-w ' %{http_code}' -H 'Content-Type: application/json' --data '" +
                           body + "' " + url("/"));
    }
    // A dictionary edit in place by the super administrator: " STATUS".
    std::string json_dict_save() const {
        return json("super", R"({"action":"dict-save","id":"reg_index#title","text":"Edited"})");
    }
    // The super administrator's first password ("admin_password.txt"
    // holds "admin:PASSWORD").
    std::string super_password() const {
        const std::string line = case_file_text(server.dir + "/admin_password.txt");
        return line.substr(6, line.find_last_not_of("\r\n") - 5);
    }
};

}  // namespace

TEST_F(admin_pages, ajax_json_and_the_system_forms_over_curl) {
    if (run_command(std::string(debian_python3) + " -c 'import aiosmtpd' 2>&1 && echo ok") != "ok\n")
        GTEST_SKIP() << "python3-aiosmtpd is not installed";
    notice_peers peers;
    ASSERT_TRUE(peers.start());
    ASSERT_NO_FATAL_FAILURE(
        start_server("admin_pages", admin_rows,
                     "<log_event_webserver>5</log_event_webserver><email_smtp>127.0.0.1:" + notice_peers::mail_port +
                         "</email_smtp><email_from>pbx@example.com</email_from><email_list_performance>ops@example.com"
                         "</email_list_performance>"));
    ASSERT_EQ(log_in_super("super").size(), 22u);
    ASSERT_EQ(log_in("boss", "boss@pbx.example", "Boss-Pw-1").size(), 22u);
    ASSERT_EQ(log_in("ops", "ops", "Ops-Pw-1").size(), 22u);
    const std::string xml = "<?xml version=\"1.0\"?>\r\n";

    // The account form's check and the search box.
    EXPECT_EQ(ajax("boss", "action=verify_extension&extension=40"),
              xml + "<params><code>200</code><explanation>Already Exists</explanation></params>\r\n");
    EXPECT_EQ(ajax("boss", "action=verify_extension&extension=4711"),
              xml + "<params><code>404</code><explanation>Not Found</explanation></params>\r\n");
    const std::string suggested = ajax("boss", "action=search_suggest&accounts=%3Cb");
    EXPECT_NE(suggested.find("<N>40</N>"), std::string::npos) << suggested;
    EXPECT_NE(suggested.find("&lt;b&gt;x&lt;/b&gt;"), std::string::npos) << suggested;
    EXPECT_EQ(suggested.find("<b>"), std::string::npos) << suggested;
    // No answer at all to an action no row names (the connection stays
    // open until the client gives up).
    EXPECT_EQ(ajax("boss", "action=no_such_action", "--max-time 2"), "");
    // Another domain's template: empty for its administrator, also as a
    // "remove"; a cross-site "remove" of the super administrator deletes
    // nothing.
    const std::string other = std::to_string(other_domain);
    EXPECT_EQ(ajax("boss", "action=load_template&page=usr_index.htm&domain=" + other), "");
    ajax("boss", "action=load_template&page=usr_index.htm&default=true&remove=true&domain=" + other);
    ajax("super", "action=load_template&page=usr_index.htm&default=true&remove=true&domain=" + other,
         "-H 'Sec-Fetch-Site: cross-site'");
    EXPECT_NE(ajax("super", "action=load_template&page=usr_index.htm&domain=" + other).find("Their own"),
              std::string::npos);

    // JSON: a domain administrator's edit is refused; without a trusted
    // address the request is answered empty.
    EXPECT_EQ(json("boss", R"({"action":"dict-save","id":"reg_index#title","text":"Mine"})"), " 403");
    EXPECT_EQ(form("super", "reg_index.htm", "save=1&soap_trusted_ip="), "200");
    EXPECT_EQ(json("super", R"({"action":"dict-load","id":"reg_index#title"})"), " 200");

    // The music-on-hold editor: "editmoh" fills the page's values of the
    // entry, "newmoh" empties them.
    auto moh_page = [&](const std::string& fields) {
        return run_command(curl("super") + "--data '" + fields + "' " + url("/moh_check.htm"));
    };
    EXPECT_EQ(moh_page("editmoh=" + std::to_string(moh_row)), "Jazz (jazz.wav)|" + std::to_string(moh_row) + " ()");
    EXPECT_EQ(moh_page("newmoh=1"), " ()| ()");

    // The super administrator's password.
    const std::string before = setting("pw_pass");
    EXPECT_EQ(form("super", "reg_index.htm", "save=1&pw_pass=abc"), "200");
    EXPECT_EQ(setting("pw_pass"), before);
    EXPECT_EQ(server.log_count("password changed"), 0);
    EXPECT_EQ(form("ops", "reg_index.htm", "save=1&pw_pass=Lev3l-One-Pw-58"), "200");
    EXPECT_EQ(setting("pw_pass"), before);
    EXPECT_EQ(form("super", "reg_index.htm", "save=1&pw_pass=Fresh-Admin-Pw-92"), "200");
    EXPECT_EQ(server.log_count_within("Admininistrator password changed from", 5), 1);
    EXPECT_EQ(log_in("again", "admin", "Fresh-Admin-Pw-92").size(), 22u);

    // A domain administrator's system forms fall through or do nothing.
    EXPECT_EQ(form("boss", "dom_index.htm", "save=1&sys_name=Theirs"), "200");
    EXPECT_NE(setting("sys_name"), "Theirs");
    EXPECT_EQ(form("boss", "dom_index.htm", "translation=1&page=usr_index&lang=de&content=x%3A%20y"), "200");
    EXPECT_EQ(form("boss", "dom_index.htm", "edit_texts=1&editmode=true"), "200");
    EXPECT_EQ(run_command(curl("boss") + "-o /dev/null -w '%{http_code}' -F savetar=1 -F tar=@/etc/hostname " +
                          url("/dom_index.htm")),
              "200");
    EXPECT_EQ(server.log_count("This is not a tar file"), 0);

    // A restore upload that is no tar archive changes nothing.
    EXPECT_EQ(run_command(curl("super") + "-o /dev/null -w '%{http_code}' -F savetar=1 -F tar=@/etc/hostname " +
                          url("/reg_index.htm")),
              "200");
    EXPECT_EQ(server.log_count_within("Configuration: This is not a tar file", 5), 1);
    EXPECT_NE(as("super", "GET", "/rest/system/domains/pbx.example").find("pbx.example"), std::string::npos);

    // An owner-only memory report.
    EXPECT_EQ(form("super", "reg_index.htm", "quickdump=1"), "200");
    bool dumped = false;
    for (const auto& entry : std::filesystem::directory_iterator(server.dir + "/dump")) {
        struct stat st {};
        ASSERT_EQ(stat(entry.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << entry.path();
        dumped = true;
    }
    EXPECT_TRUE(dumped);

    // The test e-mail.
    EXPECT_EQ(run_command(curl("super") + "-o /dev/null -w '%{http_code}' " + url("/reg_index.htm?testemail=1")),
              "200");
    // (The start-up notice comes first.)
    ASSERT_TRUE(notice_peers::arrived("mail/2.json")) << server.lines_with("mail");
    std::string body;
    const json_value headers = notice_peers::message(2, body);
    EXPECT_EQ(std::string(headers.get_string(str("Subject")).view()), "Test");
    EXPECT_NE(body.find("This is a test email."), std::string::npos) << body;

    // A backup downloaded before brings a deleted domain back.
    const std::string tar = server.dir + "/saved-pbx.tar";
    EXPECT_EQ(run_command(curl("super") + "-o " + tar + " -w '%{http_code}' " + url("/pbx.tar")), "200");
    EXPECT_EQ(form("super", "reg_index.htm", "delete_domain=1&domains=" + std::to_string(other_domain)), "200");
    EXPECT_EQ(as("super", "GET", "/rest/system/domains/other.example").find("other.example"), std::string::npos);
    EXPECT_EQ(run_command(curl("super") + "-o /dev/null -w '%{http_code}' -F savetar=1 -F tar=@" + tar + " " +
                          url("/reg_index.htm")),
              "200");
    for (int n = 0;
         n < 100 && as("super", "GET", "/rest/system/domains/other.example").find("other.example") == std::string::npos;
         ++n)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_NE(as("super", "GET", "/rest/system/domains/other.example").find("other.example"), std::string::npos)
        << server.lines_with("onfiguration");
}

namespace {

// The portal's root and its certificate for localhost, made here, and the
// root as an authority of the server's web client.
void portal_rows(int32_t, int32_t, int32_t) {
    run_command(
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout portal_root.key -out portal_root.pem -days 2 "
        "-subj /CN=Portal\\ Root -addext basicConstraints=critical,CA:TRUE 2>&1 && "
        "openssl req -newkey rsa:2048 -nodes -keyout portal.key -out portal.csr -subj /CN=localhost 2>&1 && "
        "printf 'subjectAltName=DNS:localhost\\n' > portal.ext && "
        "openssl x509 -req -in portal.csr -CA portal_root.pem -CAkey portal_root.key -set_serial 5 -days 2 "
        "-extfile portal.ext -out portal.pem 2>&1");
    db_table& certificates = memory_table(table_id::certificates);
    const int32_t row = certificates.new_row(false);
    certificates.set(row, str("type"), str("server"), db_write::none);
    certificates.set(row, str("subject"), str("Portal Root"), db_write::none);
    certificates.set(row, str("public"), read_file(str("portal_root.pem"), true), db_write::none);
    certificates.write_row(row, true);
}

}  // namespace

TEST_F(admin_pages, translation_portal_over_https) {
    ASSERT_NO_FATAL_FAILURE(start_server("dict_portal", portal_rows));
    ASSERT_EQ(log_in_super("super").size(), 22u);
    const int portal_port = free_port_block(claimed_loopback_port() + 2, 1, 1);
    ASSERT_NE(portal_port, 0);
    const std::string dir = server.dir + "/portal";
    std::filesystem::create_directories(dir);
    const auto mode = [&](const char* m) { std::ofstream(dir + "/mode") << m; };
    mode("array");
    peer_process portal;
    ASSERT_TRUE(portal.start({debian_python3, std::string(CALVORN_SOURCE_DIR) + "/tests/app/dict_portal.py",
                              std::to_string(portal_port), server.dir + "/portal.pem", server.dir + "/portal.key", dir},
                             dir + "/out.txt"));
    ASSERT_TRUE(wait_for_tcp(portal_port, portal)) << case_file_text(dir + "/out.txt");
    const auto requests = [&] { return case_file_text(dir + "/log"); };
    const auto title = [&] {
        return run_command(curl("super") +
                           "-H 'Content-Type: application/json' --data "
                           "'{\"action\":\"dict-load\",\"id\":\"reg_index#title\"}' " +
                           url("/"));
    };
    const std::string before = title();
    ASSERT_NE(before.find("\"original\":"), std::string::npos) << before;
    const auto edit_mode = [&] {
        return run_command(curl("super") + "-o /dev/null -w '%{http_code}' --data 'edit_texts=1&editmode=true' " +
                           url("/reg_index.htm"));
    };

    // Without an address nothing is sent.
    EXPECT_EQ(edit_mode(), "200");
    EXPECT_EQ(json_dict_save(), " 200");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(requests(), "listening\n");

    // "get-latest" replaces the dictionary and saves it.
    EXPECT_EQ(run_command(curl("super") +
                          "-o /dev/null -w '%{http_code}' --data 'save=1&dict_portal_url=https%3A%2F%2F"
                          "localhost%3A" +
                          std::to_string(portal_port) + "&dict_portal_code=INST-7' " + url("/reg_index.htm")),
              "200");
    EXPECT_EQ(edit_mode(), "200");
    for (int n = 0; n < 100 && title().find("Portal Title") == std::string::npos; ++n)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(title(), "{\"original\":\"Portal Title\",\"translation\":\"Portal Title\"}");
    EXPECT_NE(requests().find("/dict application/json {\"action\":\"get-latest\",\"code\":\"INST-7\"}"),
              std::string::npos)
        << requests();
    EXPECT_NE((case_file_text(server.dir + "/pbxaui/dict.json") + case_file_text(server.dir + "/pbxwebai/dict.json"))
                  .find("Portal Titel"),
              std::string::npos);

    // Status 500 leaves it; an element without a language is logged and
    // the array, empty of usable entries, empties the dictionary.
    const auto asked = [&](int n) {
        for (int k = 0; k < 100 && text_count(requests(), "get-latest") < n; ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return text_count(requests(), "get-latest");
    };
    mode("fail");
    EXPECT_EQ(edit_mode(), "200");
    EXPECT_EQ(asked(2), 2);
    EXPECT_EQ(title(), "{\"original\":\"Portal Title\",\"translation\":\"Portal Title\"}");
    mode("nolang");
    EXPECT_EQ(edit_mode(), "200");
    EXPECT_EQ(asked(3), 3);
    EXPECT_EQ(server.log_count_within("Language entry reg_index title has no language", 10), 1);
    EXPECT_EQ(title(), "{\"original\":\"\",\"translation\":\"\"}");

    // An edit is reported with the installation code, "keep" "N".
    EXPECT_EQ(json_dict_save(), " 200");
    for (int n = 0; n < 100 && requests().find("add-translation") == std::string::npos; ++n)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_NE(requests().find("{\"action\":\"add-translation\",\"file\":\"reg_index\",\"entry\":\"title\","
                              "\"lang\":\"en\",\"user\":\"INST-7\",\"keep\":\"N\",\"content\":\"Edited\"}"),
              std::string::npos)
        << requests();
    // An entry that the REST dictionary asks to keep goes as "keep" "Y" in
    // English only.
    const auto kept = [&](const char* language) {
        return as("super", "POST", "/rest/system/dict",
                  std::string(R"({"file":"usr_index.htm","item":"heading","lang":")") + language +
                      R"(","content":"Kept","keep":true})");
    };
    EXPECT_EQ(kept("en"), "{}");
    EXPECT_EQ(kept("de"), "{}");
    const std::string reported = "{\"action\":\"add-translation\",\"file\":\"usr_index\",\"entry\":\"heading\",\"lang\":";
    for (int n = 0; n < 100 && text_count(requests(), reported) < 2; ++n)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_NE(requests().find(reported + "\"en\",\"user\":\"INST-7\",\"keep\":\"Y\",\"content\":\"Kept\"}"),
              std::string::npos)
        << requests();
    EXPECT_NE(requests().find(reported + "\"de\",\"user\":\"INST-7\",\"keep\":\"N\",\"content\":\"Kept\"}"),
              std::string::npos)
        << requests();
}

namespace {

void editor_rows(int32_t, int32_t a40, int32_t) { set_extension_column(a40, "web_pass", "web40"); }

std::string line_after(const std::string& out, const std::string& start) {
    const size_t at = out.find(start);
    return at == std::string::npos ? "" : out.substr(at + start.size(), out.find('\n', at) - at - start.size());
}

}  // namespace

TEST_F(admin_pages, the_template_editor_in_chromium) {
    if (const std::string missing = browser_peer_missing(); !missing.empty()) GTEST_SKIP() << missing;
    ASSERT_NO_FATAL_FAILURE(start_server("text_editors", editor_rows));
    ASSERT_EQ(log_in("user", "40@pbx.example", "web40").size(), 22u);
    const std::string spki = certificate_spki(https_port);
    ASSERT_FALSE(spki.empty());
    const auto editor = [&](const char* mode) {
        return run_command(
            "timeout 150 " + std::string(debian_python3) +
            " " CALVORN_SOURCE_DIR "/tests/app/text_editors.py https://localhost:" + std::to_string(https_port) + " '" +
            spki + "' admin '" + super_password() + "' " + mode + " 2>&1");
    };
    const auto user_page = [&] { return run_command(curl("user") + url("/usr_classic.htm")); };
    const std::string before = user_page();
    ASSERT_NE(before.find("<h1>"), std::string::npos) << before.substr(0, 2000);

    std::string out = editor("edit");
    EXPECT_EQ(line_after(out, "landed "), "reg_index.htm") << out;
    EXPECT_EQ(line_after(out, "loaded "), "True") << out;
    EXPECT_EQ(line_after(out, "saved "), "reg_templates.htm") << out;
    EXPECT_NE(user_page().find("<h1>Edited heading</h1>"), std::string::npos) << out;

    out = editor("builtin");
    EXPECT_EQ(line_after(out, "builtin "), "True") << out;
    EXPECT_EQ(user_page(), before);
}

namespace {

// 41 reads the pages in German; the system's "translation.txt" has a German
// column, and the system's dictionary German texts.
void translation_rows(int32_t, int32_t, int32_t a41) {
    set_extension_column(a41, "web_pass", "web41");
    set_extension_column(a41, "lang_web", "de");
    db_table& pages = memory_table(table_id::webpages);
    const int32_t row = pages.new_row(false);
    pages.set(row, str("name"), str("translation.txt"), db_write::none);
    pages.set(row, str("domain"), str(), db_write::none);
    pages.set(row, str("user"), str(), db_write::none);
    pages.set(row, str("content"), str("file\titem\ten\tde\nusr_classic\theading\tHome\tStart\n"), db_write::none);
    pages.write_row(row, true);
    // German is a language of the dictionary from the start.
    const int32_t dict = pages.new_row(false);
    pages.set(dict, str("name"), str("dict.json"), db_write::none);
    pages.set(dict, str("domain"), str(), db_write::none);
    pages.set(dict, str("user"), str(), db_write::none);
    pages.set(dict, str("content"), str("{\"de\":{\"usr_classic\":{\"heading\":\"Start\"}}}"), db_write::none);
    pages.write_row(dict, true);
}

}  // namespace

TEST_F(admin_pages, the_translation_editor_in_chromium) {
    if (const std::string missing = browser_peer_missing(); !missing.empty()) GTEST_SKIP() << missing;
    ASSERT_NO_FATAL_FAILURE(start_server("translation_editor", translation_rows));
    const std::string spki = certificate_spki(https_port);
    ASSERT_FALSE(spki.empty());
    const std::string out = run_command(
        "timeout 150 " + std::string(debian_python3) +
        " " CALVORN_SOURCE_DIR "/tests/app/text_editors.py https://localhost:" + std::to_string(https_port) + " '" +
        spki + "' admin '" + super_password() + "' translate 2>&1");
    EXPECT_EQ(line_after(out, "lines "), "True") << out;
    EXPECT_EQ(line_after(out, "posted "), "reg_translations.htm") << out;
    const auto german_page = [&] {
        EXPECT_EQ(log_in("german", "41@pbx.example", "web41").size(), 22u);
        return run_command(curl("german") + url("/usr_classic.htm"));
    };
    EXPECT_NE(german_page().find("<h1>Neue Startseite</h1>"), std::string::npos) << out;
    // The next start reads the saved dictionary.
    ASSERT_TRUE(server.restart()) << case_file_text(server.dir + "/server.log");
    ASSERT_TRUE(wait_for_listener(server.pid, server.dir, https_port));
    EXPECT_NE(german_page().find("<h1>Neue Startseite</h1>"), std::string::npos);
}

TEST_F(admin_pages, the_account_form_asks_while_typing_in_chromium) {
    if (const std::string missing = browser_peer_missing(); !missing.empty()) GTEST_SKIP() << missing;
    ASSERT_NO_FATAL_FAILURE(start_server("account_questions", admin_rows));
    const std::string spki = certificate_spki(https_port);
    ASSERT_FALSE(spki.empty());
    const std::string out = run_command("timeout 150 " + std::string(debian_python3) +
                                        " " CALVORN_SOURCE_DIR "/tests/app/account_questions.py https://localhost:" +
                                        std::to_string(https_port) + " '" + spki + "' boss@pbx.example Boss-Pw-1 2>&1");
    EXPECT_EQ(line_after(out, "landed "), "dom_index.htm") << out;
    EXPECT_EQ(line_after(out, "existing "), "200 Already Exists") << out;
    EXPECT_EQ(line_after(out, "free "), "404") << out;
    EXPECT_NE(line_after(out, "suggested ").find("<b>x</b>"), std::string::npos) << out;
    EXPECT_EQ(line_after(out, "markup "), "False") << out;
}

namespace {

// 40 of our domain and 50 of "other.example" read their pages; "boss"
// administers our domain.
void browser_form_rows(int32_t domain, int32_t a40, int32_t) {
    set_extension_column(a40, "web_pass", "web40");
    add_admin_row("boss", domain, "Boss-Pw-1");
    create_domain({str("other.example")});
    set_extension_column(real_call_extension(find_domain_exact(str("other.example")), "50", "sip-50"), "web_pass",
                         "web50");
}

}  // namespace

TEST_F(admin_pages, a_domain_template_and_an_uploaded_certificate_from_chromium) {
    if (const std::string missing = browser_peer_missing(); !missing.empty()) GTEST_SKIP() << missing;
    ASSERT_NO_FATAL_FAILURE(start_server("admin_forms", browser_form_rows));
    ASSERT_EQ(log_in_super("super").size(), 22u);
    ASSERT_EQ(log_in("ours", "40@pbx.example", "web40").size(), 22u);
    ASSERT_EQ(log_in("theirs", "50@other.example", "web50").size(), 22u);
    const std::string key = server.dir + "/imported.key", chain = server.dir + "/imported.pem";
    run_command("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + key + " -out " + chain +
                " -days 2 -subj /CN=imported.test/OU=Lab -addext subjectAltName=DNS:localhost 2>&1");
    // The browser takes the built-in certificate and the one it imports.
    const std::string served = certificate_spki(https_port);
    std::string imported =
        run_command("openssl pkey -in " + key + " -pubout -outform der | openssl dgst -sha256 -binary | base64");
    ASSERT_EQ(served.size(), 44u);
    ASSERT_EQ(imported.size(), 45u);
    imported.pop_back();
    const auto subject = [&] {
        return run_command("openssl s_client -connect 127.0.0.1:" + std::to_string(https_port) +
                           " -servername localhost </dev/null 2>/dev/null | openssl x509 -noout -subject");
    };
    ASSERT_EQ(subject().find("imported.test"), std::string::npos);
    // curl trusts whichever of the two certificates the port presents.
    const std::string both = server.dir + "/both.pem";
    run_command("cat " + server.dir + "/root_ca.pem " + chain + " > " + both);
    const auto trusting = [&](const std::string& who) {
        std::string command = curl(who);
        return command.replace(command.find(server.dir + "/root_ca.pem"), server.dir.size() + 12, both);
    };
    const auto user_page = [&](const std::string& who) { return run_command(trusting(who) + url("/usr_classic.htm")); };
    const std::string default_page = user_page("theirs");
    ASSERT_NE(default_page.find("<h1>"), std::string::npos) << default_page.substr(0, 2000);

    const std::string out =
        run_command("timeout 150 " + std::string(debian_python3) +
                    " " CALVORN_SOURCE_DIR "/tests/app/admin_forms.py https://localhost:" + std::to_string(https_port) +
                    " '" + served + "," + imported + "' boss@pbx.example Boss-Pw-1 admin '" + super_password() + "' " +
                    key + " " + chain + " default 2>&1");
    EXPECT_EQ(line_after(out, "landed "), "dom_index.htm") << out;
    EXPECT_EQ(line_after(out, "editor "), "reg_templates.htm") << out;
    EXPECT_EQ(line_after(out, "loaded "), "True") << out;
    EXPECT_EQ(line_after(out, "saved "), "reg_templates.htm") << out;
    EXPECT_EQ(line_after(out, "admin "), "reg_classic.htm") << out;
    EXPECT_EQ(line_after(out, "imported "), "reg_classic.htm") << out;

    // The domain administrator changed its own domain's page only.
    EXPECT_NE(user_page("ours").find("<h1>Our domain heading</h1>"), std::string::npos) << out;
    EXPECT_EQ(user_page("theirs"), default_page);

    // The uploaded files are what the HTTPS port presents, and their row
    // is listed.
    EXPECT_NE(subject().find("imported.test"), std::string::npos) << out;
    EXPECT_NE(run_command(trusting("super") + url("/rest/system/certs")).find("imported.test"), std::string::npos);
    // The rows of the imported subject in the certificate table's folder.
    const auto rows = [&] {
        std::vector<std::string> ids;
        for (const auto& entry : std::filesystem::directory_iterator(server.dir + "/certificates"))
            if (case_file_text(entry.path().string()).find("imported.test") != std::string::npos)
                ids.push_back(entry.path().stem().string());
        return ids;
    };
    EXPECT_EQ(rows().size(), 1u);
    // The same subject and kind once more updates its row; another kind
    // adds one.
    const auto import = [&](const char* type) {
        return run_command(trusting("super") + "-o /dev/null -w '%{http_code}' -F importcert=1 -F type=" + type +
                           " -F 'private=<" + key + "' -F 'public=<" + chain + "' " + url("/reg_index.htm"));
    };
    EXPECT_EQ(import("default"), "200");
    EXPECT_EQ(rows().size(), 1u);
    EXPECT_EQ(import("client"), "200");
    EXPECT_EQ(rows().size(), 2u);
    for (const std::string& id : rows())
        EXPECT_EQ(run_command(trusting("super") + "-o /dev/null -w '%{http_code}' --data 'deletecert=" + id + "' " +
                              url("/reg_index.htm")),
                  "200");
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(subject().find("imported.test"), std::string::npos);
}

namespace {

// A gateway trunk knows the caller's phone by its port and sends its calls
// to 40; the domain masks the last digits of listed numbers.
int in_place_caller_port = 0;

void in_place_rows(int32_t domain, int32_t a40, int32_t a41) {
    admin_rows(domain, a40, a41);
    set_extension_column(a40, "web_pass", "web40");
    set_extension_column(a40, "mb_enable", "false");
    memory_table(table_id::domains).set(domain, str("lastdigits"), str("true"), db_write::notify);
    add_gateway_trunk(domain, "carrier", in_place_caller_port, "40");
}

}  // namespace

// A real call from +491701234567 (baresip) through the trunk to 40
// (baresip): the call summary of the pages shows a system administrator
// who looks at 40 the number with its last four digits masked, and 40
// itself the whole number.  Then headless Chromium: the system
// administrator edits the page title in place through the page's own
// script ("dict-load", then "dict-save"), which the page shows after a
// reload and the saved dictionary holds; the domain administrator's
// "dict-save" from its page is refused with 403 and changes nothing.
TEST_F(admin_pages, call_summaries_and_texts_edited_in_place) {
    if (run_command("command -v baresip").empty()) GTEST_SKIP() << "baresip is not installed";
    ASSERT_NO_FATAL_FAILURE(claim_phone_block());
    in_place_caller_port = phone_block + 12;
    ASSERT_NO_FATAL_FAILURE(start_server("in_place", in_place_rows, "<log_event_trunk>8</log_event_trunk>"));
    ASSERT_TRUE(server.trunk_discovered()) << server.lines_with("runk");
    ASSERT_EQ(log_in("user", "40@pbx.example", "web40").size(), 22u);
    // The system administrator's session of a user of the domain.
    const std::string host = "-H 'Host: pbx.example' ";
    EXPECT_EQ(run_command(curl("looker") + host + "-o /dev/null -w '%{http_code}' " +
                          url("/reg_index.htm?page=reg_index.htm&username=ops&password=Ops-Pw-1&user=40")),
              "200");

    peer_process callee, caller;
    ASSERT_NO_FATAL_FAILURE(start_phone(callee, 0, "40", "auto", 30));
    ASSERT_NO_FATAL_FAILURE(start_phone(caller, 1, "+491701234567", "auto", 30, "40", false, 0, 3));
    ASSERT_TRUE(call_ended(1)) << server.call_lines() << case_file_text(phone_log("+491701234567"));
    const std::string list = R"({"action":"load-cdr-summary","length":5})";
    std::string own = json("user", list);
    for (int n = 0; n < 100 && own.find("[{") == std::string::npos; ++n) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        own = json("user", list);
    }
    EXPECT_NE(own.find("+491701234567"), std::string::npos) << own;
    const std::string looked = json("looker", list, host);
    EXPECT_NE(looked.find("+49170123XXXX"), std::string::npos) << looked;
    EXPECT_EQ(looked.find("+491701234567"), std::string::npos) << looked;
    EXPECT_EQ(looked.find("\"trunks\":[]"), std::string::npos) << looked;
    EXPECT_EQ(json("user", R"({"action":"count-cdr-summary"})"), "1 200");
    EXPECT_EQ(json("user", R"({"action":"count-cdr-summary","missed":true})"), "0 200");

    if (const std::string missing = browser_peer_missing(); !missing.empty()) GTEST_SKIP() << missing;
    const std::string spki = certificate_spki(https_port);
    ASSERT_FALSE(spki.empty());
    const std::string password = case_file_text(server.dir + "/admin_password.txt");
    const std::string out =
        run_command("timeout 150 " + std::string(debian_python3) + " " CALVORN_SOURCE_DIR
                    "/tests/app/text_in_place.py https://localhost:" + std::to_string(https_port) + " '" + spki +
                    "' admin '" + password.substr(6, password.find_last_not_of("\r\n") - 5) +
                    "' boss@pbx.example Boss-Pw-1 2>&1");
    EXPECT_EQ(line_after(out, "landed "), "reg_index.htm") << out;
    EXPECT_EQ(line_after(out, "heading "), "System administration") << out;
    EXPECT_EQ(line_after(out, "prompt "), "System administration") << out;
    EXPECT_NE(out.find("sent {\"action\":\"dict-load\",\"id\":\"reg_classic#title\"} -> 200 "
                       "{\"original\":\"System administration\",\"translation\":\"System administration\"}\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("sent {\"action\":\"dict-save\",\"id\":\"reg_classic#title\",\"text\":\"Edited in place\"} "
                       "-> 200 \n"),
              std::string::npos)
        << out;
    EXPECT_EQ(line_after(out, "title "), "Edited in place") << out;
    EXPECT_NE(out.find("landed dom_index.htm\n"), std::string::npos) << out;
    EXPECT_EQ(line_after(out, "refused "), "403 ") << out;
    ASSERT_EQ(log_in_super("super").size(), 22u);
    EXPECT_EQ(json("super", R"({"action":"dict-load","id":"reg_classic#title"})"),
              "{\"original\":\"Edited in place\",\"translation\":\"Edited in place\"} 200");
    const std::string saved =
        case_file_text(server.dir + "/pbxaui/dict.json") + case_file_text(server.dir + "/pbxwebai/dict.json");
    EXPECT_NE(saved.find("Edited in place"), std::string::npos);
    EXPECT_EQ(saved.find("Mine"), std::string::npos);
}
