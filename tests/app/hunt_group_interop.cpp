// Hunt group 600 through the server program, with baresip phones of
// extensions 201 and 202 (members; 202 sends 880 Hz) and 203 (the caller,
// 1000 Hz).  Stage 1 rings both members with the From the group's display
// mode asks for; when 202 answers, caller and 202 hear each other and 201
// gets a CANCEL saying the call was completed elsewhere.  With a ring time
// stage 1 gives way to stage 2, releasing 201 with a plain CANCEL when its
// missed calls count ("st1_miss" "true"), else with the completed-elsewhere
// one.  After the last stage the missed-call e-mail reaches aiosmtpd.
// Round robin, a shared group's second call (204 calling), night service
// by a service flag, and the connect Action URLs to a python3 web service
// follow, a domain administrator's dial request over REST (curl) that
// rings a member and then calls the number, then an IVR node member that
// takes the call when idle and is skipped while busy, and a sipp member
// whose 302 is followed only when allowed.  A blacklisted caller from a provider (sipp behind a gateway
// trunk) is refused with the domain's notice e-mail, or sent to the
// group's destination for such callers.  Last, a member's cell phone (sipp
// behind a trunk) that must confirm the call with a key.  Every peer runs on loopback ports
// claimed for the case; every wait is bounded; the cases skip
// without baresip (and sipp).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../loopback_ports.h"
#include "../run_command.h"
#include "../web/rtp_pcap.h"
#include "../web/sipp_messages.h"
#include "cell_phone_peer.h"
#include "crypto/digest.h"
#include "extension_caller.h"
#include "notice_peers.h"
#include "phone_set.h"

namespace {

using namespace std::chrono_literals;

// The cells of the group's "hunts" row for the case, and rows of the case
// beyond the group's (none when null).
std::vector<std::pair<std::string, std::string>> hunt_cells;
void (*hunt_case_rows)(int32_t domain) = nullptr;

void add_hunt_group(int32_t domain, int32_t, int32_t) {
    add_desk_extensions(domain, {"201", "202", "203", "204"});
    int32_t group = create_user(domain, 0, {str("600")}, str("hunts"), true, false).to_int();
    db_table& hunts = memory_table(table_id::hunts);
    int32_t row = hunts.new_row(false);
    memory_table(table_id::users).set(group, str("id"), str(row, 0), db_write::notify);
    for (const auto& [column, value] : hunt_cells)
        hunts.set(row, str(column.c_str()), str(value.c_str()), db_write::notify);
    if (hunt_case_rows) hunt_case_rows(domain);
}

class hunt_group : public phone_set {
protected:
    void SetUp() override {
        hunt_case_rows = nullptr;
        if (baresip_modules_dir().empty()) GTEST_SKIP() << "baresip is not installed";
    }
    void start_server(int lane, const std::string& settings = "") {
        ASSERT_TRUE(server.start("hunt_" + std::to_string(lane), real_call_server_port(lane), add_hunt_group, settings))
            << case_file_text(server.dir + "/server.log");
    }
    // The header block of the first request of the phone's trace that
    // starts with `request`.
    std::string request_of(const char* extension, const std::string& request) const {
        const std::string traced = case_file_text(phone_log(extension));
        size_t at = traced.find(request);
        return at == std::string::npos ? std::string() : traced.substr(at, 900);
    }
    std::string logs() const { return "\nserver: " + server.lines_with("Hunt") + server.call_lines(); }
};

}  // namespace

