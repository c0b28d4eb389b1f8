// What stands between an agent's answer and the conversation, through the
// server program with agent group 700: agents ringing together whose
// missed calls count only after two seconds of ringing, the dialled
// alias's announcement that the answering agent hears (joined at its end
// or at the agent's "#"), an agent's cell phone behind a trunk that
// confirms the call with a key, and a group whose event address nobody
// answers.  The agents are baresip phones, sipp phones where the exact
// moment of an answer or a key matters, and a sipp cell phone behind the
// trunk "cellular"; the callers are baresip phones or the sipp phone of
// extension 40.  Every peer runs on loopback ports claimed for the case;
// every wait is bounded; the cases skip without baresip and sipp.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "../loopback_ports.h"
#include "../run_command.h"
#include "../web/rtp_pcap.h"
#include "../web/sipp_messages.h"
#include "agent_group_fixture.h"
#include "call_server.h"
#include "cell_phone_peer.h"
#include "extension_caller.h"

using namespace std::chrono_literals;

namespace {

// The RFC 4733 event code of "#".
constexpr int pound_key = 11;

}  // namespace

// Agents 201 (baresip, ringing) and 202 (sipp, answering 1.5 s or 2.5 s
// after its 180) ring together, and "missed_duration" is empty: 201 has
// missed the call only when it rang more than the 2 s the group allows,
// and counts once although its release and the caller's hang-up both look
// at it.
TEST_F(agent_group, an_agent_misses_a_call_taken_elsewhere_only_after_two_seconds) {
    if (run_command("command -v sipp").empty()) GTEST_SKIP() << "sipp is not installed";
    struct ring_case {
        int answer_ms;  // from 202's 180 to its 200
        bool missed;
    };
    const ring_case cases[] = {{1500, false}, {2500, true}};
    int lane = 1;
    for (const ring_case& c : cases) {
        SCOPED_TRACE(c.answer_ms);
        group_cells = {{"speed_limit", "2"}, {"all_agents", "201 202"}, {"missed_duration", ""}};
        ASSERT_NO_FATAL_FAILURE(start_server(lane++));
        peer_process ringing, answering, caller;
        ASSERT_NO_FATAL_FAILURE(start_phone(ringing, 0, "201", "manual", 60));
        ASSERT_NO_FATAL_FAILURE(
            start_sipp_agent(answering, "202", sipp_answering_phone("202", "", sipp_bye_taken(), c.answer_ms)));
        ASSERT_NO_FATAL_FAILURE(start_phone(caller, 3, "204", "manual", 60, "700"));
        ASSERT_TRUE(logged("Connected agent 202", 1, 20)) << logs() << sipp_agent_log("202") << phone_logs();
        EXPECT_TRUE(file_holds(phone_log("201"), "CANCEL sip:201", 10)) << phone_logs() << logs();
        caller.stop();
        EXPECT_TRUE(call_ended(1)) << logs();
        EXPECT_EQ(server.log_count("Agent 201 missed a call"), c.missed ? 1 : 0) << logs();
        EXPECT_EQ(server.log_count("Agent 202 missed a call"), 0) << logs();
        for (peer_process* phone : {&answering, &ringing}) phone->stop();
        server.stop();
    }
}

namespace {

// The group's alias 701 with the announcement for the agent: a tone of
// 500 Hz, `seconds` long.
int announcement_seconds = 0;
void add_announced_alias(int32_t domain, int32_t group) {
    mkdir("recordings", 0755);
    write_tone_wav("recordings/alias701.wav", 500, announcement_seconds);
    db_table& aliases = memory_table(table_id::user_alias);
    const int32_t alias = aliases.new_row(false);
    aliases.set(alias, str("user"), str(group, 0), db_write::notify);
    aliases.set(alias, str("domain"), str(domain, 0), db_write::notify);
    aliases.set(alias, str("name"), str("701"), db_write::notify);
    aliases.set(alias, str("wav"), str("recordings/alias701.wav"), db_write::notify);
}

}  // namespace

