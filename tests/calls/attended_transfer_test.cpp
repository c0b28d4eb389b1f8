// Attended transfer and the web client's call commands: two answered
// parties end in one new call, a ringing second party, the refusals, a
// caller moved into a mailbox, the party-leg choice, hold toggling, the
// blind transfer's hand-over and click-to-dial.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../log_capture.h"
#include "call_dispatch_fixture.h"
#include "calls/attended_transfer.h"
#include "calls/web_call_commands.h"
#include "core/clock.h"
#include "db/row_domain.h"

namespace {

struct attended : call_dispatch_fixture {
    void SetUp() override {
        call_dispatch_fixture::SetUp();
        poster_capture::capture<srv_command::soap_refer_response, srv_command::soap_send_notify_talk>();
        restarted = 0;
        // The user 202 (account 9) holds A in call 1 and talks with B in call 2.
        one = make_call("attendant", 2);
        two = make_call("attendant", 2);
        set(one.legs[0], "cid", "a@far");
        set(one.legs[1], "ext", "9");
        set(one.legs[0], "state", "onhold");
        set(one.legs[1], "state", "holding");
        set(two.legs[0], "ext", "9");
        set(two.legs[0], "state", "connected");
        set(two.legs[1], "state", "connected");
        memory_table(table_id::cobjs).set(one.call, str("from"), str("<sip:201@pbx.example>"), db_write::none);
        memory_table(table_id::cobjs).set(two.call, str("to"), str("<sip:203@pbx.example>"), db_write::none);
        poster_capture::drain();
    }
    static void set(int32_t leg, const char* column, const char* value) {
        memory_table(table_id::legs).set(leg, str(column), str(value), db_write::none);
    }
    static std::string leg(int32_t leg, const char* column) {
        return std::string(memory_table(table_id::legs).get(leg, str(column)).view());
    }
    static std::string call(int32_t call, const char* column) {
        return std::string(memory_table(table_id::cobjs).get(call, str(column)).view());
    }
    static std::vector<std::string> posted(srv_command command, int tag) {
        std::vector<std::string> out;
        for (const posted_command& c : poster_capture::drain())
            if (c.command == static_cast<int>(command)) out.push_back(c.at(tag));
        return out;
    }
    static inline int restarted = 0;
    test_call one, two;
};

// The held party A and the answered party B end in one new call object;
// the user's two legs end with 486.  Each of the three calls keeps a record
// of its own: the old ones under their own Call-IDs and listed, the joined
// one under a new Call-ID, naming the user who joined them.
TEST_F(attended, two_answered_parties_join_in_a_new_call) {
    int32_t a = one.legs[0], b = two.legs[1];
    memory_table(table_id::cobjs).set(one.call, str("to"), str("<sip:202@pbx.example>"), db_write::none);
    attended_transfer(one.call, one.legs[1], two.call, two.legs[0], port_str(one.legs[1]), 3);
    EXPECT_EQ(leg(a, "ref"), leg(b, "ref"));
    int32_t joined = std::stoi(leg(a, "ref"));
    EXPECT_NE(joined, one.call);
    EXPECT_NE(joined, two.call);
    EXPECT_EQ(call(joined, "leg"), std::to_string(b));
    EXPECT_EQ(leg(one.legs[1], "state"), "terminated");
    EXPECT_EQ(leg(two.legs[0], "state"), "terminated");
    EXPECT_EQ(leg(a, "state"), "connected");
    EXPECT_EQ(leg(b, "state"), "connected");
    for (int32_t old : {one.call, two.call}) {
        if (memory_table(table_id::cobjs).exists(old)) {
            EXPECT_EQ(call(old, "nolog"), "");
            EXPECT_EQ(call(old, "cdrid"), "");
        }
    }
    const std::string record_id = call(joined, "cdrid");
    EXPECT_FALSE(record_id.empty());
    EXPECT_NE(record_id, "a@far") << "not the moving party's Call-ID, which a call of the user's may carry";
    EXPECT_NE(record_id, call(joined, "id"));
    EXPECT_EQ(call(joined, "referred_by"), "<sip:202@pbx.example>");
    EXPECT_EQ(call(joined, "nolog"), "");
}

// The joined call is a call of its own: its record names A and B (A's
// address is call 1's "from" when A called the user, its "to" when the
// user called A) and starts, answered, at the join, with a talking segment
// opened then; nothing of the staying call's times or segment comes along.
TEST_F(attended, the_joined_call_names_its_parties_and_starts_at_the_join) {
    const struct {
        const char* what;
        bool user_called_a;
        const char* a_address;
    } cases[] = {
        {"A called the user", false, "<sip:201@pbx.example>"},
        {"the user called A, as linphone's transfer --to-call does", true, "<sip:201@pbx.example>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (&c != &cases[0]) {
            TearDown();
            SetUp();
        }
        db_table& cobjs = memory_table(table_id::cobjs);
        if (c.user_called_a) {
            cobjs.set(one.call, str("leg"), str(one.legs[1], 0), db_write::none);
            cobjs.set(one.call, str("from"), str("<sip:202@pbx.example>"), db_write::none);
            cobjs.set(one.call, str("to"), str(c.a_address), db_write::none);
        }
        cobjs.set(two.call, str("from"), str("<sip:202@pbx.example>"), db_write::none);
        for (const auto& [column, value] : {std::pair{"t0", "1700000000.000"}, {"t1", "1700000002.000"},
                                            {"ss", "1700000000.000"}, {"st", "dt"}, {"ds", "1700000002.000"},
                                            {"dr", "2000"}, {"missed", "7"}})
            cobjs.set(two.call, str(column), str(value), db_write::none);
        const uint64_t before = now_ms();
        attended_transfer(one.call, one.legs[1], two.call, two.legs[0], port_str(one.legs[1]), 3);
        const int32_t joined = std::stoi(leg(one.legs[0], "ref"));
        EXPECT_EQ(call(joined, "from"), c.a_address);
        EXPECT_EQ(call(joined, "to"), "<sip:203@pbx.example>");
        for (const char* stamp : {"t0", "t1", "ss", "ds"}) {
            EXPECT_GE(parse_seconds_ms(cobjs.get(joined, str(stamp))), before) << stamp;
        }
        EXPECT_EQ(call(joined, "t0"), call(joined, "t1"));
        EXPECT_EQ(call(joined, "st"), "dt");
        for (const char* spent : {"dw", "dr", "dt", "dh", "missed"}) EXPECT_EQ(call(joined, spent), "") << spent;
    }
}

// The held party A starts its time after the transfer at the transfer;
// it is answered then only when B is there to talk with (B answered: the
// join), else once B answers, so that A's record never counts B's
// ringing as talk.
TEST_F(attended, the_moved_party_talks_from_when_its_new_party_answers) {
    const struct {
        const char* b_state;
        bool answered_at_once;
    } cases[] = {{"connected", true}, {"alerting", false}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("B is ") + (*c.b_state ? c.b_state : "dialled"));
        if (&c != &cases[0]) {
            TearDown();
            SetUp();
        }
        const int32_t a = one.legs[0];
        for (int32_t l : {one.legs[0], one.legs[1], two.legs[0]}) set(l, "connect", "1700000000.000");
        set(two.legs[1], "state", c.b_state);
        set(two.legs[1], "connect", c.answered_at_once ? "1700000001.000" : "");
        const uint64_t before = now_ms();
        attended_transfer(one.call, one.legs[1], two.call, two.legs[0], port_str(one.legs[1]), 3);
        ASSERT_TRUE(memory_table(table_id::legs).exists(a));
        EXPECT_GE(parse_seconds_ms(memory_table(table_id::legs).get(a, str("start"))), before);
        if (c.answered_at_once)
            EXPECT_GE(parse_seconds_ms(memory_table(table_id::legs).get(a, str("connect"))), before);
        else
            EXPECT_EQ(leg(a, "connect"), "") << "B has not answered";
    }
}

