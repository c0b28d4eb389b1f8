// Hang-up and end-of-audio dispatch: finding the leg, the listeners of a
// tap, the hand-over to the call's application or the generic hang-up, and
// the removal of the leg that always follows.
#include "calls/call_event_dispatch.h"

#include "../log_capture.h"
#include "call_dispatch_fixture.h"
#include "channel/message.h"

namespace {

// Matches may overlap, because each search resumes one character past the last hit: "aa" counts
// twice in "aaa". An empty needle would match at every position, so callers pass real text.
int text_count_of(const std::string& text, const std::string& needle) {
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

using strings = std::vector<std::string>;

// The second leg hangs up, so the application's note names it first and the primary leg second.
// Only the ended leg's row goes; the primary's row stays.
TEST_F(call_dispatch_fixture, hangup_reaches_the_application_then_removes_the_leg) {
    test_call c = make_call("attendant", 2);
    dispatch_hangup({port_str(c.legs[1]), str("bye"), str("VQSessionReport")});
    EXPECT_EQ(dispatch_test_app::calls,
              strings{"hangup " + std::to_string(c.legs[1]) + " of " + std::to_string(c.legs[0])});
    EXPECT_FALSE(memory_table(table_id::legs).exists(c.legs[1]));
    EXPECT_TRUE(memory_table(table_id::legs).exists(c.legs[0]));
}

TEST_F(call_dispatch_fixture, hangup_finds_a_leg_by_call_id_when_no_port_matches) {
    test_call c = make_call("attendant", 2);
    // The first field carries a Call-ID built from the leg's row number where a port would
    // normally stand, so the lookup by port fails and the one by Call-ID has to find the leg.
    dispatch_hangup({str("cid-%d@pbx", format_arg_int(c.legs[1])), str("nomedia"), str()});
    EXPECT_EQ(dispatch_test_app::calls.size(), 1u);
    EXPECT_FALSE(memory_table(table_id::legs).exists(c.legs[1]));
}

TEST_F(call_dispatch_fixture, unknown_port_is_logged_and_nothing_else_happens) {
    log_capture log(log_category::sip, 8);
    test_call c = make_call("attendant", 2);
    dispatch_hangup({str("999"), str("bye"), str()});
    dispatch_eof(str("998"));
    EXPECT_NE(log.text().find("Hangup: Call 999 not found"), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("EOF: Call 998 not found"), std::string::npos) << log.text();
    EXPECT_TRUE(dispatch_test_app::calls.empty());
    // The count covers the whole table, so it relies on the fixture starting each case without
    // legs.
    EXPECT_EQ(memory_table(table_id::legs).row_count(), 2u);
}

TEST_F(call_dispatch_fixture, types_without_a_hangup_handler_end_the_whole_call_busy) {
    // The last two entries, an unknown type and an empty one, must fall back to the generic
    // hang-up exactly like the named types before them.
    for (const char* type : {"ivrnode", "srvflag", "alert", "no-such-type", ""}) {
        test_call c = make_call(type, 2);
        // Discards whatever creating the call posted, so that the states compared below come from
        // the hang-up alone.
        poster_capture::drain();
        // The port has to be read before the dispatch, because the leg's row is deleted by the
        // time the expectation needs it.
        std::string ending = port_of(c.legs[0]);
        dispatch_hangup({port_str(c.legs[0]), str("bye"), str()});
        // Every leg, the ending one too, is told the call is over.
        EXPECT_EQ(posted_dialog_states(), (strings{ending + " 486 Busy Here", port_of(c.legs[1]) + " 486 Busy Here"}))
            << type;
        // The two legs end differently: the one that hung up loses its row, while the other keeps
        // a row marked "terminated".
        EXPECT_FALSE(memory_table(table_id::legs).exists(c.legs[0])) << type;
        EXPECT_EQ(memory_table(table_id::legs).get(c.legs[1], str("state")), str("terminated")) << type;
    }
    EXPECT_TRUE(dispatch_test_app::calls.empty());
}

TEST_F(call_dispatch_fixture, a_terminated_leg_reaches_no_application_but_goes) {
    test_call c = make_call("attendant", 2);
    // The state is written straight into the table, so the leg counts as ended without any hang-up
    // having run and without its row being removed.
    memory_table(table_id::legs).set(c.legs[1], str("state"), str("terminated"), db_write::none);
    dispatch_hangup({port_str(c.legs[1]), str("bye"), str()});
    EXPECT_TRUE(dispatch_test_app::calls.empty());
    EXPECT_FALSE(memory_table(table_id::legs).exists(c.legs[1]));
}

TEST_F(call_dispatch_fixture, a_listening_supervisor_leaving_stops_the_copy_and_the_tapped_leg_ends_its_listeners) {
    log_capture log(log_category::general, 5);
    test_call talk = make_call("attendant", 2);
    test_call listen = make_call("attendant", 1);
    test_call whisper = make_call("attendant", 1);
    db_table& legs = memory_table(table_id::legs);
    // Both supervisors, each in a call of their own, point at the same talking leg. Only the "tap"
    // word set below tells them apart.
    for (int32_t leg : {listen.legs[0], whisper.legs[0]})
        legs.set(leg, str("listener"), str(talk.legs[1], 0), db_write::none);
    legs.set(listen.legs[0], str("tap"), str("listen"), db_write::none);
    legs.set(whisper.legs[0], str("tap"), str("whisper"), db_write::none);

    poster_capture::drain();
    std::string supervisor = port_of(listen.legs[0]);
    dispatch_hangup({port_str(listen.legs[0]), str("bye"), str()});
    strings listeners;
    for (const posted_command& p : poster_capture::drain())
        if (p.command == static_cast<int>(srv_command::soap_set_listener))
            listeners.push_back(p.at(msg_tag::port) + " -" + p.at(msg_tag::remove_port));
    // Exactly one command is expected: the talking leg's port drops the supervisor's port. The
    // whisperer is still attached and must not be mentioned.
    EXPECT_EQ(listeners, strings{port_of(talk.legs[1]) + " -" + supervisor});

    // Only the whisperer still listens to the talking leg: its call ends.
    dispatch_hangup({port_str(talk.legs[1]), str("bye"), str()});
    EXPECT_NE(log.text().find("Call " + std::to_string(whisper.call) + ": Drop listener"), std::string::npos)
        << log.text();
    // The whisperer's leg is ended but not removed: its own port has not reported a hang-up yet.
    EXPECT_EQ(legs.get(whisper.legs[0], str("state")), str("terminated"));
}

TEST_F(call_dispatch_fixture, end_of_audio_goes_to_the_primary_or_leg_handler_then_to_csta) {
    // Static storage lets the hook below use the vector without capturing it. It outlives the
    // case, hence the clear before use.
    static std::vector<int32_t> csta_stops;
    csta_stops.clear();
    call_event_services_to_install().csta_stop_event = [](int32_t call) { csta_stops.push_back(call); };
    test_call c = make_call("attendant", 2);
    test_call conference = make_call("conference", 2);
    dispatch_eof(port_str(c.legs[0]));
    dispatch_eof(port_str(c.legs[1]));
    dispatch_eof(port_str(conference.legs[1]));
    // Three reports give only two notes, since the conference type leaves no note here. The stop
    // event still fires for all three, in the order of dispatch.
    EXPECT_EQ(dispatch_test_app::calls,
              (strings{"eof", "leg eof " + std::to_string(c.legs[1]) + " port " + port_of(c.legs[1])}));
    EXPECT_EQ(csta_stops, (std::vector<int32_t>{c.call, c.call, conference.call}));
}

TEST_F(call_dispatch_fixture, hangup_and_eof_messages_are_decoded) {
    // Three legs are needed: the second is used up by the hang-up message, the third then reports
    // its end of audio, and the primary keeps the call going.
    test_call c = make_call("attendant", 3);
    msg_writer w;
    w.number(msg_tag::port, std::stoi(port_of(c.legs[1])));
    w.text(msg_tag::reason_word, str("bye"));
    w.text(msg_tag::quality, str("VQSessionReport: CallTerm"));
    ctrl_on_hangup(w.take());
    EXPECT_FALSE(memory_table(table_id::legs).exists(c.legs[1]));
    msg_writer e;
    e.number(msg_tag::port, std::stoi(port_of(c.legs[2])));
    e.text(msg_tag::file, str("$t/ringback.wav"));
    ctrl_on_audio_eof(e.take());
    // Only the last note is compared, as the hang-up before it may have left one too.
    EXPECT_EQ(dispatch_test_app::calls.back(), "leg eof " + std::to_string(c.legs[2]) + " port " + port_of(c.legs[2]));
}

// A released port whose leg still lives ends its call busy, once; a port
// no leg holds and a terminated leg change nothing.
TEST_F(call_dispatch_fixture, a_released_port_ends_its_call) {
    test_call c = make_call("attendant", 2);
    // Sends the port as text, unlike the hang-up message above, which carries it as a number.
    auto released = [](const std::string& port) {
        msg_writer w;
        w.text(msg_tag::port, str(port.c_str()));
        ctrl_on_terminate_call(w.take());
    };
    log_capture log(log_category::sip, 5);
    released("99999");
    EXPECT_EQ(memory_table(table_id::legs).get(c.legs[0], str("state")), "");
    released(port_of(c.legs[1]));
    EXPECT_NE(log.text().find("Terminating call " + port_of(c.legs[1])), std::string::npos);
    EXPECT_EQ(memory_table(table_id::legs).get(c.legs[0], str("state")), "terminated");
    EXPECT_EQ(memory_table(table_id::legs).get(c.legs[1], str("state")), "terminated");
    // The leg's row still exists but is already terminated, so this repeated report must not end
    // the call again. The count below therefore stays at one after three reports.
    released(port_of(c.legs[1]));
    EXPECT_EQ(text_count_of(log.text(), "Terminating call"), 1);
}

}  // namespace