// Both members ring with the From of the display mode; 202 answers.
TEST_F(hunt_group, stage_one_rings_both_and_the_answer_cancels_the_other) {
    struct display_case {
        const char* mode;
        const char* from;  // what 201's INVITE shows in its From header
    };
    const display_case cases[] = {
        {"", "\"203\" <sip:203@pbx.example>"},  // the caller as it called
        {"number", "\"Sales (203)\" <sip:203@pbx.example>"},
        {"$g: $f", "\"Sales: 203\" <sip:203@pbx.example>"},
    };
    int lane = 1;
    for (const display_case& c : cases) {
        SCOPED_TRACE(c.mode);
        hunt_cells = {{"st1_ext", "201 202"}, {"from_header", c.mode}, {"display", "Sales"}};
        ASSERT_NO_FATAL_FAILURE(start_server(lane++));
        peer_process ringing, answering, caller;
        ASSERT_NO_FATAL_FAILURE(start_phone(ringing, 0, "201", "manual", 60));
        ASSERT_NO_FATAL_FAILURE(start_phone(answering, 1, "202", "auto", 60, "", false, 880));
        ASSERT_NO_FATAL_FAILURE(start_phone(caller, 2, "203", "manual", 60, "600"));
        ASSERT_TRUE(file_holds(phone_log("202"), "Call established", 15)) << phone_logs() << logs();
        EXPECT_TRUE(file_holds(phone_log("203"), "Call established", 10)) << phone_logs() << logs();
        ASSERT_TRUE(file_holds(phone_log("201"), "CANCEL sip:201", 10)) << phone_logs() << logs();
        const std::string invite = request_of("201", "INVITE sip:201");
        EXPECT_NE(invite.find("From: " + std::string(c.from)), std::string::npos) << invite;
        const std::string cancel = request_of("201", "CANCEL sip:201");
        EXPECT_NE(cancel.find("Reason: SIP;cause=200;text=\"Call completed elsewhere\""), std::string::npos) << cancel;
        EXPECT_EQ(server.log_count_within("Hunt 600: started 2 calls", 10, 1), 1) << logs();
        tones_heard_once(phone_dir("203"), {880, 1000}, holds_windows(880, 3));
        tones_heard_once(phone_dir("202"), {880, 1000}, holds_windows(1000, 3));
        caller.stop();
        answering.stop();
        const std::vector<int> heard_by_203 = baresip_tones_heard(phone_dir("203"), {880, 1000});
        EXPECT_GE(windows_of(heard_by_203, 0, 880), 3) << "203 hears 202 " << tones_text(heard_by_203);
        const std::vector<int> heard_by_202 = baresip_tones_heard(phone_dir("202"), {880, 1000});
        EXPECT_GE(windows_of(heard_by_202, 0, 1000), 3) << "202 hears 203 " << tones_text(heard_by_202);
        ringing.stop();
        server.stop();
    }
}

// After the last stage the group's missed-call e-mail reaches the mail
// server, and the call goes to "st4_ext" (202 rings); without one the call
// ends busy.
TEST_F(hunt_group, the_last_stage_mails_and_reaches_the_last_destination) {
    notice_peers peers;
    ASSERT_TRUE(peers.start()) << case_file_text("mail/sink.out");
    const std::string mail = "<email_smtp>127.0.0.1:" + notice_peers::mail_port +
                             "</email_smtp><email_from>PBX &lt;pbx@example.com&gt;</email_from>";
    int lane = 6;
    for (const char* last : {"202", ""}) {
        SCOPED_TRACE(last);
        hunt_cells = {{"st1_ext", "201"}, {"st1_dur", "2"}, {"st4_ext", last}, {"email", "boss@example.com"}};
        ASSERT_NO_FATAL_FAILURE(start_server(lane++, mail));
        peer_process first, second, caller;
        ASSERT_NO_FATAL_FAILURE(start_phone(first, 0, "201", "manual", 60));
        ASSERT_NO_FATAL_FAILURE(start_phone(second, 1, "202", "manual", 60, "", false, 880));
        ASSERT_NO_FATAL_FAILURE(start_phone(caller, 2, "203", "manual", 60, "600"));
        ASSERT_TRUE(file_holds(phone_log("201"), "CANCEL sip:201", 15)) << phone_logs() << logs();
        if (*last) {
            EXPECT_TRUE(file_holds(phone_log("202"), "INVITE sip:202", 10)) << phone_logs() << logs();
        } else {
            for (int n = 0; n < 100 && server.log_count("Hunt: Last stage, no destination") == 0; ++n)
                std::this_thread::sleep_for(100ms);
            EXPECT_EQ(server.log_count_within("Hunt: Last stage, no destination", 10, 1), 1) << logs();
            EXPECT_TRUE(file_holds(phone_log("203"), "486 Busy Here", 10)) << phone_logs();
            EXPECT_EQ(phone_count("202", "INVITE sip:202"), 0) << phone_logs();
        }
        const std::string message = *last ? "mail/1.json" : "mail/2.json";
        ASSERT_TRUE(notice_peers::arrived(message)) << server.lines_with("mail") << logs();
        std::string body;
        json_value headers = notice_peers::message(*last ? 1 : 2, body);
        EXPECT_NE(std::string(headers.get_string(str("To")).view()).find("boss@example.com"), std::string::npos);
        for (peer_process* phone : {&caller, &second, &first}) phone->stop();
        server.stop();
    }
}

