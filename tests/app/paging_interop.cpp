// Paging groups through the server program with baresip phones: 202 and
// 203 answer at once (as a desk phone answers an intercom call), 201 and
// 204 call.  The page's tones and files are sox tones of their own
// frequencies, so what a member decoded tells them apart: the start tone
// 600 Hz, the end tone 1400 Hz, a group's file 1200 Hz, the callers
// 1000 Hz.  A multicast page streams to a receiver of the test on
// loopback; its e-mail goes to aiosmtpd and its action URL to a python3
// web service.  The cases skip without baresip or sox.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../loopback_ports.h"
#include "../net/peer_wait.h"
#include "../run_command.h"
#include "core/json.h"
#include "crypto/digest.h"
#include "deposit_files.h"
#include "notice_peers.h"
#include "phone_set.h"

namespace {

using namespace std::chrono_literals;

constexpr int caller_hz = 1000, start_hz = 600, end_hz = 1400, file_hz = 1200;

// Rows of the case beyond the fixture's, made last (none when null).
void (*paging_case_rows)(int32_t domain) = nullptr;

void write_tone(const std::string& file, const std::string& synth) {
    run_command("sox -n -r 8000 -c 1 -b 16 " + file + " synth " + synth + " vol 0.5 2>&1");
}

// A paging group with the cells of its "hoots" row.
int32_t add_paging_group(int32_t domain, const char* name,
                         std::initializer_list<std::pair<const char*, std::string>> cells) {
    const int32_t group = create_user(domain, 0, {str(name)}, str("hoots"), true, false).to_int();
    db_table& hoots = memory_table(table_id::hoots);
    const int32_t row = hoots.new_row(false);
    memory_table(table_id::users).set(group, str("id"), str(row, 0), db_write::notify);
    for (const auto& [column, value] : cells) hoots.set(row, str(column), str(value.c_str()), db_write::notify);
    return group;
}

// Extensions 201 to 204, the page's tones and the group's file, and the
// live paging group 300 of 202 and 203.
void paging_rows(int32_t domain, int32_t, int32_t) {
    add_desk_extensions(domain, {"201", "202", "203", "204"});
    for (const char* folder : {"audio_moh", "audio_en", "recordings"}) mkdir(folder, 0755);
    write_tone("audio_moh/page_begin.wav", "1.5 sine " + std::to_string(start_hz));
    write_tone("audio_moh/page_end.wav", "1.5 sine " + std::to_string(end_hz));
    write_tone("audio_moh/noise.wav", "1 sine 200");
    write_tone("audio_moh/mb_beep.wav", "0.3 sine 300");
    write_tone("recordings/group_file.wav", "2 sine " + std::to_string(file_hz));
    write_tone("audio_en/aa_incoming_anonymous.wav", "2 sine " + std::to_string(file_hz));
    add_paging_group(domain, "300", {{"ext", "202 203"}, {"display", "Paging"}});
    if (paging_case_rows) paging_case_rows(domain);
}

void set_group_limit(int32_t domain, const char* name, const char* seconds) {
    memory_table(table_id::users)
        .set(find_account(domain, str(name)), str("max_call_duration"), str(seconds), db_write::notify);
}

class paging_calls : public phone_set {
protected:
    void SetUp() override {
        paging_case_rows = nullptr;
        if (baresip_modules_dir().empty()) GTEST_SKIP() << "baresip is not installed";
        if (run_command("command -v soxi").empty()) GTEST_SKIP() << "sox is not installed";
    }

    void start_server(int lane, const std::string& settings = "") {
        ASSERT_TRUE(server.start("server_" + std::to_string(lane), real_call_server_port(lane), paging_rows, settings))
            << case_file_text(server.dir + "/server.log");
    }

    // The members 202 and 203 (the latter answering as `answer_203` says)
    // and the caller 201 dialling `group` with its console.
    void start_page(peer_process& m202, peer_process& m203, peer_process& caller, const char* group,
                    const char* answer_203 = "auto") {
        ASSERT_NO_FATAL_FAILURE(start_phone(m202, 0, "202", "auto", 60, "", false, 440));
        ASSERT_NO_FATAL_FAILURE(start_phone(m203, 1, "203", answer_203, 60, "", false, 880));
        ASSERT_NO_FATAL_FAILURE(start_phone(caller, 2, "201", "manual", 60, group, true));
    }

