// The star-code phone: a sipp phone of extension 201 that dials codes on
// the server program and sends RFC 2833 keys behind them, sipp phones of
// 202 and 203 for the calls that show what a code changed, and the stored
// rows the code wrote.  The cases skip without sipp or sox.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../loopback_ports.h"
#include "../peer_process.h"
#include "../run_command.h"
#include "../web/sipp_messages.h"
#include "call_server.h"
#include "caller_ear.h"
#include "case_directory.h"
#include "deposit_files.h"
#include "extension_caller.h"

// The prompt file (below the working directory) as a sox sine of `hz`
// lasting `seconds`, which the cases tell apart by ear (caller_ear.h).
inline void write_prompt_tone(const std::string& file, int hz, const char* seconds = "0.3") {
    run_command("sox -n -r 8000 -c 1 -b 16 " + file + " synth " + seconds + " sine " + std::to_string(hz) +
                " vol 0.5 2>&1");
}

// Extensions 201 (with an e-mail address), 202 (mailbox PIN 5822) and 203
// (mailbox PIN 4711), and a short sox tone for each prompt the cases hear.
inline void starcode_rows(int32_t domain, int32_t, int32_t) {
    set_extension_column(real_call_extension(domain, "201", "secret201"), "email_address", "ann@example.com");
    set_extension_column(real_call_extension(domain, "202", "secret202"), "mb_pin", "5822");
    set_extension_column(real_call_extension(domain, "203", "secret203"), "mb_pin", "4711");
    mkdir("audio_en", 0755);
    mkdir("audio_moh", 0755);
    std::vector<std::string> files = {"audio_moh/noise.wav"};
    for (const char* name : {"code_cfae", "code_cf1", "code_cf2", "mb_to_delete", "bi_press_star", "code_cfad",
                             "code_dnde", "code_dndd", "code_bcide", "code_bcidd", "code_banoe", "code_banod",
                             "code_unavailable", "ex_enter_extension_number",
                             "ex_enter_access_code", "bi_active"})
        files.push_back(std::string("audio_en/") + name + ".wav");
    for (int digit = 0; digit <= 9; ++digit) files.push_back("audio_en/bi_" + std::to_string(digit) + ".wav");
    for (const std::string& file : files) write_prompt_tone(file, 600);
}

// The phone of 203: it rings, answers with PCMU and takes the caller's BYE.
inline const std::string answering_phone = ext_to(ext_ringing + ext_answer, "203") + sipp_bye_taken();
// The caller's end of a call answered: its ACK, a moment of talk, its BYE.
inline const std::string answered_call = R"(
  <recv response="180" optional="true"/>
  <recv response="183" optional="true"/>
  <recv response="200" rrs="true"/>
)" + ext_ack(true) + "  <pause milliseconds=\"500\"/>\n" + ext_caller_bye("3");

// The end of a call that the server may end itself: its BYE within three
// seconds, or 201 hangs up.
inline const std::string taken_or_caller_bye = "  <recv request=\"BYE\" timeout=\"3000\" ontimeout=\"7\"/>\n" +
                                               sipp_ok() + "  <nop next=\"8\"/>\n  <label id=\"7\"/>\n" +
                                               ext_caller_bye("3") + "  <label id=\"8\"/>\n";

// A phone's sipp errors, less the requests the server sent again after
// the phone had taken them and its call had ended well: a 200 that
// reached the server late (a busy machine) has the request repeated,
// and sipp logs the copy as meeting a "dead call" (below its heading
// "The following events occurred:").
inline std::string errors_beyond_repeats(const std::string& errors, const std::string& messages) {
    // An entry begins with its date and a tab: "2026-12-30\t...".
    auto begins_entry = [&](size_t at) { return at + 10 < errors.size() && errors[at + 4] == '-' &&
                                                errors[at + 10] == '\t'; };
    std::string left;
    for (size_t at = 0; at < errors.size();) {
        size_t next = errors.find('\n', at);
        while (next != std::string::npos && !begins_entry(next + 1)) next = errors.find('\n', next + 1);
        next = next == std::string::npos ? errors.size() : next + 1;
        const std::string entry = errors.substr(at, next - at);
        at = next;
        const size_t cseq = entry.find("CSeq:", entry.find(": Dead call "));
        std::string request = cseq == std::string::npos ? "" : entry.substr(cseq, entry.find('\n', cseq) - cseq);
        if (!request.empty() && request.back() == '\r') request.pop_back();
        const bool repeat = entry.find(": Dead call ") != std::string::npos &&
                            entry.find(" (successful), received '") != std::string::npos && !request.empty() &&
                            messages.find(request) != std::string::npos;
        if (!repeat && entry != "The following events occurred:\n") left += entry;
    }
    return left;
}

