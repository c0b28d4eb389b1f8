// The mailbox keypad through the server program: a sipp caller (extension
// 40) calls 41's mailbox, whose greeting is a long tone (deposit_files.h),
// and presses keys during it, as RFC 2833 events and, in a second call of
// each case, as SIP INFO.  It logs in with 41's PIN and changes it, or
// guesses wrong until the box hangs up; or it leaves a message, which
// reaches 41 by e-mail (aiosmtpd) or, with "0", rings the escape target 42
// (a registered sipp phone).  Logged in, it plays a waiting message of 42
// and deletes it (41's subscribed sipp phone hears the box empty), saves
// it, copies or moves it into 42's box, changes its speed, or calls 42
// back; or it records greeting 1.  The cases skip without sipp or sox.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "../loopback_ports.h"
#include "../run_command.h"
#include "../web/rtp_pcap.h"
#include "../web/sipp_messages.h"
#include "accounts/user_creation.h"
#include "apps/mailbox/message_store.h"
#include "call_server.h"
#include "case_directory.h"
#include "deposit_files.h"
#include "extension_caller.h"
#include "notice_peers.h"
#include "summary_subscriber.h"
#include "told_hang_up.h"

namespace {

// What the case sets before the server starts (`adjust` takes no captures).
const char* fail_count = "";
const char* pin_size = "";
const char* pin_41 = "1234";  // 41's mailbox PIN
const char* escape = "";    // the domain's mailbox_escape
bool held_from_42 = false;  // a new message of 42 waits in 41's box
bool held_ulaw = false;     // recorded in u-law, as the box records (else 16-bit linear)
bool copy_in_42 = false;    // and a copy of it (same call id) in 42's
bool long_you_have = false; // "you have ..." lasts long enough for "#" to cut it
bool forward_menu = false;  // the forward menu's prompt is there
// The comment's "record after the beep" lasts long enough for "#" to cut it.
bool long_record_start = false;
bool hunt_600 = false;      // hunt group 600, whose two stages both name 42
bool mail_42 = false;       // 42 gets its voicemail by e-mail
int32_t a41_id = 0;         // 41's account, set by keypad_rows
int32_t a42_id = 0;         // and 42's

void keypad_rows(int32_t domain, int32_t, int32_t a41) {
    a41_id = a41;
    set_extension_column(a41, "mb_enable", "");
    set_extension_column(a41, "email_address", "ann@example.com");
    set_extension_column(a41, "email_vmail", "attach");
    memory_table(table_id::domains).set(domain, str("mailbox_escape"), str(escape), db_write::notify);
    const int32_t a42 = real_call_extension(domain, "42", "secret42");
    a42_id = a42;
    if (mail_42) {
        set_extension_column(a42, "email_address", "bob@example.com");
        set_extension_column(a42, "email_vmail", "attach");
    }
    set_extension_column(a41, "personal", "1");
    set_extension_column(a41, "personal_greetings", "1");
    set_extension_column(a41, "mb_pin", pin_41);
    memory_table(table_id::domains).set(domain, str("mb_fail_count"), str(fail_count), db_write::notify);
    memory_table(table_id::domains).set(domain, str("mb_pinsize"), str(pin_size), db_write::notify);
    // Long enough that every key arrives while the greeting plays.
    write_deposit_prompts(a41, "8");
    // The language's prompts are scanned when its "bi_1" is there.
    if (forward_menu)
        for (const char* prompt : {"bi_1", "mb_to_move2"})
            run_command(std::string("sox -n -r 8000 -c 1 -b 16 audio_en/") + prompt + ".wav synth 0.2 sine 800 2>&1");
    if (long_record_start)
        run_command("sox -n -r 8000 -c 1 -b 16 audio_en/code_record_start.wav synth 2 sine 400 2>&1");
    if (hunt_600) {
        const int32_t group = create_user(domain, 0, {str("600")}, str("hunts"), true, false).to_int();
        const int32_t row = memory_table(table_id::hunts).new_row(false);
        memory_table(table_id::users).set(group, str("id"), str(row, 0), db_write::notify);
        for (const char* column : {"st1_ext", "st2_ext"})
            memory_table(table_id::hunts).set(row, str(column), str("42"), db_write::notify);
    }
    if (held_from_42) {
        const int32_t id = new_message_row(a41, str("vmail"), str(".wav"), str("<sip:42@pbx.example>"),
                                           str("<sip:41@pbx.example>"), str("held-1"));
        run_command(std::string("sox -n -r 8000 -c 1 ") + (held_ulaw ? "-e u-law " : "-b 16 ") +
                    std::string(memory_table(table_id::messages).get(id, str("filename")).view()) +
                    " synth 8 sine 600 2>&1");
        if (long_you_have) run_command("sox -n -r 8000 -c 1 -b 16 audio_en/mb_you_have.wav synth 5 sine 400 2>&1");
        if (copy_in_42) {
            const int32_t copy = new_message_row(a42, str("vmail"), str(".wav"), str("<sip:40@pbx.example>"),
                                                 str("<sip:42@pbx.example>"), str("held-1"));
            run_command("cp " + std::string(memory_table(table_id::messages).get(id, str("filename")).view()) + " " +
                        std::string(memory_table(table_id::messages).get(copy, str("filename")).view()));
        }
    }
}


// The caller's scenario: the call, half a second later the keys (a blank
// is a second without key), then
// either the server's BYE or, `hold_ms` after the keys began (the pcap
// plays on while the scenario goes on), the caller's own; with `hold_ms`
// below 0 the caller's own after the INFO that names a new far end.
// With `by_info` the keys go as SIP INFO ("application/dtmf-relay", a
// quarter second apart) while the pcap plays only audio.  With `told` the
// caller hangs up as soon as the case tells it to (told_hang_up.h),
// `hold_ms` at the latest.
std::string keypad_caller(const std::string& keys, bool server_hangs_up, int hold_ms, bool by_info = false,
                          bool told = false) {
    std::vector<int> codes;
    // A blank is a second of audio without key.
    for (char key : keys)
        codes.push_back(key == ' ' || by_info ? -1 : key == '*' ? 10 : key == '#' ? 11 : key - '0');
    write_rtp_pcap("mailbox_keys.pcap", rtp_dtmf_events(codes));
    std::string body = ext_invite + R"(  <recv response="180" optional="true"/>
  <recv response="183" optional="true"/>
  <recv response="200" rrs="true"/>
)" + ext_ack(true) + R"(  <pause milliseconds="500"/>
  <nop><action><exec play_pcap_audio="mailbox_keys.pcap"/></action></nop>
)";
    int cseq = 3;
    if (by_info) body += ext_info_keys(keys, cseq);
    const std::string bye_cseq = std::to_string(cseq);
    if (server_hangs_up) {
        body += "  <recv request=\"BYE\" timeout=\"40000\"/>\n" + sipp_ok();
    } else if (hold_ms < 0) {
        // Dialled away: the server names the new far end in an INFO.
        body += "  <recv request=\"INFO\" timeout=\"40000\"/>\n" + sipp_ok() + "  <pause milliseconds=\"2000\"/>\n" +
                ext_caller_bye(bye_cseq.c_str());
    } else if (told) {
        body += told_hang_up(hold_ms, ext_caller_bye(bye_cseq.c_str()), "caller_waits");
    } else {
        body += "  <pause milliseconds=\"" + std::to_string(hold_ms) + "\"/>\n" + ext_caller_bye(bye_cseq.c_str());
    }
    return ext_scenario(body);
}