// Stage 1 rings 201 for two seconds, then stage 2 rings 202; 201's CANCEL
// carries the completed-elsewhere Reason unless its missed calls count.
TEST_F(hunt_group, the_ring_time_moves_to_the_next_stage) {
    int lane = 4;
    for (const char* miss : {"true", ""}) {
        SCOPED_TRACE(miss);
        hunt_cells = {{"st1_ext", "201"}, {"st1_dur", "2"}, {"st1_miss", miss}, {"st2_ext", "202"}};
        ASSERT_NO_FATAL_FAILURE(start_server(lane++));
        peer_process first, second, caller;
        ASSERT_NO_FATAL_FAILURE(start_phone(first, 0, "201", "manual", 60));
        ASSERT_NO_FATAL_FAILURE(start_phone(second, 1, "202", "manual", 60, "", false, 880));
        ASSERT_NO_FATAL_FAILURE(start_phone(caller, 2, "203", "manual", 60, "600"));
        ASSERT_TRUE(file_holds(phone_log("201"), "INVITE sip:201", 10)) << phone_logs() << logs();
        const seen_at cancelled = wait_seen(phone_log("201"), "CANCEL sip:201", 15);
        ASSERT_TRUE(cancelled.found) << phone_logs() << logs();
        EXPECT_TRUE(file_holds(phone_log("202"), "INVITE sip:202", 10)) << phone_logs() << logs();
        EXPECT_EQ(phone_count("202", "CANCEL sip:202"), 0) << phone_logs();
        const std::string cancel = request_of("201", "CANCEL sip:201");
        const bool elsewhere = cancel.find("cause=200") != std::string::npos;
        EXPECT_EQ(elsewhere, *miss == 0) << cancel;
        EXPECT_EQ(server.log_count_within("Hunt Group 600: Moving to next stage", 10, 2), 2) << logs();
        for (peer_process* phone : {&caller, &second, &first}) phone->stop();
        server.stop();
    }
}

// Round robin rings one member per call, the next call the other; a shared
// group refuses the second call with 486 "Busy" while the first rings.
TEST_F(hunt_group, round_robin_and_the_shared_group) {
    int lane = 1;
    for (const char* shared : {"", "true"}) {
        SCOPED_TRACE(shared);
        hunt_cells = {{"st1_ext", "201 202"}, {"algo", "roundrobin"}, {"shared", shared}};
        ASSERT_NO_FATAL_FAILURE(start_server(lane++));
        peer_process first, second, caller, other;
        ASSERT_NO_FATAL_FAILURE(start_phone(first, 0, "201", "manual", 60));
        ASSERT_NO_FATAL_FAILURE(start_phone(second, 1, "202", "manual", 60));
        ASSERT_NO_FATAL_FAILURE(start_phone(caller, 2, "203", "manual", 60, "600"));
        ASSERT_TRUE(file_holds(phone_log("201"), "INVITE sip:201", 10)) << phone_logs() << logs();
        ASSERT_NO_FATAL_FAILURE(start_phone(other, 3, "204", "manual", 60, "600"));
        if (*shared) {
            EXPECT_TRUE(file_holds(phone_log("204"), "486 Busy", 10)) << phone_logs() << logs();
            EXPECT_EQ(server.log_count_within("Hunt: There is already another call in the group", 10, 1), 1) << logs();
            EXPECT_EQ(phone_count("202", "INVITE sip:202"), 0) << phone_logs();
        } else {
            EXPECT_TRUE(file_holds(phone_log("202"), "INVITE sip:202", 10)) << phone_logs() << logs();
            EXPECT_EQ(phone_count("201", "INVITE sip:201"), 1) << "one call each" << phone_logs();
        }
        for (peer_process* phone : {&other, &caller, &second, &first}) phone->stop();
        server.stop();
    }
}

