// Calls through the server half between two sipp instances on the loopback
// of the test's own network namespace, set up by the scripted control half:
// sipp as caller → call port → call port → sipp as called side.  Each case
// checks both legs' messages in the sipp scenarios and that both ports are
// released at the end.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "../log_capture.h"
#include "core/file.h"
#include "net/listening_ports.h"
#include "scripted_control.h"
#include "sip_peers.h"

namespace {

// The caller's INVITE with an offer of G.711 and telephone events; the
// branch is fixed per call so that a CANCEL can name the same transaction.
const char* const through_invite = R"(
  <send><![CDATA[
INVITE sip:200@[remote_ip]:[remote_port] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=z9hG4bK-through[call_number]
From: <sip:100@[local_ip]:[local_port]>;tag=[call_number]
To: <sip:200@[remote_ip]:[remote_port]>
Call-ID: [call_id]
CSeq: 1 INVITE
Contact: <sip:100@[local_ip]:[local_port]>
Max-Forwards: 70
Content-Type: application/sdp
Content-Length: [len]

v=0
o=- 1 1 IN IP4 [local_ip]
s=-
c=IN IP4 [local_ip]
t=0 0
m=audio [media_port] RTP/AVP 0 8 101
a=rtpmap:0 PCMU/8000
a=rtpmap:8 PCMA/8000
a=rtpmap:101 telephone-event/8000
a=fmtp:101 0-15

]]></send>
  <recv response="100" optional="true"/>
)";

const char* const through_ack = R"(
  <send><![CDATA[
ACK [next_url] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
From: <sip:100@[local_ip]:[local_port]>;tag=[call_number]
[last_To:]
Call-ID: [call_id]
CSeq: 1 ACK
Max-Forwards: 70
Content-Length: 0

]]></send>
)";

// The called side's answers to the second leg's INVITE: 100, 180 and 200
// with an answer of PCMU.
const char* const through_answer = R"(
  <recv request="INVITE" rrs="true"/>
  <send><![CDATA[
SIP/2.0 100 Trying
[last_Via:]
[last_From:]
[last_To:]
[last_Call-ID:]
[last_CSeq:]
Content-Length: 0

]]></send>
  <send><![CDATA[
SIP/2.0 180 Ringing
[last_Via:]
[last_From:]
[last_To:];tag=uas[call_number]
[last_Call-ID:]
[last_CSeq:]
Contact: <sip:uas@[local_ip]:[local_port]>
Content-Length: 0

]]></send>
  <send><![CDATA[
SIP/2.0 200 OK
[last_Via:]
[last_From:]
[last_To:];tag=uas[call_number]
[last_Call-ID:]
[last_CSeq:]
Contact: <sip:uas@[local_ip]:[local_port]>
Content-Type: application/sdp
Content-Length: [len]

v=0
o=- 2 2 IN IP4 [local_ip]
s=-
c=IN IP4 [local_ip]
t=0 0
m=audio [media_port] RTP/AVP 0
a=rtpmap:0 PCMU/8000

]]></send>
  <recv request="ACK"><action>
    <ereg regexp=".*" search_in="hdr" header="From:" assign_to="ackfrom"/>
    <ereg regexp=".*" search_in="hdr" header="To:" assign_to="ackto"/>
  </action></recv>
  <Reference variables="ackfrom,ackto"/>
)";

// Answers a request received last with 200.
const char* const through_ok = R"(
  <send><![CDATA[
SIP/2.0 200 OK
[last_Via:]
[last_From:]
[last_To:]
[last_Call-ID:]
[last_CSeq:]
Content-Length: 0

]]></send>
)";

std::string through_scenario(const std::string& name, const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"" + name + "\">" + body +
           "</scenario>\n";
}

