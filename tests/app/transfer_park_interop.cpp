// What desk phones do with a running or ringing call, with baresip phones
// of extensions 201 (the caller, 1000 Hz), 202 (the desk that answers and
// transfers, 440 Hz), 203 (880 Hz) and 204: a blind transfer by REFER
// (baresip's /transfer) and its refusals, parking on orbit 700 by a
// transfer to the park code, retrieving the parked call, the park
// reminder, picking up a call that rings at another extension, and
// listening to a call by the listen code.
// baresip sends one REFER in a call, so every case places its own call on
// a server of its own.  Every peer runs on loopback ports claimed for the
// case; every wait is bounded.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "phone_set.h"

namespace {

using namespace std::chrono_literals;

// Rows of the case beyond the fixture's, made last (none when null).
void (*case_rows)(int32_t domain) = nullptr;
// The "reminder" of orbit 700's row.
std::string orbit_reminder;

// Extensions 201 to 204 (no mailboxes, so an unanswered call only rings)
// and the park orbit 700.
void add_extensions_and_orbit(int32_t domain, int32_t, int32_t) {
    add_desk_extensions(domain, {"201", "202", "203", "204"});
    add_park_orbit(domain, "700", orbit_reminder.c_str());
    if (case_rows) case_rows(domain);
}

class transfer_park : public phone_set {
protected:
    void SetUp() override {
        case_rows = nullptr;
        orbit_reminder = "false";
        if (baresip_modules_dir().empty()) GTEST_SKIP() << "baresip is not installed";
    }

    // A server of the case's lane, with the domain's music on hold a tone
    // of 700 Hz.
    void start_server(int lane) {
        ASSERT_TRUE(
            server.start("server_" + std::to_string(lane), real_call_server_port(lane), add_extensions_and_orbit))
            << case_file_text(server.dir + "/server.log");
        ASSERT_EQ(mkdir((server.dir + "/audio_moh").c_str(), 0755), 0);
        ASSERT_TRUE(write_tone_wav(server.dir + "/audio_moh/moh.wav", 700));
    }

    // 202 (answering at once, with its console) and 201 calling it; true
    // once 202 has answered.
    void start_talking_pair(peer_process& desk, peer_process& caller) {
        ASSERT_NO_FATAL_FAILURE(start_phone(desk, 0, "202", "auto", 60, "", true));
        ASSERT_NO_FATAL_FAILURE(start_phone(caller, 2, "201", "manual", 60, "202"));
        ASSERT_TRUE(file_holds(phone_log("202"), "Call established", 10)) << phone_logs() << logs();
    }

    std::string logs() const { return "\nserver: " + server.call_lines(); }
};

}  // namespace

// 202 transfers its caller 201 with /transfer to 203: to a 203 that talks
// with 204 and has call waiting off, the REFER gets 486; to a 203 that
// may not be called by others, 403; from a hotel room, 404 whatever the
// target.  A refused transfer redirects nothing.  Otherwise 202 gets 202
// Accepted and at once the server's BYE (a desk phone's transfer reports
// no progress), 203 rings and answers; 203 hears 201 and 201 hears 202,
// then 203.
TEST_F(transfer_park, a_blind_transfer_reaches_the_target_or_is_refused) {
    struct blind_case {
        const char* name;
        void (*rows)(int32_t domain);
        bool target_busy;    // 204 talks with 203 first
        const char* answer;  // what 202's REFER gets
        const char* log_line;
    };
    const blind_case cases[] = {
        {"busy",
         [](int32_t domain) {
             set_extension_cells(domain, "203", {{"cw", "false"}});
         },
         true, "SIP/2.0 486 Busy Here", "Extension 203 cannot have more calls"},
        {"no call permission", [](int32_t domain) { withhold_permission(domain, "203", "call"); }, false,
         "SIP/2.0 403 Forbidden", "Call to extension 203 is not allowed"},
        {"hotel room",
         [](int32_t domain) {
             set_extension_cells(domain, "202", {{"euse", "hotel"}});
         },
         false, "SIP/2.0 404 Not Found", "User 202 is not allowed to transfer a call"},
        {"transferred", nullptr, false, "SIP/2.0 202 Accepted", "Redirecting call to 203"},
    };
    int lane = 1;
    for (const blind_case& c : cases) {
        SCOPED_TRACE(c.name);
        case_rows = c.rows;
        ASSERT_NO_FATAL_FAILURE(start_server(lane++));
        peer_process desk, target, busy, caller;
        ASSERT_NO_FATAL_FAILURE(start_phone(target, 1, "203", "auto", 60, "", false, 880));
        if (c.target_busy) {
            ASSERT_NO_FATAL_FAILURE(start_phone(busy, 3, "204", "manual", 60, "203"));
            ASSERT_TRUE(file_holds(phone_log("203"), "Call established", 10)) << phone_logs() << logs();
        }
        ASSERT_NO_FATAL_FAILURE(start_talking_pair(desk, caller));
        phone_console console(console_port(0));
        std::this_thread::sleep_for(3s);
        console.send("/transfer sip:203@pbx.example\n");
        EXPECT_TRUE(file_holds(phone_log("202"), c.answer, 10)) << phone_logs() << logs();
        EXPECT_EQ(server.log_count_within(c.log_line, 10), 1) << logs();
        if (c.rows == nullptr) {
            EXPECT_TRUE(file_holds(phone_log("202"), "BYE sip:202", 10)) << "the server hung up 202" << phone_logs();
            ASSERT_TRUE(file_holds(phone_log("203"), "Call established", 10)) << phone_logs() << logs();
            tones_heard_once(phone_dir("203"), {1000, 440}, holds_windows(1000, 4));
            tones_heard_once(phone_dir("201"), {440, 880}, [](const std::vector<int>& heard) {
                return runs_in_order(heard, {440, 880}, 4);
            });
            caller.stop();
            target.stop();
            const std::vector<int> heard_by_203 = baresip_tones_heard(phone_dir("203"), {1000, 440});
            EXPECT_GE(windows_of(heard_by_203, 0, 1000), 4) << "203 hears 201 " << tones_text(heard_by_203);
            const std::vector<int> heard_by_201 = baresip_tones_heard(phone_dir("201"), {440, 880});
            EXPECT_TRUE(runs_in_order(heard_by_201, {440, 880}, 4))
                << "201 hears 202, then 203 " << tones_text(heard_by_201);
        } else {
            // (baresip ends its call itself when its transfer fails.)
            EXPECT_EQ(server.log_count("Redirecting call to"), 0) << logs();
            EXPECT_EQ(phone_count("203", "INVITE sip:203"), c.target_busy ? 1 : 0) << phone_logs();
        }
        // The phones first: a phone leaving unregisters at the server.
        for (peer_process* phone : {&caller, &desk, &busy, &target}) phone->stop();
        server.stop();
    }
}

