// Moving legs between calls: the Replaces join, connecting a leg into a
// running call (attendant calls drop their other legs, hunt and agent
// groups keep theirs), the connect check across domains and agent groups,
// and the agent-connect notice to trunks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../log_capture.h"
#include "call_dispatch_fixture.h"
#include "calls/call_account_services.h"
#include "calls/call_event_services.h"
#include "calls/leg_moves.h"

namespace {

struct leg_moves : call_dispatch_fixture {
    void SetUp() override {
        call_dispatch_fixture::SetUp();
        poster_capture::capture<srv_command::soap_send_info>();
        taken.clear();
        call_event_services_to_install().attendant_take_leg = [](int32_t call, int32_t leg) {
            taken.push_back(std::to_string(call) + " " + std::to_string(leg));
            memory_table(table_id::cobjs).set(call, str("leg"), str(leg, 0), db_write::none);
        };
    }
    void TearDown() override {
        call_account_services_to_install() = call_account_services{};
        call_dispatch_fixture::TearDown();
    }
    static void set(table_id table, int32_t row, const char* column, const std::string& value) {
        memory_table(table).set(row, str(column), str(value.c_str()), db_write::none);
    }
    static std::string get(table_id table, int32_t row, const char* column) {
        return std::string(memory_table(table).get(row, str(column)).view());
    }
    static std::vector<posted_command> posted(srv_command command, std::vector<posted_command>& all) {
        std::vector<posted_command> out;
        for (const posted_command& c : all)
            if (c.command == static_cast<int>(command)) out.push_back(c);
        return out;
    }
    static inline std::vector<std::string> taken;
};

// Two legs of one call: nothing moves and nothing is hung up.
TEST_F(leg_moves, join_within_one_call_changes_nothing) {
    test_call t = make_call("attendant", 2);
    poster_capture::drain();
    join_replacing_leg(t.legs[1], t.legs[0]);
    EXPECT_TRUE(poster_capture::drain().empty());
    EXPECT_EQ(get(table_id::legs, t.legs[1], "state"), "");
    EXPECT_TRUE(dispatch_test_app::calls.empty());
}

// The new leg enters the replaced leg's call: its own call ends with 486,
// its dialog is answered, and the application hears an internal answer.
TEST_F(leg_moves, join_moves_the_new_leg_and_ends_its_call) {
    test_call target = make_call("attendant", 2);
    test_call incoming = make_call("attendant", 1);
    int32_t n = incoming.legs[0];
    poster_capture::drain();
    join_replacing_leg(target.legs[1], n);
    EXPECT_EQ(get(table_id::legs, n, "ref"), std::to_string(target.call));
    std::vector<posted_command> all = poster_capture::drain();
    std::vector<posted_command> states = posted(srv_command::soap_dialog_state_set, all);
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states[0].at(msg_tag::port), port_of(n));
    EXPECT_EQ(states[0].at(msg_tag::state_code), "200");
    EXPECT_EQ(dispatch_test_app::calls, (std::vector<std::string>{"connected " + std::to_string(n) + " internal"}));
    EXPECT_TRUE(memory_table(table_id::legs).select(str("ref"), str(incoming.call, 0)).empty())
        << "the former call keeps no leg";
}

// Into an attendant call: its other legs end with 486, it becomes an
// attendant call on the target, both parties learn each other and are
// connected, and the joining leg's former call is dropped with its log line.
TEST_F(leg_moves, connect_into_an_attendant_call) {
    test_call c = make_call("attendant", 3);
    test_call b = make_call("attendant", 1);
    int32_t target = c.legs[1], joining = b.legs[0];
    set(table_id::legs, target, "inbound", "true");
    set(table_id::legs, target, "from", "<sip:201@pbx.example>");
    set(table_id::legs, joining, "to", "<sip:203@pbx.example>");
    poster_capture::drain();
    log_capture log(log_category::general, 7);
    connect_leg_into_call(c.call, joining, target);
    EXPECT_EQ(taken, (std::vector<std::string>{std::to_string(c.call) + " " + std::to_string(target)}));
    EXPECT_EQ(get(table_id::legs, c.legs[2], "state"), "terminated");
    EXPECT_EQ(get(table_id::legs, target, "state"), "connected");
    EXPECT_EQ(get(table_id::legs, joining, "ref"), std::to_string(c.call));
    std::vector<posted_command> all = poster_capture::drain();
    std::vector<std::string> cids;
    for (const posted_command& p : posted(srv_command::soap_dialog_cid_set, all))
        cids.push_back(p.at(msg_tag::port) + " " + p.at(msg_tag::caller_id));
    EXPECT_EQ(cids, (std::vector<std::string>{port_of(joining) + " <sip:201@pbx.example>",
                                              port_of(target) + " <sip:203@pbx.example>"}));
    EXPECT_FALSE(posted(srv_command::soap_connect_calls, all).empty());
    EXPECT_NE(log.text().find("Call " + std::to_string(b.call) + ": Drop call after successful connect"),
              std::string::npos);
}