// When neither of the user's legs holds, nothing changes and the REFER
// gets 404 with both states in the log.
TEST_F(attended, refused_without_a_holding_leg) {
    set(one.legs[1], "state", "connected");
    log_capture log(log_category::sip, 4);
    attended_transfer(one.call, one.legs[1], two.call, two.legs[0], port_str(one.legs[1]), 3);
    EXPECT_EQ(posted(srv_command::soap_refer_response, msg_tag::status), std::vector<std::string>{"404"});
    EXPECT_NE(log.text().find("cannot determine transfer destination 1=connected 2=connected"), std::string::npos);
    EXPECT_EQ(leg(one.legs[0], "ref"), std::to_string(one.call));
    attended_transfer(one.call, 0, two.call, two.legs[0], str(), 0);
    EXPECT_NE(log.text().find("Attended transfer requires two legs"), std::string::npos);
    EXPECT_TRUE(posted(srv_command::soap_refer_response, msg_tag::status).empty()) << "no REFER, no answer";
}

// The user alone in a mailbox call: the caller takes the user's place, the
// mailbox's "from" becomes the caller's and its greeting restarts.
TEST_F(attended, caller_into_a_mailbox) {
    call_application_handlers saved = call_application_to_install(call_application::mailbox);
    call_application_to_install(call_application::mailbox).restart_greeting = [](int32_t) { ++restarted; };
    test_call box = make_call("mailbox", 1);
    set(box.legs[0], "ext", "9");
    set(box.legs[0], "state", "connected");
    attended_transfer(one.call, one.legs[1], box.call, box.legs[0], str(), 0);
    EXPECT_EQ(leg(one.legs[0], "ref"), std::to_string(box.call));
    EXPECT_EQ(call(box.call, "from"), "<sip:201@pbx.example>");
    EXPECT_EQ(call(box.call, "leg"), std::to_string(one.legs[0]));
    EXPECT_EQ(restarted, 1);
    call_application_to_install(call_application::mailbox) = saved;
}

