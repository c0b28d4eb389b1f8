// A caller in agent group 700 uses its keys through the server program:
// sipp callers send RFC 4733 key events.  A key sends the waiting caller
// to another extension or calls the group's web address (a python3 web
// service) while the caller stays queued; keys while talking to an agent
// change nothing.  The call-back key offers the caller's number, "1"
// stores it in the group's outbound list and the thank-you prompt ends the
// call; a number typed with "#" is offered back.  Every peer runs on
// loopback; every wait is bounded; the cases skip without baresip and sipp.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "../loopback_ports.h"
#include "../run_command.h"
#include "../web/rtp_pcap.h"
#include "../web/sipp_messages.h"
#include "agent_group_fixture.h"
#include "call_server.h"
#include "db/disk_table.h"
#include "deposit_files.h"
#include "extension_caller.h"
#include "notice_peers.h"

namespace {

class agent_group_keys : public agent_group {
protected:
    void SetUp() override {
        agent_group::SetUp();
        if (IsSkipped()) return;
        if (run_command("command -v sipp").empty()) GTEST_SKIP() << "sipp is not installed";
    }
    // Short tones for the prompts the case waits for.
    void write_prompts(std::initializer_list<const char*> prompts) {
        mkdir((server.dir + "/audio_en").c_str(), 0755);
        for (const char* prompt : prompts)
            ASSERT_TRUE(write_tone_wav(server.dir + "/audio_en/" + prompt + ".wav", 600, 1));
    }
};

// The provider's caller with the From user `user` reaches the group
// through the gateway trunk, is answered, keys the codes after `pause_ms`
// (RFC 4733 events from the capture), and hangs up `talk_ms` later.
std::string provider_keyed_caller(const std::string& user, const std::string& capture, const std::vector<int>& codes,
                                  int pause_ms, int talk_ms) {
    write_rtp_pcap(capture.c_str(), rtp_dtmf_events(codes));
    return ext_scenario(provider_call_scenario(
        "700", "700", user, sipp_pcmu_and_keys,
        "  <pause milliseconds=\"" + std::to_string(pause_ms) + "\"/>\n  <nop><action><exec play_pcap_audio=\"" +
            capture + "\"/></action></nop>\n  <pause milliseconds=\"" + std::to_string(talk_ms) + "\"/>\n"));
}

// The group's dial plan sends every number over a trunk, so that every
// call-back number is allowed.
void plan_over_trunk(int32_t domain, int32_t group) {
    int32_t trunk = add_trunk_row(domain, {{"name", "carrier"}, {"type", "gateway"}, {"reg_registrar", "127.0.0.1:9"}});
    add_plan_over_trunk(domain, trunk);
    (void)group;
}

}  // namespace

// The waiting caller 40 presses 3: with "act3" empty and "key3" 500 it is
// sent to extension 500, which rings, and the group records "user"; while
// it talks to agent 201 the same key changes nothing.
TEST_F(agent_group_keys, a_key_redirects_the_caller) {
    struct redirect_case {
        const char* name;
        const char* agents;  // "all_agents"
        bool redirected;
    };
    const redirect_case cases[] = {{"waiting", "", true}, {"talking", "201", false}};
    int lane = 1;
    for (const redirect_case& c : cases) {
        SCOPED_TRACE(c.name);
        group_cells = {{"all_agents", c.agents}, {"act3", ""}, {"key3", "500"}};
        case_rows = [](int32_t domain, int32_t) { add_desk_extensions(domain, {"500"}); };
        ASSERT_NO_FATAL_FAILURE(start_server(lane++));
        peer_process agent, target;
        ASSERT_NO_FATAL_FAILURE(start_phone(target, 1, "500", "manual", 60));
        if (*c.agents) {
            ASSERT_NO_FATAL_FAILURE(start_phone(agent, 0, "201", "auto", 60));
        }
        const std::string end = "  <pause milliseconds=\"3000\"/>\n" + ext_caller_bye("3");
        FILE* caller = start_sipp("caller", "40", "700@pbx.example",
                                  ext_keyed_call(server.dir + "/keys", "700", {{3000, {3}}}, end));
        ASSERT_NE(caller, nullptr);
        EXPECT_EQ(sipp_finished(caller), 0) << sipp_log("caller") << logs();
        EXPECT_EQ(file_holds(phone_log("500"), "INVITE sip:500", c.redirected ? 10 : 1), c.redirected)
            << case_file_text(phone_log("500")) << logs();
        if (!c.redirected) {
            EXPECT_EQ(server.log_count_within("Connected agent 201", 10, 1), 1) << logs();
            // The key arrived; from an extension it is dropped silently.
            EXPECT_EQ(server.log_count_within("Received DTMF 3, call type acd", 10, 1), 1) << logs();
            EXPECT_EQ(server.log_count("Ignoring DTMF"), 0) << logs();
        }
        target.stop();
        agent.stop();
        server.stop();
        EXPECT_EQ(recorded_result(server.dir, "user"), c.redirected) << case_file_text(server.dir + "/server.log");
    }
}

