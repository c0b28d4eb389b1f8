// What a refused REST request counts towards the automatic blacklist:
// every access check (system, super and domain administrator, user, and
// the agent's own login resource) against a caller with the right
// password, with the right password but without the right, with a wrong
// password and without credentials, by Basic credentials and by session.
// The peer's failure count moves only for the wrong passwords, by one
// report per request however many checks of that request refuse it; right
// Basic credentials grant the connection whatever the answer.
#include <gtest/gtest.h>

#include <string>

#include "login_fixture.h"
#include "rest/agent_login.h"
#include "rest/rest_access.h"
#include "system/blacklist.h"
#include "web/http/http_authentication.h"

namespace {

enum class caller_kind { right, without_right, wrong, none };

// A caller of one kind, by Basic credentials or by session.
struct caller_case {
    caller_kind kind;
    const char* basic;  // "name:password"; for a session with the wrong password, the login's name and password
    int32_t level;      // of the session (right and without the right)
    int which;          // the session's account: 0 none, 40 or 41
};

// One access check with its four callers.
struct check_case {
    const char* check;
    caller_case callers[4];
};

constexpr int none = -1;

const check_case check_cases[] = {
    {"system",
     {{caller_kind::right, "sys:sys-pw", session_level_system_admin, 0},
      {caller_kind::without_right, "dom:dom-pw", session_level_domain_admin, 0},
      {caller_kind::wrong, "sys:guess", none, 0},
      {caller_kind::none, "", none, 0}}},
    {"super",
     {{caller_kind::right, "admin:admin-pw", session_level_super_admin, 0},
      {caller_kind::without_right, "sys:sys-pw", session_level_system_admin, 0},
      {caller_kind::wrong, "admin:guess", none, 0},
      {caller_kind::none, "", none, 0}}},
    {"domain",
     {{caller_kind::right, "dom:dom-pw", session_level_domain_admin, 0},
      {caller_kind::without_right, "40:web-pw", session_level_user, 40},
      {caller_kind::wrong, "dom:guess", none, 0},
      {caller_kind::none, "", none, 0}}},
    {"user",
     {{caller_kind::right, "40:web-pw", session_level_user, 40},
      {caller_kind::without_right, "41:web-pw41", session_level_user, 41},
      {caller_kind::wrong, "40:guess", none, 0},
      {caller_kind::none, "", none, 0}}},
    {"agent",
     {{caller_kind::right, "40:web-pw", session_level_user, 40},
      {caller_kind::without_right, "41:web-pw41", session_level_user, 41},
      {caller_kind::wrong, "40:guess", none, 0},
      {caller_kind::none, "", none, 0}}},
};

class refusal_counting_test : public login_world {
protected:
    void SetUp() override {
        login_world::SetUp();
        set_ext(a41, "web_pass", "web-pw41");
        setting(setting_blacklist_attempts, "1000");
        setting(setting_blacklist_period, "100000000");
    }
    // A new request without credentials and without a session.
    void plain_request() {
        unbind();
        c->request = str("GET /rest HTTP/1.1\r\nHost: pbx.example\r\n");
        forget_basic_credentials(*c);
    }
    // The check run as a handler would (twice, as handlers that try one
    // check after another do; the agent's resource once, by its answer).
    bool passes(const std::string& check) {
        if (check == "agent") {
            sent().clear();
            rest_account_acd_login(*c, domain, a40, str("GET"), str(), str());
            return sent().substr(0, sent().find("\r\n")) == "HTTP/1.1 200 Ok";
        }
        bool passed = false;
        for (int i = 0; i < 2; ++i) {
            if (check == "system") passed = rest_is_system_admin(*c);
            if (check == "super") passed = rest_is_super_admin(*c, true);
            if (check == "domain") passed = rest_is_domain_admin(*c, domain);
            if (check == "user") passed = rest_is_user(*c, a40);
        }
        return passed;
    }
    int32_t weight() const { return auth_failure_weight(c->peer.address); }
};

}  // namespace

TEST_F(refusal_counting_test, only_a_wrong_password_counts_and_once_per_request) {
    const int32_t one = get_dos_score(c->host);
    for (const check_case& check : check_cases) {
        for (const caller_case& caller : check.callers) {
            const std::string name = std::string(check.check) + " " + caller.basic;
            const bool right = caller.kind == caller_kind::right, wrong = caller.kind == caller_kind::wrong;
            // By Basic credentials.
            plain_request();
            if (caller.kind != caller_kind::none) basic(caller.basic);
            c->access_granted = false;
            int32_t before = weight();
            EXPECT_EQ(passes(check.check), right) << "Basic " << name;
            EXPECT_EQ(weight() - before, wrong ? one : 0) << "Basic " << name;
            EXPECT_EQ(c->access_granted, right || caller.kind == caller_kind::without_right) << "Basic " << name;
            // By session: the login is the request that a wrong password
            // makes; its caller then has no session.
            plain_request();
            before = weight();
            if (wrong) {
                const std::string text = caller.basic;
                const size_t colon = text.find(':');
                EXPECT_EQ(login(text.substr(0, colon), text.substr(colon + 1).c_str()), "\"\"") << name;
                plain_request();
            } else if (caller.level != none) {
                bind_session(caller.level, caller.which == 40 ? a40 : caller.which == 41 ? a41 : 0, domain);
            }
            EXPECT_EQ(passes(check.check), right) << "session " << name;
            EXPECT_EQ(weight() - before, wrong ? one : 0) << "session " << name;
        }
    }
}

// Right credentials of several identities tried one after another by the
// checks of one request (a domain's resource that first asks for the super
// administrator, then for a system administrator) count nothing; a
// caller's own agent login under Basic credentials is its own, whatever
// the host named.
TEST_F(refusal_counting_test, checks_that_try_one_right_after_another_count_nothing) {
    for (const char* credentials : {"dom:dom-pw", "sys:sys-pw", "40:web-pw", "41:web-pw41"}) {
        basic(credentials);
        rest_is_super_admin(*c, false);
        rest_is_system_admin(*c);
        rest_is_domain_admin(*c, domain);
        rest_is_user(*c, a40);
        EXPECT_EQ(weight(), 0) << credentials;
    }
    c->host = str("elsewhere.example");
    basic("40:web-pw");
    EXPECT_EQ(rest_caller_account(*c, domain), a40);
    EXPECT_TRUE(passes("agent")) << sent();
    basic("40:guess");
    EXPECT_EQ(rest_caller_account(*c, domain), 0);
}