    std::vector<int> heard(const char* extension) const {
        return baresip_tones_heard(phone_dir(extension), {start_hz, caller_hz, end_hz, file_hz});
    }
    // The page's tones alone: a member hears the caller from its answer on,
    // so the start tone comes mixed with the caller's tone.
    std::vector<int> page_tones(const char* extension) const {
        return baresip_tones_heard(phone_dir(extension), {start_hz, end_hz});
    }

    std::string logs() const { return "\nserver: " + server.call_lines() + server.lines_with("aging"); }
};

// The index of the first window that holds the tone; -1 for none.
int first_window(const std::vector<int>& heard, int hz) {
    for (size_t i = 0; i < heard.size(); ++i)
        if (heard[i] == hz) return static_cast<int>(i);
    return -1;
}

}  // namespace

// 201 dials the group 300: 202 and 203 are called with the intercom ring
// tone (an Answer-Mode header asking for an automatic answer), answer, hear
// the start tone and then 201.  When 201 hangs up the end tone plays to
// them and their legs end; when 201 stays, the group's max_call_duration
// of 5 ends the page 5 s after the start tone ended, without the end tone.
// (The group whose caller hangs up has a limit of 30, so that 201 talks as
// long as a busy machine needs for both to hear it, and hangs up first.)
TEST_F(paging_calls, a_live_page_reaches_both_members_between_its_tones) {
    struct live_case {
        const char* name;
        bool caller_hangs_up;
        const char* limit;
        void (*rows)(int32_t domain);
    };
    const live_case cases[] = {
        {"the caller hangs up", true, "30", [](int32_t domain) { set_group_limit(domain, "300", "30"); }},
        {"the maximum duration ends it", false, "5", [](int32_t domain) { set_group_limit(domain, "300", "5"); }}};
    int lane = 1;
    for (const live_case& c : cases) {
        SCOPED_TRACE(c.name);
        paging_case_rows = c.rows;
        ASSERT_NO_FATAL_FAILURE(start_server(lane++));
        peer_process m202, m203, caller;
        ASSERT_NO_FATAL_FAILURE(start_page(m202, m203, caller, "300"));
        phone_console console(console_port(2));
        const seen_at answered = wait_seen(phone_log("202"), "Call established", 10);
        ASSERT_TRUE(answered.found) << phone_logs() << logs();
        ASSERT_TRUE(file_holds(phone_log("203"), "Call established", 10)) << phone_logs() << logs();
        const std::string traced = case_file_text(phone_log("202"));
        const std::string invite = traced.substr(traced.find("INVITE sip:202"), 1500);
        EXPECT_NE(invite.find("Answer-Mode: Auto"), std::string::npos) << invite;
        EXPECT_NE(invite.find("Paging"), std::string::npos) << "the group's address " << invite;
        ASSERT_TRUE(file_holds(server.dir + "/server.log",
                               "Paging will be disconnected after " + std::string(c.limit) + " seconds", 10))
            << logs();
        // What both members heard of 201 after the start tone, counted below.
        const auto heard_201 = [&](const char* member) {
            const int start = first_window(page_tones(member), start_hz);
            return start < 0 ? 0 : windows_of(heard(member), static_cast<size_t>(start + 3), caller_hz);
        };
        if (c.caller_hangs_up) {
            // 201 talks until both have heard it for two seconds, and hangs
            // up before the group's limit would end the page.
            wait_seen([&] { return heard_201("202") >= 4 && heard_201("203") >= 4; }, 20);
            console.send("/hangup\n");
            EXPECT_TRUE(file_holds(phone_log("202"), "BYE sip:202", 15)) << phone_logs() << logs();
            EXPECT_TRUE(file_holds(phone_log("203"), "BYE sip:203", 15)) << phone_logs() << logs();
            EXPECT_EQ(server.log_count("Paging max call duration timeout"), 0) << logs();
        } else {
            const seen_at ended = wait_seen(phone_log("202"), "BYE sip:202", 20);
            ASSERT_TRUE(ended.found) << phone_logs() << logs();
            // The tone of 1.5 s, then the 5 s of the limit.
            EXPECT_GE(ended.at - answered.before, 6500ms);
            EXPECT_EQ(server.log_count_within("Paging max call duration timeout", 10, 1), 1) << logs();
            EXPECT_TRUE(file_holds(phone_log("201"), "BYE sip:201", 10)) << phone_logs() << logs();
        }
        for (peer_process* phone : {&caller, &m202, &m203}) phone->stop();
        for (const char* member : {"202", "203"}) {
            const std::vector<int> tones = heard(member), page = page_tones(member);
            const int start = first_window(page, start_hz);
            EXPECT_TRUE(start >= 0 && runs_in_order(page, {start_hz}, 2))
                << member << " hears the start tone " << tones_text(page);
            EXPECT_GE(heard_201(member), 4) << member << " hears 201 after it " << tones_text(tones);
            EXPECT_EQ(windows_of(page, static_cast<size_t>(start + 3), end_hz) >= 2, c.caller_hangs_up)
                << member << " hears the end tone only after a hang-up: " << tones_text(page);
        }
        server.stop();
    }
}