// In a call of three legs, a ringing leg is the other party only when it is
// the primary leg; the own leg is found by "ext".
TEST_F(attended, party_legs) {
    test_call c = make_call("attendant", 3);
    set(c.legs[0], "state", "connected");
    set(c.legs[1], "ext", "9");
    set(c.legs[2], "state", "alerting");
    EXPECT_EQ(find_party_leg(9, c.legs[1], true), c.legs[0]);
    EXPECT_EQ(find_party_leg(9, c.legs[0], false), c.legs[1]);
    set(c.legs[2], "state", "connected");
    EXPECT_EQ(find_party_leg(9, c.legs[1], true), c.legs[2]) << "the highest candidate";
    EXPECT_EQ(find_party_leg(8, c.legs[1], false), 0);
}

// "hold-call" twice: "hold", then, with the leg holding, "talk".
TEST_F(attended, hold_call_toggles) {
    set(two.legs[0], "state", "connected");
    web_hold_call(9, str(leg(two.legs[1], "cid").c_str()));
    EXPECT_EQ(posted(srv_command::soap_send_notify_talk, msg_tag::event), std::vector<std::string>{"hold"});
    set(two.legs[0], "state", "holding");
    web_hold_call(9, str(leg(two.legs[1], "cid").c_str()));
    EXPECT_EQ(posted(srv_command::soap_send_notify_talk, msg_tag::event), std::vector<std::string>{"talk"});
    web_answer_call(9, str("unknown@far"));
    EXPECT_TRUE(posted(srv_command::soap_send_notify_talk, msg_tag::event).empty());
}

// "blind-transfer": the far party moves into a call of its own, whose
// primary leg it is, and the user's own leg ends with 486 in the call it
// leaves before the party is dialled on (nowhere here); without a user, a
// known Call-ID or a destination nothing changes.
TEST_F(attended, blind_transfer_hands_the_far_party_on) {
    const str call_id = memory_table(table_id::legs).get(two.legs[0], str("cid"));
    websocket_blind_transfer(0, call_id, str(), str("204"));
    websocket_blind_transfer(9, str("unknown@far"), str(), str("204"));
    websocket_blind_transfer(9, call_id, str(), str());
    EXPECT_EQ(leg(two.legs[0], "state"), "connected");
    EXPECT_EQ(call(two.call, "leg"), std::to_string(two.legs[0]));
    EXPECT_TRUE(poster_capture::drain().empty());
    websocket_blind_transfer(9, call_id, str(), str("204"));
    EXPECT_EQ(leg(two.legs[0], "state"), "terminated");
    EXPECT_EQ(leg(two.legs[0], "ref"), std::to_string(two.call));
    const std::string moved = leg(two.legs[1], "ref");
    EXPECT_NE(moved, std::to_string(two.call));
    EXPECT_EQ(call(std::atoi(moved.c_str()), "leg"), std::to_string(two.legs[1]));
    EXPECT_EQ(call(two.call, "leg"), "");
    std::vector<std::string> ended;
    for (const posted_command& c : poster_capture::drain())
        if (c.command == static_cast<int>(srv_command::soap_dialog_state_set) && c.at(msg_tag::port) == port_of(two.legs[0]))
            ended.push_back(c.at(msg_tag::state_code));
    EXPECT_EQ(ended, std::vector<std::string>{"486"});
}

// "make-call": a bare account name is looked up at "localhost"; an unknown
// address or an empty destination starts nothing.
TEST_F(attended, make_call_starts_click_to_dial_for_the_account) {
    static std::vector<std::string> started;
    started.clear();
    db_account_services saved = db_account_services_to_install();
    db_account_services_to_install().find_account_by_address = [](const str& address) {
        return address == "202@localhost" || address == "202@pbx.example" ? 9 : 0;
    };
    call_event_services_to_install().start_click_to_dial = [](const str& call_id, int32_t account, const str&,
                                                               const str& destination, const str&) {
        started.push_back(std::to_string(account) + " " + std::string(destination.view()) +
                          (call_id.empty() ? " without Call-ID" : ""));
    };
    websocket_make_call(str("202"), str("203"));
    websocket_make_call(str("202@pbx.example"), str("0301234"));
    websocket_make_call(str("999"), str("203"));
    websocket_make_call(str("202"), str());
    EXPECT_EQ(started, (std::vector<std::string>{"9 203", "9 0301234"}));
    db_account_services_to_install() = saved;
}

}  // namespace