// Night service "#t" sends every call to its destination; a service flag
// by name only while it is set.
TEST_F(hunt_group, night_service_sends_calls_to_the_destination) {
    int lane = 3;
    for (const char* state : {"true", "false"}) {
        SCOPED_TRACE(state);
        hunt_cells = {{"st1_ext", "201"}, {"flag", "night"}, {"night", "202"}};
        static std::string flag_state;
        flag_state = state;
        hunt_case_rows = [](int32_t domain) {
            int32_t flag = create_user(domain, 0, {str("night")}, str("srvflags"), true, false).to_int();
            int32_t row = memory_table(table_id::srvflags).new_row(false);
            memory_table(table_id::users).set(flag, str("id"), str(row, 0), db_write::notify);
            memory_table(table_id::srvflags).set(row, str("state"), str(flag_state.c_str()), db_write::notify);
        };
        ASSERT_NO_FATAL_FAILURE(start_server(lane++));
        peer_process first, second, caller;
        ASSERT_NO_FATAL_FAILURE(start_phone(first, 0, "201", "manual", 60));
        ASSERT_NO_FATAL_FAILURE(start_phone(second, 1, "202", "manual", 60));
        ASSERT_NO_FATAL_FAILURE(start_phone(caller, 2, "203", "manual", 60, "600"));
        const char* rung = *state == 't' ? "202" : "201";
        const char* quiet = *state == 't' ? "201" : "202";
        EXPECT_TRUE(file_holds(phone_log(rung), std::string("INVITE sip:") + rung, 10)) << phone_logs() << logs();
        std::this_thread::sleep_for(1s);
        EXPECT_EQ(phone_count(quiet, std::string("INVITE sip:") + quiet), 0) << phone_logs();
        for (peer_process* phone : {&caller, &second, &first}) phone->stop();
        server.stop();
    }
}

// The answering member's connect Action URL, then the domain's, unless the
// group's "connect" is "false".
TEST_F(hunt_group, connect_action_urls) {
    notice_peers peers;
    ASSERT_TRUE(peers.start()) << case_file_text("web/out.txt");
    int lane = 5;
    for (const char* connect : {"", "false"}) {
        SCOPED_TRACE(connect);
        hunt_cells = {{"st1_ext", "202"}, {"connect", connect}};
        hunt_case_rows = [](int32_t domain) {
            const std::string service = "http://127.0.0.1:" + notice_peers::web_port;
            memory_table(table_id::users)
                .set(find_account(domain, str("202")), str("acturl_connect"),
                     str((R"({"url":")" + service + R"(/extension?x={extension}","method":"get"})").c_str()),
                     db_write::notify);
            memory_table(table_id::domains)
                .set(domain, str("acturl_connect"),
                     str((R"({"url":")" + service + R"(/domain?x={extension}","method":"get"})").c_str()),
                     db_write::notify);
        };
        ASSERT_NO_FATAL_FAILURE(start_server(lane++));
        peer_process member, caller;
        ASSERT_NO_FATAL_FAILURE(start_phone(member, 1, "202", "auto", 60));
        ASSERT_NO_FATAL_FAILURE(start_phone(caller, 2, "203", "manual", 60, "600"));
        ASSERT_TRUE(file_holds(phone_log("202"), "Call established", 15)) << phone_logs() << logs();
        if (*connect) {
            // The member's answer is when the notices would be sent: the
            // web service is watched from then on for one (arrived waits
            // 10 s for its file).
            EXPECT_FALSE(notice_peers::arrived("web/3.json")) << "nothing for this call";
        } else {
            ASSERT_TRUE(notice_peers::arrived("web/2.json")) << server.lines_with("Action URL") << logs();
            EXPECT_EQ(std::string(notice_peers::request(1).get_string(str("path")).view()), "/extension?x=202");
            EXPECT_EQ(std::string(notice_peers::request(2).get_string(str("path")).view()), "/domain?x=202");
        }
        for (peer_process* phone : {&caller, &member}) phone->stop();
        server.stop();
    }
}

