// A user's service flags on the world of rest_fixture.h: the list with its
// count, "change" by the flag's "allow_ext", mode and the user's use, and
// switching a flag by hand with its consequences only on a real change.
#include "rest/user_service_flags.h"

#include <gtest/gtest.h>

#include <string>

#include "rest_fixture.h"

namespace {

class user_service_flags : public rest_world {
protected:
    void SetUp() override {
        rest_world::SetUp();
        night = kind_account(domain, "night", "srvflags", table_id::srvflags,
                             {{"mode", "manual"}, {"state", "false"}, {"allow_ext", "4? 50"}});
        clock = kind_account(domain, "day", "srvflags", table_id::srvflags, {{"mode", "clock"}, {"allow_ext", "**"}});
        closed = kind_account(domain, "lunch", "srvflags", table_id::srvflags, {{"allow_ext", ""}});
        const int32_t old = kind_account(domain, "old", "srvflags", table_id::srvflags, {{"allow_ext", "**"}});
        memory_table(table_id::users).set(old, str("disabled"), str("true"), db_write::none);
        kind_account(other, "night", "srvflags", table_id::srvflags, {{"allow_ext", "**"}});
        // 41 is a classroom phone that follows the night flag.
        set_ext(a41, "euse", "class");
        set_ext(a41, "dndflag", "night");
    }
    std::string request(int32_t account, const char* method, const char* query = "", const char* body = "") {
        rest_user_srvflags(*c, account, str(method), str(query), str(body));
        return queued_answer();
    }
    static std::string flag_state(int32_t flag) {
        return std::string(memory_table(table_id::srvflags).get(row_of(flag), str("state")).view());
    }
    int32_t night = 0, clock = 0, closed = 0;
};

TEST_F(user_service_flags, the_enabled_flags_with_who_may_switch_them) {
    bind_session(session_level_user, a40, domain);
    EXPECT_EQ(request(a40, "GET", "size=0"), "200 application/json 3");
    EXPECT_EQ(request(a40, "GET", "page=2&size=2"),
              R"(200 application/json [{"name":"night","display":"","mode":"manual","change":true,"state":false}])");
    const std::string all = request(a40, "GET");
    EXPECT_NE(all.find(R"({"name":"day","display":"","mode":"clock","change":false,)"), std::string::npos) << all;
    EXPECT_NE(all.find(R"({"name":"lunch","display":"","mode":"","change":false,"state":false})"), std::string::npos)
        << all;
    EXPECT_EQ(all.find("old"), std::string::npos) << all;
    EXPECT_EQ(request(a40, "GET", "account=old"), "200 application/json []");
    // A hotel room matches the pattern but is never allowed.
    set_ext(a40, "euse", "hotel");
    EXPECT_NE(request(a40, "GET", "account=night").find("\"change\":false"), std::string::npos);
    EXPECT_EQ(request(a40, "POST", "name=night", R"({"state":"true"})"), "200 application/json false");
    EXPECT_EQ(flag_state(night), "false");
}

TEST_F(user_service_flags, switching_a_flag_by_hand) {
    bind_session(session_level_user, a40, domain);
    EXPECT_EQ(request(a40, "POST", "name=night", R"({"state":"true"})"), "200 application/json true");
    EXPECT_EQ(flag_state(night), "true");
    EXPECT_EQ(ext(a41, "dnd"), "true");
    EXPECT_NE(request(a40, "GET", "account=night").find("\"state\":true}"), std::string::npos);
    // The same state again carries nothing out.
    set_ext(a41, "dnd", "false");
    EXPECT_EQ(request(a40, "POST", "name=night", R"({"state":"true"})"), "200 application/json false");
    EXPECT_EQ(ext(a41, "dnd"), "false");
    // Refused: a boolean, no "state", no JSON, clock mode, no allowed
    // extension, no flag, another domain's flag.
    const std::pair<const char*, const char*> refused[] = {
        {"name=night", R"({"state":false})"}, {"name=night", R"({"mode":"x"})"}, {"name=night", "state=false"},
        {"name=day", R"({"state":"true"})"},  {"name=lunch", R"({"state":"true"})"}, {"name=40", R"({"state":"true"})"},
        {"name=nobody", R"({"state":"true"})"},
    };
    for (const auto& [query, body] : refused)
        EXPECT_EQ(request(a40, "POST", query, body), "200 application/json false") << query << " " << body;
    EXPECT_EQ(flag_state(night), "true");
    EXPECT_EQ(flag_state(clock), "");
    // Any other text is stored as sent and reads as off.
    EXPECT_EQ(request(a40, "POST", "name=night", R"({"state":"maybe"})"), "200 application/json true");
    EXPECT_EQ(flag_state(night), "maybe");
    EXPECT_NE(request(a40, "GET", "account=night").find("\"state\":false}"), std::string::npos);
    // "**" lets every user switch.
    memory_table(table_id::srvflags).set(row_of(night), str("allow_ext"), str("**"), db_write::none);
    bind_session(session_level_user, a41, domain);
    EXPECT_EQ(request(a41, "POST", "name=night", R"({"state":"false"})"), "200 application/json true");
}

TEST_F(user_service_flags, other_methods_and_other_domains_are_refused) {
    log_capture log(log_category::webserver, 4);
    bind_session(session_level_user, a40, domain);
    EXPECT_EQ(request(a40, "PUT"), "404  ");
    EXPECT_NE(log.text().find("REST: Unsupported call for service flags"), std::string::npos);
    EXPECT_EQ(request(o40, "GET"), "403  ");
    bind_session(session_level_user, o40, other);
    EXPECT_EQ(request(a40, "POST", "name=night", R"({"state":"true"})"), "403  ");
    EXPECT_EQ(flag_state(night), "false");
}

}  // namespace
