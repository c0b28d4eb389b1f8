// Agent group 700 through the server program: its agents are baresip
// phones of extensions 201 to 203, its callers baresip phones (204 and
// others) or a sipp phone of extension 40 where exact requests are needed.
// The group's "all_agents" names the agents with "ignore_login" "all"
// unless a case logs them out.  The algorithms choose the agents a stage
// rings and each INVITE shows the group's presentation; the stage timer
// adds agents while earlier ones keep ringing; a group without available
// agents sends its calls to the "flag"/"night" destinations; the queue
// entry applies the group's maximum of calls and its night service; a
// second caller waits for the first to stop ringing unless the group rings
// in parallel; and the caller's hang-up ends every agent leg and, like the
// agent's, gives its reason in the group's call events, which a python3
// web service receives.  An agent who lets a call ring past the group's
// ring time misses it to the next agent, and after a conversation the
// group's survey takes the caller's rating.  The group answers its callers
// at once.  Every peer runs on loopback ports claimed for the case; every
// wait is bounded; the cases skip without baresip (and sipp).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "../loopback_ports.h"
#include "../run_command.h"
#include "../web/sipp_messages.h"
#include "agent_group_fixture.h"
#include "deposit_files.h"
#include "extension_caller.h"
#include "notice_peers.h"
#include "phone_set.h"

using namespace std::chrono_literals;

// One stage of a call from 204: the agents each algorithm rings, within
// the speed limit, and the From of the group's presentation mode.
TEST_F(agent_group, the_algorithm_chooses_the_agents_of_a_stage) {
    struct algorithm_case {
        const char* algorithm;
        const char* speed_limit;
        const char* all_agents;
        void (*rows)(int32_t, int32_t);
        const char* from_header;
        int rung;           // agents rung in the stage
        const char* first;  // an agent that must ring (or null)
        const char* from;   // the From that agent's INVITE shows (or null)
    };
    const algorithm_case cases[] = {
        {"list", "1", "203 201 202", nullptr, "", 1, "203", "\"204\" <sip:204@pbx.example>"},
        // Usage 203 201: 202 never took a call, so it goes first.
        {"idle", "1", "201 202 203",
         [](int32_t domain, int32_t group) {
             memory_table(table_id::acds)
                 .set(memory_table(table_id::users).get(group, str("id")).to_int(), str("usage"),
                      str(account_ids(domain, {"203", "201"}).c_str()), db_write::notify);
         },
         "", 1, "202", nullptr},
        {"", "3/10", "201 202 203", nullptr, "number", 3, "201", "\"Sales (204)\" <sip:204@pbx.example>"},
        {"", "0", "201 202 203", nullptr, "", 1, nullptr, nullptr},
    };
    int lane = 1;
    for (const algorithm_case& c : cases) {
        SCOPED_TRACE(std::string(c.algorithm) + " " + c.speed_limit);
        group_cells = {{"algorithm", c.algorithm},
                       {"speed_limit", c.speed_limit},
                       {"all_agents", c.all_agents},
                       {"from_header", c.from_header},
                       {"display", "Sales"}};
        case_rows = c.rows;
        ASSERT_NO_FATAL_FAILURE(start_server(lane++));
        peer_process a1, a2, a3, caller;
        ASSERT_NO_FATAL_FAILURE(start_phone(a1, 0, "201", "manual", 60));
        ASSERT_NO_FATAL_FAILURE(start_phone(a2, 1, "202", "manual", 60));
        ASSERT_NO_FATAL_FAILURE(start_phone(a3, 2, "203", "manual", 60));
        ASSERT_NO_FATAL_FAILURE(start_phone(caller, 3, "204", "manual", 60, "700"));
        ASSERT_TRUE(logged(std::string("Ringing ") + std::to_string(c.rung) + " agents", 1, 30)) << logs();
        // The INVITEs of the ringing reach the phones after the log line;
        // one more would come with them.
        const auto rung = [&] { return invites("201") + invites("202") + invites("203"); };
        for (int n = 0; n < 300 && rung() < c.rung; ++n) std::this_thread::sleep_for(100ms);
        std::this_thread::sleep_for(1s);
        EXPECT_EQ(rung(), c.rung) << phone_logs() << logs();
        if (c.first) {
            EXPECT_EQ(invites(c.first), 1) << c.first << phone_logs();
        }
        if (c.from) {
            const std::string invite = request_of(c.first, std::string("INVITE sip:") + c.first);
            EXPECT_NE(invite.find(std::string("From: ") + c.from), std::string::npos) << invite;
        }
        for (peer_process* phone : {&caller, &a3, &a2, &a1}) phone->stop();
        server.stop();
    }
}