// The caller hangs up: its BYE is answered, and the second leg's BYE
// reaches the called side.
std::string caller_hangs_up_uac() {
    return through_scenario("caller hangs up", std::string(through_invite) + R"(
  <recv response="180"/>
  <recv response="200" rrs="true"/>
)" + through_ack + R"(
  <send><![CDATA[
BYE [next_url] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
From: <sip:100@[local_ip]:[local_port]>;tag=[call_number]
[last_To:]
Call-ID: [call_id]
CSeq: 2 BYE
Max-Forwards: 70
Content-Length: 0

]]></send>
  <recv response="200"/>
)");
}
std::string caller_hangs_up_uas() {
    return through_scenario("called side hung up on", std::string(through_answer) + R"(
  <recv request="BYE"/>
)" + through_ok);
}

// The called side hangs up: the caller receives the BYE of its leg.
std::string callee_hangs_up_uac() {
    return through_scenario("hung up on", std::string(through_invite) + R"(
  <recv response="180"/>
  <recv response="200" rrs="true"/>
)" + through_ack + R"(
  <recv request="BYE"/>
)" + through_ok);
}
std::string callee_hangs_up_uas() {
    return through_scenario("called side hangs up", std::string(through_answer) + R"(
  <send><![CDATA[
BYE [next_url] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
From:[$ackto]
To:[$ackfrom]
[last_Call-ID:]
CSeq: 1 BYE
Max-Forwards: 70
Content-Length: 0

]]></send>
  <recv response="200"/>
)");
}

// The caller gives up while the called side rings: CANCEL → 200 and 487 on
// the caller's leg, and the second leg is cancelled too.
std::string caller_cancels_uac() {
    return through_scenario("caller cancels", std::string(through_invite) + R"(
  <recv response="180"/>
  <send><![CDATA[
CANCEL sip:200@[remote_ip]:[remote_port] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=z9hG4bK-through[call_number]
From: <sip:100@[local_ip]:[local_port]>;tag=[call_number]
To: <sip:200@[remote_ip]:[remote_port]>
Call-ID: [call_id]
CSeq: 1 CANCEL
Max-Forwards: 70
Content-Length: 0

]]></send>
  <recv response="200"/>
  <recv response="487"/>
  <send><![CDATA[
ACK sip:200@[remote_ip]:[remote_port] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=z9hG4bK-through[call_number]
From: <sip:100@[local_ip]:[local_port]>;tag=[call_number]
[last_To:]
Call-ID: [call_id]
CSeq: 1 ACK
Max-Forwards: 70
Content-Length: 0

]]></send>
)");
}
std::string caller_cancels_uas() {
    return through_scenario("cancelled while ringing", R"(
  <recv request="INVITE"/>
  <send><![CDATA[
SIP/2.0 180 Ringing
[last_Via:]
[last_From:]
[last_To:];tag=uas[call_number]
[last_Call-ID:]
[last_CSeq:]
Contact: <sip:uas@[local_ip]:[local_port]>
Content-Length: 0

]]></send>
  <recv request="CANCEL"/>
)" + std::string(through_ok) + R"(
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
)");
}

// The called side is busy: the caller gets 486 and its ACK ends the call
// at the server half.
std::string callee_busy_uac() {
    return through_scenario("busy", std::string(through_invite) + R"(
  <recv response="180" optional="true"/>
  <recv response="486"/>
  <send><![CDATA[
ACK sip:200@[remote_ip]:[remote_port] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=z9hG4bK-through[call_number]
From: <sip:100@[local_ip]:[local_port]>;tag=[call_number]
[last_To:]
Call-ID: [call_id]
CSeq: 1 ACK
Max-Forwards: 70
Content-Length: 0

]]></send>
)");
}
std::string callee_busy_uas() {
    return through_scenario("answers busy", R"(
  <recv request="INVITE"/>
  <send><![CDATA[
SIP/2.0 486 Busy Here
[last_Via:]
[last_From:]
[last_To:];tag=uas[call_number]
[last_Call-ID:]
[last_CSeq:]
Content-Length: 0

]]></send>
  <recv request="ACK"/>
)");
}