// A phone that takes one INVITE and rings until the scenario's end.
const std::string ringing_phone =
    "  <recv request=\"INVITE\"/>\n" + send_response({.status = "180 Ringing", .to_tag = "ph"});

class mailbox_keypad : public testing::Test {
protected:
    void SetUp() override {
        if (run_command("command -v sipp").empty()) GTEST_SKIP() << "sipp is not installed";
        if (run_command("command -v sox").empty()) GTEST_SKIP() << "sox is not installed";
        sipp_ports = free_port_block(phone_ports_start(), 8, 40);
        ASSERT_NE(sipp_ports, 0) << "no free block of local ports";
        fail_count = "";
        pin_size = "";
        pin_41 = "1234";
        escape = "";
        held_from_42 = false;
        held_ulaw = false;
        copy_in_42 = false;
        long_you_have = false;
        forward_menu = false;
        long_record_start = false;
        hunt_600 = false;
        mail_42 = false;
    }
    void start(const std::string& settings = "") {
        ASSERT_TRUE(
            server.start(std::string("mailbox_keys_") + testing::UnitTest::GetInstance()->current_test_info()->name(),
                         real_call_server_port(6), keypad_rows, settings))
            << case_file_text(server.dir + "/server.log");
    }
    void call(const std::string& keys, bool server_hangs_up, int hold_ms, bool by_info = false) {
        call_until(keys, server_hangs_up, hold_ms, by_info, nullptr);
    }
    // The call, which the caller ends once `done` holds (`hold_ms` after
    // its keys began at the latest, as `call` does).
    void call_until(const std::string& keys, bool server_hangs_up, int hold_ms, bool by_info,
                    const std::function<bool()>& done) {
        using namespace std::chrono_literals;
        std::ofstream("mailbox_caller.xml") << keypad_caller(keys, server_hangs_up, hold_ms, by_info, done != nullptr);
        const std::string call_id = "mailbox-keys-" + std::to_string(++told_calls) + "@127.0.0.1";
        unlink("caller_waits");
        FILE* caller = popen(
            ("sipp -sf mailbox_caller.xml -m 1 -t u1 -au 40 -ap secret40 -auth_uri 41@pbx.example -i 127.0.0.1 -p " +
             std::to_string(sipp_ports) + " -mp " + std::to_string(sipp_ports + 4) +
             (done ? " -cid_str " + call_id : std::string()) +
             " 127.0.0.1:" + std::to_string(server.port) +
             " -nostdin -timeout 60s -recv_timeout 45000 -trace_err -error_file mailbox_caller_errors.log "
             ">/dev/null 2>&1; echo $?")
                .c_str(),
            "r");
        ASSERT_NE(caller, nullptr);
        // The keys (a blank a second, a key a quarter second at most), then
        // the hold.
        if (done)
            hang_up_when(done, "caller_waits", caller, sipp_ports, call_id,
                         std::chrono::steady_clock::now() + 1s + std::chrono::milliseconds(hold_ms) +
                             std::chrono::milliseconds(1000 * keys.size()));
        char out[16] = "";
        if (!fgets(out, sizeof out, caller)) out[0] = '\0';
        pclose(caller);
        EXPECT_EQ(std::atoi(out), 0) << "caller sipp: " << case_file_text("mailbox_caller_errors.log")
                                     << server.call_lines() << server.lines_with("ailbox");
    }
    // The PIN stored for 41 (the extension row that holds one).
    std::string stored_pin() {
        for (auto& row : stored_rows(server.dir, "extensions"))
            if (!row[str("mb_pin")].empty()) return std::string(row[str("mb_pin")].view());
        return "";
    }
    // 42's sipp phone, registered, that takes one INVITE and rings (its
    // messages in dir42/uas_messages.log).
    void start_phone_42() {
        using namespace std::chrono_literals;
        const int port = claimed_loopback_port();
        ASSERT_NE(port, 0);
        dir42 = server.dir + "/sipp42";
        ASSERT_EQ(mkdir(dir42.c_str(), 0755), 0);
        std::ofstream(dir42 + "/uas.xml") << ext_scenario(ringing_phone);
        std::ofstream(dir42 + "/register.xml") << ext_scenario(sipp_register("42", port));
        ASSERT_TRUE(phone42.start({"sipp",
                                   "-mp",
                                   std::to_string(sipp_media_block()),
                                   "-sf",
                                   dir42 + "/uas.xml",
                                   "-m",
                                   "1",
                                   "-t",
                                   "u1",
                                   "-i",
                                   "127.0.0.1",
                                   "-p",
                                   std::to_string(port),
                                   "-nostdin",
                                   "-timeout",
                                   "60s",
                                   "-trace_msg",
                                   "-message_file",
                                   dir42 + "/uas_messages.log",
                                   "-trace_err",
                                   "-error_file",
                                   dir42 + "/uas_errors.log"},
                                  dir42 + "/uas.out"));
        for (int n = 0; n < 100 && !udp_port_bound(port); ++n) std::this_thread::sleep_for(50ms);
        const std::string registered =
            run_command("sipp" + sipp_media_option() + " -sf " + dir42 +
                        "/register.xml -m 1 -t u1 -au 42 -ap secret42 -i 127.0.0.1 -p " + std::to_string(port + 1) +
                        " 127.0.0.1:" + std::to_string(server.port) +
                        " -nostdin -timeout 10s -recv_timeout 5000 >/dev/null 2>&1; echo $?");
        ASSERT_EQ(std::atoi(registered.c_str()), 0) << "42 registered";
    }
    // 41's phone subscribed to the box's summary (its messages in
    // dir41/messages.log).
    void subscribe_41() { ASSERT_NO_FATAL_FAILURE(subscribe(phone41, "41", dir41)); }
    // The same for the extension's phone, its messages in `dir`/messages.log.
    void subscribe(peer_process& phone, const std::string& extension, std::string& dir) {
        const int port = claimed_loopback_port();
        ASSERT_NE(port, 0);
        dir = server.dir + "/sipp" + extension;
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
        std::ofstream(dir + "/mwi.xml") << summary_subscriber(extension);
        std::vector<std::string> command =
            summary_subscriber_command(extension, dir + "/mwi.xml", port, server.port, dir + "/messages.log", 90);
        command.insert(command.end(), {"-trace_err", "-error_file", dir + "/errors.log"});
        ASSERT_TRUE(phone.start(command, dir + "/out.txt"));
        ASSERT_TRUE(file_holds(dir + "/messages.log", "NOTIFY sip:", 10))
            << case_file_text(dir + "/messages.log") << server.lines_with("MWI");
    }
    // The rows of the held message and its copy.
    std::vector<std::map<str, str>> held_rows() {
        std::vector<std::map<str, str>> out;
        for (auto& row : stored_messages(server.dir))
            if (row[str("callid")] == "held-1") out.push_back(row);
        return out;
    }
    bool phone_42_rang() { return file_holds(dir42 + "/uas_messages.log", "INVITE sip:42", 10); }
    int sipp_ports = 0;
    int told_calls = 0;  // numbers the Call-IDs of the calls a case ends
    call_server server;
    peer_process phone42, phone41;
    std::string dir42, dir41;
};

