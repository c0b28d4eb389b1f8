// A call port's outgoing dialog against sipp as the called side, on the
// loopback of the test's own network namespace: command 78 starts the
// dialog, sipp answers 183 with "Require: 100rel" and RSeq and two
// Record-Route entries; the port must PRACK with the matching RAck along
// the reversed route set (RFC 3261 section 12.1.2, RFC 3262 section 7.2),
// and command 65 with 487 must CANCEL the INVITE, whose 487 the port
// acknowledges.
#include <gtest/gtest.h>

#include <string>

#include "../log_capture.h"
#include "channel/ctrl_messages.h"
#include "channel/item_tags.h"
#include "channel/message.h"
#include "channel/queues.h"
#include "channel/srv_commands.h"
#include "core/file.h"
#include "media/call_port/call_port_table.h"
#include "media/codec_registry.h"
#include "media/installs.h"
#include "net/listening_ports.h"
#include "sip_peers.h"
#include "sipp_messages.h"
#include "system/registry.h"

namespace {

// The server half's copy of the settings the dialogs read, pushed as
// start-up does (the end of the push builds the codec list).
void push_dialog_settings() {
    register_codecs();
    for (int setting : {setting_codec_preference, setting_max_ring_duration, setting_port_begin, setting_port_end}) {
        str value;
        ctrl_read_registry(setting, value);
        srv_soap_dispatch(msg_item(60, msg_item(85, setting_name(setting)) + msg_item(159, value)));
    }
    srv_soap_dispatch(msg_item(60, msg_item(85, str("finished"))));
}

// The called side: 183 reliable with a Record-Route of two hops (both sipp
// itself), the PRACK checked for RAck and Route order, then CANCEL, 200 and
// 487 with the ACK of the 487.
std::string uas_scenario() {
    return sipp_scenario(
        "reliable provisional and cancel",
        "  <recv request=\"INVITE\"/>\n" +
            send_response({.status = "183 Session Progress",
                           .to_tag = "uas",
                           .headers = "Record-Route: <sip:hop1@[local_ip]:[local_port];lr>, "
                                      "<sip:hop2@[local_ip]:[local_port];lr>\n" +
                                      sipp_contact("uas") + "Require: 100rel\nRSeq: 5\n"}) +
            R"(  <recv request="PRACK"><action>
    <ereg regexp="^ *5 [0-9]+ INVITE$" search_in="hdr" header="RAck:" check_it="true" assign_to="r"/>
    <ereg regexp="Route: &lt;sip:hop2@[^>]*>.*&lt;sip:hop1@" search_in="msg" check_it="true" assign_to="o"/>
  </action></recv>
  <Reference variables="r,o"/>
)" + sipp_ok() +
            "  <recv request=\"CANCEL\"/>\n" + sipp_ok() + sipp_request_terminated() + "  <recv request=\"ACK\"/>\n");
}

}  // namespace

TEST(dialog_interop, reliable_provisional_prack_and_cancel) {
    ASSERT_NO_FATAL_FAILURE(enter_sip_case());
    if (testing::Test::IsSkipped()) return;
    log_capture sip_log(log_category::sip, 5);
    install_media();
    if (call_ports.empty()) create_call_ports();
    // The server half's copy of the settings the dialog reads, as start-up
    // pushes them.
    push_dialog_settings();
    udp_socket& v4 = sip_udp_sockets()[0];
    ASSERT_TRUE(v4.open(0, parse_ip_address(str("127.0.0.1"))));
    int uas_port = claimed_loopback_port();
    write_text("uas.xml", uas_scenario());
    FILE* p = popen(sipp("-sf uas.xml -m 1 -t u1 -i 127.0.0.1 -p " + std::to_string(uas_port)).c_str(), "r");
    ASSERT_NE(p, nullptr);
    serve_until_udp_bound(uas_port);

    std::string target = "<sip:uas@127.0.0.1:" + std::to_string(uas_port) + ">";
    pbxsrv_post(msg_item(
        78, msg_item(msg_tag::port, str("interop-1@test")) + msg_item(msg_tag::from, str("<sip:alice@127.0.0.1>")) +
                msg_item(msg_tag::to, str(target.c_str())) + msg_item(msg_tag::called, str(target.c_str()))));
    pbxsrv_flush();
    int fd = fileno(p);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    bool cancelled = false;
    std::string out;
    for (int i = 0; i < 3000; ++i) {
        serve_pass();
        if (!cancelled) {
            srv_run_mutex.lock("dialog_interop", 1);
            int32_t index = lookup_index(str("interop-1@test"));
            bool pracked = index >= 0 && !call_ports[static_cast<size_t>(index)].prack_sent.empty();
            srv_run_mutex.unlock("dialog_interop", 1);
            if (pracked) {
                pbxsrv_post(msg_item(65, msg_item(msg_tag::port, str("interop-1@test")) +
                                             msg_item(msg_tag::state_code, str("487")) +
                                             msg_item(msg_tag::state_reason, str("Request Terminated"))));
                pbxsrv_flush();
                cancelled = true;
            }
        }
        char buf[256];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) out.append(buf, static_cast<size_t>(n));
        if (n == 0) break;
    }
    pclose(p);
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(std::atoi(out.c_str()), 0) << "sipp: " << out << "\n"
                                         << sip_log.text() << read_file(str("sipp_errors.log"), true).view();
}