// "act3" "http": key 3 of a provider's caller whose number holds "&" and
// "/" sends one GET to the python3 web service with the number
// percent-encoded and the group's display name; the caller stays queued
// until it hangs up ("hw").
TEST_F(agent_group_keys, a_key_calls_the_groups_web_address) {
    notice_peers peers;
    ASSERT_TRUE(peers.start()) << case_file_text("web/out.txt");
    static int provider_port = 0;
    provider_port = free_port_block(phone_ports_start(), 6, 6);
    ASSERT_NE(provider_port, 0);
    group_cells = {{"all_agents", ""},
                   {"display", "Sales"},
                   {"act3", "http"},
                   {"key3", "http://127.0.0.1:" + notice_peers::web_port + "/key?from={from}&name={name}"}};
    case_rows = [](int32_t domain, int32_t) { add_gateway_trunk(domain, "carrier", provider_port, "700"); };
    ASSERT_NO_FATAL_FAILURE(start_server(3));
    FILE* caller =
        start_sipp("provider", "caller", "700@pbx.example",
                   provider_keyed_caller("a&b/c", server.dir + "/keys.pcap", {3}, 3000, 4000), "", provider_port);
    EXPECT_EQ(sipp_finished(caller), 0) << sipp_log("provider") << logs();
    ASSERT_TRUE(file_holds("web/1.json", "/key", 10)) << logs();
    const json_value request = notice_peers::request(1);
    EXPECT_EQ(std::string(request.get_string(str("method")).view()), "GET");
    EXPECT_EQ(std::string(request.get_string(str("path")).view()), "/key?from=a%26b%2fc&name=Sales");
    EXPECT_NE(access("web/2.json", F_OK), 0) << "one request";
    EXPECT_EQ(server.log_count_within("Entering queue", 10, 1), 1) << logs();
    // The record is written once the control half has handled the caller's
    // BYE, which sipp has seen answered: it is waited for before the stop.
    EXPECT_TRUE(recorded_result(server.dir, "hw", 5)) << logs();
    server.stop();
}

// "offer_callback" 5: the waiting caller 40 presses 5 and hears its number
// offered, presses 1, hears the thank-you prompt and is hung up; its
// number is in the group's outbound list with its queue entry time.  A
// caller who presses 2 instead types 0 3 0 "#" and is offered 030.
TEST_F(agent_group_keys, the_caller_leaves_a_call_back_number) {
    struct offer_case {
        const char* name;
        std::vector<key_batch> keys;
        const char* checked;  // the number checked last
        const char* offered;  // the number spoken in the last offer
        bool stored;
    };
    const offer_case cases[] = {
        // -1: a second of listening.
        {"accepted", {{4000, {5, -1, -1, -1, 1}}}, "Check if 40 can call back", "bi_4.wav audio_en/bi_0.wav", true},
        {"typed",
         {{4000, {5, -1, -1, -1, 2, -1, -1, 0, 3, 0, 11}}},
         "Check if 030 can call back",
         "bi_0.wav audio_en/bi_3.wav audio_en/bi_0.wav",
         false},
    };
    int lane = 4;
    for (const offer_case& c : cases) {
        SCOPED_TRACE(c.name);
        group_cells = {{"all_agents", ""}, {"offer_callback", "5"}};
        case_rows = plan_over_trunk;
        ASSERT_NO_FATAL_FAILURE(start_server(lane++));
        ASSERT_NO_FATAL_FAILURE(
            write_prompts({"aa_callback_confirm1", "aa_callback_confirm2", "aa_callback_enter", "aa_callback_cancel",
                           "bi_thank_you", "mb_leave_callback_number", "bi_press_5", "bi_0", "bi_3", "bi_4"}));
        const std::string end = c.stored ? "  <recv request=\"BYE\" timeout=\"15000\"/>\n" + sipp_ok()
                                         : "  <pause milliseconds=\"12000\"/>\n" + ext_caller_bye("3");
        FILE* caller =
            start_sipp("caller", "40", "700@pbx.example", ext_keyed_call(server.dir + "/keys", "700", c.keys, end));
        ASSERT_NE(caller, nullptr);
        EXPECT_EQ(sipp_finished(caller), 0) << sipp_log("caller") << logs();
        EXPECT_GE(server.log_count(c.checked), 1) << logs() << server.lines_with("Play");
        EXPECT_GE(server.log_count(std::string("Play audio_en/aa_callback_confirm1.wav audio_en/") + c.offered), 1)
            << logs() << server.lines_with("Play");
        EXPECT_EQ(server.log_count("Play audio_en/bi_thank_you.wav") > 0, c.stored) << logs();
        server.stop();
        const std::vector<std::map<str, str>> entries = stored_rows(server.dir, "outbounds");
        ASSERT_EQ(entries.size(), c.stored ? 1u : 0u) << case_file_text(server.dir + "/server.log");
        if (c.stored) {
            EXPECT_FALSE(entries[0].at(str("pos")).empty());
            EXPECT_NE(std::string(entries[0].at(str("number")).view()).find("40"), std::string::npos);
        }
    }
}