// Click to hunt: a domain administrator's dial request over REST has the
// group ring its member 201; once 201 answers, the group calls the number
// 203 and the two talk.  Only GET starts a call.
TEST_F(hunt_group, a_dial_request_rings_the_member_then_calls_the_number) {
    if (run_command("command -v curl").empty()) GTEST_SKIP() << "curl is not installed";
    const int http_port = claimed_loopback_port();
    ASSERT_NE(http_port, 0);
    hunt_cells = {{"st1_ext", "201"}};
    const std::string proof(md5_hex(str("admin-pw")).view());
    ASSERT_NO_FATAL_FAILURE(start_server(1, "<ip_http_port>" + std::to_string(http_port) +
                                                "</ip_http_port><pw_user>admin</pw_user><pw_pass>" + proof +
                                                "</pw_pass>"));
    peer_process member, called;
    ASSERT_NO_FATAL_FAILURE(start_phone(member, 0, "201", "auto", 60));
    ASSERT_NO_FATAL_FAILURE(start_phone(called, 1, "203", "auto", 60, "", false, 880));
    auto dial = [&](const char* method) {
        return run_command("timeout 30 curl -s -u admin:admin-pw -X " + std::string(method) +
                           " -w ' %{http_code}' 'http://127.0.0.1:" + std::to_string(http_port) +
                           "/rest/hunt/600@pbx.example/dial/203'");
    };
    EXPECT_EQ(dial("POST"), " 404");
    EXPECT_EQ(dial("GET"), "true 200");
    ASSERT_TRUE(file_holds(phone_log("201"), "Call established", 15)) << phone_logs() << logs();
    ASSERT_TRUE(file_holds(phone_log("203"), "Call established", 15)) << phone_logs() << logs();
    EXPECT_EQ(server.log_count_within("Hunt: Click to hunt 203", 10, 1), 1) << logs();
    tones_heard_once(phone_dir("201"), {880, 440}, holds_windows(880, 3));
    called.stop();
    const std::vector<int> heard_by_201 = baresip_tones_heard(phone_dir("201"), {880, 440});
    EXPECT_GE(windows_of(heard_by_201, 0, 880), 3) << "201 hears 203 " << tones_text(heard_by_201);
    member.stop();
    server.stop();
}

// An idle IVR node listed as a member takes the whole call: the caller
// hears the node's prompt (a 600 Hz tone) and no member phone rings.  While
// 204 is in the node (its prompt repeats) the node is busy: the group skips
// it and rings 201 only.
TEST_F(hunt_group, an_ivr_node_member_takes_the_call_when_idle) {
    hunt_cells = {{"st1_ext", "201 500"}};
    hunt_case_rows = add_ivr_node;
    int lane = 7;
    for (bool busy : {false, true}) {
        SCOPED_TRACE(busy ? "busy" : "idle");
        ASSERT_NO_FATAL_FAILURE(start_server(lane++));
        peer_process first, caller, in_node;
        ASSERT_NO_FATAL_FAILURE(start_phone(first, 0, "201", "manual", 60));
        if (busy) {
            ASSERT_NO_FATAL_FAILURE(start_phone(in_node, 3, "204", "manual", 60, "500"));
            ASSERT_TRUE(file_holds(phone_log("204"), "Call established", 15)) << phone_logs() << logs();
        }
        ASSERT_NO_FATAL_FAILURE(start_phone(caller, 2, "203", "manual", 60, "600"));
        if (busy) {
            ASSERT_TRUE(file_holds(phone_log("201"), "INVITE sip:201", 15)) << phone_logs() << logs();
            std::this_thread::sleep_for(3s);
            EXPECT_EQ(server.log_count_within("Hunt 600: started 1 calls", 10, 1), 1) << logs();
            EXPECT_EQ(phone_count("201", "CANCEL sip:201"), 0) << "201 keeps ringing" << phone_logs();
            EXPECT_EQ(phone_count("203", "Call established"), 0) << phone_logs();
        } else {
            ASSERT_TRUE(file_holds(phone_log("203"), "Call established", 15)) << phone_logs() << logs();
            tones_heard_once(phone_dir("203"), {600, 1000}, holds_windows(600, 3));
            caller.stop();
            const std::vector<int> heard = baresip_tones_heard(phone_dir("203"), {600, 1000});
            EXPECT_GE(windows_of(heard, 0, 600), 3) << "203 hears the node's prompt " << tones_text(heard);
            EXPECT_EQ(phone_count("201", "CANCEL sip:201"), phone_count("201", "INVITE sip:201"))
                << "201, rung first, was released" << phone_logs();
        }
        for (peer_process* phone : {&caller, &in_node, &first}) phone->stop();
        server.stop();
    }
}

