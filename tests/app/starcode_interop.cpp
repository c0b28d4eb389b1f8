// Star codes through the server program: a sipp phone of extension 201
// dials the domain's default codes, some with RFC 2833 keys behind them;
// each call is answered, plays its step's prompts (sox tones the test
// writes) and is ended by the server, and the settings the code changed
// are in 201's stored row.  The cases skip without sipp or sox.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "../loopback_ports.h"
#include "../peer_process.h"
#include "../run_command.h"
#include "../web/rtp_pcap.h"
#include "../web/sipp_messages.h"
#include "call_server.h"
#include "case_directory.h"
#include "deposit_files.h"
#include "extension_caller.h"

namespace {

void starcode_rows(int32_t domain, int32_t, int32_t) {
    real_call_extension(domain, "201", "secret201");
    real_call_extension(domain, "203", "secret203");
    mkdir("audio_en", 0755);
    mkdir("audio_moh", 0755);
    std::vector<std::string> files = {"audio_moh/noise.wav"};
    for (const char* name : {"code_cfae", "code_cf1", "code_cf2", "mb_to_delete", "bi_press_star", "code_cfad",
                             "code_dnde", "code_dndd", "code_bcide", "code_bcidd", "code_banoe", "code_banod",
                             "code_unavailable"})
        files.push_back(std::string("audio_en/") + name + ".wav");
    for (int digit = 0; digit <= 9; ++digit) files.push_back("audio_en/bi_" + std::to_string(digit) + ".wav");
    for (const std::string& file : files)
        run_command("sox -n -r 8000 -c 1 -b 16 " + file + " synth 0.3 sine 600 vol 0.5 2>&1");
}

class starcode_phone : public testing::Test {
protected:
    void SetUp() override {
        if (run_command("command -v sipp").empty()) GTEST_SKIP() << "sipp is not installed";
        if (run_command("command -v sox").empty()) GTEST_SKIP() << "sox is not installed";
        sipp_ports = free_port_block(phone_ports_start(), 8, 40);
        ASSERT_NE(sipp_ports, 0) << "no free block of local ports";
        ASSERT_TRUE(server.start(std::string("starcode_") +
                                     testing::UnitTest::GetInstance()->current_test_info()->name(),
                                 real_call_server_port(6), starcode_rows))
            << case_file_text(server.dir + "/server.log");
    }
    // 201 dials the code, sends the keys half a second after the answer and
    // waits for the server's BYE.
    void dial(const std::string& code, const std::vector<int>& keys = {}) {
        std::vector<key_batch> batches;
        if (!keys.empty()) batches.push_back({500, keys});
        std::string scenario = ext_keyed_call("starcode_keys", code, batches,
                                              "  <recv request=\"BYE\" timeout=\"30000\"/>\n" + sipp_ok());
        for (size_t at = scenario.find("40@"); at != std::string::npos; at = scenario.find("40@", at + 4))
            scenario.replace(at, 2, "201");
        std::ofstream("starcode_phone.xml") << scenario;
        std::string out = run_command("sipp -sf starcode_phone.xml -m 1 -t u1 -au 201 -ap secret201 -auth_uri '" +
                                      code + "@pbx.example' -i 127.0.0.1 -p " + std::to_string(sipp_ports) +
                                      " -mp " + std::to_string(sipp_ports + 4) + " 127.0.0.1:" +
                                      std::to_string(server.port) +
                                      " -nostdin -timeout 40s -recv_timeout 35000 -trace_err -error_file "
                                      "starcode_errors.log >/dev/null 2>&1; echo $?");
        EXPECT_EQ(std::atoi(out.c_str()), 0) << code << ": " << case_file_text("starcode_errors.log")
                                             << server.call_lines() << server.lines_with("star code");
    }
    // A setting of 201 as its stored extension row (the one with 201's
    // password) holds it.
    std::string setting(const char* column) {
        for (auto& row : stored_rows(server.dir, "extensions"))
            if (row[str("password")] == "secret201") return std::string(row[str(column)].view());
        return "<no 201>";
    }
    int sipp_ports = 0;
    call_server server;
};

TEST_F(starcode_phone, forwarding_codes_and_keys) {
    dial("*71203");
    EXPECT_EQ(setting("cfa"), "203");
    dial("*72");
    EXPECT_EQ(setting("cfa"), "");
    dial("*71", {2, 0, 3, 11});
    EXPECT_EQ(setting("cfa"), "203") << server.lines_with("star code");
    dial("*607");
    EXPECT_EQ(setting("cfa"), "") << "the toggle switches it off";
    dial("*607203");
    EXPECT_EQ(setting("cfa"), "203") << "and on again to the digits behind it";
}

TEST_F(starcode_phone, do_not_disturb_and_blocking_codes) {
    struct row {
        const char* code;
        const char* column;
        const char* value;
    } rows[] = {
        {"*78", "dnd", "true"},        {"*79", "dnd", "false"},       {"*606", "dnd", "true"},
        {"*67", "block_cid", "true"},  {"*68", "block_cid", "false"}, {"*88", "anonymous", "true"},
        {"*89", "anonymous", "false"},
    };
    for (const row& r : rows) {
        dial(r.code);
        EXPECT_EQ(setting(r.column), r.value) << r.code;
    }
}

// 201's phone subscribes to "as-feature-event": the first NOTIFY carries
// the four documents in one multipart body (do-not-disturb, forward all,
// busy, no answer); "*71203" then sends the ForwardingEvent alone.
TEST_F(starcode_phone, feature_events_of_the_subscription_and_a_change) {
    using namespace std::chrono_literals;
    const int port = claimed_loopback_port();
    ASSERT_NE(port, 0);
    const std::string notify = "  <recv request=\"NOTIFY\" timeout=\"20000\"/>\n" + sipp_ok();
    std::ofstream("subscriber.xml") << ext_scenario(feature_subscribe("201", "") + notify + notify);
    peer_process subscriber;
    ASSERT_TRUE(subscriber.start({"sipp", "-sf", "subscriber.xml", "-m", "1", "-t", "u1", "-au", "201", "-ap",
                                  "secret201", "-auth_uri", "201@pbx.example", "-i", "127.0.0.1", "-p",
                                  std::to_string(port), "127.0.0.1:" + std::to_string(server.port), "-nostdin",
                                  "-timeout", "40s", "-trace_msg", "-message_file", "subscriber_messages.log"},
                                 "subscriber.out"));
    ASSERT_TRUE(file_holds("subscriber_messages.log", "</ForwardingEvent>", 10)) << server.lines_with("otif");
    dial("*71203");
    ASSERT_TRUE(file_holds("subscriber_messages.log", "<forwardTo>203</forwardTo>", 10))
        << case_file_text("subscriber_messages.log");
    const std::string messages = case_file_text("subscriber_messages.log");
    const size_t first = messages.find("Content-Type: multipart/mixed;boundary=\"b-");
    ASSERT_NE(first, std::string::npos) << messages;
    size_t at = first;
    for (const char* document : {"<DoNotDisturbEvent", "<forwardingType>forwardImmediate</forwardingType>",
                                 "<forwardingType>forwardBusy</forwardingType>",
                                 "<forwardingType>forwardNoAns</forwardingType>"}) {
        at = messages.find(document, at);
        ASSERT_NE(at, std::string::npos) << document << " in order:\n" << messages;
    }
    // The change's NOTIFY, the last one the phone received, up to its answer.
    const size_t last = messages.rfind("NOTIFY sip:201@");
    ASSERT_GT(last, at) << messages;
    const std::string change = messages.substr(last, messages.find("SIP/2.0 200", last) - last);
    EXPECT_NE(change.find("Content-Type: application/x-as-feature-event+xml"), std::string::npos) << change;
    EXPECT_EQ(change.find("multipart"), std::string::npos) << "one document alone:\n" << change;
    for (const char* line : {"<forwardingType>forwardImmediate</forwardingType>", "<forwardStatus>true</forwardStatus>",
                             "<forwardTo>203</forwardTo>"})
        EXPECT_NE(change.find(line), std::string::npos) << line << " in\n" << change;
    for (int n = 0; n < 100 && subscriber.running(); ++n) std::this_thread::sleep_for(100ms);
}

}  // namespace