// A caller's call-back request for 40, stored before any call was served:
// the group places it on a keep-alive tick once agent 201 is registered.
// 40's sipp phone answers, hears the welcome and presses the "cuco" key 1,
// and the call joins the queue and reaches agent 201: the entry is "Ok".
// When 40 answers 486, or answers but presses nothing within the "cuto"
// 2 seconds (the server then hangs up), the entry is given back and placed
// again until its "cumt" 2 attempts are used up, then it is "Error".
TEST_F(agent_group_keys, a_stored_call_back_is_placed) {
    struct placed_case {
        const char* name;
        enum { confirms, stays_silent, refuses } phone;
        const char* confirm_s;  // "cuto"
        const char* status;     // the entry's at the end
        const char* atts;
    };
    const placed_case cases[] = {{"answered", placed_case::confirms, "", "Ok", "1"},
                                 {"busy", placed_case::refuses, "", "Error", "2"},
                                 {"not confirmed", placed_case::stays_silent, "2", "Error", "2"}};
    int lane = 6;
    for (const placed_case& c : cases) {
        SCOPED_TRACE(c.name);
        group_cells = {{"all_agents", "201"},
                       {"cuco", "1"},
                       {"cuto", c.confirm_s},
                       {"cumt", "2"},
                       {"wavfile0", "$a/acd_welcome.wav"}};
        case_rows = [](int32_t, int32_t group) {
            disk_table& outbounds = disk_table_of(table_id::outbounds);
            int32_t row = outbounds.new_row(false);
            for (const auto& [column, value] : {std::pair<const char*, str>{"number", str("40")},
                                                {"name", str("Waiting Caller")},
                                                {"user", str(group, 0)},
                                                {"pos", str("1797371990.000")}})
                outbounds.set(row, str(column), value, false);
            outbounds.write_row(row);
        };
        ASSERT_NO_FATAL_FAILURE(start_server(lane++));
        ASSERT_NO_FATAL_FAILURE(write_prompts({"acd_welcome", "aa_callback_fulfill"}));
        const int phone_port = free_port_block(phone_ports_start(), 6, 6);
        ASSERT_NE(phone_port, 0);
        FILE* registering = start_sipp("register40", "40", "127.0.0.1:" + std::to_string(server.port),
                                       sipp_scenario("register", sipp_register("40", phone_port)));
        ASSERT_EQ(sipp_finished(registering), 0) << sipp_log("register40");
        const std::string keys = server.dir + "/cuco.pcap";
        write_rtp_pcap(keys.c_str(), rtp_dtmf_events({1}));
        const std::string answering =
            sipp_answering_phone("40", "  <pause milliseconds=\"2000\"/>\n  <nop><action><exec play_pcap_audio=\"" +
                                           keys + "\"/></action></nop>\n  <pause milliseconds=\"6000\"/>\n");
        const std::string refusing =
            sipp_scenario("busy", "  <recv request=\"INVITE\"/>\n" +
                                      sipp_answered_with(send_response({.status = "486 Busy Here", .to_tag = "ph"})));
        const std::string silent = sipp_answering_phone("40", "", sipp_bye_taken());
        const std::string scenario = c.phone == placed_case::confirms  ? answering
                                     : c.phone == placed_case::refuses ? refusing
                                                                       : silent;
        FILE* phone = start_sipp("phone40", "40", "40@pbx.example", scenario,
                                 c.phone == placed_case::confirms ? "" : "-m 2", phone_port);
        ASSERT_NE(phone, nullptr);
        peer_process agent;
        ASSERT_NO_FATAL_FAILURE(start_phone(agent, 0, "201", "auto", 60));
        EXPECT_EQ(sipp_finished(phone), 0) << sipp_log("phone40") << logs();
        if (c.phone == placed_case::confirms) {
            EXPECT_EQ(server.log_count_within("Entering queue", 10, 1), 1) << logs();
            EXPECT_TRUE(logged("Connected agent 201", 1, 10)) << logs();
        } else {
            EXPECT_EQ(server.log_count("Entering queue"), 0) << logs();
        }
        agent.stop();
        server.stop();
        const std::vector<std::map<str, str>> entries = stored_rows(server.dir, "outbounds");
        ASSERT_EQ(entries.size(), 1u) << case_file_text(server.dir + "/server.log");
        EXPECT_EQ(std::string(entries[0].at(str("status")).view()), c.status);
        EXPECT_EQ(std::string(entries[0].at(str("atts")).view()), c.atts);
    }
}