// With a "delay" of 2 seconds and one agent per stage, 201 rings first and
// 202 joins in the next stage while 201 keeps ringing.
TEST_F(agent_group, the_next_stage_adds_agents_while_earlier_ones_ring) {
    group_cells = {{"algorithm", "list"}, {"speed_limit", "1"}, {"all_agents", "201 202"}, {"delay", "2"}};
    ASSERT_NO_FATAL_FAILURE(start_server(5));
    peer_process a1, a2, caller;
    ASSERT_NO_FATAL_FAILURE(start_phone(a1, 0, "201", "manual", 60));
    ASSERT_NO_FATAL_FAILURE(start_phone(a2, 1, "202", "manual", 60));
    ASSERT_NO_FATAL_FAILURE(start_phone(caller, 3, "204", "manual", 60, "700"));
    const seen_at first = wait_seen(phone_log("201"), "INVITE sip:201", 15);
    ASSERT_TRUE(first.found) << phone_logs() << logs();
    const seen_at second = wait_seen(phone_log("202"), "INVITE sip:202", 15);
    ASSERT_TRUE(second.found) << phone_logs() << logs();
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(second.at - first.before).count(), 1500)
        << "the second stage came after the delay";
    EXPECT_EQ(phone_count("201", "CANCEL sip:201"), 0) << "201 keeps ringing" << phone_logs();
    for (peer_process* phone : {&caller, &a2, &a1}) phone->stop();
    server.stop();
}

// Nobody available: with "flag" #o #r and "night" 800 900, agents logged
// out of the group send the call to 800, unregistered agents to 900;
// agents that are registered and logged in but residential extensions
// (never offered queued calls) leave the call in "next", the step
// repeating every second.  (Do-not-disturb counts as logged out.)
TEST_F(agent_group, the_fall_back_destinations_take_the_call_when_nobody_is_available) {
    struct fall_back_case {
        const char* name;
        bool agents_registered;
        void (*rows)(int32_t, int32_t);
        const char* rung;  // the destination that rings, or null
    };
    const fall_back_case cases[] = {
        {"logged out", true,
         [](int32_t domain, int32_t group) {
             memory_table(table_id::acds)
                 .set(memory_table(table_id::users).get(group, str("id")).to_int(), str("ignore_login"), str(""),
                      db_write::notify);
             for (const char* agent : {"201", "202"})
                 set_extension_column(find_account(domain, str(agent)), "loggedout", std::to_string(group));
         },
         "800"},
        {"unregistered", false, nullptr, "900"},
        {"busy", true,
         [](int32_t domain, int32_t) {
             for (const char* agent : {"201", "202"})
                 set_extension_column(find_account(domain, str(agent)), "euse", "resident");
         },
         nullptr},
    };
    int lane = 6;
    for (const fall_back_case& c : cases) {
        SCOPED_TRACE(c.name);
        group_cells = {{"all_agents", "201 202"}, {"flag", "#o #r"}, {"night", "800 900"}};
        case_rows = c.rows;
        ASSERT_NO_FATAL_FAILURE(start_server(lane++));
        peer_process a1, night, late, caller;
        if (c.agents_registered) {
            ASSERT_NO_FATAL_FAILURE(start_phone(a1, 0, "201", "manual", 60));
        }
        ASSERT_NO_FATAL_FAILURE(start_phone(night, 1, "800", "manual", 60));
        ASSERT_NO_FATAL_FAILURE(start_phone(late, 2, "900", "manual", 60));
        ASSERT_NO_FATAL_FAILURE(start_phone(caller, 3, "204", "manual", 60, "700"));
        if (c.rung) {
            EXPECT_TRUE(file_holds(phone_log(c.rung), std::string("INVITE sip:") + c.rung, 15))
                << phone_logs() << logs();
            const char* other = *c.rung == '8' ? "900" : "800";
            EXPECT_EQ(invites(other), 0) << phone_logs();
        } else {
            EXPECT_TRUE(logged("Next stage in 700 has no agents available", 4, 20)) << logs();
            EXPECT_EQ(invites("800") + invites("900"), 0) << phone_logs();
        }
        for (peer_process* phone : {&caller, &late, &night, &a1}) phone->stop();
        server.stop();
    }
}

namespace {

// The fourth caller to the group (a sipp phone of extension 40 where the
// exact answer matters): refused with 486, or sent on to 800 which rings
// until the caller cancels.
std::string refused_fourth_caller() {
    return ext_to(ext_scenario(ext_invite + R"(
  <recv response="486"/>
)" + ext_ack(false)),
                  "700");
}
std::string redirected_fourth_caller() {
    return ext_to(ext_scenario(ext_invite + R"(
  <recv response="180" optional="true"/>
  <recv response="183" optional="true"/>
  <recv response="199" timeout="8000" ontimeout="1"/>
  <label id="1"/>)" + ext_cancel_answered),
                  "700");
}

}  // namespace