// 203 never answers: the page starts for 202 after the start timer of 3 s
// (202 hears 201 at once, the start tone only then), and 203 is dropped
// when 201 hangs up.  With announce "false" no tone plays at all and the
// hang-up ends every leg at once.
TEST_F(paging_calls, a_silent_member_and_a_page_without_tones) {
    struct quiet_case {
        const char* name;
        void (*rows)(int32_t domain);
        const char* answer_203;
    };
    const quiet_case cases[] = {
        {"203 does not answer", nullptr, "manual"},
        {"announce false",
         [](int32_t domain) {
             memory_table(table_id::hoots)
                 .set(memory_table(table_id::users).get(find_account(domain, str("300")), str("id")).to_int(),
                      str("announce"), str("false"), db_write::notify);
         },
         "auto"},
    };
    int lane = 3;
    for (const quiet_case& c : cases) {
        SCOPED_TRACE(c.name);
        paging_case_rows = c.rows;
        ASSERT_NO_FATAL_FAILURE(start_server(lane++));
        peer_process m202, m203, caller;
        ASSERT_NO_FATAL_FAILURE(start_page(m202, m203, caller, "300", c.answer_203));
        phone_console console(console_port(2));
        ASSERT_TRUE(file_holds(phone_log("202"), "Call established", 10)) << phone_logs() << logs();
        // 201 talks until 202 has heard what is counted below: 201 after
        // the start tone, or 201 alone for three seconds.
        wait_seen(
            [&] {
                if (c.rows != nullptr) return windows_of(heard("202"), 0, caller_hz) >= 6;
                const int start = first_window(page_tones("202"), start_hz);
                return start >= 0 && windows_of(heard("202"), static_cast<size_t>(start + 3), caller_hz) >= 2;
            },
            30);
        console.send("/hangup\n");
        EXPECT_TRUE(file_holds(phone_log("202"), "BYE sip:202", 15)) << phone_logs() << logs();
        for (peer_process* phone : {&caller, &m202, &m203}) phone->stop();
        const std::vector<int> tones = heard("202"), page = page_tones("202");
        if (c.rows == nullptr) {
            EXPECT_EQ(phone_count("203", "Call established"), 0) << phone_logs();
            EXPECT_TRUE(file_holds(phone_log("203"), "CANCEL sip:203", 15)) << phone_logs() << logs();
            EXPECT_EQ(server.log_count_within("is still ringing. Disconnecting now...", 10, 1), 1) << logs();
            // 202 answered at once and hears 201 at once; the start tone
            // two seconds in at the earliest, then 201 again, then the end.
            const int start = first_window(page, start_hz);
            EXPECT_GE(start, 4) << tones_text(page);
            EXPECT_GE(windows_of(std::vector<int>(tones.begin(), tones.begin() + std::max(start, 0)), 0, caller_hz), 2)
                << tones_text(tones);
            EXPECT_GE(windows_of(tones, static_cast<size_t>(start + 3), caller_hz), 2) << tones_text(tones);
            EXPECT_TRUE(runs_in_order(page, {start_hz, end_hz}, 2)) << tones_text(page);
        } else {
            EXPECT_EQ(windows_of(page, 0, start_hz) + windows_of(page, 0, end_hz), 0) << tones_text(page);
            EXPECT_GE(windows_of(tones, 0, caller_hz), 6) << tones_text(tones);
            EXPECT_EQ(server.log_count("not found for paging"), 0) << logs();
        }
        server.stop();
    }
}

