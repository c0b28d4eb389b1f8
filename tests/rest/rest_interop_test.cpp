// The REST entry behind the web server, against curl on loopback, served
// by this thread's main loop: Basic credentials of the administrator
// through the request dispatcher to the agent group's report e-mail (and
// its refusals), the pre-flight answer to a browser's session, the 404
// of a resource that is not there, and the kept lists after a change.
// Every peer runs under "timeout".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rest/rest_services.h"
#include "rest_curl_fixture.h"

namespace {
std::string& mails() {
    static std::string s;
    return s;
}

using rest_interop = rest_curl_world;
}  // namespace

// The administrator's Basic credentials reach the report e-mail; without
// them, or with a wrong password, 403; without a report sender, 501.
TEST_F(rest_interop, basic_credentials_through_the_web_server) {
    const std::string path = "/rest/acd/73@pbx.example/email/a@x.example;b@x.example/30";
    const std::string code = "-o /dev/null -w '%{http_code}\\n'";
    rest_services_to_install().send_acd_report_email = nullptr;
    std::string out = serve_while(curl(code, path) + "; " + curl(code + " -u admin:wrong", path) + "; " +
                                  curl(code + " -u admin:admin-pw", path));
    EXPECT_EQ(out, "403\n403\n501\n");
    rest_services_to_install().send_acd_report_email = [](int32_t, const str& to, int32_t days, const str& period,
                                                          const str&) {
        mails() += std::string(to.view()) + " " + std::to_string(days) + " " + std::string(period.view()) + "\n";
    };
    out = serve_while(curl("-D - -u admin:admin-pw", path));
    EXPECT_EQ(out.rfind("HTTP/1.1 200 Ok\r\n", 0), 0u) << out;
    EXPECT_NE(out.find("Content-Type: application/json\r\n"), std::string::npos) << out;
    EXPECT_EQ(out.substr(out.size() - 4), "true") << out;
    EXPECT_EQ(mails(), "a@x.example;b@x.example 30 month\n");
}

// A browser's pre-flight with its session: the session's Origin and the
// session time-out as Max-Age; without the session, 403.  A resource that
// is not there: 404 with an empty body.
TEST_F(rest_interop, preflight_and_missing_resources) {
    setting(setting_cors_origins, "https://app.example");
    add_user_session("s1", a40, domain, "https://app.example");
    std::string out = serve_while(
        curl("-X OPTIONS -D - -b session=s1 -H 'Origin: https://app.example'", "/rest/user/self/log") + "; " +
        curl("-X OPTIONS -D -", "/rest/user/self/log") + "; " + curl("-D -", "/rest/domain/pbx.example/no_such_resource"));
    EXPECT_NE(out.find("HTTP/1.1 200 Ok\r\nAccess-Control-Allow-Origin: https://app.example\r\n"
                       "Access-Control-Allow-Methods: POST, PUT, DELETE, GET, OPTIONS\r\n"
                       "Access-Control-Allow-Headers: Content-Type\r\nAccess-Control-Allow-Credentials: true\r\n"
                       "Access-Control-Max-Age: 600\r\nContent-Length: 0\r\nX-Content-Type-Options: nosniff\r\n\r\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nX-Content-Type-Options: nosniff\r\n\r\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("HTTP/1.1 404 Not Found\r\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("<html"), std::string::npos) << out;
}

// The kept lists through the web server: after a change over REST, the
// next GET of each list shows it, and the same GET with deflate inflates
// to the same bytes as the plain one.
TEST_F(rest_interop, kept_lists_show_a_change_made_over_rest) {
    const std::string admin = "-u admin:admin-pw";
    const char* const lists[] = {"/rest/domain/pbx.example/users", "/rest/domain/pbx.example/userlist/extensions",
                                 "/rest/domain/pbx.example/extensions?page=1&size=10", "/rest/system/users"};
    // Each answer ends with a line of its own (the lists hold line breaks).
    const std::string end = "; echo; echo '@@'; ";
    std::string script;
    for (const char* list : lists) script += curl(admin, list) + end;
    script += curl(admin + " -X PUT -H 'Content-Type: application/json' -d '{\"first_name\":\"Ada\"}'",
                   "/rest/domain/pbx.example/user_settings/40") + end;
    for (const char* list : lists) script += curl(admin, list) + end + curl(admin + " --compressed", list) + end;
    const std::string out = serve_while(script);
    std::vector<std::string> lines;
    for (size_t at = 0, stop; (stop = out.find("\n@@\n", at)) != std::string::npos; at = stop + 4)
        lines.push_back(out.substr(at, stop - at));
    ASSERT_EQ(lines.size(), 13u) << out;
    EXPECT_EQ(lines[4], "{}");
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(lists[i]);
        const std::string& before = lines[i];
        const std::string& after = lines[5 + 2 * i];
        EXPECT_EQ(before.find("Ada"), std::string::npos) << before;
        EXPECT_NE(after.find("Ada"), std::string::npos) << after;
        EXPECT_EQ(lines[6 + 2 * i], after) << "deflated";
    }
}