// Member 201 is a sipp phone that answers 302 with the Contact of 202: with
// "allow_redirect" "true" the whole call goes to 202, otherwise the
// redirect is a failure like any other and the call ends busy.
TEST_F(hunt_group, a_member_redirect_is_followed_only_when_allowed) {
    if (run_command("command -v sipp").empty()) GTEST_SKIP() << "sipp is not installed";
    const std::string redirecting = "\n  <recv request=\"INVITE\"/>\n" + sipp_answered_with(R"(  <send><![CDATA[
SIP/2.0 302 Moved Temporarily
[last_Via:]
[last_From:]
[last_To:];tag=ph[call_number]
[last_Call-ID:]
[last_CSeq:]
Contact: <sip:202@pbx.example>
Content-Length: 0

]]></send>
)");
    int lane = 1;
    for (const char* allow : {"true", ""}) {
        SCOPED_TRACE(allow);
        hunt_cells = {{"st1_ext", "201"}, {"allow_redirect", allow}};
        ASSERT_NO_FATAL_FAILURE(start_server(lane++));
        peer_process second, caller, member;
        ASSERT_NO_FATAL_FAILURE(start_phone(second, 1, "202", "manual", 60));
        const int port = claimed_loopback_port();
        ASSERT_NE(port, 0);
        const std::string dir = server.dir + "/sipp201";
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
        std::ofstream(dir + "/uas.xml") << ext_scenario(redirecting);
        std::ofstream(dir + "/register.xml") << ext_scenario(sipp_register("201", port));
        ASSERT_TRUE(member.start({"sipp", "-mp", std::to_string(sipp_media_block()), "-sf", dir + "/uas.xml", "-m", "1",
                                  "-t", "u1", "-i", "127.0.0.1", "-p", std::to_string(port), "-nostdin", "-timeout",
                                  "30s", "-trace_err", "-error_file", dir + "/uas_errors.log"},
                                 dir + "/uas.out"));
        for (int n = 0; n < 100 && !udp_port_bound(port); ++n) std::this_thread::sleep_for(50ms);
        const std::string registered =
            run_command("sipp" + sipp_media_option() + " -sf " + dir +
                        "/register.xml -m 1 -t u1 -au 201 -ap secret201 -i 127.0.0.1 -p " + std::to_string(port + 1) +
                        " 127.0.0.1:" + std::to_string(server.port) +
                        " -nostdin -timeout 10s -recv_timeout 5000 >/dev/null 2>&1; echo $?");
        ASSERT_EQ(std::atoi(registered.c_str()), 0) << "201 registered";
        ASSERT_NO_FATAL_FAILURE(start_phone(caller, 2, "203", "manual", 60, "600"));
        for (int n = 0; n < 100 && server.log_count("Hunt 600: started 1 calls") == 0; ++n)
            std::this_thread::sleep_for(100ms);
        if (*allow) {
            EXPECT_TRUE(file_holds(phone_log("202"), "INVITE sip:202", 10)) << phone_logs() << logs();
        } else {
            EXPECT_TRUE(file_holds(phone_log("203"), "486 Busy Here", 10)) << phone_logs() << logs();
            EXPECT_EQ(server.log_count_within("Hunt member returns error code (2 members)", 10, 1), 1) << logs();
            EXPECT_EQ(phone_count("202", "INVITE sip:202"), 0) << phone_logs();
        }
        for (peer_process* phone : {&caller, &member, &second}) phone->stop();
        server.stop();
    }
}