// "maxcall" 3: the fourth caller (after 201, 202 and 203 wait in the
// queue of a group without agents) is refused with 486, hears the busy
// prompt (204) and is recorded with the result "max", or is dialled to
// "max_call_dest" 800, whose phone rings.
TEST_F(agent_group, the_maximum_of_calls_applies_at_entry) {
    if (run_command("command -v sipp").empty()) GTEST_SKIP() << "sipp is not installed";
    struct maximum_case {
        const char* action;
        std::string (*fourth)();  // the sipp caller's scenario; null for the baresip phone 204
        const char* fourth_sees;  // in 204's log
        bool sent_on;             // to 800
        bool recorded_max;        // the group's record of the call has the result "max"
    };
    // A call refused at once never starts a state in the group, so only
    // the busy prompt's call leaves a record of its result.
    const maximum_case cases[] = {
        {"reject", refused_fourth_caller, nullptr, false, false},
        {"play_audio", nullptr, "Call established", false, true},
        {"redirect", redirected_fourth_caller, nullptr, true, false},
    };
    int lane = 1;
    for (const maximum_case& c : cases) {
        SCOPED_TRACE(c.action);
        group_cells = {{"all_agents", ""}, {"maxcall", "3"}, {"max_call_action", c.action}, {"max_call_dest", "800"}};
        ASSERT_NO_FATAL_FAILURE(start_server(lane++));
        peer_process callers[3], fourth;
        const char* names[3] = {"201", "202", "203"};
        // The phones stay past every bounded wait of the case (a loaded
        // machine takes seconds to start each one); the case's end stops
        // them.
        if (c.sent_on) {
            ASSERT_NO_FATAL_FAILURE(start_phone(fourth, 3, "800", "manual", 90));
        }
        for (int i = 0; i < 3; ++i) {
            ASSERT_NO_FATAL_FAILURE(start_phone(callers[i], i, names[i], "manual", 90, "700", false, 0, 90));
            ASSERT_TRUE(logged("Set priority to 1", i + 1, 15)) << logs();
        }
        FILE* sipp = nullptr;
        if (c.fourth) {
            sipp = start_sipp("caller", "40", "700@pbx.example", c.fourth());
            ASSERT_NE(sipp, nullptr);
        } else {
            ASSERT_NO_FATAL_FAILURE(start_phone(fourth, 3, "204", "manual", 25, "700"));
        }
        EXPECT_TRUE(logged("Maximum calls 3 reached, rejecting call", 1, 15)) << logs();
        if (c.fourth_sees) {
            EXPECT_TRUE(file_holds(phone_log("204"), c.fourth_sees, 10)) << phone_logs() << logs();
        }
        if (c.sent_on) {
            EXPECT_TRUE(logged("Queue overflow redirect", 1, 10)) << logs();
            EXPECT_TRUE(file_holds(phone_log("800"), "INVITE sip:800", 10))
                << case_file_text(phone_log("800")) << logs();
        }
        if (sipp != nullptr) {
            EXPECT_EQ(sipp_finished(sipp), 0) << sipp_log("caller") << logs();
        }
        EXPECT_EQ(server.log_count_within("Maximum calls 3 reached, rejecting call", 10, 1), 1) << logs();
        for (peer_process& phone : callers) phone.stop();
        fourth.stop();
        // The refused call's record is written once its last leg is gone,
        // after the fourth phone has hung up.
        if (c.recorded_max) {
            EXPECT_TRUE(recorded_result(server.dir, "max", 15)) << case_file_text(server.dir + "/server.log");
        }
        server.stop();
    }
}

// The caller 204's address-book entry names agent 205: of the list
// 201 202 205, one agent per stage, only 205 rings.
TEST_F(agent_group, the_callers_preferred_agent_rings_alone) {
    group_cells = {{"algorithm", "list"}, {"speed_limit", "1"}, {"all_agents", "201 202 205"}, {"add_adr", "0"}};
    case_rows = [](int32_t domain, int32_t) {
        db_table& book = memory_table(table_id::adrbook);
        int32_t entry = book.new_row(false);
        book.set(entry, str("domain"), str(domain, 0), db_write::notify);
        book.set(entry, str("number"), str("204"), db_write::notify);
        book.set(entry, str("agent"), str("205"), db_write::notify);
    };
    ASSERT_NO_FATAL_FAILURE(start_server(5));
    peer_process a1, a2, a5, caller;
    ASSERT_NO_FATAL_FAILURE(start_phone(a1, 0, "201", "manual", 60));
    ASSERT_NO_FATAL_FAILURE(start_phone(a2, 1, "202", "manual", 60));
    ASSERT_NO_FATAL_FAILURE(start_phone(a5, 2, "205", "manual", 60));
    ASSERT_NO_FATAL_FAILURE(start_phone(caller, 3, "204", "manual", 60, "700"));
    EXPECT_TRUE(file_holds(phone_log("205"), "INVITE sip:205", 15)) << case_file_text(phone_log("205")) << logs();
    EXPECT_TRUE(logged("Ringing 1 agents", 1, 10)) << logs();
    EXPECT_EQ(invites("201") + invites("202"), 0) << phone_logs();
    for (peer_process* phone : {&caller, &a5, &a2, &a1}) phone->stop();
    server.stop();
}