// The caller 204 dials the group's alias 701, which carries an
// announcement; 201 and 202 ring.  201 answers and hears the announcement
// while 202 is cancelled as completed elsewhere; the caller is put through
// when the announcement of three seconds ends: 201 hears the tone, then
// the caller.
TEST_F(agent_group, the_answering_agent_hears_the_aliass_announcement_before_the_caller) {
    announcement_seconds = 3;
    group_cells = {{"speed_limit", "2"}, {"all_agents", "201 202"}};
    case_rows = add_announced_alias;
    ASSERT_NO_FATAL_FAILURE(start_server(3));
    peer_process answering, other, caller;
    ASSERT_NO_FATAL_FAILURE(start_phone(answering, 0, "201", "auto", 60, "", false, 880));
    ASSERT_NO_FATAL_FAILURE(start_phone(other, 1, "202", "manual", 60));
    ASSERT_NO_FATAL_FAILURE(start_phone(caller, 3, "204", "manual", 60, "701"));
    ASSERT_TRUE(file_holds(phone_log("201"), "Call established", 20)) << phone_logs() << logs();
    ASSERT_TRUE(file_holds(phone_log("202"), "CANCEL sip:202", 10)) << phone_logs() << logs();
    const std::string cancel = request_of("202", "CANCEL sip:202");
    EXPECT_NE(cancel.find("Reason: SIP;cause=200;text=\"Call completed elsewhere\""), std::string::npos) << cancel;
    EXPECT_TRUE(logged("Connected agent 201", 1, 15)) << logs();
    tones_heard_once(phone_dir("201"), {500, 1000, 880}, [](const std::vector<int>& heard) {
        return runs_in_order(heard, {500, 1000}, 3);
    });
    tones_heard_once(phone_dir("204"), {500, 1000, 880}, holds_windows(880, 3));
    caller.stop();
    answering.stop();
    const std::vector<int> heard = baresip_tones_heard(phone_dir("201"), {500, 1000, 880});
    EXPECT_TRUE(runs_in_order(heard, {500, 1000}, 3)) << "201 hears the announcement, then 204 " << tones_text(heard);
    const std::vector<int> heard_by_caller = baresip_tones_heard(phone_dir("204"), {500, 1000, 880});
    EXPECT_GE(windows_of(heard_by_caller, 0, 880), 3) << "204 hears 201 " << tones_text(heard_by_caller);
    EXPECT_EQ(windows_of(heard_by_caller, 0, 500), 0)
        << "the announcement is the agent's " << tones_text(heard_by_caller);
    other.stop();
    server.stop();
}

// The same alias with an announcement of thirty seconds: the agent 201 (a
// sipp phone) keys "#" a second and a half after its answer, and the
// caller (sipp) is put through at once.
TEST_F(agent_group, the_agents_pound_key_cuts_the_announcement_short) {
    if (run_command("command -v sipp").empty()) GTEST_SKIP() << "sipp is not installed";
    announcement_seconds = 30;
    group_cells = {{"all_agents", "201"}};
    case_rows = add_announced_alias;
    ASSERT_NO_FATAL_FAILURE(start_server(4));
    const std::string key = server.dir + "/pound.pcap";
    write_rtp_pcap(key.c_str(), rtp_dtmf_events({-1, pound_key}));
    peer_process agent;
    ASSERT_NO_FATAL_FAILURE(start_sipp_agent(
        agent, "201",
        sipp_answering_phone("201", "  <nop><action><exec play_pcap_audio=\"" + key + "\"/></action></nop>\n",
                             sipp_bye_taken())));
    FILE* caller = start_sipp("caller", "40", "701@pbx.example", ext_to(answered_caller("12000"), "701"));
    ASSERT_NE(caller, nullptr);
    const seen_at answered = wait_seen([&] { return server.log_count("Play recordings/alias701.wav") > 0; }, 20);
    ASSERT_TRUE(answered.found) << logs() << sipp_agent_log("201");
    const seen_at joined = wait_seen([&] { return server.log_count("Connected agent 201") > 0; }, 20);
    ASSERT_TRUE(joined.found) << logs() << sipp_agent_log("201");
    EXPECT_LT(std::chrono::duration_cast<std::chrono::seconds>(joined.at - answered.before).count(), 20)
        << "the key, not the announcement's end, joined the caller";
    EXPECT_EQ(sipp_finished(caller), 0) << sipp_log("caller") << logs();
    EXPECT_TRUE(call_ended(1)) << logs();
    agent.stop();
    server.stop();
}

namespace {

// The SIP port of 201's cell phone, a sipp behind the trunk "cellular".
int cell_port = 0;

// 201's cell phone 5550123 rings with its desk phone for the group's calls
// and must confirm a call with the key 1.
void add_agents_cell_phone(int32_t domain, int32_t) {
    set_extension_cells(domain, "201", {{"cell_dis", "5550123"}, {"cell_acd", "true"}, {"cell_conn", "true"}});
    add_cellular_trunk(domain, cell_port);
}

}  // namespace