namespace {

// The scripted control half: message 31 is answered with command 64
// (caller accepted, trusted by address), message 32 with command 63 (the
// system's codec preference) and command 65 200.
void accept_caller(const str& payload) {
    msg_fields f(payload);
    pbxsrv_post(msg_item(64, msg_item(msg_tag::port, f.text(msg_tag::port)) +
                                 msg_item(msg_tag::networks, str("127.0.0.0/8")) +
                                 msg_item(msg_tag::accepted, str("true"))));
    pbxsrv_flush();
}
void answer_call(const str& payload) {
    msg_fields f(payload);
    pbxsrv_post(msg_item(63, msg_item(msg_tag::port, f.text(msg_tag::port))));
    pbxsrv_post(msg_item(65, msg_item(msg_tag::port, f.text(msg_tag::port)) +
                                 msg_item(msg_tag::state_code, str("200")) +
                                 msg_item(msg_tag::state_reason, str("Ok"))));
    pbxsrv_flush();
}

// The caller: an INVITE (one port, one authorise and one new-call
// message), then the 200 with the port's
// Supported and Allow lists and an answer of the shared codecs (G.711) with
// the DTMF event range 0-15, and the ACK.
std::string uac_scenario() {
    return sipp_scenario("answered call",
                         sipp_new_invite("z9hG4bK-copies[call_number]",
                                         "m=audio [media_port] RTP/AVP 8 0 101\na=rtpmap:8 PCMA/8000\n"
                                         "a=rtpmap:0 PCMU/8000\na=rtpmap:101 telephone-event/8000\na=fmtp:101 0-16\n") +
                             R"(  <recv response="100" optional="true"/>
  <recv response="180" optional="true"/>
  <recv response="200" rrs="true"><action>
    <ereg regexp="100rel, replaces, norefersub" search_in="hdr" header="Supported:" check_it="true" assign_to="s"/>
    <ereg regexp="INVITE, ACK, CANCEL, BYE, REFER, PRACK, INFO, UPDATE" search_in="hdr" header="Allow:" check_it="true" assign_to="a"/>
    <ereg regexp="m=audio [1-9][0-9]* RTP/AVP [08] ([08] )?101" search_in="body" check_it="true" assign_to="m"/>
    <ereg regexp="a=fmtp:101 0-15" search_in="body" check_it="true" assign_to="f"/>
  </action></recv>
  <Reference variables="s,a,m,f"/>
)" + send_request({.method = "ACK"}));
}

}  // namespace

TEST(dialog_interop, incoming_call_authorised_and_answered) {
    ASSERT_NO_FATAL_FAILURE(enter_sip_case());
    if (testing::Test::IsSkipped()) return;
    log_capture sip_log(log_category::sip, 5);
    install_media();
    if (call_ports.empty()) create_call_ports();
    push_dialog_settings();
    int authorise = 0, incoming = 0;
    static int* counts[2];
    counts[0] = &authorise;
    counts[1] = &incoming;
    set_ctrl_message_handler(ctrl_message::ctrl_on_authorise_call, [](const str& p) {
        ++*counts[0];
        accept_caller(p);
    });
    set_ctrl_message_handler(ctrl_message::ctrl_on_incoming_call, [](const str& p) {
        ++*counts[1];
        answer_call(p);
    });
    udp_socket& v4 = sip_udp_sockets()[0];
    ASSERT_TRUE(v4.open(0, parse_ip_address(str("127.0.0.1"))));
    write_text("uac.xml", uac_scenario());
    int status = -1;
    std::string out =
        serve_while(sipp("-sf uac.xml -m 1 -t u1 -i 127.0.0.1 -p " + std::to_string(claimed_loopback_port()) +
                         " 127.0.0.1:" + std::to_string(v4.local_port())),
                    &status);
    EXPECT_EQ(std::atoi(out.c_str()), 0) << "sipp: " << out << "\n"
                                         << sip_log.text() << read_file(str("sipp_errors.log"), true).view();
    EXPECT_EQ(authorise, 1);
    EXPECT_EQ(incoming, 1);
}
