// The mailbox keypad through the server program: a sipp caller (extension
// 40) calls 41's mailbox, whose greeting is a long tone (deposit_files.h),
// and presses RFC 2833 keys during it.  It logs in with 41's PIN and
// changes it, or guesses wrong until the box hangs up.  The cases skip
// without sipp or sox.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "../loopback_ports.h"
#include "../run_command.h"
#include "../web/rtp_pcap.h"
#include "../web/sipp_messages.h"
#include "call_server.h"
#include "case_directory.h"
#include "deposit_files.h"
#include "extension_caller.h"

namespace {

// What the case sets before the server starts (`adjust` takes no captures).
const char* fail_count = "";
const char* pin_size = "";

void keypad_rows(int32_t domain, int32_t, int32_t a41) {
    set_extension_column(a41, "mb_enable", "");
    set_extension_column(a41, "personal", "1");
    set_extension_column(a41, "personal_greetings", "1");
    set_extension_column(a41, "mb_pin", "1234");
    memory_table(table_id::domains).set(domain, str("mb_fail_count"), str(fail_count), db_write::notify);
    memory_table(table_id::domains).set(domain, str("mb_pinsize"), str(pin_size), db_write::notify);
    // Long enough that every key arrives while the greeting plays.
    write_deposit_prompts(a41, "8");
}

// The caller's scenario: the call, half a second later the keys (a blank
// is a second without key), then
// either the server's BYE or, `hold_ms` after the keys began (the pcap
// plays on while the scenario goes on), the caller's own.
std::string keypad_caller(const std::string& keys, bool server_hangs_up, int hold_ms) {
    std::vector<int> codes;
    // A blank is a second of audio without key.
    for (char key : keys) codes.push_back(key == ' ' ? -1 : key == '*' ? 10 : key == '#' ? 11 : key - '0');
    write_rtp_pcap("mailbox_keys.pcap", rtp_dtmf_events(codes));
    std::string body = ext_invite + R"(  <recv response="180" optional="true"/>
  <recv response="183" optional="true"/>
  <recv response="200" rrs="true"/>
)" + ext_ack(true) + R"(  <pause milliseconds="500"/>
  <nop><action><exec play_pcap_audio="mailbox_keys.pcap"/></action></nop>
)";
    if (server_hangs_up) {
        body += "  <recv request=\"BYE\" timeout=\"40000\"/>\n" + sipp_ok();
    } else {
        body += "  <pause milliseconds=\"" + std::to_string(hold_ms) + "\"/>\n" + ext_caller_bye("3");
    }
    return ext_scenario(body);
}

class mailbox_keypad : public testing::Test {
protected:
    void SetUp() override {
        if (run_command("command -v sipp").empty()) GTEST_SKIP() << "sipp is not installed";
        if (run_command("command -v sox").empty()) GTEST_SKIP() << "sox is not installed";
        sipp_ports = free_port_block(phone_ports_start(), 8, 40);
        ASSERT_NE(sipp_ports, 0) << "no free block of local ports";
        fail_count = "";
        pin_size = "";
    }
    void start() {
        ASSERT_TRUE(server.start(std::string("mailbox_keys_") +
                                     testing::UnitTest::GetInstance()->current_test_info()->name(),
                                 real_call_server_port(6), keypad_rows))
            << case_file_text(server.dir + "/server.log");
    }
    void call(const std::string& keys, bool server_hangs_up, int hold_ms) {
        std::ofstream("mailbox_caller.xml") << keypad_caller(keys, server_hangs_up, hold_ms);
        std::string out = run_command(
            "sipp -sf mailbox_caller.xml -m 1 -t u1 -au 40 -ap secret40 -auth_uri 41@pbx.example -i 127.0.0.1 -p " +
            std::to_string(sipp_ports) + " -mp " + std::to_string(sipp_ports + 4) + " 127.0.0.1:" +
            std::to_string(server.port) +
            " -nostdin -timeout 60s -recv_timeout 45000 -trace_err -error_file mailbox_caller_errors.log "
            ">/dev/null 2>&1; echo $?");
        EXPECT_EQ(std::atoi(out.c_str()), 0) << "caller sipp: " << case_file_text("mailbox_caller_errors.log")
                                             << server.call_lines() << server.lines_with("ailbox");
    }
    // The PIN stored for 41 (the extension row that holds one).
    std::string stored_pin() {
        for (auto& row : stored_rows(server.dir, "extensions"))
            if (!row[str("mb_pin")].empty()) return std::string(row[str("mb_pin")].view());
        return "";
    }
    int sipp_ports = 0;
    call_server server;
};

// The PIN typed during the greeting logs in at its fourth digit without
// "#"; in the menu "2" and a new PIN of the domain's length (6) reach the
// check, where "1" stores it.
TEST_F(mailbox_keypad, the_owner_logs_in_during_the_greeting_and_changes_the_pin) {
    pin_size = "6";
    ASSERT_NO_FATAL_FAILURE(start());
    // 13 keys of 240 ms behind 480 ms of audio, then time to store.
    call("1234" "2" "567890" "1", false, 8000);
    EXPECT_EQ(stored_pin(), "567890") << server.lines_with("ailbox");
}

// With mb_fail_count 3 the fourth wrong PIN of the call hangs up with the
// failure line; with it empty the eleventh does.
TEST_F(mailbox_keypad, wrong_pins_beyond_the_cap_end_the_call) {
    struct row {
        const char* fail_count;
        int attempts;
        const char* line;
    } cases[] = {
        {"3", 4, "failed 3 times trying to access the mailbox"},
        {"", 11, "failed 10 times trying to access the mailbox"},
    };
    for (const row& c : cases) {
        fail_count = c.fail_count;
        ASSERT_NO_FATAL_FAILURE(start());
        std::string keys;
        for (int i = 0; i < c.attempts; ++i) keys += "0000";
        call(keys, true, 0);
        EXPECT_EQ(server.log_count(c.line), 1) << server.lines_with("ailbox");
        EXPECT_EQ(stored_pin(), "1234");
        server.stop();
    }
}

// "#" during the greeting cuts to the beep and the recording; "#" ends
// it, "3" flags the message urgent and "9" delivers it, after which the
// box thanks the caller and hangs up.
TEST_F(mailbox_keypad, the_caller_cuts_the_greeting_and_sends_an_urgent_message) {
    ASSERT_NO_FATAL_FAILURE(start());
    call("#   #  39", true, 0);
    std::vector<std::map<str, str>> kept;
    for (auto& row : stored_messages(server.dir))
        if (row[str("type")] == "vmail") kept.push_back(row);
    ASSERT_EQ(kept.size(), 1u) << server.lines_with("ailbox") << server.lines_with("DTMF");
    EXPECT_EQ(std::string(kept[0][str("urgent")].view()), "urgent");
}

}  // namespace