// Agent 201's desk phone, its cell phone (sipp behind a trunk, "cell_conn"
// set) and agent 202 ring.  The cell phone answers, hears the connect
// prompt once and keys (RFC 2833) two seconds into it: its key releases
// both desk phones as completed elsewhere; 1 joins it with the caller,
// 5 leaves it unconfirmed until the prompt ends, when its leg fails with
// 487 and the server hangs it up.
TEST_F(agent_group, an_agents_cell_phone_confirms_the_call_with_a_key) {
    if (run_command("command -v sipp").empty()) GTEST_SKIP() << "sipp is not installed";
    struct key_case {
        int key;
        bool joins;
    };
    const key_case cases[] = {{1, true}, {5, false}};
    int lane = 5;
    for (const key_case& c : cases) {
        SCOPED_TRACE(c.key);
        cell_port = free_port_block(phone_ports_start(), 6, 6);
        ASSERT_NE(cell_port, 0);
        group_cells = {{"speed_limit", "2"}, {"all_agents", "201 202"}};
        case_rows = add_agents_cell_phone;
        ASSERT_NO_FATAL_FAILURE(start_server(lane++, "<log_event_trunk>8</log_event_trunk>"));
        const std::string key = server.dir + "/cell_key.pcap";
        write_rtp_pcap(key.c_str(), rtp_dtmf_events({-1, -1, c.key}));
        const std::string ending =
            c.joins ? "  <pause milliseconds=\"3000\"/>\n" + sipp_called_side_bye() : sipp_bye_taken();
        FILE* cell = start_sipp("cell", "201", "201@pbx.example", cell_phone(key, ending), "", cell_port);
        for (int n = 0; n < 100 && !udp_port_bound(cell_port); ++n) std::this_thread::sleep_for(50ms);
        peer_process desk, other, caller;
        ASSERT_NO_FATAL_FAILURE(start_phone(desk, 0, "201", "manual", 60));
        ASSERT_NO_FATAL_FAILURE(start_phone(other, 1, "202", "manual", 60));
        ASSERT_NO_FATAL_FAILURE(start_phone(caller, 3, "204", "manual", 60, "700"));
        for (const char* agent : {"201", "202"}) {
            ASSERT_TRUE(file_holds(phone_log(agent), std::string("CANCEL sip:") + agent, 20))
                << phone_logs() << sipp_log("cell") << logs();
            const std::string cancel = request_of(agent, std::string("CANCEL sip:") + agent);
            EXPECT_NE(cancel.find("Reason: SIP;cause=200;text=\"Call completed elsewhere\""), std::string::npos)
                << cancel;
        }
        EXPECT_EQ(sipp_finished(cell), 0) << sipp_log("cell") << logs();
        EXPECT_EQ(server.log_count_within("Play audio_en/aa_connect_call.wav", 10, 1), 1) << "played once" << logs();
        EXPECT_EQ(server.log_count("Connected agent 201"), c.joins ? 1 : 0) << logs();
        for (peer_process* phone : {&caller, &other, &desk}) phone->stop();
        server.stop();
    }
}

// The group posts its events to a port of this host where nobody listens:
// the caller (sipp) is answered, talks to agent 201 and hangs up as if
// the group posted nothing.
TEST_F(agent_group, an_unreachable_event_address_changes_nothing_for_the_call) {
    if (run_command("command -v sipp").empty()) GTEST_SKIP() << "sipp is not installed";
    const int closed = claimed_loopback_port();
    ASSERT_NE(closed, 0);
    ASSERT_FALSE(real_call_port_open(closed));
    group_cells = {{"all_agents", "201"}, {"soap_welcome", "json:127.0.0.1:" + std::to_string(closed) + "/acd"}};
    ASSERT_NO_FATAL_FAILURE(start_server(6));
    peer_process agent;
    ASSERT_NO_FATAL_FAILURE(start_phone(agent, 0, "201", "auto", 60));
    FILE* caller = start_sipp("caller", "40", "700@pbx.example", ext_to(answered_caller("4000"), "700"));
    ASSERT_NE(caller, nullptr);
    EXPECT_EQ(sipp_finished(caller), 0) << sipp_log("caller") << logs();
    EXPECT_EQ(server.log_count_within("Connected agent 201", 10, 1), 1) << logs();
    EXPECT_TRUE(call_ended(1)) << logs();
    EXPECT_EQ(server.log_count_within("Regular disconnect", 10, 1), 1) << logs();
    agent.stop();
    server.stop();
}