namespace {

// The SIP port of the provider's caller that the trunk knows its calls by.
int provider_port = 0;

// The provider's caller +15550100 to the group, refused: the answer it
// takes is in its message log.
std::string refused_provider_caller() {
    const std::string from = "<sip:+15550100@provider.example>";
    return sipp_scenario("provider", send_request({.method = "INVITE",
                                                   .ids = sipp_caller_ids("To: <sip:600@pbx.example>", from),
                                                   .uri = "sip:600@[remote_ip]:[remote_port]",
                                                   .headers = sipp_contact("caller"),
                                                   .body = sipp_sdp("- 1 1", sipp_pcmu_audio)}) +
                                         R"(  <recv response="100" optional="true"/>
  <recv response="180" optional="true"/>
  <recv response="183" optional="true"/>
  <recv response="486"/>
  <send><![CDATA[
ACK sip:600@[remote_ip]:[remote_port] SIP/2.0
[last_Via:]
From: <sip:+15550100@provider.example>;tag=[call_number]
[last_To:]
Call-ID: [call_id]
CSeq: 1 ACK
Max-Forwards: 70
Content-Length: 0

]]></send>
)");
}

}  // namespace

// A caller on the domain's blacklist (from a provider through a gateway
// trunk) is refused with 486 "Number Blacklisted" and the domain's notice
// e-mail when the group names no destination for such callers; with one
// the call goes there (IVR node 500 answers it: an extension would screen
// the caller again) and nobody is mailed.
TEST_F(hunt_group, a_blacklisted_caller_is_refused_or_sent_on) {
    if (run_command("command -v sipp").empty()) GTEST_SKIP() << "sipp is not installed";
    notice_peers peers;
    ASSERT_TRUE(peers.start()) << case_file_text("mail/sink.out");
    const std::string mail = "<email_smtp>127.0.0.1:" + notice_peers::mail_port +
                             "</email_smtp><email_from>PBX &lt;pbx@example.com&gt;</email_from>";
    int lane = 2;
    for (const char* destination : {"", "500"}) {
        SCOPED_TRACE(destination);
        provider_port = free_port_block(phone_ports_start(), 6, 6);
        ASSERT_NE(provider_port, 0);
        hunt_cells = {{"st1_ext", "201"}, {"hunt_anonymous_dest", destination}};
        hunt_case_rows = [](int32_t domain) {
            add_ivr_node(domain);
            add_gateway_trunk(domain, "carrier", provider_port, "600");
            db_table& book = memory_table(table_id::adrbook);
            int32_t entry = book.new_row(false);
            book.set(entry, str("domain"), str(domain, 0), db_write::notify);
            book.set(entry, str("number"), str("+15550100"), db_write::notify);
            book.set(entry, str("type"), str("black"), db_write::notify);
            memory_table(table_id::domains).set(domain, str("email_cdr"), str("admin@example.com"), db_write::notify);
        };
        ASSERT_NO_FATAL_FAILURE(start_server(lane++, mail));
        peer_process first;
        ASSERT_NO_FATAL_FAILURE(start_phone(first, 0, "201", "manual", 60));
        FILE* caller = start_sipp("provider", "caller", "600@pbx.example",
                                  *destination ? sipp_scenario("provider", provider_caller_scenario("600", "600", 2000))
                                               : refused_provider_caller(),
                                  "", provider_port);
        if (*destination) {
            EXPECT_EQ(sipp_finished(caller), 0) << sipp_log("provider") << logs();
            EXPECT_EQ(server.log_count_within("Hunt group call being redirected to 500 because of SPAM detection", 10, 1), 1)
                << logs();
            EXPECT_FALSE(notice_peers::arrived("mail/2.json")) << "no notice for a call sent on";
        } else {
            EXPECT_EQ(sipp_finished(caller), 0) << sipp_log("provider") << logs();
            EXPECT_NE(sipp_log("provider").find("SIP/2.0 486 Number Blacklisted"), std::string::npos)
                << sipp_log("provider");
            ASSERT_TRUE(notice_peers::arrived("mail/1.json")) << server.lines_with("mail") << logs();
            std::string body;
            json_value headers = notice_peers::message(1, body);
            EXPECT_NE(std::string(headers.get_string(str("To")).view()).find("admin@example.com"), std::string::npos);
            EXPECT_NE(body.find("+15550100"), std::string::npos) << body;
        }
        EXPECT_EQ(phone_count("201", "INVITE sip:201"), 0) << phone_logs();
        first.stop();
        server.stop();
    }
}