// The PIN typed during the greeting logs in at its fourth digit without
// "#"; in the menu "2" and a new PIN of the domain's length (6) reach the
// check, where "1" stores it.  The keys come as RFC 2833 events, then as
// SIP INFO.
TEST_F(mailbox_keypad, the_owner_logs_in_during_the_greeting_and_changes_the_pin) {
    for (bool by_info : {false, true}) {
        SCOPED_TRACE(by_info ? "SIP INFO" : "RFC 2833");
        pin_size = "6";
        ASSERT_NO_FATAL_FAILURE(start());
        // 13 keys of 240 ms behind 480 ms of audio, then time to store: the
        // caller hangs up once the new PIN is stored.
        call_until(
            "1234"
            "2"
            "567890"
            "1",
            false, 8000, by_info, [&] { return stored_pin() == "567890"; });
        EXPECT_EQ(stored_pin(), "567890") << server.lines_with("ailbox");
        server.stop();
    }
}

// An account without a PIN never logs in: neither "#" alone nor "*" and
// "#" open the owner's menu, so the PIN-change keys behind them change
// nothing.
TEST_F(mailbox_keypad, an_account_without_a_pin_never_logs_in) {
    for (const char* keys : {"#2567890"
                             "1",
                             "*#2567890"
                             "1"}) {
        SCOPED_TRACE(keys);
        pin_41 = "";
        pin_size = "6";
        ASSERT_NO_FATAL_FAILURE(start());
        call(keys, false, 8000, false);
        EXPECT_EQ(stored_pin(), "") << server.lines_with("ailbox");
        server.stop();
    }
}

