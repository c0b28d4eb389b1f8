// The REST entry: the pre-flight answer byte for byte, the request log
// with its cut body and masked secrets, the request counters and their
// "Top" report, the counter report of the memory statistics, and the
// agent group's report e-mail with its rights and its missing sender.
#include "rest/rest_dispatch.h"

#include <gtest/gtest.h>

#include <string>

#include "crypto/digest.h"
#include "rest/request_counts.h"
#include "rest/rest_services.h"
#include "rest_fixture.h"

namespace {
class rest_dispatch_test : public rest_world {
protected:
    void TearDown() override {
        rest_services_to_install() = rest_services();
        rest_world::TearDown();
    }
};

void count(const std::string& path) { rest_count_request(str(path.data(), static_cast<int>(path.size()))); }

std::string& report_mail() {
    static std::string s;
    return s;
}
}  // namespace

// OPTIONS answers the pre-flight itself, raw, without being counted; a
// lower-case "options" is an ordinary request.  A session tied to an
// origin that is not the installation's own (nor listed in
// `cors_origins`) gets the 403 like one tied to none.
TEST_F(rest_dispatch_test, options_is_answered_byte_for_byte) {
    const char* path = "/rest/domain/pbx.example/users";
    setting(setting_cors_origins, "https://app.example");
    rest_dispatch(*c, str("OPTIONS"), str(path), str(), str(), str(), str());
    EXPECT_EQ(sent(), "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nX-Content-Type-Options: nosniff\r\n\r\n");
    for (const char* origin : {"", "https://evil.example:8443"}) {
        bind_session(session_level_user, a40, domain, origin);
        sent().clear();
        rest_dispatch(*c, str("OPTIONS"), str(path), str(), str(), str(), str());
        EXPECT_EQ(sent(), "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nX-Content-Type-Options: nosniff\r\n\r\n")
            << origin;
    }
    struct max_age_case {
        const char* session_timeout;
    } cases[] = {{"3600"}, {""}, {" 60x"}};
    for (const max_age_case& m : cases) {
        bind_session(session_level_user, a40, domain, "https://app.example");
        setting(setting_session_timeout, m.session_timeout);
        sent().clear();
        rest_dispatch(*c, str("OPTIONS"), str(path), str(), str(), str(), str());
        EXPECT_EQ(sent(), std::string("HTTP/1.1 200 Ok\r\n"
                                      "Access-Control-Allow-Origin: https://app.example\r\n"
                                      "Access-Control-Allow-Methods: POST, PUT, DELETE, GET, OPTIONS\r\n"
                                      "Access-Control-Allow-Headers: Content-Type\r\n"
                                      "Access-Control-Allow-Credentials: true\r\n"
                                      "Access-Control-Max-Age: ") +
                              m.session_timeout + "\r\nContent-Length: 0\r\nX-Content-Type-Options: nosniff\r\n\r\n");
    }
    EXPECT_EQ(rest_requests_counted(), 0);
    EXPECT_EQ(route(path, "options"), "rest_domain_users(" + std::to_string(domain) + ",options,B)");
    EXPECT_EQ(rest_requests_counted(), 1);
}

// The request log: method, path and query, the body as detail, cut at 4096
// bytes with "..." after a longer body; secrets masked.
TEST_F(rest_dispatch_test, requests_are_logged_with_the_body_cut_and_secrets_masked) {
    log_capture log(log_category::webserver, 8);
    std::string body(5000, 'x');
    rest_dispatch(*c, str("POST"), str("/rest/system/config"), str(body.data(), 5000), str("text/plain"), str(),
                  str("password=hush&page=2"));
    ASSERT_GE(global_log().entries.size(), 1u);
    const log_entry& first = global_log().entries.front();
    EXPECT_EQ(text_of(first.text), "REST: POST /rest/system/config?password=********&page=2...");
    EXPECT_EQ(first.attachment.length(), 4096);
    clear_log();
    rest_dispatch(*c, str("PUT"), str("/rest/system/config"), str("{\"pass\":\"hush\",\"n\":1}"),
                  str("application/json"), str(), str());
    ASSERT_GE(global_log().entries.size(), 1u);
    EXPECT_EQ(text_of(global_log().entries.front().text), "REST: PUT /rest/system/config");
    EXPECT_EQ(text_of(global_log().entries.front().attachment).find("hush"), std::string::npos);
}