// Hunt-group and agent-group calls keep their other (ringing) legs; what
// happens at the answer is their application's choice (here: not yet).
TEST_F(leg_moves, connect_into_group_calls_keeps_other_legs) {
    call_application_handlers hunt = call_application_to_install(call_application::hunt);
    call_application_handlers acd = call_application_to_install(call_application::acd);
    for (call_application a : {call_application::hunt, call_application::acd})
        call_application_to_install(a).on_connected = [](int32_t, int32_t, const call_response&) { return false; };
    for (const char* type : {"hunt", "acd"}) {
        test_call c = make_call(type, 3);
        test_call b = make_call("attendant", 1);
        taken.clear();
        connect_leg_into_call(c.call, b.legs[0], c.legs[1]);
        EXPECT_NE(get(table_id::legs, c.legs[2], "state"), "terminated") << type;
        EXPECT_TRUE(taken.empty()) << type;
        EXPECT_EQ(get(table_id::cobjs, c.call, "type"), type);
        poster_capture::drain();
    }
    call_application_to_install(call_application::hunt) = hunt;
    call_application_to_install(call_application::acd) = acd;
}

// The connect check: domains, then agent membership or the "acd" right.
TEST_F(leg_moves, may_connect_to_call) {
    static bool agent = false, right = false;
    call_account_services& a = call_account_services_to_install();
    a.acd_has_agent = [](int32_t, int32_t) { return agent; };
    a.has_permission_on = [](int32_t, int32_t, const str& name) { return right && name == "acd"; };
    db_table& users = memory_table(table_id::users);
    int32_t group = users.new_row(false);
    set(table_id::users, group, "type", "acds");
    test_call asking = make_call("acd", 1);
    test_call other_domain = make_call("attendant", 1);
    set(table_id::cobjs, other_domain.call, "domain", "2");
    test_call plain = make_call("attendant", 1);
    test_call queued = make_call("acd", 1);
    set(table_id::cobjs, queued.call, "iu", std::to_string(group));
    set(table_id::legs, queued.legs[0], "ext", "77");

    EXPECT_FALSE(may_connect_to_call(plain.legs[0], other_domain.legs[0])) << "across domains";
    EXPECT_TRUE(may_connect_to_call(plain.legs[0], queued.legs[0]));
    EXPECT_FALSE(may_connect_to_call(asking.legs[0], plain.legs[0])) << "the target's call has no group";
    {
        log_capture log(log_category::app, 4);
        EXPECT_FALSE(may_connect_to_call(asking.legs[0], queued.legs[0]));
        EXPECT_NE(log.text().find("Missing permission"), std::string::npos);
    }
    agent = true;
    EXPECT_TRUE(may_connect_to_call(asking.legs[0], queued.legs[0]));
    agent = false;
    right = true;
    EXPECT_TRUE(may_connect_to_call(asking.legs[0], queued.legs[0]));
    right = false;
}

// One notice per trunk leg whose trunk wants it; none once "ia" is the agent.
TEST_F(leg_moves, agent_connect_notice) {
    db_table& trunks = memory_table(table_id::trunks);
    int32_t told = trunks.new_row(false), silent = trunks.new_row(false);
    set(table_id::trunks, told, "info_agent", "true");
    test_call c = make_call("acd", 4);
    set(table_id::legs, c.legs[0], "trunk", std::to_string(told));
    set(table_id::legs, c.legs[1], "trunk", std::to_string(silent));
    set(table_id::legs, c.legs[2], "trunk", std::to_string(told));
    poster_capture::drain();
    send_agent_connect_info(c.call, 9);
    std::vector<posted_command> all = poster_capture::drain();
    std::vector<posted_command> infos = posted(srv_command::soap_send_info, all);
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(infos[0].at(msg_tag::port), port_of(c.legs[0]));
    EXPECT_EQ(infos[1].at(msg_tag::port), port_of(c.legs[2]));
    EXPECT_EQ(infos[0].at(msg_tag::body), R"({"event":"agent-connect","account":"","name":""})");
    set(table_id::cobjs, c.call, "ia", "9");
    send_agent_connect_info(c.call, 9);
    all = poster_capture::drain();
    EXPECT_TRUE(posted(srv_command::soap_send_info, all).empty());
}

}  // namespace