namespace {

// The SIP port of 201's cell phone, a sipp behind the trunk "cellular".
int cell_port = 0;

// 201's cell phone 5550123 rings with its desk phone and must confirm a
// call with a key.
void add_cell_phone(int32_t domain) {
    set_extension_cells(domain, "201", {{"cell_dis", "5550123"}, {"cell_hunt", "true"}, {"cell_conn", "true"}});
    add_cellular_trunk(domain, cell_port);
}

}  // namespace

// Stage 1 rings 201 (desk and cell phone) and 202.  The cell phone answers
// and hears the connect prompt again and again until it keys (RFC 2833):
// its key releases both desk phones as completed elsewhere; key 1 connects
// it with the caller, another key leaves it unconnected.
TEST_F(hunt_group, a_cell_phone_confirms_the_call_with_a_key) {
    if (run_command("command -v sipp").empty()) GTEST_SKIP() << "sipp is not installed";
    struct key_case {
        int key;
        bool connects;
    };
    const key_case cases[] = {{1, true}, {5, false}};
    int lane = 3;
    for (const key_case& c : cases) {
        SCOPED_TRACE(c.key);
        cell_port = free_port_block(phone_ports_start(), 6, 6);
        ASSERT_NE(cell_port, 0);
        hunt_cells = {{"st1_ext", "201 202"}};
        hunt_case_rows = add_cell_phone;
        ASSERT_NO_FATAL_FAILURE(start_server(lane++, "<log_event_trunk>8</log_event_trunk>"));
        const std::string key = server.dir + "/cell_key.pcap";
        // Seven seconds of audio: the prompt of a second and its five
        // seconds of silence come round again before the key.
        std::vector<int> capture(7, -1);
        capture.push_back(c.key);
        write_rtp_pcap(key.c_str(), rtp_dtmf_events(capture));
        FILE* cell = start_sipp("cell", "201", "201@pbx.example", cell_phone(key), "", cell_port);
        for (int n = 0; n < 100 && !udp_port_bound(cell_port); ++n) std::this_thread::sleep_for(50ms);
        peer_process first, second, caller;
        ASSERT_NO_FATAL_FAILURE(start_phone(first, 0, "201", "manual", 60));
        ASSERT_NO_FATAL_FAILURE(start_phone(second, 1, "202", "manual", 60));
        ASSERT_NO_FATAL_FAILURE(start_phone(caller, 2, "203", "manual", 60, "600"));
        ASSERT_TRUE(file_holds(phone_log("201"), "CANCEL sip:201", 20)) << phone_logs() << sipp_log("cell") << logs();
        EXPECT_TRUE(file_holds(phone_log("202"), "CANCEL sip:202", 10)) << phone_logs() << logs();
        const std::string cancel = request_of("202", "CANCEL sip:202");
        EXPECT_NE(cancel.find("Reason: SIP;cause=200;text=\"Call completed elsewhere\""), std::string::npos) << cancel;
        EXPECT_EQ(server.log_count_within("Hunt 600: started 3 calls", 10, 1), 1) << "two desk phones and the cell phone" << logs();
        EXPECT_GE(server.times_logged("Play audio_en/aa_connect_call.wav"), 2)
            << "the prompt repeats" << server.lines_with("Play");
        if (c.connects) {
            EXPECT_TRUE(file_holds(phone_log("203"), "Call established", 10)) << phone_logs() << logs();
        } else {
            std::this_thread::sleep_for(1s);
            EXPECT_EQ(phone_count("203", "Call established"), 0) << phone_logs() << logs();
        }
        EXPECT_EQ(sipp_finished(cell), 0) << sipp_log("cell") << logs();
        for (peer_process* phone : {&caller, &second, &first}) phone->stop();
        server.stop();
    }
}