// The 10 000th request, and the request that makes 1 000 distinct paths,
// each log one "Top" line and start the counts afresh.
TEST_F(rest_dispatch_test, the_top_paths_are_reported_and_the_counts_start_afresh) {
    log_capture log(log_category::webserver, 3);
    auto top_lines = [] {
        int n = 0;
        for (const log_entry& e : global_log().entries)
            if (text_of(e.text).rfind("Top ", 0) == 0) ++n;
        return n;
    };
    // Counts left by earlier cases in this process go with a report.
    for (int i = 0; i < rest_report_paths && rest_requests_counted() != 0; ++i) count("/earlier" + std::to_string(i));
    clear_log();
    for (int i = 0; i < 9999; ++i) count(i % 12 < 11 ? "/rest/a" + std::to_string(i % 12) : "/b");
    EXPECT_EQ(top_lines(), 0);
    count("/b");
    ASSERT_EQ(top_lines(), 1);
    const log_entry& report = global_log().entries.back();
    EXPECT_EQ(text_of(report.text), "Top 10 REST out of 10000 requests");
    // 834 for /b, a0, a1 and a2, 833 for the others, walked in path order
    // (/b, a0, a1, a10, a2, ...): a8 and a9 do not beat the smallest; of
    // equal counts the later entered comes first.
    EXPECT_EQ(text_of(report.attachment),
              "834: /rest/a2\n834: /rest/a1\n834: /rest/a0\n834: /b\n833: /rest/a7\n833: /rest/a6\n"
              "833: /rest/a5\n833: /rest/a4\n833: /rest/a3\n833: /rest/a10");
    EXPECT_EQ(rest_requests_counted(), 0);
    // A later path with a higher count pushes out the earliest entered of
    // the smallest.
    for (int i = 0; i < 3; ++i) count("/z");
    for (int i = 0; i < 998; ++i) count("/p" + std::to_string(i));
    EXPECT_EQ(top_lines(), 1);
    EXPECT_EQ(rest_paths_counted(), 999);
    count("/p998");
    EXPECT_EQ(top_lines(), 2);
    EXPECT_EQ(text_of(global_log().entries.back().text), "Top 10 REST out of 1002 requests");
    EXPECT_EQ(text_of(global_log().entries.back().attachment),
              "3: /z\n1: /p106\n1: /p105\n1: /p104\n1: /p103\n1: /p102\n1: /p101\n1: /p100\n1: /p10\n1: /p1");
    EXPECT_EQ(rest_paths_counted(), 0);
}

TEST_F(rest_dispatch_test, the_counter_report_names_the_tables_that_hold_entries) {
    EXPECT_EQ(text_of(rest_counters_json()), "{}");
    EXPECT_EQ(text_of(rest_counters_text({0, 2, 0, 5})), "{\"authorized_tokens\":2,\"notify_app_cobj_cache\":5}");
    EXPECT_EQ(text_of(rest_counters_text({1, 2, 3, 4})),
              "{\"async_sip_packets\":1,\"authorized_tokens\":2,\"notify_app_user_cache\":3,"
              "\"notify_app_cobj_cache\":4}");
}

// The agent group's report e-mail: the period by the days, the domain
// administrator's rights (403 without), and 501 without a sender.
TEST_F(rest_dispatch_test, the_agent_group_report_email) {
    rest_route_observer = nullptr;
    setting(setting_pw_user, "admin");
    setting(setting_pw_pass, std::string(md5_hex(str("admin-pw")).view()).c_str());
    const char* path = "/rest/acd/73@pbx.example/email/a@x.example;b@x.example/30";
    EXPECT_EQ(route(path), "HTTP/1.1 403 Permission Denied");
    basic("admin:admin-pw");
    EXPECT_EQ(route(path), "HTTP/1.1 501 Not Implemented");
    rest_services_to_install().send_acd_report_email = [](int32_t acd, const str& to, int32_t days, const str& period,
                                                          const str& format) {
        report_mail() += std::to_string(acd) + " " + text_of(to) + " " + std::to_string(days) + " " + text_of(period) +
                         " " + text_of(format) + "\n";
    };
    memory_table(table_id::domains).set(domain, str("cdr_as_att"), str("csv"), db_write::none);
    struct days_case {
        const char* days;
        const char* sent;
    } cases[] = {{"/30", "30 month csv"}, {"", "1 day csv"},       {"/0", "1 day csv"},
                 {"/2", "2 day csv"},     {"/3", "3 week csv"},    {"/20", "20 week csv"},
                 {"/21", "21 month csv"}, {"/60", "60 month csv"}, {"/61", "61 quarter csv"}};
    for (const days_case& d : cases) {
        report_mail().clear();
        std::string p = std::string("/rest/acd/73@pbx.example/email/a@x.example;b@x.example") + d.days;
        EXPECT_EQ(route(p), "HTTP/1.1 200 Ok") << p;
        EXPECT_EQ(sent().substr(sent().size() - 4), "true");
        EXPECT_EQ(report_mail(), std::to_string(acd) + " a@x.example;b@x.example " + d.sent + "\n") << p;
    }
    memory_table(table_id::users).set(acd, str("cdr_as_att"), str("html"), db_write::none);
    report_mail().clear();
    route("/rest/acd/73@pbx.example/email/a@x.example/7");
    EXPECT_EQ(report_mail(), std::to_string(acd) + " a@x.example 7 week html\n");
    // A domain administrator of another domain may not.
    report_mail().clear();
    c->request = str("GET /rest HTTP/1.1\r\n");
    bind_session(session_level_domain_admin, 0, other);
    EXPECT_EQ(route(path), "HTTP/1.1 403 Permission Denied");
    EXPECT_EQ(report_mail(), "");
}