// A caller on the domain's blacklist (from a provider through a gateway
// trunk) is sent to the group's `acd_anonymous_dest`, IVR node 500, which
// answers; no agent rings and the group records the result "ra".
TEST_F(agent_group, a_blacklisted_caller_goes_to_the_anonymous_destination) {
    if (run_command("command -v sipp").empty()) GTEST_SKIP() << "sipp is not installed";
    static int provider_port = 0;
    provider_port = free_port_block(phone_ports_start(), 6, 6);
    ASSERT_NE(provider_port, 0);
    group_cells = {{"all_agents", "201"}, {"acd_anonymous_dest", "500"}};
    case_rows = [](int32_t domain, int32_t) {
        add_ivr_node(domain);
        add_gateway_trunk(domain, "carrier", provider_port, "700");
        db_table& book = memory_table(table_id::adrbook);
        int32_t entry = book.new_row(false);
        book.set(entry, str("domain"), str(domain, 0), db_write::notify);
        book.set(entry, str("number"), str("+15550100"), db_write::notify);
        book.set(entry, str("type"), str("black"), db_write::notify);
    };
    ASSERT_NO_FATAL_FAILURE(start_server(2));
    peer_process agent;
    ASSERT_NO_FATAL_FAILURE(start_phone(agent, 0, "201", "manual", 60));
    FILE* caller = start_sipp("provider", "caller", "700@pbx.example",
                              ext_scenario(provider_caller_scenario("700", "700", 2000)), "", provider_port);
    EXPECT_EQ(sipp_finished(caller), 0) << sipp_log("provider") << logs();
    EXPECT_EQ(server.log_count_within("Call being redirected to 500 because of SPAM detection", 10), 1) << logs();
    EXPECT_EQ(invites("201"), 0) << phone_logs();
    agent.stop();
    server.stop();
    EXPECT_TRUE(recorded_result(server.dir, "ra")) << case_file_text(server.dir + "/server.log");
}

// A "flag" of #t with the "night" 800 sends every call to 800; no agent
// rings.
TEST_F(agent_group, night_service_always_sends_calls_on) {
    group_cells = {{"all_agents", "201"}, {"flag", "#t"}, {"night", "800"}};
    ASSERT_NO_FATAL_FAILURE(start_server(4));
    peer_process agent, night, caller;
    ASSERT_NO_FATAL_FAILURE(start_phone(agent, 0, "201", "manual", 60));
    ASSERT_NO_FATAL_FAILURE(start_phone(night, 1, "800", "manual", 60));
    ASSERT_NO_FATAL_FAILURE(start_phone(caller, 3, "204", "manual", 60, "700"));
    EXPECT_TRUE(file_holds(phone_log("800"), "INVITE sip:800", 15)) << phone_logs() << logs();
    EXPECT_EQ(server.log_count_within("Night service always is set. Send calls to 800", 10, 1), 1) << logs();
    EXPECT_EQ(invites("201"), 0) << phone_logs();
    for (peer_process* phone : {&caller, &night, &agent}) phone->stop();
    server.stop();
}

// One agent per stage, agents 201 then 202: while the first caller's call
// rings 201 the second caller waits, unless the group rings in parallel,
// when 201's 180 starts the second caller's stage.
TEST_F(agent_group, a_second_caller_waits_unless_the_group_rings_in_parallel) {
    int lane = 2;
    for (const char* parallel : {"", "true"}) {
        SCOPED_TRACE(parallel);
        group_cells = {
            {"algorithm", "list"}, {"speed_limit", "1"}, {"all_agents", "201 202"}, {"parallel_ring", parallel}};
        ASSERT_NO_FATAL_FAILURE(start_server(lane++));
        peer_process a1, a2, first, second;
        ASSERT_NO_FATAL_FAILURE(start_phone(a1, 0, "201", "manual", 60));
        ASSERT_NO_FATAL_FAILURE(start_phone(a2, 1, "202", "manual", 60));
        ASSERT_NO_FATAL_FAILURE(start_phone(first, 2, "203", "manual", 60, "700"));
        ASSERT_TRUE(file_holds(phone_log("201"), "INVITE sip:201", 15)) << phone_logs() << logs();
        ASSERT_NO_FATAL_FAILURE(start_phone(second, 3, "204", "manual", 60, "700"));
        if (*parallel) {
            EXPECT_TRUE(logged("Ringing 1 agents", 2, 15)) << logs();
            EXPECT_TRUE(file_holds(phone_log("202"), "INVITE sip:202", 10)) << phone_logs() << logs();
        } else {
            // The server takes the second caller into the queue and rings
            // nobody for it: watched from its entry on (however late a busy
            // machine brings the phone) for 5 s, the fault being a second
            // stage's ringing or 202's INVITE.
            ASSERT_TRUE(logged("Call 2: [ACD 700] Entering queue", 1, 15)) << logs();
            const seen_at rang =
                wait_seen([&] { return server.log_count("Ringing 1 agents") > 1 || invites("202") > 0; }, 5);
            EXPECT_FALSE(rang.found) << "the second caller waits" << phone_logs() << logs();
        }
        for (peer_process* phone : {&second, &first, &a2, &a1}) phone->stop();
        server.stop();
    }
}