struct through_case {
    const char* name;
    std::string (*uac)();
    std::string (*uas)();
    int callee_status;  // the second leg's last answer to its INVITE
};

// Runs the called side, then the caller against the server half, and
// serves until the called side ends too and both ports are free; the
// failures name the case and carry both sipp error logs.
void run_through_call(const through_case& c) {
    SCOPED_TRACE(c.name);
    log_capture sip_log(log_category::sip, 5);
    log_capture media_log(log_category::media, 5);
    udp_socket& v4 = sip_udp_sockets()[0];
    std::remove("sipp_errors.log");
    std::remove("uas_errors.log");
    int uas_port = free_port(SOCK_DGRAM);
    scripted_control control;
    control.start("sip:200@127.0.0.1:" + std::to_string(uas_port));
    write_text("uas.xml", c.uas());
    write_text("uac.xml", c.uac());
    FILE* called = popen(sipp("-sf uas.xml -m 1 -t u1 -i 127.0.0.1 -p " + std::to_string(uas_port), 5000, "uas_errors.log")
                             .c_str(),
                         "r");
    ASSERT_NE(called, nullptr);
    for (int i = 0; i < 200 && !udp_port_taken(uas_port); ++i) serve_pass();
    int status = -1;
    std::string caller =
        serve_while(sipp("-sf uac.xml -m 1 -t u1 -i 127.0.0.1 -p " + std::to_string(free_port(SOCK_DGRAM)) +
                         " 127.0.0.1:" + std::to_string(v4.local_port())),
                    &status);
    std::string caller_errors(read_file(str("sipp_errors.log"), true).view());
    std::string callee = serve_until_done(called);
    for (int i = 0; i < 1000 && !(scripted_control::port_free(control.caller_port) &&
                                  scripted_control::port_free(control.callee_port));
         ++i)
        serve_pass();
    std::string logs = "\n" + sip_log.text() + media_log.text() +
                       "caller errors: " + caller_errors +
                       "\ncalled side errors: " + std::string(read_file(str("uas_errors.log"), true).view());
    EXPECT_EQ(std::atoi(caller.c_str()), 0) << "caller sipp: " << caller << logs;
    EXPECT_EQ(std::atoi(callee.c_str()), 0) << "called sipp: " << callee << logs;
    EXPECT_EQ(control.authorised, 1);
    EXPECT_EQ(control.incoming, 1);
    EXPECT_EQ(control.last_callee_status, c.callee_status);
    EXPECT_GE(control.caller_port, 0);
    EXPECT_GE(control.callee_port, 0);
    EXPECT_TRUE(scripted_control::port_free(control.caller_port)) << "caller's port still taken" << logs;
    EXPECT_TRUE(scripted_control::port_free(control.callee_port)) << "called side's port still taken" << logs;
}

}  // namespace

TEST(call_through_interop, two_legs_set_up_and_ended_by_either_side) {
    ASSERT_NO_FATAL_FAILURE(enter_sip_case());
    if (testing::Test::IsSkipped()) return;
    if (system("command -v sipp >/dev/null 2>&1") != 0) GTEST_SKIP() << "sipp is not installed";
    // Opened in this case's own namespace (a socket of an earlier case
    // would sit in that case's one).
    ASSERT_TRUE(sip_udp_sockets()[0].open(0, parse_ip_address(str("127.0.0.1"))));
    const through_case cases[] = {
        {"caller hangs up", caller_hangs_up_uac, caller_hangs_up_uas, 200},
        {"called side hangs up", callee_hangs_up_uac, callee_hangs_up_uas, 200},
        {"caller cancels while ringing", caller_cancels_uac, caller_cancels_uas, 487},
        {"called side busy", callee_busy_uac, callee_busy_uas, 486},
    };
    for (const through_case& c : cases) run_through_call(c);
}
