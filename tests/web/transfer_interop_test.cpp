// A blind transfer by a baresip phone on a call through two call ports, on
// the loopback of the test's own network namespace: baresip calls a sipp
// called side through the scripted control half, then transfers the call to
// a second sipp (REFER).  The control half accepts the transfer (command
// 39, 202) and rings the target from a third leg, passing each of its
// answers back as progress (command 40).  On the wire the phone must get
// the 202 to its REFER and one NOTIFY per answer, each a message/sipfrag of
// the answer's status line; the final one ends the subscription.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "../baresip_console.h"
#include "../log_capture.h"
#include "baresip_peer.h"
#include "core/file.h"
#include "net/listening_ports.h"
#include "scripted_control.h"
#include "sip_peers.h"
#include "through_scenarios.h"

namespace {

// The called side of the first call: answers and waits for the BYE that
// follows the end of the transferring phone's call.
std::string transfer_first_uas() {
    return sipp_scenario("transferred party", "  <recv request=\"INVITE\"/>\n" + through_answer_ok() +
                                                  "  <recv request=\"ACK\"/>\n" + sipp_bye_taken());
}

// The transfer target: rings, answers, and ends its call itself.
std::string transfer_target_uas() {
    std::string contact = sipp_contact("target");
    return sipp_scenario(
        "transfer target",
        "  <recv request=\"INVITE\"/>\n" +
            send_response({.status = "180 Ringing", .to_tag = "target", .headers = contact}) +
            send_response(
                {.status = "200 OK", .to_tag = "target", .headers = contact, .sdp = sipp_sdp("- 3 3", sipp_pcmu_audio)}) +
            sipp_ack_noting_ids + "  <pause milliseconds=\"200\"/>\n" + sipp_called_side_bye());
}

// How often the text occurs.
int transfer_count(const std::string& text, const std::string& needle) {
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// The start lines and sipfrag lines of the dissection, one a line, for
// failure messages.
std::string transfer_start_lines(const std::string& pdml) {
    std::string out;
    for (const char* key : {"showname=\"Request-Line: ", "showname=\"Status-Line: ", "name=\"sipfrag.line\" showname=\""}) {
        for (size_t at = pdml.find(key); at != std::string::npos; at = pdml.find(key, at + 1)) {
            size_t from = pdml.find('"', pdml.find("showname=", at)) + 1;
            out += pdml.substr(from, pdml.find('"', from) - from) + "\n";
        }
    }
    return out;
}

}  // namespace

TEST(call_through_interop, baresip_blind_transfer_gets_accepted_and_sipfrag_progress) {
    ASSERT_NO_FATAL_FAILURE(enter_sip_case());
    if (testing::Test::IsSkipped()) return;
    if (system("command -v sipp >/dev/null 2>&1 && command -v tshark >/dev/null 2>&1 && command -v sox >/dev/null 2>&1") !=
        0)
        GTEST_SKIP() << "sipp, tshark or sox is not installed";
    std::string modules = baresip_modules_dir();
    if (modules.empty()) GTEST_SKIP() << "baresip or its modules are not installed";
    log_capture sip_log(log_category::sip, 7);
    udp_socket& v4 = sip_udp_sockets()[0];
    ASSERT_TRUE(v4.open(0, parse_ip_address(str("127.0.0.1"))));
    int phone_port = claimed_loopback_port(), console_port = claimed_loopback_port();
    int first_port = claimed_loopback_port(), target_port = claimed_loopback_port();
    ASSERT_TRUE(write_baresip_config("a", phone_port, free_port_block(phone_ports_start(), 10, 10),
                                     "<sip:100@127.0.0.1>;regint=0;audio_codecs=PCMU;ptime=20;mwi=no", modules));
    std::ofstream("a/config", std::ios::app) << baresip_console_config(console_port);
    ASSERT_EQ(system("sox -n -r 8000 -c 1 -b 16 a/tone.wav synth 10 sine 1000 vol 0.25"), 0);
    sip_capture capture;
    ASSERT_TRUE(capture.start(v4.local_port(), v4.local_port())) << read_file(str("capture.err"), true).view();
    scripted_control control;
    struct media_served {
        media_served() { serve_also = serve_call_media; }
        ~media_served() { serve_also = nullptr; }
    } media;
    control.start("sip:200@127.0.0.1:" + std::to_string(first_port));
    write_text("first.xml", transfer_first_uas());
    write_text("target.xml", transfer_target_uas());
    std::remove("first_errors.log");
    std::remove("target_errors.log");
    FILE* first = popen(sipp("-sf first.xml -m 1 -t u1 -i 127.0.0.1 -p " + std::to_string(first_port), 10000,
                             "first_errors.log")
                            .c_str(),
                        "r");
    FILE* target = popen(sipp("-sf target.xml -m 1 -t u1 -i 127.0.0.1 -p " + std::to_string(target_port), 10000,
                              "target_errors.log")
                             .c_str(),
                         "r");
    ASSERT_TRUE(first && target);
    ASSERT_TRUE(serve_until_udp_bound(first_port) && serve_until_udp_bound(target_port)) << "sipp did not start";
    FILE* phone = popen(("baresip -f a -e '/dial sip:200@127.0.0.1:" + std::to_string(v4.local_port()) +
                         "' -t 6 >a.log 2>&1; echo $?")
                            .c_str(),
                        "r");
    ASSERT_NE(phone, nullptr);
    // Once the call is up, the phone's console is told to transfer it.
    for (int i = 0; i < 1000 && control.last_callee_status != 200; ++i) serve_pass();
    for (int i = 0; i < 30; ++i) serve_pass();
    phone_console(console_port).send("/transfer sip:300@127.0.0.1:" + std::to_string(target_port) + "\n");
    for (int i = 0; i < 1000 && control.transfer_statuses != "180 200 "; ++i) serve_pass();
    std::string target_status = serve_until_done(target);
    std::string first_status = serve_until_done(first);
    serve_until_done(phone);
    for (int i = 0; i < 1000 && !(scripted_control::port_free(control.caller_port) &&
                                  scripted_control::port_free(control.callee_port) &&
                                  scripted_control::port_free(control.transfer_port));
         ++i)
        serve_pass();
    capture.until("message/sipfrag", 2);
    capture.stop();
    std::string logs = "\n" + sip_log.text() + "phone: " + std::string(read_file(str("a.log"), true).view()) +
                       "\ntarget errors: " + std::string(read_file(str("target_errors.log"), true).view()) +
                       "\nfirst errors: " + std::string(read_file(str("first_errors.log"), true).view());
    EXPECT_EQ(control.refers, 1) << logs;
    EXPECT_EQ(control.transfer_statuses, "180 200 ") << logs;
    EXPECT_EQ(std::atoi(target_status.c_str()), 0) << "target sipp: " << target_status << logs;
    EXPECT_EQ(std::atoi(first_status.c_str()), 0) << "first sipp: " << first_status << logs;
    // The phone's REFER was accepted, and each answer of the target reached
    // it as a sipfrag NOTIFY of the answer's status line, which it
    // acknowledged (two NOTIFYs and their answers name the method).
    const std::string& p = capture.pdml;
    std::string lines = transfer_start_lines(p);
    EXPECT_EQ(transfer_count(p, "showname=\"Request-Line: REFER "), 1) << lines;
    EXPECT_EQ(transfer_count(p, "showname=\"Status-Line: SIP/2.0 202 Accepted\""), 1) << lines;
    EXPECT_EQ(transfer_count(p, "showname=\"Request-Line: NOTIFY "), 2) << lines;
    EXPECT_EQ(transfer_count(p, "name=\"sip.CSeq.method\" showname=\"Method: NOTIFY\""), 4) << lines;
    EXPECT_EQ(transfer_count(p, "showname=\"Content-Type: message/sipfrag\""), 2) << lines;
    EXPECT_EQ(transfer_count(p, "name=\"sipfrag.line\" showname=\"SIP/2.0 180 Ringing\""), 1) << lines;
    EXPECT_EQ(transfer_count(p, "name=\"sipfrag.line\" showname=\"SIP/2.0 200 OK\""), 1) << lines;
    EXPECT_EQ(transfer_count(p, "showname=\"Subscription-State: active\""), 1) << lines;
    EXPECT_EQ(transfer_count(p, "showname=\"Subscription-State: terminated;reason=noresource\""), 1) << lines;
    EXPECT_TRUE(scripted_control::port_free(control.caller_port)) << logs;
    EXPECT_TRUE(scripted_control::port_free(control.callee_port)) << logs;
    EXPECT_TRUE(scripted_control::port_free(control.transfer_port)) << logs;
}
