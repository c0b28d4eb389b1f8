// CSTA requests and call requests over SOAP with the server program and
// baresip desk phones (csta_phones_client.py, mode "soap"; the SOAP client
// is trusted as loopback, without a login, its Host choosing the domain,
// or with a web session of the REST login):
//  - MakeCall of 40 (written "40@x") to 41 without the prompt: 40's phone
//    rings and answers, then 41; the answer's callID is the call object's
//    id and deviceID "40";
//  - ClearCall with the Call-ID of a leg, or from b.example's Host, is the
//    Fault "invalidConnectionIdentifier" and the call goes on; with the id
//    both phones are hung up;
//  - forwarding on no answer after 4 rings read back as 5 rings, none read
//    as the single status "false", forwarding at once hiding forwarding on
//    busy, do-not-disturb set and read, and the Faults of an unknown device
//    and of an unknown forwarding type;
//  - ReferCallRequest of 41 (talking to 40) to 42: 40 talks to 42; without
//    a call, or from b.example, nothing moves;
//  - TransferCall of 40's leg to 42: 41 talks to 42 and 40 is hung up; the
//    only leg of a call is refused;
//  - 43's web session may not set 41's forwarding;
//  - the registrations of 41 (its phone, and the sipp here subscribing as
//    41 to 40's message-summary) and the counts of bindings;
//  - "cfa" set as an extension parameter: 40's call to 41 rings 42;
//  - accounts made, changed and deleted, read back through the tables:
//    "cfa" of 41 set by ModifyAccount forwards 40's call to 42, a Type
//    other than the account's kind changes nothing;
//  - DirectedPickup of 42's call ringing at 41: 40 rings and talks to 42;
//  - a trunk to a sipp provider and a dial plan over it made over SOAP:
//    40's call to 0301234 reaches the provider, and no longer once the
//    trunk is deleted;
//  - ResetExtensionParameterRequest of 41: its second contact (a sipp) is
//    told to reboot, its message is deleted, and the SIP password stays
//    (with KeepPassword "TRUE" too); with "false" 41 registers no more;
//  - scheduled conferences of room 800 booked over SOAP (not by b.example's
//    domain administrator), the invitations at an aiosmtpd sink; a booking's dial-outs moved to now call 41 and
//    42 into the conference, where they hear each other, while a booking
//    whose dial-outs were withdrawn (room 802) and one of room 801 (type
//    "call") call nobody.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../loopback_ports.h"
#include "../web/sipp_messages.h"
#include "apps/mailbox/message_store.h"
#include "csta_phones.h"
#include "extension_caller.h"
#include "notice_peers.h"
#include "rest_over_https.h"
#include "summary_subscriber.h"

namespace {

// The file of the message in 41's mailbox, relative to the server's
// directory.
std::string message_of_41;

// The rooms 800 and 802 for scheduled conferences and 801 of type "call";
// 40, their moderator, in UTC; a message in 41's mailbox; an
// administrator of b.example.
void soap_rows(int32_t domain, int32_t a40, int32_t a41) {
    csta_rows(domain, a40, a41);
    db_table& rooms = memory_table(table_id::conferences);
    for (const char* name : {"800", "801", "802"}) {
        int32_t row = 0;
        kind_account(domain, name, "conferences", row);
        for (const auto& [column, value] :
             {std::pair<const char*, const char*>{"type", name == std::string("801") ? "call" : "scheduled"},
              {"intro", "none"},
              {"mod_enter", "unmute_enter"}})
            rooms.set(row, str(column), str(value), db_write::notify);
    }
    set_extension_column(a40, "tz", "UTC");
    add_admin_row("badmin", find_domain_exact(str("b.example")), "badmin-pw");
    const int32_t message = new_message_row(a41, str("vmail"), str(".wav"), str("<sip:40@pbx.example>"),
                                            str("<sip:41@pbx.example>"), str("kept-1"));
    message_of_41 = std::string(memory_table(table_id::messages).get(message, str("filename")).view());
    mkdir("recordings", 0755);
    run_command("sox -n -r 8000 -c 1 -b 16 " + message_of_41 + " synth 0.5 sine 600 2>&1");
}

}  // namespace