// With "mb_pinstar" "true" digits alone during the greeting do not log in
// (the PIN stays); "*" and the PIN do, and the PIN can be changed.
TEST_F(mailbox_keypad, with_the_star_setting_only_star_and_the_pin_log_in) {
    struct row {
        const char* keys;
        const char* pin_after;
    } cases[] = {
        {"1234"
         "2"
         "567890"
         "1",
         "1234"},
        {"*1234"
         "2"
         "567890"
         "1",
         "567890"},
    };
    for (bool by_info : {false, true})
        for (const row& c : cases) {
            SCOPED_TRACE(std::string(by_info ? "SIP INFO, " : "RFC 2833, ") + c.keys);
            pin_size = "6";
            ASSERT_NO_FATAL_FAILURE(start("<mb_pinstar>true</mb_pinstar>"));
            // A changed PIN ends the call once stored; an unchanged one is
            // given the whole call.
            if (std::string(c.pin_after) == "1234")
                call(c.keys, false, 8000, by_info);
            else
                call_until(c.keys, false, 8000, by_info, [&] { return stored_pin() == c.pin_after; });
            EXPECT_EQ(stored_pin(), c.pin_after) << server.lines_with("ailbox");
            server.stop();
        }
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
        EXPECT_EQ(server.log_count_within(c.line, 10, 1), 1) << server.lines_with("ailbox");
        EXPECT_EQ(stored_pin(), "1234");
        server.stop();
    }
}

// "#" during the greeting cuts to the beep and the recording; "#" ends
// it, "3" flags the message urgent and "9" delivers it, after which the
// box thanks the caller and hangs up; 41 gets it by e-mail.
TEST_F(mailbox_keypad, the_caller_cuts_the_greeting_and_sends_an_urgent_message) {
    notice_peers peers;
    ASSERT_TRUE(peers.start()) << case_file_text("mail/sink.out");
    int mail = 0;  // the sink numbers the e-mails of both calls
    for (bool by_info : {false, true}) {
        SCOPED_TRACE(by_info ? "SIP INFO" : "RFC 2833");
        ++mail;
        ASSERT_NO_FATAL_FAILURE(start("<email_smtp>127.0.0.1:" + notice_peers::mail_port +
                                      "</email_smtp><email_from>PBX &lt;pbx@example.com&gt;</email_from>"));
        call("#   #  39", true, 0, by_info);
        std::vector<std::map<str, str>> kept;
        for (auto& row : stored_messages(server.dir))
            if (row[str("type")] == "vmail") kept.push_back(row);
        ASSERT_EQ(kept.size(), 1u) << server.lines_with("ailbox") << server.lines_with("DTMF");
        EXPECT_EQ(std::string(kept[0][str("urgent")].view()), "urgent");
        ASSERT_TRUE(notice_peers::arrived("mail/" + std::to_string(mail) + ".json")) << server.lines_with("mail");
        std::string body;
        json_value headers = notice_peers::message(mail, body);
        EXPECT_NE(std::string(headers.get_string(str("To")).view()).find("<ann@example.com>"), std::string::npos)
            << std::string(headers.get_string(str("To")).view());
        EXPECT_EQ(std::string(headers.get_string(str("Subject")).view()).rfind("Voicemail from ", 0), 0u)
            << std::string(headers.get_string(str("Subject")).view());
        server.stop();
    }
}