namespace {

// The number of the group's posted request whose body holds the text,
// waiting (15 s at most) for it; 0 when none came.
int posted_request(const std::string& text) {
    for (int tick = 0; tick < 150; ++tick) {
        for (int n = 1; n <= 200; ++n) {
            if (access(("web/" + std::to_string(n) + ".json").c_str(), F_OK) != 0) continue;
            std::string body(notice_peers::request(n).get_string(str("body")).view());
            if (body.find(text) != std::string::npos) return n;
        }
        std::this_thread::sleep_for(100ms);
    }
    return 0;
}

// The body of the JSON event whose state is `state`; empty when none came.
std::string posted_event(const std::string& state) {
    int n = posted_request("\"state\":\"" + state + "\"");
    return n == 0 ? std::string() : std::string(notice_peers::request(n).get_string(str("body")).view());
}

}  // namespace

// Who hangs up when: the caller while waiting ("hw") or while agents ring
// ("hr": three ringing agents are ended with 487 and get the
// completed-elsewhere CANCEL, a single one is ended with 486 "Busy Here",
// a plain CANCEL), or during the conversation ("hc", posted as "normal");
// the call's record keeps the reason, every event reaches the group's JSON
// web service, and the call goes.
TEST_F(agent_group, the_hang_up_gives_its_reason_and_cancels_the_agents) {
    if (run_command("command -v sipp").empty()) GTEST_SKIP() << "sipp is not installed";
    notice_peers peers;
    ASSERT_TRUE(peers.start()) << case_file_text("web/out.txt");
    struct hang_up_case {
        const char* name;
        const char* agents;
        const char* answermode;
        const char* recorded;  // the call's termination reason
        const char* reason;    // of the "terminated" event
        bool elsewhere;        // the agents' CANCEL says "completed elsewhere"
        const char* ended;     // the code a ringing agent's leg is ended with (1487: 487 completed elsewhere)
    };
    const hang_up_case cases[] = {
        {"waiting", "", "manual", "hw", "hw", false, nullptr},
        {"three ringing", "201 202 203", "manual", "hr", "hr", true, "1487"},
        {"one ringing", "201", "manual", "hr", "hr", false, "486"},
        {"talking", "201", "auto", "hc", "normal", false, nullptr},
    };
    int lane = 1;
    for (const hang_up_case& c : cases) {
        SCOPED_TRACE(c.name);
        run_command("rm -f web/*.json");
        group_cells = {{"speed_limit", "3"},
                       {"all_agents", c.agents},
                       {"ringback", "false"},
                       {"soap_welcome", "json:127.0.0.1:" + notice_peers::web_port + "/acd"}};
        // The media log tells the status each agent's leg is ended with.
        ASSERT_NO_FATAL_FAILURE(start_server(lane++, "<log_event_media>8</log_event_media>"));
        peer_process agents[3];
        const char* names[3] = {"201", "202", "203"};
        const int count = static_cast<int>(std::string(c.agents).size() + 1) / 4;
        for (int i = 0; i < count; ++i)
            ASSERT_NO_FATAL_FAILURE(start_phone(agents[i], i, names[i], c.answermode, 60));
        FILE* caller = start_sipp("caller", "40", "700@pbx.example", ext_to(answered_caller("5000"), "700"));
        ASSERT_NE(caller, nullptr);
        EXPECT_EQ(sipp_finished(caller), 0) << sipp_log("caller") << logs();
        const std::string event = posted_event("terminated");
        EXPECT_NE(event.find(std::string("\"reason\":\"") + c.reason + "\""), std::string::npos)
            << event << logs();
        EXPECT_NE(event.find("\"acd\":\"700\""), std::string::npos) << event;
        // The duration is a bare number.
        const size_t duration = event.find("\"duration\":") + 11;
        EXPECT_TRUE(duration < event.size() && std::isdigit(static_cast<unsigned char>(event[duration]))) << event;
        EXPECT_NE(posted_event("waiting"), "") << "the queue entry is posted";
        for (int i = 0; i < count && std::string(c.answermode) == "manual"; ++i) {
            ASSERT_TRUE(file_holds(phone_log(names[i]), std::string("CANCEL sip:") + names[i], 10)) << phone_logs();
            const std::string cancel = request_of(names[i], std::string("CANCEL sip:") + names[i]);
            EXPECT_EQ(cancel.find("Reason: SIP;cause=200;text=\"Call completed elsewhere\"") != std::string::npos,
                      c.elsewhere)
                << cancel;
        }
        if (c.ended) {
            const std::string codes = server.lines_with("state code from");
            EXPECT_EQ(text_count(codes, std::string(" to ") + c.ended + "\n"), count) << codes << logs();
        }
        if (std::string(c.answermode) == "auto") {
            EXPECT_EQ(server.log_count_within("Connected agent 201", 10, 1), 1) << logs();
        }
        // No row is left: the call object goes with its last leg, and each
        // leg (the caller's and every agent's) is removed on its own.
        EXPECT_TRUE(call_ended(1)) << logs();
        EXPECT_EQ(server.log_count("Remove leg "), 1 + count) << logs();
        EXPECT_TRUE(recorded_result(server.dir, c.recorded, 10)) << logs();
        for (int i = count - 1; i >= 0; --i) agents[i].stop();
        server.stop();
    }
}

