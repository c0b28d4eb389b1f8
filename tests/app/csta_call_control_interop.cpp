// CSTA call control on real calls (csta_phones_client.py, mode "control";
// 40's phone sends 1000 Hz, 41's 440 Hz, 42's 800 Hz, the music 700 Hz):
//  - AnswerCall on 41 ringing on its baresip phone and on a sipp, its
//    second registration: the sipp receives a NOTIFY with Event "talk" on
//    its leg; 41's baresip phone then takes the call;
//  - HoldCall twice on 41's leg: HeldEvent and 40 hears the music, then
//    RetrievedEvent and the tones flow both ways again; each request sends
//    41's phone a NOTIFY with Event "hold"; RetrieveCall after a hold;
//  - ClearConnection: every leg of the call ends (both phones get BYE);
//  - AlternateCall and ReconnectCall on two calls of 40;
//  - DeflectCall of 40's call ringing at 41 to "42": 42 answers and hears
//    40; a call of one leg cannot be deflected, an empty destination is
//    refused before anything is touched.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "../web/sipp_messages.h"
#include "csta_phones.h"
#include "extension_caller.h"

namespace {

// 41's second phone: it rings (180), takes the "talk" NOTIFY and is
// cancelled when the baresip phone answers.
std::string second_phone_of_41() {
    return ext_scenario("  <recv request=\"INVITE\"/>\n" +
                        send_response({.status = "180 Ringing",
                                       .to_tag = "ph",
                                       .headers = "Contact: <sip:41@[local_ip]:[local_port]>\n"}) +
                        "  <recv request=\"NOTIFY\"><action>\n    <ereg regexp=\"Event: *talk\" search_in=\"msg\" "
                        "check_it=\"true\" assign_to=\"talk\"/>\n  </action></recv>\n  <Reference variables=\"talk\"/>\n" +
                        sipp_ok() + "  <recv request=\"CANCEL\"/>\n" + sipp_ok() +
                        send_response({.status = "487 Request Terminated", .to_tag = "ph", .cseq = "CSeq: [cseq] INVITE"}) +
                        "  <recv request=\"ACK\"/>\n");
}

// Its registration for the phone's port, and the removal of it.
std::string registration_of_41(int phone_port, bool remove) {
    std::string scenario = sipp_register("41", phone_port);
    if (remove)
        for (size_t at = scenario.find("Expires: 600"); at != std::string::npos; at = scenario.find("Expires: 600"))
            scenario.replace(at, 12, "Expires: 0");
    return ext_scenario(scenario);
}

}  // namespace

TEST_F(csta_phones, call_control_on_calls_that_exist) {
    if (run_command("command -v sipp").empty()) GTEST_SKIP() << "sipp is not installed";
    ASSERT_NO_FATAL_FAILURE(start_server("server_csta_control", 4));
    ASSERT_EQ(mkdir((server.dir + "/audio_moh").c_str(), 0755), 0);
    ASSERT_TRUE(write_tone_wav(server.dir + "/audio_moh/moh.wav", 700));
    peer_process p40, p41, p42;
    ASSERT_NO_FATAL_FAILURE(start_phone(p40, 0, "40", "auto", 200, "", true, 1000, 60));
    ASSERT_NO_FATAL_FAILURE(start_phone(p41, 1, "41", "manual", 200, "", true, 440, 60));
    ASSERT_NO_FATAL_FAILURE(start_phone(p42, 2, "42", "auto", 200, "", true, 800, 60));
    const int sipp_port = free_port_block(phone_ports_start(), 6, 6);
    ASSERT_NE(sipp_port, 0);
    FILE* second = start_sipp("second41", "41", "41@pbx.example", second_phone_of_41(), "", sipp_port);
    const std::string registrar = "127.0.0.1:" + std::to_string(server.port);
    ASSERT_EQ(std::atoi(run_command(sipp_command("register41", "41", registrar, registration_of_41(sipp_port, false),
                                                 "", sipp_port + 1))
                            .c_str()),
              0)
        << sipp_log("register41");
    const std::string out = client(
        "control",
        {server.dir, sipp_command("unregister41", "41", registrar, registration_of_41(sipp_port, true), "", sipp_port + 1)});
    expect_steps(out, {"answer_call", "hold_call", "retrieve_call", "clear_connection", "alternate_and_reconnect",
                       "deflect_call", "deflect_refusals"});
    EXPECT_EQ(sipp_finished(second), 0) << sipp_log("second41");
    // Two holds and a third before RetrieveCall: a NOTIFY "hold" each.
    EXPECT_EQ(phone_count("41", "Event: hold"), 3) << case_file_text(phone_log("41"));
    EXPECT_GE(phone_count("40", "\nBYE sip:"), 1);
    EXPECT_GE(phone_count("41", "\nBYE sip:"), 1);
}