// "2" after the recording deletes the message and records again; "9"
// keeps the second recording alone.
TEST_F(mailbox_keypad, two_after_the_recording_records_again) {
    for (bool by_info : {false, true}) {
        SCOPED_TRACE(by_info ? "SIP INFO" : "RFC 2833");
        ASSERT_NO_FATAL_FAILURE(start());
        call("#   #  2   #  9", true, 0, by_info);
        std::vector<std::map<str, str>> kept;
        for (auto& row : stored_messages(server.dir))
            if (row[str("type")] == "vmail") kept.push_back(row);
        ASSERT_EQ(kept.size(), 1u) << server.lines_with("ailbox") << server.lines_with("DTMF");
        EXPECT_EQ(std::string(kept[0][str("filename")].view()), "recordings/msg2.wav");
        EXPECT_NE(access((server.dir + "/recordings/msg1.wav").c_str(), F_OK), 0) << "the first recording is gone";
        server.stop();
    }
}

// "0" after the recording, with the domain's escape target 42, keeps the
// message and dials 42: its registered sipp phone rings (and stays ringing
// until the caller hangs up).
TEST_F(mailbox_keypad, zero_after_the_recording_rings_the_escape_target) {
    using namespace std::chrono_literals;
    for (bool by_info : {false, true}) {
        SCOPED_TRACE(by_info ? "SIP INFO" : "RFC 2833");
        escape = "42";
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_NO_FATAL_FAILURE(start_phone_42());
        call("#   #  0", false, -1, by_info);
        EXPECT_TRUE(phone_42_rang()) << case_file_text(dir42 + "/uas_errors.log") << server.call_lines();
        std::vector<std::map<str, str>> kept;
        for (auto& row : stored_messages(server.dir))
            if (row[str("type")] == "vmail") kept.push_back(row);
        EXPECT_EQ(kept.size(), 1u) << "the message was kept" << server.lines_with("ailbox");
        phone42.stop();
        server.stop();
    }
}

// The owner logs in with a new message from 42 in the box: "8" offers to
// call 42 back and "1" dials it with the owner's dial plan (42 rings).
TEST_F(mailbox_keypad, the_owner_calls_an_internal_caller_back) {
    for (bool by_info : {false, true}) {
        SCOPED_TRACE(by_info ? "SIP INFO" : "RFC 2833");
        held_from_42 = true;
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_NO_FATAL_FAILURE(start_phone_42());
        call("1234  8 1", false, -1, by_info);
        EXPECT_TRUE(phone_42_rang()) << case_file_text(dir42 + "/uas_errors.log") << server.call_lines()
                                     << server.lines_with("ailbox");
        phone42.stop();
        server.stop();
    }
}

// Logged in, "1" and "#" (cutting "you have ...") play the new message of
// 42 and "7" flags it
// deleted; at the hang-up its row and WAV go, and 41's phone subscribed
// to the box's summary hears that nothing waits any more.
TEST_F(mailbox_keypad, a_deleted_message_is_gone_after_the_hang_up_and_the_phone_hears_it) {
    using namespace std::chrono_literals;
    for (bool by_info : {false, true}) {
        SCOPED_TRACE(by_info ? "SIP INFO" : "RFC 2833");
        held_from_42 = true;
        long_you_have = true;
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_EQ(held_rows().size(), 1u);
        const std::string wav = server.dir + "/" + std::string(held_rows()[0][str("filename")].view());
        ASSERT_EQ(access(wav.c_str(), F_OK), 0) << wav;
        ASSERT_NO_FATAL_FAILURE(subscribe_41());
        call("1234  1 # 7", false, 12000, by_info);
        for (int n = 0; n < 100 && (!held_rows().empty() || access(wav.c_str(), F_OK) == 0); ++n)
            std::this_thread::sleep_for(50ms);
        EXPECT_TRUE(held_rows().empty()) << server.lines_with("ailbox");
        EXPECT_NE(access(wav.c_str(), F_OK), 0) << wav;
        const std::string log = dir41 + "/messages.log";
        EXPECT_TRUE(file_holds(log, "Voice-Message: 0/0 (0/0)", 20)) << case_file_text(log) << server.lines_with("MWI");
        EXPECT_NE(last_notify(case_file_text(log)).find("Messages-Waiting: no"), std::string::npos)
            << case_file_text(log);
        phone41.stop();
        server.stop();
    }
}

