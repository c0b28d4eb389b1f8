// The check-sync resources on the world of rest_fixture.h, with the script
// text and the requests to the phones recorded: an account's phones, one
// registration the account holds (never another account's), the restart
// form only for "reboot=true", and a domain's enabled extensions.
#include "rest/phone_check_sync.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accounts/account_change_services.h"
#include "accounts/account_names.h"
#include "rest_fixture.h"

namespace {

// Lives outside the fixture so that a lambda without captures can write to it. Each helper empties
// it before its call, so notices of an earlier call never show up in a later answer.
std::vector<std::string>& notices() {
    static std::vector<std::string> n;
    return n;
}

// Extensions 40 and 41 of one domain hold one registration each, r40 and r41. With two of them a
// test can tell whether a notice went to the right phone, to both or to none.
class phone_check_sync : public rest_world {
protected:
    int32_t r40 = 0, r41 = 0;

    void SetUp() override {
        rest_world::SetUp();
        notices().clear();
        account_change_services& s = account_change_services_to_install();
        // The restart text needs both the flag and the agent "desk" from the registration row. An
        // expected "reboot=true" therefore also proves that the row's agent reached the script.
        s.js_check_sync = [](const str& ua, bool reboot) {
            return str(ua == "desk" && reboot ? "check-sync;reboot=true" : "check-sync");
        };
        // Only the registration and the event are kept; the account and the other texts are
        // dropped.
        s.post_to_http_registration = [](int32_t, int32_t registration, const str& event, const str&, const str&) {
            notices().push_back(std::to_string(registration) + " " + std::string(event.view()));
        };
        // The accounts come from the base SetUp, so the registrations can be made only after it.
        r40 = binding(a40);
        r41 = binding(a41);
    }
    void TearDown() override {
        account_change_services_to_install().js_check_sync = nullptr;
        account_change_services_to_install().post_to_http_registration = nullptr;
        rest_world::TearDown();
    }
    // The account is written as both "fuser" and "tuser", and its domain is looked up, so the row
    // agrees with the account it belongs to. The agent must stay "desk" for the fake script above.
    static int32_t binding(int32_t account) {
        const std::string id = std::to_string(account);
        return row(table_id::registrations, {{"domain", std::to_string(account_domain(account))},
                                             {"fuser", id},
                                             {"tuser", id},
                                             {"contact", "sip:" + id + "@192.0.2.7"},
                                             {"user_agent", "desk"}});
    }
    // The answer, then the notices sent, which are emptied.
    std::string user(const char* query, int32_t account = 0, const char* method = "GET") {
        // Account 0 stands for extension 40. With r40 = 7 a plain call gives "200 application/json
        // true | 7 check-sync"; when nothing was sent the text ends after the answer.
        notices().clear();
        rest_user_check_sync(*c, account ? account : a40, str(method), str(query));
        std::string out = queued_answer();
        for (const std::string& n : notices()) out += " | " + n;
        return out;
    }
    // The notices are appended in the order they were sent, so comparing the whole text checks
    // their order too.
    std::string domain_form(const char* query, const char* method = "GET") {
        notices().clear();
        rest_domain_check_sync(*c, domain, str(method), str(query));
        std::string out = queued_answer();
        for (const std::string& n : notices()) out += " | " + n;
        return out;
    }
};

TEST_F(phone_check_sync, the_restart_form_only_for_reboot_true) {
    bind_session(session_level_user, a40, domain);
    const std::string sync = "200 application/json true | " + std::to_string(r40) + " check-sync";
    const std::string restart = "200 application/json true | " + std::to_string(r40) + " check-sync;reboot=true";
    // The second variable is built from the first, which works because declarators are initialised
    // from left to right.
    const std::string only_own = "id=" + std::to_string(r40), own_restart = only_own + "&reboot=true";
    // Only the exact text "true" restarts: "1" and "TRUE" give the plain form. "id=0" acts like a
    // query without an id, unlike an id that matches no registration.
    const std::pair<std::string, std::string> cases[] = {
        {"", sync},           {"reboot=true", restart}, {"reboot=1", sync}, {"reboot=TRUE", sync},
        {only_own, sync},     {own_restart, restart},   {"id=0", sync},
    };
    for (const auto& [query, answer] : cases) EXPECT_EQ(user(query.c_str()), answer) << query;
}

// Another account's phone, or a registration that is not there, gets
// nothing; the answer is still true.
TEST_F(phone_check_sync, a_registration_of_another_account_is_sent_nothing) {
    bind_session(session_level_user, a40, domain);
    // The caller may use its own account, so these are not refusals. The ids are a real
    // registration of extension 41, one that does not exist, and a negative one, which is not
    // taken for "no id" as 0 is.
    for (const std::string& q : {"id=" + std::to_string(r41) + "&reboot=true", std::string("id=99999"), std::string("id=-3")})
        EXPECT_EQ(user(q.c_str()), "200 application/json true") << q;
}

TEST_F(phone_check_sync, the_domain_form_leaves_out_disabled_extensions) {
    bind_session(session_level_domain_admin, 0, domain);
    EXPECT_EQ(domain_form(""), "200 application/json true | " + std::to_string(r40) + " check-sync | " +
                                   std::to_string(r41) + " check-sync");
    // The registration of extension 41 stays in its table; only the account changes. The second
    // call must therefore skip it because of the account's state.
    memory_table(table_id::users).set(a41, str("disabled"), str("true"), db_write::none);
    EXPECT_EQ(domain_form("reboot=true"), "200 application/json true | " + std::to_string(r40) + " check-sync;reboot=true");
}

TEST_F(phone_check_sync, refusals_and_other_methods_send_nothing) {
    // The capture has to exist before the calls whose log lines are searched below.
    log_capture log(log_category::webserver, 4);
    bind_session(session_level_domain_admin, 0, domain);
    // The answer is status, content type and body joined by blanks, so an empty type and body
    // leave two blanks at the end. A notice would add " | " and fail the comparison.
    EXPECT_EQ(user("", a40, "POST"), "404  ");
    EXPECT_EQ(domain_form("", "DELETE"), "404  ");
    EXPECT_NE(log.text().find("REST: Unsupported call"), std::string::npos);
    // Extension 41 asks for the phones of extension 40: sharing a domain is not enough, and a
    // plain user may not use the domain form at all.
    bind_session(session_level_user, a41, domain);
    EXPECT_EQ(user(""), "403  ");
    EXPECT_EQ(domain_form(""), "403  ");
    bind_session(session_level_user, o40, other);
    EXPECT_EQ(user(""), "403  ");
    // The level alone does not suffice either, as this administrator belongs to the other domain.
    bind_session(session_level_domain_admin, 0, other);
    EXPECT_EQ(domain_form(""), "403  ");
}

}  // namespace
