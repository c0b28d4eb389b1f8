// Calls through the server half between two sipp instances on the loopback
// of the test's own network namespace, set up by the scripted control half:
// sipp as caller → call port → call port → sipp as called side.  Each case
// checks both legs' messages in the sipp scenarios and that both ports are
// released at the end.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "net/listening_ports.h"
#include "through_call_scenarios.h"

namespace {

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

// Runs one call of the case and checks both sipp runs, the control half's
// counts and that both ports are released.
void run_through_call(const through_case& c) {
    SCOPED_TRACE(c.name);
    scripted_control control;
    through_run run = run_sipp_pair(control, c.uac(), c.uas());
    EXPECT_EQ(std::atoi(run.caller.c_str()), 0) << "caller sipp: " << run.caller << run.logs;
    EXPECT_EQ(std::atoi(run.callee.c_str()), 0) << "called sipp: " << run.callee << run.logs;
    EXPECT_EQ(control.authorised, 1);
    EXPECT_EQ(control.incoming, 1);
    EXPECT_EQ(control.last_callee_status, c.callee_status);
    EXPECT_GE(control.caller_port, 0);
    EXPECT_GE(control.callee_port, 0);
    EXPECT_TRUE(scripted_control::port_free(control.caller_port)) << "caller's port still taken" << run.logs;
    EXPECT_TRUE(scripted_control::port_free(control.callee_port)) << "called side's port still taken" << run.logs;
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