TEST_F(csta_phones, csta_requests_over_soap) {
    if (run_command("command -v sipp").empty()) GTEST_SKIP() << "sipp is not installed";
    notice_peers peers;
    ASSERT_TRUE(peers.start()) << case_file_text("mail/sink.out");
    ASSERT_NO_FATAL_FAILURE(start_server("server_soap_csta", 7, soap_rows,
                                         "<email_smtp>127.0.0.1:" + notice_peers::mail_port +
                                             "</email_smtp><email_from>PBX &lt;pbx@example.com&gt;</email_from>"));
    ASSERT_EQ(access((server.dir + "/" + message_of_41).c_str(), F_OK), 0) << "41's message " << message_of_41;
    // The prompts of a conference's dial-out.
    ASSERT_EQ(mkdir((server.dir + "/audio_en").c_str(), 0755), 0);
    for (const char* prompt : {"co_welcome_conference", "co_join"})
        ASSERT_TRUE(write_tone_wav(server.dir + "/audio_en/" + prompt + ".wav", 600, 1));
    peer_process p40, p41, p42, subscriber;
    ASSERT_NO_FATAL_FAILURE(start_phone(p40, 0, "40", "auto", 300, "", true, 1000, 60));
    ASSERT_NO_FATAL_FAILURE(start_phone(p41, 1, "41", "auto", 300, "", true, 440, 60));
    ASSERT_NO_FATAL_FAILURE(start_phone(p42, 2, "42", "auto", 300, "", true, 800, 60));
    // 41 subscribes to 40's box.
    std::string scenario = summary_subscriber("41");
    for (const std::string start : {"SUBSCRIBE sip:", "To: <sip:"})
        for (size_t at = scenario.find(start + "41@"); at != std::string::npos; at = scenario.find(start + "41@"))
            scenario.replace(at + start.size(), 2, "40");
    const int port = free_port_block(phone_ports_start(), 6, 6);
    ASSERT_NE(port, 0);
    const std::string mwi = server.dir + "/mwi";
    std::ofstream(mwi + ".xml") << scenario;
    std::vector<std::string> argv{
        "sipp", "-mp",     std::to_string(sipp_media_block()), "-sf", mwi + ".xml", "-m", "1", "-t", "u1", "-au", "41",
        "-ap",  "secret41"};
    argv.insert(argv.end(), {"-auth_uri", "40@pbx.example", "-i", "127.0.0.1", "-p", std::to_string(port)});
    argv.insert(argv.end(), {"127.0.0.1:" + std::to_string(server.port), "-nostdin", "-timeout", "300s"});
    argv.insert(argv.end(), {"-recv_timeout", "290000", "-trace_msg", "-message_file", mwi + "_messages.log"});
    ASSERT_TRUE(subscriber.start(argv, mwi + "_out.txt"));
    ASSERT_TRUE(file_holds(mwi + "_messages.log", "NOTIFY sip:", 10)) << case_file_text(mwi + "_messages.log");
    // A second contact of 41 for the reset: a sipp that takes the NOTIFY,
    // and the registration of its port.
    const int contact = free_port_block(phone_ports_start(), 6, 6);
    ASSERT_NE(contact, 0);
    const std::string registrar = "127.0.0.1:" + std::to_string(server.port);
    const std::string reboot = ext_scenario(
        "  <recv request=\"NOTIFY\"><action>\n    <ereg regexp=\"Event: *check-sync;reboot=true\" search_in=\"msg\" "
        "check_it=\"true\" assign_to=\"reboot\"/>\n  </action></recv>\n  <Reference variables=\"reboot\"/>\n" +
        sipp_ok());
    const std::string out = client("soap", {server.dir, std::to_string(server.port),
                                            sipp_command("register41", "41", registrar,
                                                         ext_scenario(sipp_register("41", contact)), "", contact + 1),
                                            sipp_command("reboot41", "41", registrar, reboot, "", contact)});
    if (out.find("soap_conference: ok") == std::string::npos) ADD_FAILURE() << server.lines_with("onf");
    expect_steps(out, {"soap_make_and_clear_call", "soap_features", "soap_refer_call", "soap_transfer_call",
                       "soap_user_rights", "soap_registrations", "soap_forward_all", "soap_accounts",
                       "soap_directed_pickup", "soap_conference", "soap_trunk_and_dial_plan", "soap_reset_extension"});
    const std::string changes = run_command("cat " + server.dir + "/extlog/* 2>/dev/null");
    EXPECT_NE(changes.find("Call forward on timeout set to 42 after 24 seconds"), std::string::npos) << changes;
    EXPECT_NE(changes.find("SOAP: Set cfa to 42"), std::string::npos) << changes;
    EXPECT_NE(changes.find("SOAP: Modifz account value cfa to 42"), std::string::npos) << changes;
    EXPECT_EQ(changes.find("SOAP: Modifz account value cfa to 43"), std::string::npos) << changes;
    EXPECT_GE(server.log_count("Invalid SOAP message"), 1) << "GetRegistrations without Extension";
    for (const char* line :
         {"Unknown parameter firstname", "Could not find hunts account 41", "Could not find user Sales"})
        EXPECT_EQ(server.log_count_within(line, 10, 1), 1) << line;
    // The reset took the message's file along with its row (the server's
    // file thread deletes it after the answer).
    EXPECT_FALSE(message_of_41.empty());
    const std::string message_file = server.dir + "/" + message_of_41;
    for (int n = 0; n < 100 && access(message_file.c_str(), F_OK) == 0; ++n)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_NE(access(message_file.c_str(), F_OK), 0) << message_of_41;
    // 42 on do-not-disturb is busy, and has no mailbox.
    EXPECT_EQ(server.log_count_within("No mailbox on busy, disconnecting", 10, 1), 1) << server.lines_with("Call Handler");
    EXPECT_EQ(server.log_count_within("at domain pbx.example", 10, 1), 1) << "the second DeleteConference";
    // The invitations of the three bookings.
    ASSERT_TRUE(notice_peers::arrived("mail/3.eml")) << server.lines_with("mail");
    for (int n = 1; n <= 3; ++n)
        EXPECT_NE(case_file_text("mail/" + std::to_string(n) + ".eml").find("calendar.ics"), std::string::npos) << n;
}
