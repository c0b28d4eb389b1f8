// Responses on placed legs: the leg's columns, ringing with or without the
// application's handler, answers that connect (or not) and arm the caller's
// longest call, failures by type and leg count, and message 22 end to end
// through the server half's encoder.
#include "calls/call_responses.h"

#include "../log_capture.h"
#include "call_dispatch_fixture.h"
#include "calls/call_account_services.h"
#include "channel/ctrl_messages.h"
#include "channel/queues.h"
#include "channel/reports.h"
#include "db/row_domain.h"

namespace {

using strings = std::vector<std::string>;

// Adds a timeout handler for "attendant" calls to the shared dispatch fixture. It notes the name
// of the timer that fired in dispatch_test_app::calls, next to the progress and failure notes, so
// a test can see a call limit run out without looking into the timer queue.
struct call_responses_fixture : call_dispatch_fixture {
    void SetUp() override {
        call_dispatch_fixture::SetUp();
        call_application_to_install(call_application::attendant).on_timeout = [](int32_t, int32_t, const str& name,
                                                                                 const str&) {
            dispatch_test_app::note("timeout " + std::string(name.view()));
        };
    }
    // A response names its leg by port, which is the leg's "id" column, and not by row number. The
    // code under test therefore has to find the leg itself, and a leg whose "id" is empty could
    // not be addressed this way.
    static call_response response_on(int32_t leg, int32_t status, const char* reason = "") {
        call_response r;
        r.port = memory_table(table_id::legs).get(leg, str("id"));
        r.status = status;
        r.reason = str(reason);
        return r;
    }
    static str leg_column(int32_t leg, const char* column) {
        return memory_table(table_id::legs).get(leg, str(column));
    }
    // Draining takes all captured posts, also when the loop returns early. Call it once per
    // answer, and read any other posts before it, since they are gone afterwards.
    static bool connected_ports_posted() {
        for (const posted_command& p : poster_capture::drain())
            if (p.command == static_cast<int>(srv_command::soap_connect_calls)) return true;
        return false;
    }
};

// Both placed legs get a request timeout, but just one of them rings. The callback must then be
// gone for the whole call, which shows that ringing on one fork cancels the timeouts of the others
// too.
TEST_F(call_responses_fixture, ringing_stamps_the_leg_cancels_request_timeouts_and_reaches_the_handler) {
    test_call c = make_call("attendant", 3);
    for (int32_t leg : {c.legs[1], c.legs[2]})
        schedule_leg_callback(c.call, leg, 30000, str("request-timeout"), str(), false);
    handle_primary_call_response(response_on(c.legs[2], 180, "Ringing"));
    EXPECT_EQ(leg_column(c.legs[2], "ring"), str("1700000000.000"));
    EXPECT_EQ(leg_column(c.legs[2], "code"), str("180"));
    EXPECT_EQ(leg_column(c.legs[2], "state"), str("alerting"));
    EXPECT_FALSE(has_call_object_callback(c.call, str("request-timeout")));
    EXPECT_EQ(dispatch_test_app::calls, strings{"progress " + std::to_string(c.legs[2]) + " 180"});
    // The first ring time stays.
    hand_wall_ms += 1500;
    // The 183 arrives 1.5 seconds later and is progress as well, yet "ring" keeps 1700000000.000,
    // the moment of the first ringing.
    handle_primary_call_response(response_on(c.legs[2], 183));
    EXPECT_EQ(leg_column(c.legs[2], "ring"), str("1700000000.000"));
}

// "mailbox" and "no-such-type" have no progress handler here, so the response itself makes the
// caller's leg hear something.
TEST_F(call_responses_fixture, ringing_without_a_handler_plays_ringback_by_the_callers_preference) {
    struct ringback_case {
        const char* type;
        bool (*wants_180)(int32_t);
        strings posted;  // on the primary port
    };
    // The caller gets a 180 only when the service is installed and returns true. A missing service
    // and a false both give the 183. For the type "caller" nothing is posted to the primary port,
    // even if the preference asks for a 180.
    const ringback_case cases[] = {
        {"mailbox", nullptr, {"183 Session Progress"}},
        {"mailbox", [](int32_t) { return true; }, {"180 Ringing"}},
        {"mailbox", [](int32_t) { return false; }, {"183 Session Progress"}},
        {"no-such-type", nullptr, {"183 Session Progress"}},
        {"caller", [](int32_t) { return true; }, {}},
    };
    for (const ringback_case& k : cases) {
        call_event_services_to_install().leg_wants_180_ringing = k.wants_180;
        test_call c = make_call(k.type, 2);
        // Drops what make_call posted, so that the list below holds only the effects of the
        // ringing response.
        poster_capture::drain();
        handle_primary_call_response(response_on(c.legs[1], 180));
        strings posted;
        // Keeps the posts for the primary port and cuts the port off. The space in the prefix
        // matters: without it port 1 would also match the posts of port 12.
        for (const std::string& s : posted_dialog_states())
            if (s.rfind(port_of(c.legs[0]) + " ", 0) == 0) posted.push_back(s.substr(port_of(c.legs[0]).size() + 1));
        EXPECT_EQ(posted, k.posted) << k.type;
    }
}

// Each provisional code replaces the one before, so 101 is left after 100. Neither counts as
// ringing: "ring" stays empty and the application hears nothing.
TEST_F(call_responses_fixture, provisional_below_180_only_keeps_the_code) {
    test_call c = make_call("attendant", 2);
    handle_primary_call_response(response_on(c.legs[1], 100));
    handle_primary_call_response(response_on(c.legs[1], 101));
    EXPECT_EQ(leg_column(c.legs[1], "code"), str("101"));
    EXPECT_TRUE(leg_column(c.legs[1], "ring").empty());
    EXPECT_TRUE(dispatch_test_app::calls.empty());
}

TEST_F(call_responses_fixture, responses_on_the_primary_leg_reach_no_application_but_an_ivr_node) {
    // The capture has to exist before the response is handled, since the log line is the only
    // visible effect for the primary leg. Not even its "code" column is written.
    log_capture log(log_category::sip, 7);
    test_call c = make_call("attendant", 2);
    handle_primary_call_response(response_on(c.legs[0], 180));
    EXPECT_NE(log.text().find("Received response for primary call"), std::string::npos);
    EXPECT_TRUE(leg_column(c.legs[0], "code").empty());
    EXPECT_TRUE(dispatch_test_app::calls.empty());
}

// Three ways for a response to find no live leg of a call: leg 1 is terminated, leg 2 has lost its
// "ref", and the last response carries a port that belongs to no leg. All of them must leave the
// application uncalled, and the terminated leg keeps its empty "code".
TEST_F(call_responses_fixture, dropped_silently_for_unknown_terminated_or_callless_legs) {
    test_call c = make_call("attendant", 3);
    memory_table(table_id::legs).set(c.legs[1], str("state"), str("terminated"), db_write::none);
    memory_table(table_id::legs).set(c.legs[2], str("ref"), str(), db_write::none);
    handle_primary_call_response(response_on(c.legs[1], 200));
    handle_primary_call_response(response_on(c.legs[2], 200));
    call_response stray = response_on(c.legs[1], 200);
    stray.port = str("4711");
    handle_primary_call_response(stray);
    EXPECT_TRUE(dispatch_test_app::calls.empty());
    EXPECT_TRUE(leg_column(c.legs[1], "code").empty());
}

TEST_F(call_responses_fixture, answer_connects_when_the_application_agrees_and_arms_the_callers_limit) {
    db_table& users = memory_table(table_id::users);
    int32_t caller = users.new_row(false);
    users.set(caller, str("max_call_duration"), str("3"), db_write::none);
    // connect_answer is what the application's answer handler returns. The "sc" of the call and
    // the "connect" time of the leg are written in both rounds; connecting the ports and arming
    // the limit happen only when it agrees.
    for (bool agree : {true, false}) {
        dispatch_test_app::calls.clear();
        dispatch_test_app::connect_answer = agree;
        test_call c = make_call("attendant", 2);
        // The limit belongs to the caller, so the account goes on the primary leg, not on the leg
        // that answers.
        memory_table(table_id::legs).set(c.legs[0], str("ext"), str(caller, 0), db_write::none);
        poster_capture::drain();
        call_response r = response_on(c.legs[1], 200, "OK");
        r.contact = str("<sip:41@192.0.2.7:5062;transport=udp>");
        // Taken in each round because the first round moves the clock. The hand clock stands still
        // while the response is handled, so "connect" must match this text to the millisecond.
        str answered = format_seconds_ms(hand_wall_ms);
        handle_primary_call_response(r);
        EXPECT_EQ(memory_table(table_id::cobjs).get(c.call, str("sc")), str("200"));
        EXPECT_EQ(leg_column(c.legs[1], "connect"), answered);
        EXPECT_EQ(connected_ports_posted(), agree);
        EXPECT_EQ(has_call_object_callback(c.call, str("max_call_duration")), agree);
        if (!agree) continue;
        // The limit counts from the answer.
        dispatch_test_app::calls.clear();
        // The limit is 3 seconds: nothing may fire after 2, and the third second brings the
        // timeout.
        run_clock_s(http_thread_queue, 2);
        EXPECT_TRUE(dispatch_test_app::calls.empty());
        run_clock_s(http_thread_queue, 1);
        EXPECT_EQ(dispatch_test_app::calls, strings{"timeout max_call_duration"});
    }
}

// A text without digits is a limit of 0, which is not the same as no limit. The timer is armed and
// already due.
TEST_F(call_responses_fixture, a_limit_that_is_no_number_fires_at_once_and_none_without_an_account) {
    db_table& users = memory_table(table_id::users);
    int32_t caller = users.new_row(false);
    users.set(caller, str("max_call_duration"), str("soon"), db_write::none);
    test_call c = make_call("attendant", 2);
    memory_table(table_id::legs).set(c.legs[0], str("ext"), str(caller, 0), db_write::none);
    handle_primary_call_response(response_on(c.legs[1], 200));
    dispatch_test_app::calls.clear();
    // No time passes here. The timeout comes from running the due timers and not from within the
    // response handling, as the notes were cleared after the response.
    run_due_timers(http_thread_queue);
    EXPECT_EQ(dispatch_test_app::calls, strings{"timeout max_call_duration"});

    // The second caller has no account on its primary leg, so there is no setting to read and no
    // timer is armed at all.
    test_call anonymous = make_call("attendant", 2);
    handle_primary_call_response(response_on(anonymous.legs[1], 200));
    EXPECT_FALSE(has_call_object_callback(anonymous.call, str("max_call_duration")));
}

TEST_F(call_responses_fixture, answer_source_is_transport_host_and_port_of_the_contact) {
    struct source_case {
        const char* contact;
        const char* secure;
        const char* source;
    };
    // The host is put in lower case. A contact without a port keeps the last colon with nothing
    // after it, and an empty contact still gives a source with both colons, "udp::", so code that
    // splits the value finds three parts in every case.
    const source_case cases[] = {
        {"<sip:41@Phone.Example:5062>", "", "udp:phone.example:5062"},
        {"<sip:41@192.0.2.7>", "", "udp:192.0.2.7:"},
        {"", "", "udp::"},
        {"<sips:41@192.0.2.7:5061;transport=tls>", "true", "tls:192.0.2.7:5061"},
    };
    for (const source_case& k : cases) {
        test_call c = make_call("attendant", 2);
        // "sec" has to be set before the response, since the source is put together while the
        // answer is handled.
        memory_table(table_id::legs).set(c.legs[1], str("sec"), str(k.secure), db_write::none);
        call_response r = response_on(c.legs[1], 200);
        r.contact = str(k.contact);
        handle_primary_call_response(r);
        EXPECT_EQ(leg_column(c.legs[1], "source"), str(k.source)) << k.contact;
    }
}

// A provisional response that arrives after the answer must not turn the leg back: "code" stays
// 200 although 183 came last. The user agent is taken from the first response that names one and
// not replaced by a later one.
TEST_F(call_responses_fixture, a_final_code_stays_and_a_user_agent_is_kept_once) {
    test_call c = make_call("attendant", 2);
    call_response r = response_on(c.legs[1], 200);
    r.user_agent = str("Phone/1.0");
    handle_primary_call_response(r);
    r = response_on(c.legs[1], 183);
    r.user_agent = str("Other/2.0");
    handle_primary_call_response(r);
    EXPECT_EQ(leg_column(c.legs[1], "code"), str("200"));
    EXPECT_EQ(leg_column(c.legs[1], "ua"), str("Phone/1.0"));
}

TEST_F(call_responses_fixture, extension_calls_record_by_flags_unless_a_hotel_room_is_not_allowed) {
    // Accounts 1 and 2 are extensions; 1 is a hotel room.  Each extension
    // row asks for recording of its calls.
    db_table& users = memory_table(table_id::users);
    db_table& extensions = memory_table(table_id::extensions);
    for (int i = 0; i < 2; ++i) {
        int32_t account = users.new_row(false);
        int32_t row = extensions.new_row(false);
        users.set(account, str("type"), str("extensions"), db_write::none);
        // The account's "id" points at its row in the extensions table, where the two recording
        // flags are. Without this link the flags would not be found.
        users.set(account, str("id"), str(row, 0), db_write::none);
        extensions.set(row, str("rec_internal"), str("true"), db_write::none);
        extensions.set(row, str("rec_extension"), str("true"), db_write::none);
    }
    call_account_services& a = call_account_services_to_install();
    a.account_is_extension = [](int32_t account) { return account == 1 || account == 2; };
    // Only account 1 has the "euse" of a hotel room; other accounts and columns read as empty.
    a.account_setting = [](int32_t account, const str& column) {
        return str(account == 1 && column == str("euse") ? "hotel" : "");
    };
    // This test replaces one member of the database services, so it keeps the whole set to put it
    // back at the end. All accounts are placed in domain 1, whose "roomrec" each case changes.
    db_account_services saved_db = db_account_services_to_install();
    db_account_services_to_install().account_domain = [](int32_t) { return int32_t{1}; };
    ctrl_write_registry(setting_record_location, str("$a-$i.wav"), false);
    struct recording_case {
        const char* roomrec;
        int32_t caller;
        int32_t called;
        size_t recordings;
    };
    // One hotel room in the call is enough to stop both recordings, whether it calls or is called,
    // although the other extension asks for them too. With "roomrec" on, caller and called leg are
    // each recorded, which gives 2. In the last case the called leg has no account, so the
    // caller's "rec_extension" or "rec_internal" can give one recording at most.
    const recording_case cases[] = {
        {"", 1, 2, 0},  // the hotel room blocks both legs
        {"false", 2, 1, 0},
        {"true", 1, 2, 2},  // the domain allows rooms: both flags apply
        {"", 2, 0, 1},      // no hotel room: the caller's flag alone
    };
    for (const recording_case& k : cases) {
        // A new capture for each case starts the count at zero. Recordings are counted by their
        // log line, so a change to the words "is being recorded at" breaks this test.
        log_capture log(log_category::app, 8);
        memory_table(table_id::domains).set(1, str("roomrec"), str(k.roomrec), db_write::none);
        test_call c = make_call("attendant", 2);
        memory_table(table_id::legs).set(c.legs[0], str("ext"), str(k.caller, 0), db_write::none);
        memory_table(table_id::legs).set(c.legs[1], str("ext"), str(k.called, 0), db_write::none);
        handle_primary_call_response(response_on(c.legs[1], 200));
        std::string text = log.text();
        size_t n = 0;
        for (size_t at = text.find("is being recorded at"); at != std::string::npos;
             at = text.find("is being recorded at", at + 1))
            ++n;
        EXPECT_EQ(n, k.recordings) << k.roomrec << " " << k.caller << "->" << k.called << "\n" << text;
    }
    // The checks above are EXPECT, which go on after a failure, so these two lines are reached and
    // the next test does not meet the lambdas installed here.
    call_account_services_to_install() = call_account_services{};
    db_account_services_to_install() = saved_db;
}

// "mailbox" has no answer handler that could refuse, so a 200 connects the call in any case. "iu"
// is compared as a number, so both an empty column and "0" count as detached.
TEST_F(call_responses_fixture, generic_answer_detaches_the_call_and_connects) {
    test_call c = make_call("mailbox", 2);
    memory_table(table_id::cobjs).set(c.call, str("iu"), str("44"), db_write::none);
    poster_capture::drain();
    handle_primary_call_response(response_on(c.legs[1], 200));
    EXPECT_TRUE(connected_ports_posted());
    EXPECT_EQ(memory_table(table_id::cobjs).get(c.call, str("iu")).to_int(), 0);
}

// With a handler, the failure is left to the application and the call just keeps the status in
// "sc". Without one, the number of legs decides what ends.
TEST_F(call_responses_fixture, failures_reach_the_handler_or_end_the_call_by_its_leg_count) {
    test_call handled = make_call("attendant", 2);
    handle_primary_call_response(response_on(handled.legs[1], 486, "Busy Here"));
    EXPECT_EQ(dispatch_test_app::calls, strings{"failed " + std::to_string(handled.legs[1]) + " 486"});
    EXPECT_EQ(memory_table(table_id::cobjs).get(handled.call, str("sc")), str("486"));

    // Other forks still ring: only the failed leg ends, busy.
    test_call forks = make_call("mailbox", 3);
    poster_capture::drain();
    handle_primary_call_response(response_on(forks.legs[1], 603, "Decline"));
    // With another fork still open, the failed leg is ended with 486 whatever its own status was;
    // the 603 does not reach the caller. The primary leg keeps its empty state.
    EXPECT_EQ(posted_dialog_states(), strings{port_of(forks.legs[1]) + " 486 Busy Here"});
    EXPECT_EQ(leg_column(forks.legs[0], "state"), str());

    // The last fork failed: the whole call ends with its status.
    test_call last = make_call("mailbox", 2);
    poster_capture::drain();
    handle_primary_call_response(response_on(last.legs[1], 603, "Decline"));
    strings states = posted_dialog_states();
    ASSERT_FALSE(states.empty());
    // The caller's leg comes first among the posts and gets the real status, 603, unlike the fork
    // above.
    EXPECT_EQ(states[0], port_of(last.legs[0]) + " 603 Decline");
    EXPECT_EQ(leg_column(last.legs[1], "state"), str("terminated"));
}

TEST_F(call_responses_fixture, progress_is_relayed_to_the_leg_that_transferred_by_refer) {
    poster_capture::capture<srv_command::soap_refer_notify>();
    test_call transferor = make_call("attendant", 1);
    test_call c = make_call("attendant", 2);
    // "refnot" holds the row number of the leg that asked for the transfer. That leg is in a
    // different call, so the notify has to go to its port and not to one of this call's ports.
    memory_table(table_id::legs).set(c.legs[1], str("refnot"), str(transferor.legs[0], 0), db_write::none);
    poster_capture::drain();
    call_response r = response_on(c.legs[1], 180, "Ringing");
    // The notify's body is this text unchanged, including the closing empty line, and is not
    // rebuilt from status and reason.
    r.text = str("SIP/2.0 180 Ringing\r\n\r\n");
    handle_primary_call_response(r);
    strings notifies;
    for (const posted_command& p : poster_capture::drain())
        if (p.command == static_cast<int>(srv_command::soap_refer_notify))
            notifies.push_back(p.at(msg_tag::port) + " " + p.at(msg_tag::body));
    EXPECT_EQ(notifies, strings{port_of(transferor.legs[0]) + " SIP/2.0 180 Ringing\r\n\r\n"});
    set_srv_command_handler(srv_command::soap_refer_notify, nullptr);
}

TEST_F(call_responses_fixture, message_22_from_the_server_halfs_encoder_reaches_the_handler) {
    // Ties the message to the real handler, so the response arrives decoded from the wire format
    // instead of as a struct filled in by the test.
    set_ctrl_message_handler(ctrl_message::ctrl_on_call_response, ctrl_on_call_response);
    test_call c = make_call("attendant", 2);
    call_response_report report;
    // The report carries the port as a number while the leg's "id" column is text; the leg is
    // found only if both give the same digits.
    report.port = std::stoi(port_of(c.legs[1]));
    report.status = 180;
    report.reason = str("Ringing");
    report.user_agent = str("Phone/3.1");
    report.contact = str("<sip:41@192.0.2.9:5080>");
    report_call_response(report);
    // The order counts: the report is written first, then flushed, and only then can calvorn_soap
    // take it in and call the handler. The user agent on the leg shows that the text fields
    // survive the trip as well as the status.
    out_flush();
    calvorn_soap();
    EXPECT_EQ(dispatch_test_app::calls, strings{"progress " + std::to_string(c.legs[1]) + " 180"});
    EXPECT_EQ(leg_column(c.legs[1], "ua"), str("Phone/3.1"));
}

}  // namespace