class starcode_phone : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(claim_peers());
        ASSERT_NO_FATAL_FAILURE(start_server(""));
    }
    // The ports of the case's sipp peers: SIP of 201 at +0, of 203 at +1,
    // of 203's registration at +2, of 202 at +3; media from +4 in fours
    // (201, 203, 202).
    void claim_peers() {
        if (run_command("command -v sipp").empty()) GTEST_SKIP() << "sipp is not installed";
        if (run_command("command -v sox").empty()) GTEST_SKIP() << "sox is not installed";
        sipp_ports = free_port_block(phone_ports_start(), 16, 40);
        ASSERT_NE(sipp_ports, 0) << "no free block of local ports";
    }
    void start_server(const std::string& settings, void (*rows)(int32_t, int32_t, int32_t) = starcode_rows) {
        ASSERT_TRUE(server.start(std::string("starcode_") +
                                     testing::UnitTest::GetInstance()->current_test_info()->name(),
                                 real_call_server_port(6), rows, settings))
            << case_file_text(server.dir + "/server.log");
    }
    // `from` calls `to`; the scenario's end follows the INVITE answered
    // with credentials.  True when sipp got what the end expects.
    bool call(const std::string& from, const std::string& to, const std::string& end) {
        std::string scenario = ext_to(ext_scenario(ext_invite + end), to);
        for (size_t at = scenario.find("40@"); at != std::string::npos; at = scenario.find("40@", at + 4))
            scenario.replace(at, 2, from);
        std::ofstream("caller.xml") << scenario;
        std::string out =
            run_command("sipp -sf caller.xml -m 1 -t u1 -au " + from + " -ap secret" + from + " -auth_uri " + to +
                        "@pbx.example -i 127.0.0.1 -p " + std::to_string(sipp_ports + 3) + " -mp " +
                        std::to_string(sipp_ports + 12) + " 127.0.0.1:" + std::to_string(server.port) +
                        " -nostdin -timeout 90s -recv_timeout 20000 -trace_err -error_file "
                        "caller_errors.log >/dev/null 2>&1; echo $?");
        return std::atoi(out.c_str()) == 0;
    }
    // The phone of 203, registered, answers one call and takes its BYE.
    // (`body` replaces the scenario's elements).
    void answering_203(const std::string& body = answering_phone) {
        answering(phone203, "203", sipp_ports + 1, sipp_ports + 2, sipp_ports + 8, body);
    }
    // The same for the extension on the SIP port given, registered from
    // `register_port`; its messages go to phone<extension>_messages.log.
    void answering(peer_process& phone, const std::string& extension, int sip_port, int register_port,
                   int media_port, const std::string& body = answering_phone) {
        using namespace std::chrono_literals;
        std::string scenario = ext_scenario(body);
        for (size_t at = scenario.find("203@"); at != std::string::npos; at = scenario.find("203@", at + 4))
            scenario.replace(at, 3, extension);
        const std::string name = "phone" + extension;
        std::ofstream(name + ".xml") << scenario;
        // Files of an earlier case of the same phone would speak for this one.
        for (const char* file : {"_errors.log", "_messages.log"}) std::remove((name + file).c_str());
        std::vector<std::string> argv{"sipp", "-sf", name + ".xml", "-m", "1", "-t", "u1", "-i", "127.0.0.1", "-p"};
        argv.insert(argv.end(), {std::to_string(sip_port), "-mp", std::to_string(media_port), "-nostdin"});
        argv.insert(argv.end(), {"-timeout", "120s", "-trace_err", "-error_file", name + "_errors.log"});
        argv.insert(argv.end(), {"-trace_msg", "-message_file", name + "_messages.log"});
        ASSERT_TRUE(phone.start(argv, name + ".out"));
        for (int n = 0; n < 100 && !udp_port_bound(sip_port); ++n) std::this_thread::sleep_for(50ms);
        std::ofstream("register.xml") << ext_scenario(sipp_register(extension, sip_port));
        std::string registered = run_command(
            "sipp" + sipp_media_option() + " -sf register.xml -m 1 -t u1 -au " + extension + " -ap secret" + extension +
            " -i 127.0.0.1 -p " + std::to_string(register_port) + " 127.0.0.1:" + std::to_string(server.port) +
            " -nostdin -timeout 10s -recv_timeout 5000 -trace_err -error_file register_errors.log >/dev/null 2>&1; "
            "echo $?");
        ASSERT_EQ(std::atoi(registered.c_str()), 0) << case_file_text("register_errors.log");
    }
    // True once the answering phone (203's unless named) has ended well
    // (60 s at most).
    bool phone203_done(const std::string& extension = "203") {
        using namespace std::chrono_literals;
        for (int n = 0; n < 600 && phone203.running(); ++n) std::this_thread::sleep_for(100ms);
        const std::string name = "phone" + extension;
        return !phone203.running() &&
               errors_beyond_repeats(case_file_text(name + "_errors.log"), case_file_text(name + "_messages.log"))
                   .empty();
    }
    // 201 dials the code, sends the keys half a second after the answer and
    // waits for the server's BYE (or ends as `end` says).
    void dial(const std::string& code, const std::vector<int>& keys = {}, const std::string& end = "") {
        std::vector<key_batch> batches;
        if (!keys.empty()) batches.push_back({500, keys});
        dial_keyed(code, batches, end);
    }
    // The same with batches of keys, each after its pause.  Its messages go
    // to starcode_messages.log; with `ear` set its offer names the port of a
    // recorder (tests/app/caller_ear.h).
    void dial_keyed(const std::string& code, const std::vector<key_batch>& batches, const std::string& end = "") {
        std::string scenario = ext_keyed_call(
            "starcode_keys", code, batches,
            end.empty() ? "  <recv request=\"BYE\" timeout=\"30000\"/>\n" + sipp_ok() : end);
        for (size_t at = scenario.find("40@"); at != std::string::npos; at = scenario.find("40@", at + 4))
            scenario.replace(at, 2, "201");
        std::ofstream("starcode_phone.xml") << (ear ? offer_to_ear(scenario) : scenario);
        std::string out = run_command("sipp -sf starcode_phone.xml -m 1 -t u1 -au 201 -ap secret201 -auth_uri '" +
                                      code + "@pbx.example' -i 127.0.0.1 -p " + std::to_string(sipp_ports) + " -mp " +
                                      std::to_string(sipp_ports + 4) + " 127.0.0.1:" + std::to_string(server.port) +
                                      " -nostdin -timeout 90s -recv_timeout 35000 -trace_err -error_file "
                                      "starcode_errors.log -trace_msg -message_file starcode_messages.log "
                                      ">/dev/null 2>&1; echo $?");
        EXPECT_EQ(std::atoi(out.c_str()), 0) << code << ": " << case_file_text("starcode_errors.log")
                                             << server.call_lines() << server.lines_with("star code");
    }
    // What 201 hears of the code dialled as `dial_keyed` dials it: the
    // tones (of `tones`) in the order heard (tests/app/caller_ear.h).
    std::string heard_dialling(const std::string& code, const std::vector<key_batch>& batches, const std::string& end,
                               const std::vector<int>& tones) {
        std::ofstream("recorder.py") << pcmu_recorder_py;
        std::remove("heard.ul");
        peer_process recorder;
        if (!recorder.start({"python3", "recorder.py", std::to_string(ear_port(sipp_ports + 4)), "heard.ul", "60"},
                            "recorder.log"))
            return "<no recorder>";
        for (int n = 0; n < 100 && !udp_port_bound(ear_port(sipp_ports + 4)); ++n)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ear = true;
        dial_keyed(code, batches, end);
        ear = false;
        recorder.stop();
        return tones_heard_in(".", "heard.ul", tones);
    }
    // A setting of 201 (or the extension of that password) as its stored
    // extension row holds it.
    std::string setting(const char* column, const char* password = "secret201") {
        for (auto& row : stored_rows(server.dir, "extensions"))
            if (row[str("password")] == password) return std::string(row[str(column)].view());
        return "<no extension>";
    }
    int sipp_ports = 0;
    bool ear = false;
    call_server server;
    peer_process phone203;
};