// The agent who takes a call gets the group's connect e-mail (the
// template's title its subject), and the group's SOAP service receives
// "ACDWelcome" with the action "IvrInput" at the entry, the connection
// (naming the agent) and the hang-up.
TEST_F(agent_group, an_answered_call_mails_the_agent_and_posts_soap_events) {
    if (run_command("command -v sipp").empty()) GTEST_SKIP() << "sipp is not installed";
    notice_peers peers;
    ASSERT_TRUE(peers.start()) << case_file_text("mail/sink.out");
    const std::string mail = "<email_smtp>127.0.0.1:" + notice_peers::mail_port +
                             "</email_smtp><email_from>PBX &lt;pbx@example.com&gt;</email_from>";
    group_cells = {{"all_agents", "201"},
                   {"display", "Sales"},
                   {"ecf", "true"},
                   {"ecc", "<html><head><title>Queue call for {ssi htmvar name}</title></head>"
                           "<body>From {ssi htmvar from}</body></html>"},
                   {"soap_welcome", "soap:127.0.0.1:" + notice_peers::web_port + "/acd"}};
    case_rows = [](int32_t domain, int32_t) {
        set_extension_column(find_account(domain, str("201")), "email_address", "agent@example.com");
    };
    ASSERT_NO_FATAL_FAILURE(start_server(5, mail));
    peer_process agent;
    ASSERT_NO_FATAL_FAILURE(start_phone(agent, 0, "201", "auto", 60));
    FILE* caller = start_sipp("caller", "40", "700@pbx.example", ext_to(answered_caller("5000"), "700"));
    ASSERT_NE(caller, nullptr);
    EXPECT_EQ(sipp_finished(caller), 0) << sipp_log("caller") << logs();
    EXPECT_EQ(server.log_count_within("Connected agent 201", 10, 1), 1) << logs();
    ASSERT_TRUE(notice_peers::arrived("mail/1.json")) << server.lines_with("mail") << logs();
    std::string body;
    json_value headers = notice_peers::message(1, body);
    EXPECT_NE(std::string(headers.get_string(str("To")).view()).find("agent@example.com"), std::string::npos);
    EXPECT_EQ(std::string(headers.get_string(str("Subject")).view()), "queue call for sales");
    EXPECT_NE(body.find("&#60;sip:40@pbx.example&#62;"), std::string::npos) << "escaped" << body;
    for (const char* element : {"<State>waiting</State>", "<State>connected</State><Extension>201</Extension>",
                                "<State>terminated</State><Extension>201</Extension>"}) {
        const int n = posted_request(element);
        ASSERT_NE(n, 0) << element << logs();
        const std::string request = case_file_text("web/" + std::to_string(n) + ".json");
        EXPECT_NE(request.find("<sns:ACDWelcome><Queue>700</Queue>"), std::string::npos) << request;
        EXPECT_NE(request.find("[\"SOAPAction\", \"IvrInput\"], [\"Content-Type\", \"text/xml\"]"),
                  std::string::npos)
            << request;
        EXPECT_NE(request.find("\"path\": \"/acd\""), std::string::npos) << request;
    }
    EXPECT_NE(posted_request("<Reason>normal</Reason>"), 0) << logs();
    // Before an agent took the call: no Extension, Agent or Reason.
    const std::string waiting =
        case_file_text("web/" + std::to_string(posted_request("<State>waiting</State>")) + ".json");
    EXPECT_NE(waiting.find("<State>waiting</State></Element>"), std::string::npos) << waiting;
    const size_t duration = waiting.find("<Duration>") + 10;
    EXPECT_TRUE(duration < waiting.size() && std::isdigit(static_cast<unsigned char>(waiting[duration]))) << waiting;
    agent.stop();
    server.stop();
}

