// A user's park orbits on the world of rest_fixture.h: the parked calls of
// an orbit the user may watch, once per live leg with their age and owner,
// an orbit the user may not watch left out, and the refusals.
#include "rest/user_park_orbits.h"

#include <gtest/gtest.h>

#include <string>

#include "accounts/group_rows.h"
#include "rest_fixture.h"

namespace {

class user_park_orbits : public rest_world {
protected:
    std::string request(int32_t account, const char* method = "GET") {
        rest_user_orbits(*c, account, str(method), str());
        return queued_answer();
    }
    // A group of the domain whose members hold the rights on the targets.
    void rights(std::initializer_list<const char*> names, int32_t member, int32_t target) {
        const int32_t group = new_group(domain, str("watchers"));
        memory_table(table_id::groups).set(group, str("scope"), str("specific"), db_write::none);
        for (const char* name : names) add_group_permission(group, str(name));
        row(table_id::group_members, {{"ref", std::to_string(group)}, {"user", std::to_string(member)}});
        row(table_id::group_access, {{"ref", std::to_string(group)}, {"user", std::to_string(target)}});
    }
    static int32_t leg(int32_t cobj, const char* state) {
        return row(table_id::legs, {{"ref", std::to_string(cobj)}, {"state", state}});
    }
};

TEST_F(user_park_orbits, the_calls_parked_on_orbits_the_user_may_watch) {
    const int32_t orbit = kind_account(domain, "85", "orbits", table_id::orbits, {{"name", "Lobby"}});
    const int32_t hidden = kind_account(domain, "86", "orbits", table_id::orbits);
    // Only what a group grants.
    setting(setting_grpdef, "add");
    rights({"blf"}, a40, orbit);
    rights({"pickup"}, a41, hidden);
    // Parked 12.5 s ago by 41, with two live legs and an ended one.
    const int32_t parked = row(table_id::cobjs, {{"iu", std::to_string(orbit)},
                                                 {"from", "\"Ann\" <sip:0301234@pbx.example>"},
                                                 {"to", "sip:85@pbx.example"},
                                                 {"i3", "0301234"},
                                                 {"ia", std::to_string(a41)},
                                                 {"ss", "1699999987.500"}});
    leg(parked, "connected");
    leg(parked, "terminated");
    leg(parked, "hold");
    // Kept out of the logs: not listed.
    leg(row(table_id::cobjs, {{"iu", std::to_string(orbit)}, {"nolog", "true"}, {"from", "x"}}), "connected");
    leg(row(table_id::cobjs, {{"iu", std::to_string(hidden)}, {"from", "y"}}), "connected");

    bind_session(session_level_user, a40, domain);
    const std::string call = R"({"callerid":"0301234","from":"\"Ann\" <sip:0301234@pbx.example>",)"
                             R"("to":"sip:85@pbx.example","duration":12,"owner":"41"})";
    EXPECT_EQ(request(a40), "200 application/json [{\"name\":\"85\",\"display\":\"Lobby\",\"calls\":[" + call + "," +
                                call + "]}]");
    hand_wall_ms = 1700000060000;
    EXPECT_NE(request(a40).find("\"duration\":72,"), std::string::npos);
    // 41 may pick up from the other orbit only; 40 of neither.
    bind_session(session_level_user, a41, domain);
    EXPECT_EQ(request(a41).find("Lobby"), std::string::npos);
    EXPECT_NE(request(a41).find(R"({"name":"86","display":"","calls":[{"callerid":"","from":"y",)"),
              std::string::npos);
    setting(setting_grpdef, "");
}

TEST_F(user_park_orbits, other_methods_and_other_domains_are_refused) {
    log_capture log(log_category::webserver, 4);
    bind_session(session_level_user, a40, domain);
    EXPECT_EQ(request(a40, "POST"), "404  ");
    EXPECT_NE(log.text().find("REST: Unsupported call for park orbits"), std::string::npos);
    EXPECT_EQ(request(o40), "403  ");
    bind_session(session_level_user, o40, other);
    EXPECT_EQ(request(a40), "403  ");
}

}  // namespace
