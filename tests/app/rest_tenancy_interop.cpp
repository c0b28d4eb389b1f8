// Tenants stay apart on every REST path of the server program, over HTTPS
// with curl: extension 40 and the domain administrator "boss" of
// "other.example" log in and walk every row of the route tables outside
// the system scope against "pbx.example" (its domain, its accounts by name,
// their addresses), with GET and with PUT: each answers 403 with an empty
// body, whatever the row's handler would have answered.  Their own domain
// still answers them, and "self" under the other domain's path is refused
// instead of naming the session's account there.
//
// The tier table against the same server: a caller without a sign-in,
// pbx.example's extension 40, its administrator "pboss" and the system
// administrator "ops" walk every row of the route tables, the system scope
// included, with GET and with PUT wherever the row's tier for the method
// (`rest_route_tiers`, the table the dispatcher reads) is above theirs:
// each is refused, 403 with an empty body, before its handler.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../rest/route_tables.h"
#include "accounts/domain_creation.h"
#include "rest/rest_routes.h"
#include "rest_over_https.h"

namespace {

// The call objects of the route tables in "pbx.example", each domain's
// emergency number, and "other.example" with its extension 40 (web
// password "web-o40") and its administrator "boss" ("boss-pw").
void tenancy_rows(int32_t domain, int32_t a40, int32_t) {
    const std::pair<const char*, const char*> objects[] = {{"60", "attendants"},  {"70", "ivrnodes"}, {"71", "hoots"},
                                                           {"72", "conferences"}, {"73", "acds"},     {"74", "hunts"}};
    for (const auto& [name, kind] : objects) {
        int32_t row = 0;
        kind_account(domain, name, kind, row);
    }
    memory_table(table_id::domains).set(domain, str("e911"), str("911-pbx"), db_write::notify);
    create_domain({str("other.example")});
    int32_t other = find_domain_exact(str("other.example"));
    memory_table(table_id::domains).set(other, str("e911"), str("112-other"), db_write::notify);
    int32_t o40 = real_call_extension(other, "40", "secret-o40");
    set_extension_column(o40, "web_pass", "web-o40");
    add_admin_row("boss", other, "boss-pw");
    set_extension_column(a40, "web_pass", "web-p40");
    add_admin_row("pboss", domain, "pboss-pw");
    add_admin_row("ops", 0, "ops-pw");
}

// The scope of a route table's path for `rest_route_tiers`.
std::string scope_of(const std::string& path) {
    const size_t begin = path.find('/', 1) + 1, end = path.find('/', begin);
    const std::string scope = path.substr(begin, end - begin);
    return scope == "domain" && path.find("/account/") != std::string::npos ? "domain account" : scope;
}

class rest_tenancy : public rest_over_https {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(start_server("rest_tenancy", tenancy_rows)); }
};

}  // namespace

TEST_F(rest_tenancy, a_user_and_a_domain_administrator_reach_nothing_of_another_domain) {
    ASSERT_EQ(log_in("user", "40@other.example", "web-o40").size(), 22u) << "the user's session id";
    ASSERT_EQ(log_in("boss", "boss@other.example", "boss-pw").size(), 22u) << "the administrator's session id";

    std::vector<std::string> paths;
    for (const route_table& t : route_tables) {
        if (std::string(t.path).rfind("/rest/system/", 0) == 0) continue;
        for (const auto& [word, handler] : t.rows) {
            std::string path = t.path;
            path.replace(path.find("%w"), 2, word);
            paths.push_back(path);
        }
    }
    ASSERT_GE(paths.size(), 120u);
    for (const char* who : {"user", "boss"}) {
        for (const char* method : {"GET", "PUT"}) {
            std::vector<std::string> lines = statuses(who, method, paths);
            ASSERT_EQ(lines.size(), paths.size()) << who << " " << method;
            for (size_t i = 0; i < paths.size(); ++i)
                EXPECT_EQ(lines[i].substr(0, 6), "403 0 ") << who << " " << method << " " << lines[i];
        }
    }

    // The user's own domain answers it; "self" under the other path does not.
    std::string own =
        run_command(curl("user") + url("/rest/domain/other.example/account/self/user_settings?name=emergency_numbers"));
    EXPECT_NE(own.find("112-other"), std::string::npos) << own;
    std::vector<std::string> self =
        statuses("user", "GET", {"/rest/domain/pbx.example/account/self/user_settings?name=emergency_numbers"});
    ASSERT_EQ(self.size(), 1u);
    EXPECT_EQ(self[0].substr(0, 6), "403 0 ") << self[0];
    std::string users = run_command(curl("boss") + url("/rest/domain/other.example/users"));
    EXPECT_NE(users.find("\"40\""), std::string::npos) << users;
}

TEST_F(rest_tenancy, no_caller_reaches_a_route_above_its_tier) {
    ASSERT_EQ(log_in("p40", "40@pbx.example", "web-p40").size(), 22u);
    ASSERT_EQ(log_in("pboss", "pboss@pbx.example", "pboss-pw").size(), 22u);
    ASSERT_EQ(log_in("ops", "ops", "ops-pw").size(), 22u);
    const std::pair<const char*, access_tier> callers[] = {{"nobody", access_tier::anyone},
                                                           {"p40", access_tier::user},
                                                           {"pboss", access_tier::domain_admin},
                                                           {"ops", access_tier::system_admin}};
    size_t walked = 0;
    for (const auto& [who, tier] : callers) {
        for (const char* method : {"GET", "PUT"}) {
            std::vector<std::string> paths;
            for (const route_table& t : route_tables)
                for (const auto& [word, handler] : t.rows) {
                    route_tiers tiers{};
                    ASSERT_TRUE(rest_route_tiers(str(scope_of(t.path).c_str()), str(word), tiers)) << t.path << word;
                    if (tier_reaches(tier, std::string(method) == "GET" ? tiers.reads : tiers.changes)) continue;
                    std::string path = t.path;
                    path.replace(path.find("%w"), 2, word);
                    paths.push_back(path);
                }
            if (paths.empty()) continue;
            std::vector<std::string> lines = statuses(who, method, paths);
            ASSERT_EQ(lines.size(), paths.size()) << who << " " << method;
            for (const std::string& line : lines)
                EXPECT_EQ(line.substr(0, 6), "403 0 ") << who << " " << method << " " << line;
            walked += paths.size();
        }
    }
    // Below the system administrators, most of the table; the system
    // administrator is refused the software update's start, the script
    // and the file editor (both methods).
    EXPECT_GE(walked, 700u);
    std::vector<std::string> top = statuses("ops", "PUT", {"/rest/system/swupdate", "/rest/system/script",
                                                           "/rest/system/textedit"});
    ASSERT_EQ(top.size(), 3u);
    for (const std::string& line : top) EXPECT_EQ(line.substr(0, 6), "403 0 ") << line;
}