// 202 transfers 201 to the park code and orbit, *85700: 202 Accepted, 201
// waits on orbit 700 hearing the domain's music (700 Hz) and 202 is hung
// up.  203 dials the retrieve code *86700 and talks with 201.  The
// orbit's reminder of 10 s was cancelled by the retrieval: 202 is not rung
// again.
TEST_F(transfer_park, a_transfer_to_the_park_code_parks_and_the_retrieve_code_connects) {
    orbit_reminder = "10";
    ASSERT_NO_FATAL_FAILURE(start_server(1));
    peer_process desk, caller, retriever;
    ASSERT_NO_FATAL_FAILURE(start_phone(retriever, 1, "203", "auto", 60, "", true, 880));
    phone_console retriever_console(console_port(1));
    ASSERT_NO_FATAL_FAILURE(start_talking_pair(desk, caller));
    phone_console console(console_port(0));
    std::this_thread::sleep_for(3s);
    console.send("/transfer sip:*85700@pbx.example\n");
    const seen_at parked = wait_seen(phone_log("202"), "SIP/2.0 202 Accepted", 10);
    ASSERT_TRUE(parked.found) << phone_logs() << logs();
    EXPECT_EQ(server.log_count_within("Parking call on orbit 700", 10), 1) << logs();
    EXPECT_TRUE(file_holds(phone_log("202"), "BYE sip:", 10)) << "202 left the call" << phone_logs();
    std::this_thread::sleep_for(4s);
    retriever_console.send("/dial sip:*86700@pbx.example\n");
    ASSERT_TRUE(file_holds(phone_log("203"), "Call established", 10)) << phone_logs() << logs();
    // Past the reminder's time, and a little more.
    std::this_thread::sleep_until(parked.at + 14s);
    EXPECT_EQ(server.log_count("Park reminder"), 0) << logs();
    EXPECT_EQ(phone_count("202", "INVITE sip:202"), 1) << "202 was not rung again" << phone_logs();
    caller.stop();
    retriever.stop();
    const std::vector<int> heard_by_201 = baresip_tones_heard(phone_dir("201"), {440, 700, 880});
    EXPECT_TRUE(runs_in_order(heard_by_201, {440, 700, 880}, 4))
        << "201 hears 202, the music, then 203 " << tones_text(heard_by_201);
    const std::vector<int> heard_by_203 = baresip_tones_heard(phone_dir("203"), {1000, 700});
    EXPECT_GE(windows_of(heard_by_203, 0, 1000), 4) << "203 hears 201 " << tones_text(heard_by_203);
}