// Logged in, "1" and "#" (cutting "you have ...") play the new message of
// 42 and "9" saves it:
// the owner's row and the copy in 42's box (same call id) are heard.
TEST_F(mailbox_keypad, a_saved_message_is_heard_in_every_copy) {
    for (bool by_info : {false, true}) {
        SCOPED_TRACE(by_info ? "SIP INFO" : "RFC 2833");
        held_from_42 = true;
        copy_in_42 = true;
        long_you_have = true;
        ASSERT_NO_FATAL_FAILURE(start());
        // The caller hangs up once both rows are no longer new.
        call_until("1234  1 # 9", false, 12000, by_info, [&] {
            auto rows = held_rows();
            return rows.size() == 2u && rows[0][str("new")] == "false" && rows[1][str("new")] == "false";
        });
        EXPECT_EQ(server.log_count_within("Play recordings/msg", 10, 1), 1) << server.lines_with("Play ");
        const auto rows = held_rows();
        ASSERT_EQ(rows.size(), 2u) << server.lines_with("ailbox");
        for (auto row : rows) {
            EXPECT_EQ(std::string(row[str("new")].view()), "false") << std::string(row[str("user")].view());
            EXPECT_EQ(std::string(row[str("flags")].view()).find("deleted"), std::string::npos);
        }
        server.stop();
    }
}

// Menu "4" records greeting 1 over the old one (a PCM tone) in u-law, a
// WAV that soxi reads.
TEST_F(mailbox_keypad, the_owner_records_greeting_one) {
    for (bool by_info : {false, true}) {
        SCOPED_TRACE(by_info ? "SIP INFO" : "RFC 2833");
        ASSERT_NO_FATAL_FAILURE(start());
        const std::string greeting = server.dir + "/recordings/personal" + std::to_string(a41_id) + "-1.wav";
        ASSERT_EQ(run_command("soxi -e " + greeting), "Signed Integer PCM\n");
        // The caller hangs up once the new greeting is written.
        call_until("1234  4   #", false, 10000, by_info,
                   [&] { return run_command("soxi -e " + greeting + " 2>&1") == "u-law\n"; });
        // The recording is written once it ends.
        for (int n = 0; n < 50 && run_command("soxi -e " + greeting + " 2>&1") != "u-law\n"; ++n)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(run_command("soxi -e " + greeting + " 2>&1"), "u-law\n")
            << server.lines_with("DTMF") << server.lines_with("Play ") << server.lines_with("ecord");
        server.stop();
    }
}

// Logged in, "1" and "#" play the new message of 42 and "6" passes it on
// to 42's box: through the forward menu when its prompt is there ("1"
// moves, "2" copies, the number ends with "#"), else through the older
// entry that takes the number first ("1" moves, "3" copies).  A copy is a
// new voicemail row of 42 with its own audio file of the same bytes; a
// move gives the row itself to 42.  A copy to hunt group 600, whose
// stages name 42 twice, gives 42 one copy.  Each copy reaches 42 by e-mail
// (42 has an address only in the copy cases).
TEST_F(mailbox_keypad, a_message_is_copied_or_moved_to_another_box) {
    struct row {
        bool forward_menu;
        const char* keys;
        bool copy;
    } cases[] = {
        {true, "2 42#", true},
        {true, "1 42#", false},
        {false, "42 3", true},
        {false, "42 1", false},
        {true, "2 600#", true},
    };
    notice_peers peers;
    ASSERT_TRUE(peers.start()) << case_file_text("mail/sink.out");
    int mail = 0;  // the sink numbers the e-mails of all cases
    for (bool by_info : {false, true})
        for (const row& c : cases) {
            SCOPED_TRACE(std::string(by_info ? "SIP INFO, " : "RFC 2833, ") +
                         (c.forward_menu ? "forward menu " : "number first ") + c.keys);
            held_from_42 = true;
            long_you_have = true;
            forward_menu = c.forward_menu;
            hunt_600 = true;
            mail_42 = c.copy;
            ASSERT_NO_FATAL_FAILURE(start("<email_smtp>127.0.0.1:" + notice_peers::mail_port +
                                          "</email_smtp><email_from>PBX &lt;pbx@example.com&gt;</email_from>"));
            ASSERT_EQ(held_rows().size(), 1u);
            const std::string source = std::string(held_rows()[0][str("filename")].view());
            const std::string audio = case_file_text(server.dir + "/" + source);
            ASSERT_FALSE(audio.empty()) << source;
            std::vector<std::map<str, str>> in_41, in_42;
            auto read_boxes = [&] {
                in_41.clear();
                in_42.clear();
                for (auto& row : stored_messages(server.dir)) {
                    const int32_t user = row[str("user")].to_int();
                    if (user == a41_id) in_41.push_back(row);
                    if (user == a42_id) in_42.push_back(row);
                }
            };
            // The caller hangs up once 42's box holds the message's audio
            // and 41's box what the case leaves there.
            call_until(std::string("1234  1 # 6 ") + c.keys, false, 12000, by_info, [&] {
                read_boxes();
                return in_42.size() == 1u && in_41.size() == (c.copy ? 1u : 0u) &&
                       case_file_text(server.dir + "/" + std::string(in_42[0][str("filename")].view())) == audio;
            });
            read_boxes();
            const std::string lines = server.lines_with("ailbox") + server.lines_with("DTMF");
            ASSERT_EQ(in_42.size(), 1u) << lines;
            EXPECT_EQ(std::string(in_42[0][str("type")].view()), "vmail");
            EXPECT_EQ(std::string(in_42[0][str("new")].view()), "true");
            const std::string target = std::string(in_42[0][str("filename")].view());
            EXPECT_EQ(case_file_text(server.dir + "/" + target), audio) << target;
            if (c.copy) {
                ASSERT_EQ(in_41.size(), 1u) << "the source stays" << lines;
                EXPECT_EQ(std::string(in_41[0][str("callid")].view()), "held-1");
                EXPECT_NE(target, source);
                EXPECT_EQ(target.rfind("recordings/msg", 0), 0u) << target;
                EXPECT_EQ(std::string(in_42[0][str("callid")].view()), "");
                ++mail;
                ASSERT_TRUE(notice_peers::arrived("mail/" + std::to_string(mail) + ".json"))
                    << server.lines_with("mail");
                std::string body;
                const std::string to = std::string(notice_peers::message(mail, body).get_string(str("To")).view());
                EXPECT_NE(to.find("<bob@example.com>"), std::string::npos) << to;
            } else {
                EXPECT_TRUE(in_41.empty()) << lines;
                EXPECT_EQ(target, source);
                EXPECT_EQ(std::string(in_42[0][str("callid")].view()), "held-1");
            }
            server.stop();
        }
}

