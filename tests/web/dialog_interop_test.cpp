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
#include "channel/item_tags.h"
#include "channel/message.h"
#include "channel/queues.h"
#include "channel/srv_commands.h"
#include "media/call_port_table.h"
#include "media/installs.h"
#include "net/listening_ports.h"
#include "sip_peers.h"
#include "core/file.h"
#include "system/registry.h"

namespace {

// The called side: 183 reliable with a Record-Route of two hops (both sipp
// itself), the PRACK checked for RAck and Route order, then CANCEL, 200 and
// 487 with the ACK of the 487.
const char* const uas_scenario = R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="reliable provisional and cancel">
  <recv request="INVITE"/>
  <send><![CDATA[
SIP/2.0 183 Session Progress
[last_Via:]
[last_From:]
[last_To:];tag=uas[call_number]
[last_Call-ID:]
[last_CSeq:]
Record-Route: <sip:hop1@[local_ip]:[local_port];lr>, <sip:hop2@[local_ip]:[local_port];lr>
Contact: <sip:uas@[local_ip]:[local_port]>
Require: 100rel
RSeq: 5
Content-Length: 0

]]></send>
  <recv request="PRACK"><action>
    <ereg regexp="^ *5 [0-9]+ INVITE$" search_in="hdr" header="RAck:" check_it="true" assign_to="r"/>
    <ereg regexp="Route: &lt;sip:hop2@[^>]*>.*&lt;sip:hop1@" search_in="msg" check_it="true" assign_to="o"/>
  </action></recv>
  <Reference variables="r,o"/>
  <send><![CDATA[
SIP/2.0 200 OK
[last_Via:]
[last_From:]
[last_To:]
[last_Call-ID:]
[last_CSeq:]
Content-Length: 0

]]></send>
  <recv request="CANCEL"/>
  <send><![CDATA[
SIP/2.0 200 OK
[last_Via:]
[last_From:]
[last_To:]
[last_Call-ID:]
[last_CSeq:]
Content-Length: 0

]]></send>
  <send><![CDATA[
SIP/2.0 487 Request Terminated
[last_Via:]
[last_From:]
[last_To:];tag=uas[call_number]
[last_Call-ID:]
CSeq: [cseq] INVITE
Content-Length: 0

]]></send>
  <recv request="ACK"/>
</scenario>
)";

}  // namespace

TEST(dialog_interop, reliable_provisional_prack_and_cancel) {
    ASSERT_NO_FATAL_FAILURE(enter_sip_case());
    if (testing::Test::IsSkipped()) return;
    log_capture sip_log(log_category::sip, 5);
    install_media();
    if (call_ports.empty()) create_call_ports();
    // The server half's copy of the settings the dialog reads, as start-up
    // pushes them.
    for (int setting : {setting_codec_preference, setting_max_ring_duration, setting_port_begin, setting_port_end}) {
        str value;
        ctrl_read_registry(setting, value);
        srv_soap_dispatch(msg_item(60, msg_item(85, setting_name(setting)) + msg_item(159, value)));
    }
    udp_socket& v4 = sip_udp_sockets()[0];
    ASSERT_TRUE(v4.open(0, parse_ip_address(str("127.0.0.1"))));
    int uas_port = free_port(SOCK_DGRAM);
    write_text("uas.xml", uas_scenario);
    FILE* p = popen(sipp("-sf uas.xml -m 1 -t u1 -i 127.0.0.1 -p " + std::to_string(uas_port)).c_str(), "r");
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 200 && !udp_port_taken(uas_port); ++i) serve_pass();

    std::string target = "<sip:uas@127.0.0.1:" + std::to_string(uas_port) + ">";
    pbxsrv_post(msg_item(78, msg_item(msg_tag::port, str("interop-1@test")) +
                                 msg_item(msg_tag::from, str("<sip:alice@127.0.0.1>")) +
                                 msg_item(msg_tag::to, str(target.c_str())) +
                                 msg_item(msg_tag::called, str(target.c_str()))));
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
    EXPECT_EQ(std::atoi(out.c_str()), 0) << "sipp: " << out << "\n" << sip_log.text() << read_file(str("sipp_errors.log"), true).view();
}
