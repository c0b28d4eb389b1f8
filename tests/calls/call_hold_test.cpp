// Hold, resume and codec reports: leg states, the call's hold time, the
// music and media paths of the standard treatment, trunk legs and the
// finish of a Teams transfer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../log_capture.h"
#include "call_dispatch_fixture.h"
#include "calls/call_hold.h"
#include "channel/ctrl_messages.h"
#include "channel/message.h"

namespace {

struct call_hold : call_dispatch_fixture {
    void SetUp() override {
        call_dispatch_fixture::SetUp();
        answer = true;
        volume = 100;
        call_application_handlers& a = call_application_to_install(call_application::attendant);
        a.on_hold = [](int32_t, int32_t leg, bool primary, bool hold) {
            dispatch_test_app::note("hold " + std::to_string(leg) + (primary ? " primary" : "") +
                                    (hold ? " on" : " off"));
            return answer;
        };
        a.hold_music = [](int32_t, int32_t, int32_t, str& source, str& seek, int32_t& v, int32_t& moh) {
            source = "wavein";
            seek = "begin";
            v = volume;
            moh = 7;
        };
        t = make_call("attendant", 2);
        set_leg(0, "state", "connected");
        set_leg(1, "state", "connected");
        poster_capture::drain();
    }
    void set_leg(int i, const char* column, const char* value) {
        memory_table(table_id::legs).set(t.legs[i], str(column), str(value), db_write::none);
    }
    std::string leg(int i, const char* column) const {
        return std::string(memory_table(table_id::legs).get(t.legs[i], str(column)).view());
    }
    std::string call(const char* column) const {
        return std::string(memory_table(table_id::cobjs).get(t.call, str(column)).view());
    }
    // The media commands posted, as "moh port file gain", "clear port",
    // "connect first second" and "state port code".
    static std::vector<std::string> media() {
        std::vector<std::string> out;
        for (const posted_command& c : poster_capture::drain()) {
            if (c.command == static_cast<int>(srv_command::soap_set_mohfile))
                out.push_back("moh " + c.at(msg_tag::port) + " " + c.at(msg_tag::moh_file) + " " +
                              c.at(msg_tag::gain_target));
            if (c.command == static_cast<int>(srv_command::soap_clear_rtp_dest))
                out.push_back("clear " + c.at(msg_tag::port));
            if (c.command == static_cast<int>(srv_command::soap_connect_calls))
                out.push_back("connect " + c.items[0].second + " " + c.items[1].second);
            if (c.command == static_cast<int>(srv_command::soap_dialog_state_set))
                out.push_back("state " + c.at(msg_tag::port) + " " + c.at(msg_tag::state_code));
        }
        return out;
    }
    static inline bool answer = true;
    static inline int32_t volume = 100;
    test_call t;
};

// An extension's "inactive" holds the other party with the application's
// music; "sendrecv" reconnects both ports with 200 and adds the held time
// to "dh".
TEST_F(call_hold, hold_then_resume) {
    std::string a = port_of(t.legs[0]), b = port_of(t.legs[1]);
    handle_hold_request(port_str(t.legs[1]), str("inactive"));
    EXPECT_EQ(leg(1, "state"), "holding");
    EXPECT_EQ(leg(0, "state"), "onhold");
    EXPECT_EQ(leg(0, "moh"), "7");
    EXPECT_EQ(call("hs"), "1700000000.000");
    EXPECT_EQ(media(), (std::vector<std::string>{"moh " + a + " wavein 65536", "clear " + b, "clear " + a}));
    EXPECT_EQ(dispatch_test_app::calls, (std::vector<std::string>{"hold " + std::to_string(t.legs[1]) + " on"}));

    hand_wall_ms += 1500;
    handle_hold_request(port_str(t.legs[1]), str("sendrecv"));
    EXPECT_EQ(leg(1, "state"), "connected");
    EXPECT_EQ(leg(0, "state"), "connected");
    EXPECT_EQ(leg(0, "moh"), "");
    EXPECT_EQ(call("hs"), "");
    EXPECT_EQ(call("dh"), "1500");
    EXPECT_EQ(media(), (std::vector<std::string>{"moh " + b + "  0", "moh " + a + "  0", "state " + b + " 200",
                                                 "state " + a + " 200", "connect " + b + " " + a}));

    handle_hold_request(port_str(t.legs[0]), str("sendonly"));
    hand_wall_ms += 500;
    handle_hold_request(port_str(t.legs[0]), str(""));
    EXPECT_EQ(call("dh"), "2000") << "the hold time only grows";
}

// Each direction word: hold for the three one-way or silent words, resume
// for every other text.
TEST_F(call_hold, direction_words) {
    struct row {
        const char* direction;
        const char* state;
    };
    for (const row& r : {row{"recvonly", "holding"}, row{"sendonly", "holding"}, row{"inactive", "holding"},
                         row{"sendrecv", "connected"}, row{"", "connected"}, row{"bogus", "connected"}}) {
        set_leg(1, "state", "connected");
        handle_hold_request(port_str(t.legs[1]), str(r.direction));
        EXPECT_EQ(leg(1, "state"), r.state) << r.direction;
    }
}

// The target gain is the volume in 16.16 fixed point, truncated.
TEST_F(call_hold, music_volume_becomes_gain) {
    for (auto [v, gain] : {std::pair{100, "65536"}, std::pair{50, "32768"}, std::pair{33, "21626"}}) {
        volume = v;
        handle_hold_request(port_str(t.legs[1]), str("inactive"));
        std::vector<std::string> posted = media();
        ASSERT_FALSE(posted.empty());
        EXPECT_EQ(posted[0], "moh " + port_of(t.legs[0]) + " wavein " + gain) << v;
    }
}

// An application that declines (or a type without a handler) leaves the
// other party connected as it is: only this leg's state and the hold time
// change.
TEST_F(call_hold, declined_by_the_application) {
    answer = false;
    handle_hold_request(port_str(t.legs[1]), str("inactive"));
    EXPECT_EQ(leg(1, "state"), "holding");
    EXPECT_EQ(leg(0, "state"), "connected");
    EXPECT_FALSE(call("hs").empty());
    EXPECT_EQ(media(), std::vector<std::string>{});

    test_call other = make_call("conference", 2);
    handle_hold_request(port_str(other.legs[1]), str("inactive"));
    EXPECT_EQ(memory_table(table_id::legs).get(other.legs[1], str("state")), "holding");
    EXPECT_EQ(media(), std::vector<std::string>{});
}

// A hold from a trunk leg is logged and ignored; its resume is silent.
TEST_F(call_hold, trunk_legs_change_nothing) {
    db_table& trunks = memory_table(table_id::trunks);
    int32_t trunk = trunks.new_row(false);
    trunks.set(trunk, str("domain"), str("1"), db_write::none);
    set_leg(1, "trunk", std::to_string(trunk).c_str());
    {
        log_capture log(log_category::app, 6);
        handle_hold_request(port_str(t.legs[1]), str("inactive"));
        EXPECT_NE(log.text().find("Ignore call hold from trunk"), std::string::npos);
    }
    {
        log_capture log(log_category::app, 9);
        handle_hold_request(port_str(t.legs[1]), str("sendrecv"));
        EXPECT_EQ(log.text().find("hold"), std::string::npos);
    }
    EXPECT_EQ(leg(1, "state"), "connected");
    EXPECT_EQ(call("hs"), "");
    EXPECT_EQ(media(), std::vector<std::string>{});
    EXPECT_TRUE(dispatch_test_app::calls.empty());
}

// A Teams trunk leg that waited for its transfer comes off hold: the legs
// the transfer started end with 486, the two parties learn each other and
// are connected, and "teamshold" is cleared.
TEST_F(call_hold, teams_resume_finishes_the_transfer) {
    test_call c = make_call("attendant", 3);
    db_table& l = memory_table(table_id::legs);
    db_table& trunks = memory_table(table_id::trunks);
    int32_t trunk = trunks.new_row(false);
    trunks.set(trunk, str("teams"), str("true"), db_write::none);
    for (int32_t leg : c.legs) l.set(leg, str("state"), str("connected"), db_write::none);
    int32_t teams_leg = c.legs[1];
    l.set(teams_leg, str("trunk"), str(trunk, 0), db_write::none);
    l.set(teams_leg, str("teamshold"), str("true"), db_write::none);
    l.set(teams_leg, str("inbound"), str("true"), db_write::none);
    l.set(teams_leg, str("from"), str("<sip:+4930123@teams>"), db_write::none);
    l.set(c.legs[0], str("to"), str("<sip:41@pbx.example>"), db_write::none);
    poster_capture::drain();
    handle_hold_request(port_str(teams_leg), str("sendrecv"));
    EXPECT_EQ(l.get(teams_leg, str("teamshold")), "false");
    EXPECT_EQ(l.get(c.legs[2], str("state")), "terminated");
    EXPECT_EQ(l.get(c.legs[0], str("state")), "connected");
    std::vector<std::string> cids;
    bool connected = false;
    for (const posted_command& p : poster_capture::drain()) {
        if (p.command == static_cast<int>(srv_command::soap_dialog_cid_set))
            cids.push_back(p.at(msg_tag::port) + " " + p.at(msg_tag::caller_id));
        if (p.command == static_cast<int>(srv_command::soap_connect_calls)) connected = true;
    }
    EXPECT_EQ(cids, (std::vector<std::string>{port_of(teams_leg) + " <sip:41@pbx.example>",
                                              port_of(c.legs[0]) + " <sip:+4930123@teams>"}));
    EXPECT_TRUE(connected);
    EXPECT_TRUE(dispatch_test_app::calls.empty()) << "the trunk rule stops the handling afterwards";
}

// Unknown ports are logged and change nothing; codec reports are stored and
// logged each time, also when the codec stays.
TEST_F(call_hold, unknown_ports_and_codec_reports) {
    {
        log_capture log(log_category::sip, 1);
        handle_hold_request(str("99999"), str("inactive"));
        set_leg_codec(str(""), str("PCMU"));
        EXPECT_NE(log.text().find("Hold: Call 99999 not found"), std::string::npos);
        EXPECT_NE(log.text().find("Set codec: Call  not found"), std::string::npos);
    }
    log_capture log(log_category::sip, 7);
    msg_writer w;
    w.text(msg_tag::port, port_str(t.legs[1]));
    w.text(msg_tag::codec, str("G722"));
    ctrl_on_codec(w.take());
    EXPECT_EQ(leg(1, "codec"), "G722");
    set_leg_codec(port_str(t.legs[1]), str("G722"));
    // The logger folds the repeat into its count line: the line was logged
    // again although the codec stayed.
    EXPECT_NE(log.text().find("Use codec G722 for call-leg " + port_of(t.legs[1])), std::string::npos);
    set_leg_codec(port_str(t.legs[0]), str("PCMU"));
    EXPECT_NE(log.text().find("Last message repeated 2 times"), std::string::npos);
}

}  // namespace