// Three agents ring; 202 answers and is joined: caller and agent hear each
// other, and the other two get the completed-elsewhere CANCEL.  The call
// object (kept as a row file) names 202 as the agent who took the call
// with the status 200, and the group keeps the caller's waiting time as
// its one sample ("seconds:time").
TEST_F(agent_group, the_first_agent_to_answer_is_joined_and_the_others_are_cancelled) {
    group_cells = {{"speed_limit", "3"}, {"all_agents", "201 202 203"}};
    ASSERT_NO_FATAL_FAILURE(start_server(6, "<write_cobjs_to_fs>true</write_cobjs_to_fs>"));
    peer_process ringing, answering, other, caller;
    ASSERT_NO_FATAL_FAILURE(start_phone(ringing, 0, "201", "manual", 60));
    ASSERT_NO_FATAL_FAILURE(start_phone(answering, 1, "202", "auto", 60, "", false, 880));
    ASSERT_NO_FATAL_FAILURE(start_phone(other, 2, "203", "manual", 60));
    ASSERT_NO_FATAL_FAILURE(start_phone(caller, 3, "204", "manual", 60, "700"));
    ASSERT_TRUE(file_holds(phone_log("202"), "Call established", 15)) << phone_logs() << logs();
    EXPECT_TRUE(logged("Connected agent 202", 1, 10)) << logs();
    for (const char* agent : {"201", "203"}) {
        ASSERT_TRUE(file_holds(phone_log(agent), std::string("CANCEL sip:") + agent, 10)) << phone_logs() << logs();
        const std::string cancel = request_of(agent, std::string("CANCEL sip:") + agent);
        EXPECT_NE(cancel.find("Reason: SIP;cause=200;text=\"Call completed elsewhere\""), std::string::npos)
            << cancel;
    }
    const int32_t domain = find_domain_exact(str("pbx.example"));
    const int32_t group = find_account(domain, str("700"));
    const str agent(find_account(domain, str("202")), 0);
    std::map<str, str> call;
    for (int n = 0; n < 100; ++n) {
        const auto calls = stored_calls(server.dir, group);
        if (calls.size() == 1) call = calls.begin()->second;
        if (call[str("ia")] == agent && call[str("sc")] == "200") break;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(std::string(call[str("ia")].view()), std::string(agent.view())) << logs();
    EXPECT_EQ(std::string(call[str("sc")].view()), "200") << logs();
    std::string samples;
    for (const auto& row : stored_rows(server.dir, "acds"))
        if (row.count(str("lastwait")) != 0) samples += std::string(row.at(str("lastwait")).view());
    EXPECT_TRUE(std::regex_match(samples, std::regex("[0-9]+:[0-9]+\\.[0-9]{3}"))) << samples;
    tones_heard_once(phone_dir("204"), {880, 1000}, holds_windows(880, 3));
    tones_heard_once(phone_dir("202"), {880, 1000}, holds_windows(1000, 3));
    caller.stop();
    answering.stop();
    const std::vector<int> heard_by_caller = baresip_tones_heard(phone_dir("204"), {880, 1000});
    EXPECT_GE(windows_of(heard_by_caller, 0, 880), 3) << "204 hears 202 " << tones_text(heard_by_caller);
    const std::vector<int> heard_by_agent = baresip_tones_heard(phone_dir("202"), {880, 1000});
    EXPECT_GE(windows_of(heard_by_agent, 0, 1000), 3) << "202 hears 204 " << tones_text(heard_by_agent);
    for (peer_process* phone : {&other, &ringing}) phone->stop();
    server.stop();
}

// "rate_method" "#": agent 201 takes the call of the sipp caller 40 and
// hangs up (its phone quits); the caller hears the survey prompt and keys
// a rating as an RFC 2833 event.  A 4 is logged, kept in the call's record
// and thanked for, and the thank-you prompt ends the call; with
// "rate_trigger" "1 2" and "rate_redirect" 700 a 2 sends the caller back
// into the group instead.
// The caller keys its rating again and again, every two seconds from
// seven seconds after its answer on: when the survey starts depends on
// how soon the caller reached the agent, and the keys before it (while
// talking) and after the rating (thanked, or waiting again in the queue)
// change nothing.
TEST_F(agent_group, the_survey_stores_the_callers_rating) {
    if (run_command("command -v sipp").empty()) GTEST_SKIP() << "sipp is not installed";
    struct survey_case {
        const char* name;
        const char* trigger;
        int key;
        bool thanked;  // else sent to 700
    };
    const survey_case cases[] = {
        {"rated", "", 4, true},
        {"triggered", "1 2", 2, false},
    };
    int lane = 3;
    for (const survey_case& c : cases) {
        SCOPED_TRACE(c.name);
        group_cells = {{"all_agents", "201"},
                       {"rate_method", "#"},
                       {"rate_trigger", c.trigger},
                       {"rate_redirect", c.trigger[0] != 0 ? "700" : ""}};
        ASSERT_NO_FATAL_FAILURE(start_server(lane++));
        ASSERT_EQ(mkdir((server.dir + "/audio_en").c_str(), 0755), 0);
        for (const char* prompt : {"pb_survey", "bi_thank_you"})
            ASSERT_TRUE(write_tone_wav(server.dir + "/audio_en/" + prompt + ".wav", 600, 1));
        // The agent's phone quits (hanging up) 15 s after it started, so
        // the survey starts 5 to 14 s after the group answered the caller
        // and waits 20 s; the caller's keys come from 7 s to 26 s.
        peer_process agent;
        ASSERT_NO_FATAL_FAILURE(start_phone(agent, 0, "201", "auto", 15));
        std::vector<int> keys;
        for (int n = 0; n < 9; ++n) keys.insert(keys.end(), {-1, -1, c.key});
        const std::string end = c.thanked ? "  <recv request=\"BYE\" timeout=\"35000\"/>\n" + sipp_ok()
                                          : "  <pause milliseconds=\"25000\"/>\n" + ext_caller_bye("3");
        FILE* caller = start_sipp("caller", "40", "700@pbx.example",
                                  ext_keyed_call(server.dir + "/keys", "700", {{5000, keys}}, end));
        ASSERT_NE(caller, nullptr);
        EXPECT_TRUE(logged("Connected agent 201", 1, 15)) << logs();
        EXPECT_TRUE(logged("Play audio_en/pb_survey.wav", 1, 30)) << logs();
        const std::string rated = "Call was rated " + std::to_string(c.key) + " stars";
        EXPECT_TRUE(logged(rated, 1, 30)) << logs();
        EXPECT_EQ(sipp_finished(caller), 0) << sipp_log("caller") << logs();
        // The call's record is written when its last leg goes.
        EXPECT_TRUE(call_ended(1)) << logs();
        EXPECT_TRUE(stored_value(server.dir, "cdr", "r", std::to_string(c.key), 10)) << "the rating is kept" << logs();
        EXPECT_EQ(server.log_count_within(rated, 10, 1), 1) << logs();
        EXPECT_EQ(server.log_count("Play audio_en/bi_thank_you.wav") > 0, c.thanked) << logs();
        EXPECT_EQ(server.log_count("Entering queue"), c.thanked ? 1 : 2) << logs();
        agent.stop();
        server.stop();
    }
}

// One agent per stage, 201 then 202, a "timeout" of 3 s whose "redirect"
// is the group itself: 201 lets its phone ring, is counted missed and
// cancelled, and 202 rings next and takes the call.
TEST_F(agent_group, an_agent_who_does_not_answer_in_time_misses_the_call) {
    group_cells = {{"algorithm", "list"},
                   {"speed_limit", "1"},
                   {"all_agents", "201 202"},
                   {"timeout", "3"},
                   {"redirect", "700"}};
    ASSERT_NO_FATAL_FAILURE(start_server(1));
    peer_process missing, taking, caller;
    ASSERT_NO_FATAL_FAILURE(start_phone(missing, 0, "201", "manual", 60));
    ASSERT_NO_FATAL_FAILURE(start_phone(taking, 1, "202", "auto", 60));
    ASSERT_NO_FATAL_FAILURE(start_phone(caller, 3, "204", "manual", 60, "700"));
    const seen_at rung = wait_seen(phone_log("201"), "INVITE sip:201", 15);
    ASSERT_TRUE(rung.found) << phone_logs() << logs();
    EXPECT_TRUE(logged("Agent 201 missed a call", 1, 15)) << logs();
    EXPECT_TRUE(file_holds(phone_log("201"), "CANCEL sip:201", 10)) << phone_logs() << logs();
    const seen_at next = wait_seen(phone_log("202"), "INVITE sip:202", 15);
    ASSERT_TRUE(next.found) << phone_logs() << logs();
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(next.at - rung.before).count(), 2500)
        << "202 rang after the ring time";
    EXPECT_TRUE(logged("Connected agent 202", 1, 15)) << logs();
    EXPECT_EQ(invites("201"), 1) << "201 is not rung again" << phone_logs();
    EXPECT_EQ(server.log_count_within("Agent 201 missed a call", 10, 1), 1) << logs();
    EXPECT_EQ(server.log_count("Agent 202 missed a call"), 0) << logs();
    for (peer_process* phone : {&caller, &taking, &missing}) phone->stop();
    server.stop();
}

