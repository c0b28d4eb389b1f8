// The web-login history: merged successes, counted failures, pruning, the
// switch-off, and the two lists with their paging and access.
#include "rest/login/web_login_history.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/disk_table.h"
#include "login_fixture.h"

namespace {
class web_login_history_test : public login_world {
protected:
    void SetUp() override {
        login_world::SetUp();
        disk_table_of(table_id::weblogin).delete_all();
        user_agent("curl/7.88.1");
        setting(setting_login_storage_duration, "1209600");
    }
    // "failures/success" of the rows of that account, oldest first.
    static std::string rows(const char* account) {
        disk_table& t = disk_table_of(table_id::weblogin);
        std::string out;
        for (int row : t.select(str("account"), str(account))) {
            if (!out.empty()) out += ' ';
            out += std::string(t.get(row, str("failures")).view()) + "/" + std::string(t.get(row, str("success")).view());
        }
        return out;
    }
    std::string list(const char* query, bool system = true) {
        sent().clear();
        if (system)
            rest_system_weblogin(*c, str("GET"), str(query));
        else
            rest_domain_weblogin(*c, domain, str("GET"), str(query));
        return sent();
    }
};
}  // namespace

// Three logins from one browser within a day make one row; a fourth a day
// later starts a new one; another browser has its own.
TEST_F(web_login_history_test, successes_merge_per_browser_and_day) {
    for (int i = 0; i < 3; ++i) {
        unbind();
        ASSERT_NE(login("admin", "admin-pw"), "\"\"");
        advance_clock_s(600);
    }
    EXPECT_EQ(rows("admin"), "3/true");
    disk_table& t = disk_table_of(table_id::weblogin);
    int row = t.find(str("account"), str("admin"));
    EXPECT_EQ(parse_seconds_ms(t.get(row, str("stamp"))), now_ms() - 600000);
    EXPECT_EQ(text_of(t.get(row, str("ua"))), "curl/7.88.1");
    EXPECT_EQ(text_of(t.get(row, str("url"))), "http://pbx.example/");
    EXPECT_EQ(text_of(t.get(row, str("address"))), text_of(c->peer.to_string()));

    advance_clock_s(86400);
    unbind();
    login("admin", "admin-pw");
    user_agent("Mozilla/5.0 (X11)");
    unbind();
    login("admin", "admin-pw");
    EXPECT_EQ(rows("admin"), "3/true 1/true 1/true");
    int newest = 0;
    for (int r : t.select(str("account"), str("admin"))) newest = r;
    EXPECT_EQ(text_of(t.get(newest, str("ua"))), "Mozilla/5.0(X11)");
}

// Failures count in one row until the next success.
TEST_F(web_login_history_test, failures_count_until_a_success) {
    login("admin", "wrong");
    login("admin", "wrong");
    login("admin", "admin-pw");
    unbind();
    login("admin", "wrong");
    EXPECT_EQ(rows("admin"), "2/ 1/true 1/");
    disk_table& t = disk_table_of(table_id::weblogin);
    for (int row : t.select(str("account"), str("admin"))) EXPECT_EQ(text_of(t.get(row, str("domain"))), "");
}

// A failed attempt belongs to the domain its name names (after the at
// sign, else the host it came to), so that the domain's administrators
// find it in their history; the super administrator's belongs to none,
// and so does a name of a domain that does not exist.
TEST_F(web_login_history_test, failures_belong_to_the_domain_of_their_name) {
    const std::string own = std::to_string(domain);
    const struct {
        const char* name;
        std::string domain;
    } cases[] = {{"40@pbx.example", own}, {"41@PBX.example", own}, {"sys", own},
                 {"admin", ""},          {"40@nowhere.example", ""}};
    disk_table& t = disk_table_of(table_id::weblogin);
    for (const auto& k : cases) {
        login(k.name, "wrong");
        std::vector<int> rows;
        for (int row : t.select(str("account"), str(k.name))) rows.push_back(row);
        ASSERT_EQ(rows.size(), 1u) << k.name;
        EXPECT_EQ(text_of(t.get(rows[0], str("domain"))), k.domain) << k.name;
        EXPECT_EQ(text_of(t.get(rows[0], str("success"))), "") << k.name;
    }
}

// Rows older than login_storage_duration go at the next write of their
// domain (here the system-level rows: the super administrator's and a
// name of no domain); 0 keeps nothing; a negative age deletes all.
TEST_F(web_login_history_test, pruning_and_switching_off) {
    setting(setting_login_storage_duration, "0");
    login("admin", "wrong");
    EXPECT_EQ(rows("admin"), "");
    setting(setting_login_storage_duration, "100");
    login("admin", "wrong");
    advance_clock_s(100);
    login("nobody@nowhere.example", "wrong");
    EXPECT_EQ(rows("admin"), "");
    EXPECT_EQ(rows("nobody@nowhere.example"), "1/");
    setting(setting_login_storage_duration, "-1");
    login("admin", "wrong");
    EXPECT_EQ(rows("nobody@nowhere.example"), "");
    EXPECT_EQ(rows("admin"), "1/");
}

// The lists: the count without paging, pages counted from the newest, and
// only for the administrators.
TEST_F(web_login_history_test, lists_pages_and_access) {
    ASSERT_TRUE(login("admin", "admin-pw").size() == 22);
    EXPECT_EQ(body_of(list("")), "1");
    for (int i = 0; i < 11; ++i) {
        unbind();
        user_agent(("ua" + std::to_string(i)).c_str());
        login("sys", "sys-pw");
    }
    EXPECT_EQ(body_of(list("")), "12");
    std::string page = body_of(list("size=10"));
    EXPECT_EQ(occurrences(page, "{\"account\""), 10) << page;
    EXPECT_EQ(page.find("\"ua\":\"ua10\""), page.find("\"ua\":\"ua"));  // the newest first
    page = body_of(list("page=2&size=10"));
    EXPECT_EQ(occurrences(page, "{\"account\""), 2) << page;
    EXPECT_NE(page.find("\"account\":\"admin\",\"domain\":\"\",\"url\":\"http://pbx.example/\""), std::string::npos)
        << page;
    EXPECT_NE(page.find("\"failures\":1,\"success\":\"true\"}]"), std::string::npos) << page;
    EXPECT_EQ(body_of(list("page=0&size=-1")), body_of(list("page=1&size=25")));
    EXPECT_EQ(body_of(list("page=3&size=10")), "[]");
    sent().clear();
    rest_system_weblogin(*c, str("POST"), str());
    EXPECT_EQ(sent().substr(0, 22), "HTTP/1.1 404 Not Found");

    unbind();
    login("dom", "dom-pw");
    EXPECT_EQ(route_answer("/rest/system/weblogin", "GET"), "HTTP/1.1 403 Permission Denied");
    EXPECT_EQ(body_of(list("", false)), "1");
    EXPECT_NE(body_of(list("size=5", false)).find("\"account\":\"[dom@pbx.example]\",\"url\""), std::string::npos);
}