// A comment goes in front of the message it is recorded for: logged in,
// "1" and "#" play the new message of 42 (8 s of 600 Hz), "6" opens the
// forward menu, "3" and "#" (cutting the prompt) start the comment, whose
// 3.24 s of the caller's silence end with "#", and "2 42#" copies the
// message to 42.  42's copy and 41's message are the comment followed by
// the message (sox: silence first, then the whole tone to the end); the
// comment file and the rows' mention of it are gone.  The comment runs
// from the server's handling of one "#" to the next: a server slowed by a
// busy machine starts it later in the caller's pause, never before it, so
// it lasts at most the caller's 3.24 s (+ a packet or two) and at least a
// second (a pause of 3.24 s leaves a server that handles the first "#"
// late 2.24 s for it; 2.24 s left a loaded machine's server 1.24 s).
TEST_F(mailbox_keypad, a_comment_is_put_in_front_of_the_forwarded_message) {
    held_from_42 = true;
    held_ulaw = true;
    long_you_have = true;
    forward_menu = true;
    // "#" cuts the prompt before the beep, whatever the load; the comment
    // runs from there to the next "#".
    long_record_start = true;
    ASSERT_NO_FATAL_FAILURE(start());
    call("1234  1 # 6 3#   # 2 42#", false, 17000);
    const std::string lines = server.lines_with("ailbox") + server.lines_with("DTMF") + server.lines_with("omment") +
                              server.lines_with("Media");
    std::map<str, str> in_41, in_42;
    for (auto& row : stored_messages(server.dir)) {
        if (row[str("user")].to_int() == a41_id) in_41 = row;
        if (row[str("user")].to_int() == a42_id) in_42 = row;
    }
    ASSERT_FALSE(in_41.empty()) << lines;
    ASSERT_FALSE(in_42.empty()) << "42 got its copy" << lines;
    EXPECT_EQ(std::string(in_41[str("comment")].view()), "") << lines;
    EXPECT_EQ(std::string(in_42[str("comment")].view()), "") << lines;
    for (const auto& row : {in_41, in_42}) {
        const std::string file = server.dir + "/" + std::string(row.at(str("filename")).view());
        SCOPED_TRACE(file);
        const double seconds = std::atof(run_command("soxi -D " + file + " 2>/dev/null").c_str());
        // The tone from its first loud sample on, and the silence before it.
        const double message = std::atof(
            run_command("sox " + file + " -n silence 1 0.01 10% stat 2>&1 | awk '/^Length/{print $3}'").c_str());
        EXPECT_NEAR(message, 8, 0.1) << "the message is whole" << lines;
        const double comment = seconds - message;
        EXPECT_GE(comment, 1.0) << "the comment is in front" << lines;
        EXPECT_LE(comment, 3.24 + 0.1) << lines;
        // The head is the comment's silence, the last 7.5 s the message's tone.
        const std::string head = run_command("sox " + file + " -n trim 0 " + std::to_string(comment - 0.05) +
                                             " stat 2>&1 | awk '/^RMS +amp/{print $3}'");
        EXPECT_LT(std::atof(head.c_str()), 0.02) << head;
        const std::string tail = run_command("sox " + file + " -n trim " + std::to_string(seconds - 7.5) +
                                             " 7.5 stat 2>&1 | awk '/^Rough +freq/{print $3}'");
        EXPECT_NEAR(std::atof(tail.c_str()), 600, 40) << tail;
    }
    // The message's file "recordings/msg<id>.wav" had "recordings/comment<id>.wav".
    std::string comment = server.dir + "/" + std::string(in_41[str("filename")].view());
    comment.replace(comment.rfind("/msg"), 4, "/comment");
    for (int n = 0; n < 50 && access(comment.c_str(), F_OK) == 0; ++n)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_NE(access(comment.c_str(), F_OK), 0) << comment << " is deleted";
    server.stop();
}