// Agent 201 is a sipp phone that answers 302 with the Contact of 202: with
// "allow_redirect" "true" the caller is sent on to 202.
TEST_F(agent_group, an_agents_redirect_sends_the_caller_to_its_contact) {
    if (run_command("command -v sipp").empty()) GTEST_SKIP() << "sipp is not installed";
    group_cells = {{"all_agents", "201"}, {"allow_redirect", "true"}};
    ASSERT_NO_FATAL_FAILURE(start_server(2));
    peer_process redirecting, target, caller;
    ASSERT_NO_FATAL_FAILURE(start_phone(target, 1, "202", "manual", 60));
    ASSERT_NO_FATAL_FAILURE(start_sipp_agent(
        redirecting, "201",
        ext_scenario("  <recv request=\"INVITE\"/>\n" +
                     sipp_answered_with(send_response({.status = "302 Moved Temporarily",
                                                       .to_tag = "ph",
                                                       .headers = "Contact: <sip:202@pbx.example>\n"})))));
    ASSERT_NO_FATAL_FAILURE(start_phone(caller, 3, "204", "manual", 60, "700"));
    EXPECT_TRUE(logged("Accept redirect to ", 1, 15)) << logs();
    EXPECT_TRUE(file_holds(phone_log("202"), "INVITE sip:202", 15)) << phone_logs() << logs();
    EXPECT_EQ(server.log_count_within("Accept redirect to ", 10, 1), 1) << logs();
    for (peer_process* phone : {&caller, &redirecting, &target}) phone->stop();
    server.stop();
}