// A page nobody can hear is refused: members that are not registered give
// 404, a caller without the "page" permission 403 "Permission Denied".
TEST_F(paging_calls, a_page_that_cannot_start_is_refused) {
    struct refused_case {
        const char* name;
        void (*rows)(int32_t domain);
        bool members_registered;
        const char* answer;
        const char* log_line;
    };
    const refused_case cases[] = {
        {"members unregistered", nullptr, false, "SIP/2.0 404 Not Found",
         "Paging: No registered destinations at this moment"},
        {"no page permission", [](int32_t domain) { withhold_permission(domain, "201", "page"); }, true,
         "SIP/2.0 403 Permission Denied", nullptr},
    };
    int lane = 5;
    for (const refused_case& c : cases) {
        SCOPED_TRACE(c.name);
        paging_case_rows = c.rows;
        ASSERT_NO_FATAL_FAILURE(start_server(lane++));
        peer_process m202, m203, caller;
        if (c.members_registered) {
            ASSERT_NO_FATAL_FAILURE(start_page(m202, m203, caller, "300"));
        } else {
            ASSERT_NO_FATAL_FAILURE(start_phone(caller, 2, "201", "manual", 60, "300"));
        }
        EXPECT_TRUE(file_holds(phone_log("201"), c.answer, 10)) << phone_logs() << logs();
        if (c.log_line) {
            EXPECT_EQ(server.log_count_within(c.log_line, 10, 1), 1) << logs();
        }
        std::this_thread::sleep_for(1s);
        EXPECT_EQ(phone_count("202", "INVITE sip:202"), 0) << phone_logs();
        for (peer_process* phone : {&caller, &m202, &m203}) phone->stop();
        server.stop();
    }
}

// Record mode: 201 dials the group 301, hears the beep, speaks 3 s and
// hangs up; the recording (u-law) is then played to 202 and 203 as a
// stored page between the start and end tones, and its row stays (the
// hour of a recorded page).
TEST_F(paging_calls, a_recorded_page_is_played_to_the_members) {
    paging_case_rows = [](int32_t domain) {
        add_paging_group(domain, "301", {{"ext", "202 203"}, {"record", "true"}});
    };
    ASSERT_NO_FATAL_FAILURE(start_server(1));
    peer_process m202, m203, caller;
    ASSERT_NO_FATAL_FAILURE(start_page(m202, m203, caller, "301"));
    phone_console console(console_port(2));
    ASSERT_TRUE(file_holds(phone_log("201"), "Call established", 10)) << phone_logs() << logs();
    std::string recording;
    for (int n = 0; n < 100 && recording.empty(); ++n) {
        for (const auto& row : stored_messages(server.dir))
            if (row.count(str("type")) && row.at(str("type")) == "page")
                recording = std::string(row.at(str("filename")).view());
        if (recording.empty()) std::this_thread::sleep_for(100ms);
    }
    ASSERT_FALSE(recording.empty()) << logs();
    std::this_thread::sleep_for(3s);
    console.send("/hangup\n");
    for (const char* member : {"202", "203"})
        ASSERT_TRUE(file_holds(phone_log(member), "Call established", 15)) << phone_logs() << logs();
    EXPECT_TRUE(file_holds(phone_log("202"), "BYE sip:202", 20)) << phone_logs() << logs();
    for (peer_process* phone : {&caller, &m202, &m203}) phone->stop();
    const std::string path = server.dir + "/" + recording;
    EXPECT_NE(run_command("soxi -e '" + path + "' 2>&1").find("u-law"), std::string::npos) << path;
    const double seconds = std::atof(run_command("soxi -D '" + path + "' 2>&1").c_str());
    EXPECT_GE(seconds, 2.5) << path;
    EXPECT_LE(seconds, 6.0) << path;
    for (const char* member : {"202", "203"}) {
        const std::vector<int> tones = heard(member);
        EXPECT_TRUE(runs_in_order(tones, {start_hz, caller_hz, end_hz}, 2))
            << member << " hears the recording between the tones: " << tones_text(tones);
        EXPECT_GE(windows_of(tones, 0, caller_hz), 4) << member << " " << tones_text(tones);
    }
    bool kept = false;
    for (const auto& row : stored_messages(server.dir))
        kept = kept || (row.count(str("filename")) && std::string(row.at(str("filename")).view()) == recording);
    EXPECT_TRUE(kept) << "the recorded page stays for its hour";
}