// Nobody retrieves: with the orbit's reminder "10", 202 is rung again with
// the parked call no sooner than 10 s after it parked it, answers and
// talks with 201 again.
TEST_F(transfer_park, the_park_reminder_rings_the_parker_again) {
    orbit_reminder = "10";
    ASSERT_NO_FATAL_FAILURE(start_server(2));
    peer_process desk, caller;
    ASSERT_NO_FATAL_FAILURE(start_talking_pair(desk, caller));
    phone_console console(console_port(0));
    console.send("/transfer sip:*85700@pbx.example\n");
    const seen_at parked = wait_seen(phone_log("202"), "SIP/2.0 202 Accepted", 10);
    ASSERT_TRUE(parked.found) << phone_logs() << logs();
    ASSERT_TRUE(file_holds(phone_log("202"), "BYE sip:", 10)) << "202 left the call" << phone_logs();
    const seen_at rung = wait_seen([&] { return phone_count("202", "INVITE sip:202") == 2; }, 30);
    ASSERT_TRUE(rung.found) << phone_logs() << logs();
    EXPECT_GE(rung.at - parked.before, 10s) << "not before the reminder's time";
    EXPECT_EQ(server.log_count_within("Park reminder", 10), 1) << logs();
    for (int n = 0; n < 100 && phone_count("202", "Call established") < 2; ++n) std::this_thread::sleep_for(100ms);
    EXPECT_EQ(phone_count("202", "Call established"), 2) << phone_logs();
}

// Orbit 700 holds 201's call; 203 calls 202, and 202 transfers 203 to
// *85700 too: the orbit is taken, the server logs it and leaves 203 and
// 202 talking.
TEST_F(transfer_park, a_taken_orbit_refuses_a_second_call) {
    ASSERT_NO_FATAL_FAILURE(start_server(3));
    peer_process desk, caller, second;
    ASSERT_NO_FATAL_FAILURE(start_phone(second, 1, "203", "auto", 60, "", true, 880));
    phone_console second_console(console_port(1));
    ASSERT_NO_FATAL_FAILURE(start_talking_pair(desk, caller));
    phone_console console(console_port(0));
    console.send("/transfer sip:*85700@pbx.example\n");
    ASSERT_TRUE(file_holds(phone_log("202"), "BYE sip:", 10)) << "202 left the call" << phone_logs() << logs();
    ASSERT_EQ(server.log_count_within("Parking call on orbit 700", 10), 1) << logs();
    second_console.send("/dial sip:202@pbx.example\n");
    for (int n = 0; n < 100 && phone_count("202", "Call established") < 2; ++n) std::this_thread::sleep_for(100ms);
    ASSERT_EQ(phone_count("202", "Call established"), 2) << phone_logs() << logs();
    console.send("/transfer sip:*85700@pbx.example\n");
    for (int n = 0; n < 100 && server.log_count("There is already a parked call in the orbit 700") == 0; ++n)
        std::this_thread::sleep_for(100ms);
    EXPECT_EQ(server.log_count_within("There is already a parked call in the orbit 700", 10, 1), 1) << logs();
    EXPECT_EQ(server.log_count_within("Failed to park the call on 700", 10, 1), 1) << logs();
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(phone_count("202", "BYE sip:"), 1) << "the second call goes on" << phone_logs();
}

