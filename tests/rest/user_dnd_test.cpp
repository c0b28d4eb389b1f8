// The do-not-disturb resource of a user on the world of rest_fixture.h, on
// the hand clock: the default duration and its fallbacks, the seconds left
// (none without an end, none while off whatever the stored end says, and
// below 0 once the end has passed before its timer ran), the truth value
// that alone turns it on, and the refusals.  A call refused by the state
// set here is checked with real phones in
// tests/app/rest_sip_dnd_interop.cpp.
#include "rest/user_dnd.h"

#include <gtest/gtest.h>

#include <string>

#include "../hand_clock.h"
#include "../log_capture.h"
#include "db/schema.h"
#include "rest_fixture.h"

namespace {

class user_dnd : public rest_world {
protected:
    void SetUp() override {
        rest_world::SetUp();
        hand_wall_ms = 1700000000000;
        bind_session(session_level_user, a40, domain);
    }
    std::string request(const char* method, const char* body = "") {
        rest_user_dnd(*c, a40, str(method), str(body), str());
        return queued_answer();
    }
    std::string state() { return request("GET").substr(strlen("200 application/json ")); }
};

struct dnd_case {
    const char* body;
    const char* state;
};

TEST_F(user_dnd, a_post_switches_the_state_that_get_shows) {
    const dnd_case cases[] = {
        {R"({"state":true,"expires":"3600","reason":"meeting"})",
         R"({"state":true,"reason":"meeting","default":"eot","expires":"3600"})"},
        {R"({"state":true,"expires":"eot"})", R"({"state":true,"reason":"","default":"eot","expires":""})"},
        {R"({"state":"true","expires":"60"})", R"({"state":false,"reason":"","default":"eot","expires":""})"},
        {R"({"state":true})", R"({"state":true,"reason":"","default":"eot","expires":""})"},
        {"state=true", R"({"state":false,"reason":"","default":"eot","expires":""})"},
    };
    for (const dnd_case& d : cases) {
        SCOPED_TRACE(d.body);
        EXPECT_EQ(request("POST", d.body), "200 application/json true");
        EXPECT_EQ(state(), d.state);
    }
}

TEST_F(user_dnd, the_seconds_left_follow_the_clock_and_only_while_on) {
    request("POST", R"({"state":true,"expires":"3600"})");
    advance_clock_s(10);
    EXPECT_EQ(state(), R"({"state":true,"reason":"","default":"eot","expires":"3590"})");
    set_ext(a40, "dnd_expiry", "1699999990.000");
    EXPECT_EQ(state(), R"({"state":true,"reason":"","default":"eot","expires":"-20"})");
    set_ext(a40, "dnd", "false");
    EXPECT_EQ(state(), R"({"state":false,"reason":"","default":"eot","expires":""})");
}

// The extension's duration, else the domain's, else "eot"; an empty
// "expires" takes it.
TEST_F(user_dnd, the_default_duration_falls_back_to_the_domain_and_then_eot) {
    EXPECT_NE(state().find(R"("default":"eot")"), std::string::npos);
    memory_table(table_id::domains).set(domain, str("dnd_duration"), str("eod"), db_write::none);
    EXPECT_NE(state().find(R"("default":"eod")"), std::string::npos);
    set_ext(a40, "dnd_duration", "120");
    EXPECT_NE(state().find(R"("default":"120")"), std::string::npos);
    request("POST", R"({"state":true})");
    EXPECT_NE(state().find(R"("expires":"120")"), std::string::npos);
}

TEST_F(user_dnd, other_methods_and_users_are_refused) {
    log_capture log(log_category::webserver, 4);
    EXPECT_EQ(request("DELETE"), "404  ");
    EXPECT_NE(log.text().find("REST: Unsupported call for user DND"), std::string::npos) << log.text();
    bind_session(session_level_user, a41, domain);
    EXPECT_EQ(request("POST", R"({"state":true})"), "403  ");
    EXPECT_EQ(ext(a40, "dnd"), "");
}

}  // namespace
