// One-time login tokens: made by "3rd" for an administrator, a domain
// administrator or an extension, used once by "session" within 30 seconds
// (hand clock), what each kind of token lends, who may make one, and the
// count in the REST counter report.
#include "rest/login/auth_tokens.h"

#include <gtest/gtest.h>

#include <string>

#include "login_fixture.h"
#include "rest/request_counts.h"

namespace {
class auth_tokens_test : public login_world {
protected:
    void TearDown() override {
        while (run_due_timers(http_thread_queue) > 0) {
        }
        advance_clock_s(auth_token_lifetime_s + 1);
        run_due_timers(http_thread_queue);
        login_world::TearDown();
    }
    // "3rd" with the Basic credentials and the body's other members; the
    // token without its quotes, or the whole answer when it is no token.
    std::string make(const std::string& credentials, const std::string& members) {
        basic(credentials);
        std::string answer = request("POST", "{\"name\":\"3rd\"" + members + "}");
        std::string body = body_of(answer);
        if (body.size() == 22 && body.front() == '"') return body.substr(1, 20);
        return answer.substr(0, answer.find("\r\n")) + " " + body;
    }
    // "session" with the token on a connection without credentials.
    std::string use(const std::string& token) {
        c->request = str("POST /rest/system/session HTTP/1.1\r\nHost: pbx.example\r\n");
        unbind();
        return request("POST", "{\"name\":\"session\",\"value\":\"" + token + "\"}");
    }
};

bool is_token(const std::string& t) {
    if (t.size() != 20) return false;
    for (char ch : t)
        if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z'))) return false;
    return true;
}
}  // namespace

// A token is used once: the first "session" answers true with the cookie,
// the second false without one; the counter report follows the table.
TEST_F(auth_tokens_test, a_token_logs_in_once) {
    std::string token = make("admin:admin-pw", ",\"domain\":\"pbx.example\",\"username\":\"40\"");
    ASSERT_TRUE(is_token(token)) << token;
    EXPECT_EQ(current_rest_table_counts().authorized_tokens, 1);
    EXPECT_NE(rest_counters_json().find("\"authorized_tokens\":1"), std::string::npos);
    std::string first = use(token);
    EXPECT_EQ(body_of(first), "true");
    EXPECT_NE(first.find("Set-Cookie: session=" + text_of(c->session_id)), std::string::npos) << first;
    EXPECT_EQ(c->get_session().level, session_level_user);
    EXPECT_EQ(text_of(c->get_session().properties[str("id")]), std::to_string(a40));
    EXPECT_EQ(current_rest_table_counts().authorized_tokens, 0);
    std::string second = use(token);
    EXPECT_EQ(body_of(second), "false");
    EXPECT_EQ(second.find("Set-Cookie"), std::string::npos) << second;
    EXPECT_EQ(body_of(use("")), "false");
}

// A token lives 30 seconds on the control timer queue: used at 29 s it
// works, at 31 s it is gone.
TEST_F(auth_tokens_test, a_token_expires_after_thirty_seconds) {
    std::string early = make("admin:admin-pw", ",\"domain\":\"pbx.example\"");
    std::string late = make("admin:admin-pw", ",\"domain\":\"pbx.example\"");
    ASSERT_TRUE(is_token(early) && is_token(late)) << early << late;
    run_clock_s(http_thread_queue, 29);
    EXPECT_EQ(body_of(use(early)), "true");
    run_clock_s(http_thread_queue, 2);
    EXPECT_EQ(current_rest_table_counts().authorized_tokens, 0);
    EXPECT_EQ(body_of(use(late)), "false");
}

// What each kind of token gives, and who may make which.
TEST_F(auth_tokens_test, each_token_lends_what_its_creator_has) {
    struct token_case {
        const char* credentials;
        std::string members;
        std::string refused;  // the answer when no token is made
        int32_t level;
    } cases[] = {
        {"admin:admin-pw", ",\"admin\":true", "", session_level_super_admin},
        {"admin:admin-pw", ",\"admin\":true,\"domain\":\"pbx.example\"", "", session_level_super_admin},
        {"sys:sys-pw", ",\"admin\":true", "", session_level_system_admin},
        {"sys:sys-pw", ",\"domain\":\"pbx.example\"", "", session_level_domain_admin},
        {"admin:admin-pw", ",\"domain\":\"pbx.example\",\"username\":\"40\"", "", session_level_user},
        {"admin:admin-pw", ",\"domain\":\"pbx.example\",\"username\":\"99\"", "HTTP/1.1 404 Not Found ", 0},
        {"admin:admin-pw", ",\"domain\":\"nowhere.example\"", "HTTP/1.1 404 Not Found ", 0},
        {"dom@pbx.example:dom-pw", ",\"domain\":\"pbx.example\"", "HTTP/1.1 200 Ok false", 0},
        {"sys:wrong", ",\"admin\":true", "HTTP/1.1 200 Ok false", 0},
    };
    for (const token_case& k : cases) {
        std::string token = make(k.credentials, k.members);
        if (!k.refused.empty()) {
            EXPECT_EQ(token, k.refused) << k.credentials << k.members;
            continue;
        }
        ASSERT_TRUE(is_token(token)) << k.credentials << k.members << ": " << token;
        ASSERT_EQ(body_of(use(token)), "true");
        const http_session& s = c->get_session();
        EXPECT_EQ(s.level, k.level) << k.credentials << k.members;
        std::string got = body_of(request("GET"));
        bool super = k.level == session_level_super_admin;
        EXPECT_NE(got.find(super ? "\"superadmin\":true" : "\"superadmin\":false"), std::string::npos)
            << k.credentials << k.members << got;
        if (k.level == session_level_system_admin) {
            EXPECT_NE(s.admin_id, 0);
            EXPECT_EQ(text_of(c->get_session().properties[str("login_admin")]), "sys");
        }
        if (k.level == session_level_domain_admin) {
            EXPECT_EQ(text_of(c->get_session().properties[str("domain")]), std::to_string(domain));
        }
    }
}