// 201 calls 202, whose phone rings and never answers; 203 dials *87202.
// Two seconds into the ringing, 203 takes the call and talks with 201, and
// 202's phone gets CANCEL with the Reason "Call completed elsewhere"
// (cause 200).  Within the first second of the ringing, or when 203 may
// not pick up 202's calls, the pickup is refused with its log line and 202
// goes on ringing.
TEST_F(transfer_park, a_call_ringing_elsewhere_is_picked_up_by_its_code) {
    struct pickup_case {
        const char* name;
        void (*rows)(int32_t domain);
        std::chrono::milliseconds ringing;  // before 203 dials
        const char* log_line;               // of a refusal; none when null
    };
    const pickup_case cases[] = {
        {"too soon", nullptr, 0ms, "Ignoring directed pickup request for call leg because the difference of"},
        {"no permission", [](int32_t domain) { withhold_permission(domain, "203", "pickup"); }, 2000ms,
         "User 203 has no permission to pick up a call from 202"},
        {"picked up", nullptr, 2000ms, nullptr},
    };
    int lane = 4;
    for (const pickup_case& c : cases) {
        SCOPED_TRACE(c.name);
        case_rows = c.rows;
        ASSERT_NO_FATAL_FAILURE(start_server(lane++));
        peer_process desk, picker, caller;
        ASSERT_NO_FATAL_FAILURE(start_phone(desk, 0, "202", "manual", 60));
        ASSERT_NO_FATAL_FAILURE(start_phone(picker, 1, "203", "auto", 60, "", true, 880));
        phone_console console(console_port(1));
        ASSERT_NO_FATAL_FAILURE(start_phone(caller, 2, "201", "manual", 60, "202"));
        ASSERT_TRUE(file_holds(phone_log("202"), "INVITE sip:202", 10)) << phone_logs() << logs();
        std::this_thread::sleep_for(c.ringing);
        console.send("/dial sip:*87202@pbx.example\n");
        if (c.log_line) {
            for (int n = 0; n < 100 && server.log_count(c.log_line) == 0; ++n) std::this_thread::sleep_for(100ms);
            EXPECT_EQ(server.log_count_within(c.log_line, 10, 1), 1) << logs();
            EXPECT_EQ(server.log_count_within("Code pickup failed *87202", 10, 1), 1) << logs();
            std::this_thread::sleep_for(2s);
            EXPECT_EQ(phone_count("202", "CANCEL sip:202"), 0) << "202 still rings" << phone_logs();
            EXPECT_EQ(phone_count("201", "Call established"), 0) << phone_logs();
        } else {
            ASSERT_TRUE(file_holds(phone_log("203"), "Call established", 10)) << phone_logs() << logs();
            EXPECT_TRUE(file_holds(phone_log("201"), "Call established", 10)) << phone_logs() << logs();
            ASSERT_TRUE(file_holds(phone_log("202"), "CANCEL sip:202", 10)) << phone_logs() << logs();
            const std::string traced = case_file_text(phone_log("202"));
            const std::string cancel = traced.substr(traced.find("CANCEL sip:202"), 800);  // its header
            EXPECT_NE(cancel.find("cause=200"), std::string::npos) << cancel;
            EXPECT_NE(cancel.find("Call completed elsewhere"), std::string::npos) << cancel;
            tones_heard_once(phone_dir("201"), {880, 440}, holds_windows(880, 4));
            tones_heard_once(phone_dir("203"), {1000, 880}, holds_windows(1000, 4));
            caller.stop();
            picker.stop();
            const std::vector<int> heard_by_201 = baresip_tones_heard(phone_dir("201"), {880, 440});
            EXPECT_GE(windows_of(heard_by_201, 0, 880), 4) << "201 hears 203 " << tones_text(heard_by_201);
            const std::vector<int> heard_by_203 = baresip_tones_heard(phone_dir("203"), {1000, 880});
            EXPECT_GE(windows_of(heard_by_203, 0, 1000), 4) << "203 hears 201 " << tones_text(heard_by_203);
        }
        for (peer_process* phone : {&caller, &picker, &desk}) phone->stop();
        server.stop();
    }
}

// 201 talks with 202; 203, who may listen to 202, dials *83202: its call
// is answered, it hears both 201 (1000 Hz) and 202 (440 Hz), and neither
// of them hears 203 (880 Hz).
TEST_F(transfer_park, a_listener_hears_both_parties_and_is_not_heard) {
    case_rows = [](int32_t domain) {
        id_set listener, listened;
        listener.insert(find_account(domain, str("203")));
        listened.insert(find_account(domain, str("202")));
        const int32_t group = new_group(domain, str("listeners"));
        add_group_permission(group, str("listen"));
        add_group_members(group, listener);
        set_group_access(group, listened);
    };
    ASSERT_NO_FATAL_FAILURE(start_server(7));
    peer_process desk, caller, listener;
    ASSERT_NO_FATAL_FAILURE(start_phone(listener, 1, "203", "auto", 60, "", true, 880));
    phone_console console(console_port(1));
    ASSERT_NO_FATAL_FAILURE(start_talking_pair(desk, caller));
    console.send("/dial sip:*83202@pbx.example\n");
    ASSERT_TRUE(file_holds(phone_log("203"), "Call established", 10)) << phone_logs() << logs();
    // The listener stays until it has heard both for two seconds.
    tones_heard_once(phone_dir("203"), {1000, 880}, holds_windows(1000, 4));
    tones_heard_once(phone_dir("203"), {440, 880}, holds_windows(440, 4));
    EXPECT_EQ(phone_count("203", "BYE sip:"), 0) << "the listener's call goes on" << phone_logs() << logs();
    for (peer_process* phone : {&caller, &listener, &desk}) phone->stop();
    const std::vector<int> caller_heard = baresip_tones_heard(phone_dir("203"), {1000, 880});
    EXPECT_GE(windows_of(caller_heard, 0, 1000), 4) << "203 hears 201 " << tones_text(caller_heard);
    const std::vector<int> desk_heard = baresip_tones_heard(phone_dir("203"), {440, 880});
    EXPECT_GE(windows_of(desk_heard, 0, 440), 4) << "203 hears 202 " << tones_text(desk_heard);
    for (const char* party : {"201", "202"}) {
        const std::vector<int> heard = baresip_tones_heard(phone_dir(party), {880, 1000, 440});
        EXPECT_EQ(windows_of(heard, 0, 880), 0) << party << " hears 203 " << tones_text(heard);
    }
}