// A copy lights the target's message waiting: 42's phone, subscribed to
// its box, hears the new message.
TEST_F(mailbox_keypad, a_copy_lights_the_targets_message_waiting) {
    held_from_42 = true;
    long_you_have = true;
    forward_menu = true;
    ASSERT_NO_FATAL_FAILURE(start());
    std::string dir42_mwi;
    ASSERT_NO_FATAL_FAILURE(subscribe(phone42, "42", dir42_mwi));
    const std::string log = dir42_mwi + "/messages.log";
    EXPECT_NE(last_notify(case_file_text(log)).find("Messages-Waiting: no"), std::string::npos)
        << case_file_text(log);
    // The caller hangs up once 42's phone has heard of the message.
    call_until("1234  1 # 6 2 42#", false, 12000, false,
               [&] { return case_file_text(log).find("Voice-Message: 1/0") != std::string::npos; });
    EXPECT_TRUE(file_holds(log, "Voice-Message: 1/0", 20)) << case_file_text(log) << server.lines_with("MWI");
    EXPECT_NE(last_notify(case_file_text(log)).find("Messages-Waiting: yes"), std::string::npos)
        << case_file_text(log);
    phone42.stop();
    server.stop();
}

// The owner composes a message (menu "5", recording, "#") and moves it
// with "1" to 42: the row becomes a new voicemail of 42.
TEST_F(mailbox_keypad, a_composed_message_moved_to_another_box_is_its_voicemail) {
    for (bool by_info : {false, true}) {
        SCOPED_TRACE(by_info ? "SIP INFO" : "RFC 2833");
        ASSERT_NO_FATAL_FAILURE(start());
        // The caller hangs up once 42's box holds the message.
        call_until("1234  5  # 1 42#", false, 10000, by_info, [&] {
            for (auto& row : stored_messages(server.dir))
                if (row[str("user")].to_int() == a42_id) return true;
            return false;
        });
        std::vector<std::map<str, str>> in_42;
        for (auto& row : stored_messages(server.dir))
            if (row[str("user")].to_int() == a42_id) in_42.push_back(row);
        ASSERT_EQ(in_42.size(), 1u) << server.lines_with("ailbox") << server.lines_with("DTMF");
        EXPECT_EQ(std::string(in_42[0][str("type")].view()), "vmail");
        EXPECT_EQ(std::string(in_42[0][str("new")].view()), "true");
        server.stop();
    }
}

// Keys 1 to 3 while the message plays change its speed at the call port.
TEST_F(mailbox_keypad, playback_speeds_reach_the_call_port) {
    struct row {
        const char* keys;
        std::vector<std::string> speeds;
    } cases[] = {
        {"1112", {"-1", "-2", "-3", "1"}},
        {"3332", {"2", "3", "4", "1"}},
    };
    for (bool by_info : {false, true})
        for (const row& c : cases) {
            SCOPED_TRACE(by_info ? "SIP INFO" : "RFC 2833");
            held_from_42 = true;
            long_you_have = true;
            ASSERT_NO_FATAL_FAILURE(start("<log_event_media>8</log_event_media>"));
            // The caller hangs up once the call port has taken every speed.
            call_until(std::string("1234  1 #") + c.keys, false, 12000, by_info, [&] {
                return server.log_count("Playback speed ") >= static_cast<int>(c.speeds.size());
            });
            const std::string lines = server.lines_with("Playback speed ");
            std::vector<std::string> seen;
            for (size_t at = lines.find("Playback speed "); at != std::string::npos;
                 at = lines.find("Playback speed ", at + 1))
                seen.push_back(lines.substr(at + 15, lines.find('\n', at) - at - 15));
            // Leaving the message later resets the speed to 1 once more.
            if (seen.size() > c.speeds.size()) seen.resize(c.speeds.size());
            EXPECT_EQ(seen, c.speeds) << c.keys << "\n" << lines << server.lines_with("DTMF");
            server.stop();
        }
}

}  // namespace