// Two callers dial the trigger group 302 at once: each hears the start
// tone and is hung up; the group's file plays to 202 and 203 twice, one
// page after the other, without tones (a trigger's request is urgent).
TEST_F(paging_calls, hoot_requests_of_a_group_play_in_turn) {
    paging_case_rows = [](int32_t domain) {
        add_paging_group(domain, "302",
                         {{"ext", "202 203"}, {"record", "trigger"}, {"wavfile", "recordings/group_file.wav"}});
    };
    ASSERT_NO_FATAL_FAILURE(start_server(2));
    peer_process m202, m203, first, second;
    ASSERT_NO_FATAL_FAILURE(start_page(m202, m203, first, "302"));
    ASSERT_NO_FATAL_FAILURE(start_phone(second, 3, "204", "manual", 60, "302"));
    for (const char* caller : {"201", "204"})
        EXPECT_TRUE(file_holds(phone_log(caller), "BYE sip:", 15)) << caller << phone_logs() << logs();
    for (int n = 0; n < 300 && phone_count("202", "BYE sip:202") < 2; ++n) std::this_thread::sleep_for(100ms);
    ASSERT_EQ(phone_count("202", "BYE sip:202"), 2) << phone_logs() << logs();
    EXPECT_EQ(server.log_count_within("Request received from", 10, 2), 2) << logs();
    const std::string traced = case_file_text(phone_log("202"));
    const size_t second_invite = traced.find("INVITE sip:202", traced.find("INVITE sip:202") + 1);
    ASSERT_NE(second_invite, std::string::npos) << traced.substr(0, 8000);
    EXPECT_LT(traced.find("BYE sip:202"), second_invite) << "the second page waits for the first";
    for (peer_process* phone : {&first, &second, &m202, &m203}) phone->stop();
    const std::vector<int> tones = heard("202");
    EXPECT_GE(windows_of(tones, 0, file_hz), 6) << tones_text(tones);
    EXPECT_EQ(windows_of(tones, 0, start_hz) + windows_of(tones, 0, end_hz), 0) << tones_text(tones);
}

// The auto attendant 500 announces its calls through the group 303
// (call_mode "fromto"): the request names the opening prompt, the caller's
// and the called number, and 202 hears it.  A second call to 500 while
// the first goes on is not announced (call_first is not "all"): one log
// line.
TEST_F(paging_calls, an_incoming_call_is_announced_unless_the_called_account_is_busy) {
    paging_case_rows = [](int32_t domain) {
        add_paging_group(domain, "303", {{"ext", "202"}, {"call_mode", "fromto"}});
        const int32_t aa = create_user(domain, 0, {str("500")}, str("attendants"), true, false).to_int();
        db_table& attendants = memory_table(table_id::attendants);
        const int32_t row = attendants.new_row(false);
        memory_table(table_id::users).set(aa, str("id"), str(row, 0), db_write::notify);
        attendants.set(row, str("announce"), str("303"), db_write::notify);
    };
    ASSERT_NO_FATAL_FAILURE(start_server(3));
    peer_process m202, m203, first, second;
    ASSERT_NO_FATAL_FAILURE(start_page(m202, m203, first, "500"));
    ASSERT_TRUE(file_holds(phone_log("201"), "Call established", 10)) << phone_logs() << logs();
    ASSERT_TRUE(file_holds(server.dir + "/server.log", "Request received from", 10)) << logs();
    const std::string request = server.lines_with("Request received from");
    EXPECT_NE(request.find("to play $a/aa_incoming_anonymous.wav $a/bi_from.wav "), std::string::npos) << request;
    EXPECT_NE(request.find(" $a/bi_to.wav "), std::string::npos) << request;
    EXPECT_EQ(server.log_count_within("Call annoucement for 500", 10, 1), 1) << logs();
    ASSERT_TRUE(file_holds(phone_log("202"), "BYE sip:202", 20)) << phone_logs() << logs();
    ASSERT_NO_FATAL_FAILURE(start_phone(second, 3, "204", "manual", 60, "500"));
    ASSERT_TRUE(file_holds(phone_log("204"), "Call established", 10)) << phone_logs() << logs();
    EXPECT_TRUE(
        file_holds(server.dir + "/server.log", "No annoucement for 500 because there is already another call", 10))
        << logs();
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(server.log_count_within("No annoucement for 500", 10, 1), 1) << logs();
    EXPECT_EQ(phone_count("202", "INVITE sip:202"), 1) << phone_logs();
    for (peer_process* phone : {&first, &second, &m202, &m203}) phone->stop();
    const std::vector<int> tones = heard("202");
    EXPECT_GE(windows_of(tones, 0, file_hz), 2) << "202 hears the opening prompt " << tones_text(tones);
}