// The deletions through curl: a list of domain names (empty names skipped)
// deletes each domain with its accounts; an account deletion answers
// "true", and "false" for a disabled account, which counts as absent.
TEST_F(rest_interop, curl_deletes_accounts_and_domains) {
    const std::string del = "-X DELETE -u admin:admin-pw";
    memory_table(table_id::users).set(hunt, str("disabled"), str("true"), db_write::none);
    std::string out = serve_while(curl(del, "/rest/domain/pbx.example/addacc/74") + "; echo; " +
                                  curl(del, "/rest/domain/pbx.example/addacc/41"));
    EXPECT_EQ(out, "false\ntrue");
    EXPECT_TRUE(memory_table(table_id::users).exists(hunt));
    EXPECT_FALSE(memory_table(table_id::users).exists(a41));
    out = serve_while(curl(del, "/rest/system/domains/pbx.example,,other.example"));
    EXPECT_EQ(out, "true");
    EXPECT_EQ(find_domain_exact(str("pbx.example")), 0);
    EXPECT_EQ(find_domain_exact(str("other.example")), 0);
    EXPECT_FALSE(memory_table(table_id::users).exists(a40));
    EXPECT_FALSE(memory_table(table_id::users).exists(o40));
    EXPECT_FALSE(memory_table(table_id::users).exists(hunt));
}

// The domain backup through curl: the download is a tar archive whose
// first member is "domain.xml", under a file name of the date and the
// domain; uploaded into another domain it adds the accounts that domain
// lacks (its own 40 stays the only 40).
TEST_F(rest_interop, curl_downloads_a_domain_backup_and_restores_it_elsewhere) {
    const std::string admin = "-u admin:admin-pw";
    std::string out = serve_while(curl(admin + " -D headers.txt -o backup.tar", "/rest/system/domains/pbx.example") +
                                  " && cat headers.txt && tar tf backup.tar");
    EXPECT_NE(out.find("Content-Type: application/x-tar\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("-pbx.example.tar\""), std::string::npos) << out;
    EXPECT_NE(out.find("\r\n\r\ndomain.xml\n"), std::string::npos) << out;
    int32_t before = find_account(other, str("40"));
    out = serve_while(curl(admin + " -X PUT --data-binary @backup.tar -H 'Content-Type: application/x-tar'",
                           "/rest/system/domains/other.example") +
                      "; rm -f backup.tar headers.txt");
    EXPECT_EQ(out, "true");
    EXPECT_EQ(find_account(other, str("40")), before);
    EXPECT_NE(find_account(other, str("41")), 0);
    EXPECT_NE(find_account(other, str("74")), 0);
    EXPECT_EQ(find_account(domain, str("41")), a41) << "the source domain is untouched";
}
