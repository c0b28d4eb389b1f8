// The agent-group operations other subsystems ask for: managers through
// the "acd" permission groups, agent state words, waiting callers, the
// recording paths and the closing of a group.
#include "apps/acd/acd_services.h"

#include <gtest/gtest.h>

#include <string>

#include "../log_capture.h"
#include "accounts/account_names.h"
#include "accounts/group_rows.h"
#include "acd_fixture.h"
#include "net/webclient.h"

namespace {

// 201 and 202 are the group's agents. 301 is an extension of the same domain outside the group,
// and serves as the non-agent, the redirect destination and the manager.
struct acd_services : acd_world {
    int32_t e201 = 0, e202 = 0, e301 = 0;
    int32_t sales = 0;
    // Tests with a table call this again for each row, so it must give a fresh start without a
    // TearDown in between. The ids are assigned anew each time; an id kept from an earlier pass
    // must not be used.
    void SetUp() override {
        acd_world::SetUp();
        webclients().clear();
        e201 = extension("201");
        e202 = extension("202");
        e301 = extension("301");
        sales = group("800", "201 202");
    }
    // The web clients are held outside the fixture, so posts left here would be counted by a later
    // test.
    void TearDown() override {
        webclients().clear();
        acd_world::TearDown();
    }
};

// The first rule that holds names the state; "agentNull" for a name that
// is no agent of the group.
TEST_F(acd_services, agent_state_words) {
    struct row {
        const char* what;
        const char* name;
        bool dnd, registered, talking;
        // -1 is needed beside 0 because 0 would be a call that ended just now, which starts the
        // wrap-up time.
        int64_t ended_ago;  // seconds; -1: no call yet
        const char* recover_time;
        const char* word;
    };
    // Several rows meet more than one condition, to fix the order of the rules: do-not-disturb
    // wins over talking, and a missing registration wins over a wrap-up begun 2 s ago. A recover
    // time of "0" still gives 5 s of wrap-up: 4 s after the call the agent is working, 6 s after
    // it ready. With "30" the agent is still working after 20 s.
    const row rows[] = {
        {"do-not-disturb while talking", "201", true, true, true, -1, "", "dnd"},
        {"unregistered during wrap-up", "201", false, false, false, 2, "", "not registered"},
        {"wrap-up of 5 s with an empty recover time", "201", false, true, false, 4, "", "agentWorkingAfterCall"},
        {"after 5 s with recover time 0", "201", false, true, false, 6, "0", "agentReady"},
        {"within recover time 0's 5 s", "201", false, true, false, 4, "0", "agentWorkingAfterCall"},
        {"within a recover time of 30", "201", false, true, false, 20, "30", "agentWorkingAfterCall"},
        {"talking", "201", false, true, true, -1, "", "agentBusy"},
        {"free", "201", false, true, false, -1, "", "agentReady"},
        {"an extension that is no agent", "301", false, true, false, -1, "", "agentNull"},
        {"no such account", "999", false, true, false, -1, "", "agentNull"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        SetUp();
        // For "999" the lookup gives 0 and the agent's state is left alone, since there is no
        // account to set it on; the state word is then asked for by name all the same.
        int32_t agent = find_account(domain, str(r.name));
        if (agent != 0) {
            if (r.dnd) set_extension(agent, "dnd", "true");
            if (r.registered) registered(agent);
            if (r.talking) busy(agent);
            if (r.ended_ago >= 0) ended_ago(agent, r.ended_ago);
        }
        set_group(sales, "recover_time", r.recover_time);
        EXPECT_EQ(std::string(acd_agent_state(domain, sales, str(r.name)).view()), r.word);
    }
}

// Callers in the waiting states count once per caller description.
TEST_F(acd_services, waiting_callers) {
    EXPECT_TRUE(acd_waiting_callers(sales).empty());
    queued(sales, "waiting");
    queued(sales, "next");  // the same caller again
    // "init" counts as waiting here, although the choice of the next call passes such a call over.
    // The different "from" makes this a second caller: "waiting" and "next" share one description,
    // this call adds the other, hence 2.
    int32_t other = queued(sales, "init");
    set(table_id::cobjs, other, "from", "<sip:0307654321@pbx.example>;tag=o");
    queued(sales, "ringing");
    queued(sales, "connected");
    EXPECT_EQ(acd_waiting_callers(sales).size(), 2u);
}

TEST_F(acd_services, recording_paths) {
    // The slot number comes first and the group's id second: "3" and 57 give acd3_57.wav. No group
    // with id 57 has to exist, as the path is built from the arguments.
    EXPECT_EQ(acd_recording_path(str("3"), 57), str("recordings/acd3_57.wav"));
    struct row {
        const char* reference;
        const char* path;
    };
    // What follows "wavfile" must be one or more digits up to the end of the reference. A missing
    // number, a letter or a trailing path gives an empty path, so text from the reference cannot
    // lead out of the recordings directory.
    const row rows[] = {{"wavfile3", "recordings/acd3_57.wav"},
                        {"wavfile12", "recordings/acd12_57.wav"},
                        {"wavfilex", ""},
                        {"wavfile", ""},
                        {"wavfile3/../../x", ""},
                        {"greeting", ""}};
    for (const row& r : rows) EXPECT_EQ(std::string(acd_file_path(57, str(r.reference)).view()), r.path) << r.reference;
}

// Closing posts an "admin" event for every waiting call, oldest first, and
// redirects only those; an empty destination leaves them queued.
TEST_F(acd_services, closing_a_group) {
    for (const char* destination : {"301", ""}) {
        SCOPED_TRACE(destination);
        SetUp();
        // Gives the group's events a web address to go to; the test reads the posts from the
        // client's queue and needs no server to answer.
        set_group(sales, "soap_welcome", "json:127.0.0.1:9/acd");
        // The calls are created in the reverse of their entry order. Handling them by row id would
        // post "waiting" first, while by entry time "next" (…990) comes before "waiting" (…995).
        int32_t later = queued(sales, "waiting", "1797371995.000");
        int32_t earlier = queued(sales, "next", "1797371990.000");
        // This call and the connected one entered before the other two, so they would head the
        // queue if age alone counted; the two posts expected below show that their state keeps
        // them out.
        int32_t ringing = queued(sales, "ringing", "1797371980.000");
        int32_t talking = queued(sales, "connected", "1797371970.000");
        log_capture log(log_category::app, 4);
        close_agent_group(sales, str(destination));
        EXPECT_NE(log.text().find(std::string("Closing ACD ") + std::string(account_name_addr(sales).view()) +
                                  " and redirect calls to " + destination),
                  std::string::npos)
            << log.text();
        // ASSERT rather than EXPECT, because the next line dereferences begin(), and the posts are
        // then indexed up to 1.
        ASSERT_EQ(webclients().size(), 1u);
        const auto& posts = webclients().begin()->second.queue;
        ASSERT_EQ(posts.size(), 2u);
        std::string first(posts[0].body.view()), second(posts[1].body.view());
        EXPECT_NE(first.find("\"reason\":\"admin\""), std::string::npos) << first;
        EXPECT_NE(first.find("\"state\":\"next\""), std::string::npos) << "the earlier call first: " << first;
        EXPECT_NE(second.find("\"state\":\"waiting\""), std::string::npos) << second;
        // The posts are expected in both passes; only the "admin" mark on the two waiting calls
        // depends on a destination being given.
        bool sent = *destination != 0;
        EXPECT_EQ(get(table_id::cobjs, earlier, "tr"), sent ? "admin" : "");
        EXPECT_EQ(get(table_id::cobjs, later, "tr"), sent ? "admin" : "");
        EXPECT_EQ(get(table_id::cobjs, ringing, "tr"), "");
        EXPECT_EQ(get(table_id::cobjs, talking, "tr"), "");
        webclients().clear();
    }
}

// The members of the domain's "acd" permission groups whose scope allows
// the group; "*" names every extension.
TEST_F(acd_services, managers) {
    EXPECT_TRUE(agent_group_managers(sales).empty());
    id_set supervisors;
    supervisors.insert(e301);
    new_public_group(domain, str("supervisors"), str("acd"), supervisors);
    id_set viewers;
    viewers.insert(e202);
    // A permission group of another kind: its member 202 must not appear among the managers.
    new_public_group(domain, str("viewers"), str("cdr"), viewers);
    id_set expected;
    expected.insert(e301);
    EXPECT_EQ(agent_group_managers(sales), expected);
    int32_t everyone = new_public_group(domain, str("everyone"), str("acd"), id_set());
    add_every_extension_member(everyone);
    // The "*" member stands for 201, 202 and 301. 301 is also a supervisor but counts once because
    // the result is a set, and the group's own account 800 is not an extension.
    EXPECT_EQ(agent_group_managers(sales).size(), int64_t{3});
}

}  // namespace