// The multicast group 304 streams to a receiver on loopback (its "ip"
// column "127.0.0.1:<port>:0", PCMU), mails at the start and has an action
// URL.  201 dials it and is answered; the stream carries the start tone and
// then 201.  Once the tone has ended, the action URL names the state "s",
// its answer is logged, and the e-mail carries the call's history table.
TEST_F(paging_calls, a_multicast_page_starts_with_its_notices) {
    notice_peers peers;
    ASSERT_TRUE(peers.start()) << case_file_text("mail/sink.out");
    peer_process stream;
    mkdir("stream", 0755);
    ASSERT_TRUE(stream.start({debian_python3, std::string(CALVORN_SOURCE_DIR) + "/tests/app/rtp_stream_sink.py",
                              "stream/port", "stream", "6"},
                             "stream/out.txt"));
    static std::string stream_port;
    stream_port = wait_for_file("stream/port", stream);
    ASSERT_FALSE(stream_port.empty()) << case_file_text("stream/out.txt");
    paging_case_rows = [](int32_t domain) {
        add_paging_group(domain, "304",
                         {{"mode", "multicast"},
                          {"ip", "127.0.0.1:" + stream_port + ":0"},
                          {"display", "Hall"},
                          {"email", "page@example.com"},
                          {"emailstart", "start"},
                          {"acturl_settings", R"({"url":"http://127.0.0.1:)" + notice_peers::web_port +
                                                  R"(/page?state={state}&account={account}&from={from}"})"}});
    };
    ASSERT_NO_FATAL_FAILURE(start_server(4, "<email_smtp>127.0.0.1:" + notice_peers::mail_port +
                                                "</email_smtp><email_from>PBX &lt;pbx@example.com&gt;</email_from>"));
    peer_process caller;
    ASSERT_NO_FATAL_FAILURE(start_phone(caller, 2, "201", "manual", 60, "304", true));
    phone_console console(console_port(2));
    ASSERT_TRUE(file_holds(phone_log("201"), "Call established", 10)) << phone_logs() << logs();

    ASSERT_TRUE(notice_peers::arrived("web/1.json")) << case_file_text("web/out.txt") << logs();
    EXPECT_EQ(notice_peers::request(1).get_string(str("path")).view(), "/page?state=s&account=304&from=201");
    EXPECT_TRUE(file_holds(server.dir + "/server.log", "hoot: ActionURL code 200 for 304", 10)) << logs();

    ASSERT_TRUE(notice_peers::arrived("mail/1.json")) << server.lines_with("mail") << logs();
    std::string body;
    const json_value headers = notice_peers::message(1, body);
    EXPECT_NE(std::string(headers.get_string(str("To")).view()).find("page@example.com"), std::string::npos);
    EXPECT_NE(std::string(headers.get_string(str("Subject")).view()).find("Page from"), std::string::npos)
        << "the template's title";
    EXPECT_NE(body.find("<table class=\"cText\">"), std::string::npos) << "the call's history " << body;

    ASSERT_TRUE(notice_peers::arrived("stream/stream.json")) << case_file_text("stream/out.txt") << logs();
    console.send("/hangup\n");
    caller.stop();
    const json_value received(str(case_file_text("stream/stream.json").c_str()));
    EXPECT_GE(received.get_int(str("packets")), 250) << "6 s of 20 ms packets";
    // 201 speaks into the stream from the answer on, so the start tone
    // comes mixed with it.
    const std::vector<int> tones = baresip_tones_heard("stream", {start_hz, caller_hz, end_hz, file_hz});
    const std::vector<int> page = baresip_tones_heard("stream", {start_hz, end_hz});
    const int start = first_window(page, start_hz);
    EXPECT_TRUE(start >= 0 && runs_in_order(page, {start_hz}, 2))
        << "the stream carries the start tone " << tones_text(page);
    EXPECT_GE(windows_of(tones, static_cast<size_t>(start + 3), caller_hz), 4)
        << "and 201 after it " << tones_text(tones);
}

// An administrator has the group 300 play over REST (HTTPS, curl): a text
// to speak, a list of texts and an uploaded WAV each reach the member 202,
// the play lists standing in the log; the uploaded WAV becomes a queued
// page message of the group.  A charset parameter, a 16 kHz WAV and a
// language that is no language are refused.
TEST_F(paging_calls, an_administrator_pages_texts_and_a_recording_over_rest) {
    const int https_port = claimed_loopback_port();
    ASSERT_NE(https_port, 0) << "no free local port for the web server";
    paging_case_rows = [](int32_t domain) { add_paging_group(domain, "301", {{"ext", "204"}}); };
    const std::string proof(md5_hex(str("admin-pw")).view());
    ASSERT_NO_FATAL_FAILURE(start_server(5, "<ip_https_port>" + std::to_string(https_port) +
                                                "</ip_https_port><pw_user>admin</pw_user><pw_pass>" + proof +
                                                "</pw_pass>"));
    ASSERT_TRUE(wait_for_listener(server.pid, server.dir, https_port)) << logs();
    const std::string port = std::to_string(https_port);
    const auto rest = [&](const std::string& options, const std::string& group) {
        return run_command("timeout 60 curl -s -u admin:admin-pw --cacert " + server.dir + "/root_ca.pem --resolve localhost:" +
                           port + ":127.0.0.1 -w ' %{http_code}' " + options + " 'https://localhost:" + port +
                           "/rest/page/" + group + "@pbx.example/playback'");
    };
    const std::string json = "-H 'Content-Type: application/json' --data-binary ";
    peer_process m202;
    ASSERT_NO_FATAL_FAILURE(start_phone(m202, 0, "202", "auto", 60, "", false, 440));

    EXPECT_EQ(rest(json + "'{\"lang\":\"en\",\"text\":\"Hello\"}'", "300"), "true 200");
    EXPECT_TRUE(file_holds(phone_log("202"), "INVITE sip:202", 10)) << phone_logs() << logs();
    EXPECT_TRUE(file_holds(server.dir + "/server.log", "to play $s/en/SGVsbG8=", 10)) << logs();
    EXPECT_EQ(rest(json + "'{\"lang\":\"en\",\"text\":[\"Hello\",\"Bye\"]}'", "300"), "true 200");
    EXPECT_TRUE(file_holds(server.dir + "/server.log", "to play $s/en/SGVsbG8= $s/en/Qnll", 10)) << logs();

    write_tone(server.dir + "/upload.wav", "1 sine " + std::to_string(file_hz));
    EXPECT_EQ(rest("--data-binary @" + server.dir + "/upload.wav", "300"), "true 200");
    const std::string stored = run_command("cd " + server.dir + " && cmp upload.wav recordings/msg*.wav && echo same");
    // The group's pages: the message of the upload, and those that the
    // paging made for each play list.
    const std::string listed = rest("", "300");
    const json_value messages(str(listed.c_str()));
    const json_value* uploaded = nullptr;
    for (const json_value& m : messages.items())
        if (m.get_string(str("new")) == "to_be_played") uploaded = &m;
    ASSERT_NE(uploaded, nullptr) << listed;
    const json_value& page = *uploaded;
    const std::string file(page.get_string(str("filename")).view()), call_id(page.get_string(str("callid")).view());
    EXPECT_NE(std::string(page.get_string(str("from")).view()).find("300@pbx.example"), std::string::npos);
    EXPECT_EQ(page.get_string(str("to")), page.get_string(str("from")));
    ASSERT_EQ(call_id.size(), 12u) << listed;
    EXPECT_EQ(call_id.substr(8), "@pbx");
    EXPECT_EQ(file.rfind("recordings/msg", 0), 0u) << file;
    EXPECT_EQ(stored, "same\n") << "the page message's file is the upload";
    EXPECT_TRUE(file_holds(server.dir + "/server.log", "to play " + file, 10)) << logs();
    EXPECT_EQ(rest("", "301"), "[] 200");

    run_command("sox -n -r 16000 -c 1 -b 16 " + server.dir + "/wide.wav synth 1 sine 440 2>&1");
    const int refused = server.log_count("REST: Unsupported call for page");
    EXPECT_EQ(rest("-H 'Content-Type: application/json; charset=utf-8' --data-binary "
                   "'{\"lang\":\"en\",\"text\":\"Hello\"}'",
                   "300"),
              " 404");
    EXPECT_EQ(rest("--data-binary @" + server.dir + "/wide.wav", "300"), " 404");
    EXPECT_EQ(rest(json + "'{\"lang\":\"en /x.wav\",\"text\":\"Hello\"}'", "300"), " 404");
    // (repeats of one log line are folded into a count)
    EXPECT_GT(server.log_count("REST: Unsupported call for page"), refused) << logs();
}
