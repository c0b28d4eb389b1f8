// The control half's two answers that end or change a call midway, with
// sipp on the loopback of the test's own network namespace:
//  - a caller the control half refuses (command 64 with item 55 "false")
//    gets 403 for its held INVITE, its ACK is absorbed and the port is
//    free again;
//  - a side that holds (re-INVITE with a=sendonly; the caller, or the
//    called side of the dialog the server started) is answered recvonly,
//    the control half hears of it as message 19 with the direction, and
//    its command 57 re-INVITEs the other side in that side's dialog.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "channel/call_posters.h"
#include "net/listening_ports.h"
#include "through_call_runner.h"

namespace {

// The caller's ACK of a final failure of its INVITE (same branch as the
// INVITE: part of that transaction).
const char* const refusal_ack = R"(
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
)";

std::string refused_caller_uac() {
    return through_scenario("refused caller", std::string(through_invite) + R"(
  <recv response="403"/>
)" + refusal_ack);
}

// The caller answers, holds with a=sendonly (our answer must say
// recvonly), and is later hung up on by the called side.
std::string holding_caller_uac() {
    return through_scenario("caller holds", std::string(through_invite) + R"(
  <recv response="180"/>
  <recv response="200" rrs="true"/>
)" + through_ack + R"(
  <send retrans="500"><![CDATA[
INVITE [next_url] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
From: <sip:100@[local_ip]:[local_port]>;tag=[call_number]
[last_To:]
Call-ID: [call_id]
CSeq: 2 INVITE
Contact: <sip:100@[local_ip]:[local_port]>
Max-Forwards: 70
Content-Type: application/sdp
Content-Length: [len]

v=0
o=- 1 2 IN IP4 [local_ip]
s=-
c=IN IP4 [local_ip]
t=0 0
m=audio [media_port] RTP/AVP 0 101
a=rtpmap:0 PCMU/8000
a=rtpmap:101 telephone-event/8000
a=sendonly

]]></send>
  <recv response="100" optional="true"/>
  <recv response="200"><action>
    <ereg regexp="a=recvonly" search_in="body" check_it="true" assign_to="answered_direction"/>
  </action></recv>
  <send><![CDATA[
ACK [next_url] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
From: <sip:100@[local_ip]:[local_port]>;tag=[call_number]
[last_To:]
Call-ID: [call_id]
CSeq: 2 ACK
Max-Forwards: 70
Content-Length: 0

]]></send>
  <Reference variables="answered_direction"/>
  <recv request="BYE"/>
)" + through_ok);
}

// A re-INVITE of the dialog (an offer with an audio line) taken with 200
// and its ACK.
const char* const reinvite_taken = R"(
  <recv request="INVITE"><action>
    <ereg regexp="m=audio [1-9][0-9]* RTP/AVP" search_in="body" check_it="true" assign_to="offered_audio"/>
  </action></recv>
  <Reference variables="offered_audio"/>
  <send><![CDATA[
SIP/2.0 200 OK
[last_Via:]
[last_From:]
[last_To:]
[last_Call-ID:]
[last_CSeq:]
Contact: <sip:peer@[local_ip]:[local_port]>
Content-Type: application/sdp
Content-Length: [len]

v=0
o=- 2 4 IN IP4 [local_ip]
s=-
c=IN IP4 [local_ip]
t=0 0
m=audio [media_port] RTP/AVP 0
a=rtpmap:0 PCMU/8000

]]></send>
  <recv request="ACK"/>
)";

// The called side answers, takes the re-INVITE of its dialog (an offer
// with an audio line) with 200, and hangs up once it is acknowledged.
std::string reinvited_callee_uas() {
    return through_scenario("re-INVITEd called side", std::string(through_answer) + reinvite_taken + R"(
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

// The caller answers, is re-INVITEd once the called side has held, and
// hangs up when that is done.
std::string reinvited_caller_uac() {
    return through_scenario("re-INVITEd caller", std::string(through_invite) + R"(
  <recv response="180"/>
  <recv response="200" rrs="true"><action>
    <ereg regexp=".*" search_in="hdr" header="To:" assign_to="dialog_to"/>
  </action></recv>
)" + through_ack + reinvite_taken + R"(
  <send><![CDATA[
BYE [next_url] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
From: <sip:100@[local_ip]:[local_port]>;tag=[call_number]
To:[$dialog_to]
Call-ID: [call_id]
CSeq: 3 BYE
Max-Forwards: 70
Content-Length: 0

]]></send>
  <recv response="200"/>
)");
}

// The called side holds (a=sendonly in its own re-INVITE, answered
// recvonly) and later takes the caller's BYE.  It waits a moment first, so
// that the caller's ACK has reached the server: until then the caller's
// port still answers its INVITE and could make no offer of its own.
std::string holding_callee_uas() {
    return through_scenario("called side holds", std::string(through_answer) + R"(
  <pause milliseconds="300"/>
  <send retrans="500"><![CDATA[
INVITE [next_url] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
From:[$ackto]
To:[$ackfrom]
[last_Call-ID:]
CSeq: 1 INVITE
Contact: <sip:uas@[local_ip]:[local_port]>
Max-Forwards: 70
Content-Type: application/sdp
Content-Length: [len]

v=0
o=- 2 3 IN IP4 [local_ip]
s=-
c=IN IP4 [local_ip]
t=0 0
m=audio [media_port] RTP/AVP 0
a=rtpmap:0 PCMU/8000
a=sendonly

]]></send>
  <recv response="100" optional="true"/>
  <recv response="200"><action>
    <ereg regexp="a=recvonly" search_in="body" check_it="true" assign_to="answered_direction"/>
  </action></recv>
  <send><![CDATA[
ACK [next_url] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
From:[$ackto]
To:[$ackfrom]
[last_Call-ID:]
CSeq: 1 ACK
Max-Forwards: 70
Content-Length: 0

]]></send>
  <Reference variables="answered_direction"/>
  <recv request="BYE"/>
)" + through_ok);
}

// Message 19 as the control half saw it: port and direction.
std::vector<std::pair<int, std::string>>& hold_reports() {
    static std::vector<std::pair<int, std::string>> reports;
    return reports;
}

// Removes the handler of message 19 when the case ends, however it ends.
struct hold_handler_guard {
    ~hold_handler_guard() { set_ctrl_message_handler(ctrl_message::ctrl_on_hold, nullptr); }
};

void start_case() {
    ASSERT_NO_FATAL_FAILURE(enter_sip_case());
    if (testing::Test::IsSkipped()) return;
    if (system("command -v sipp >/dev/null 2>&1") != 0) GTEST_SKIP() << "sipp is not installed";
    ASSERT_TRUE(sip_udp_sockets()[0].open(0, parse_ip_address(str("127.0.0.1"))));
}

}  // namespace

// The control half refuses the caller: the INVITE held for its decision is
// answered 403 (not replayed), nothing reports an incoming call, and the
// port is released once the answer is out.
TEST(hold_and_refusal_interop, a_refused_caller_gets_403_and_frees_the_port) {
    ASSERT_NO_FATAL_FAILURE(start_case());
    if (testing::Test::IsSkipped()) return;
    scripted_control control;
    through_run run = run_sipp_pair(control, refused_caller_uac(), std::string(), [] {
        set_ctrl_message_handler(ctrl_message::ctrl_on_authorise_call, [](const str& payload) {
            scripted_control* c = scripted_control::current();
            ++c->authorised;
            msg_fields f(payload);
            c->caller_port = f.to_int(msg_tag::port);
            post_release_held_invites(false, false, 0, f.text(msg_tag::port), str(), str(), {});
            pbxsrv_flush();
        });
    });
    EXPECT_EQ(std::atoi(run.caller.c_str()), 0) << "caller sipp: " << run.caller << run.logs;
    EXPECT_EQ(control.authorised, 1);
    EXPECT_EQ(control.incoming, 0) << "a refused caller's INVITE went on";
    EXPECT_GE(control.caller_port, 0);
    EXPECT_TRUE(scripted_control::port_free(control.caller_port))
        << "the refused caller's port is still taken" << run.logs;
    EXPECT_NE(run.logs.find("Caller refused, answering 403"), std::string::npos) << run.logs;
}

struct hold_case {
    const char* name;
    std::string (*uac)();
    std::string (*uas)();
    bool caller_holds;  // else the called side holds
};

// One side holds: message 19 names its port with "sendonly", the control
// half's command 57 on that port re-INVITEs the other side, and both legs
// end cleanly when the call is hung up.
TEST(hold_and_refusal_interop, a_hold_reaches_the_control_half_and_reinvites_the_peer) {
    ASSERT_NO_FATAL_FAILURE(start_case());
    if (testing::Test::IsSkipped()) return;
    hold_handler_guard guard;
    const hold_case cases[] = {
        {"caller holds", holding_caller_uac, reinvited_callee_uas, true},
        // A dialog we started must take its far end's re-INVITE too.
        {"called side holds", reinvited_caller_uac, holding_callee_uas, false},
    };
    for (const hold_case& c : cases) {
        SCOPED_TRACE(c.name);
        hold_reports().clear();
        scripted_control control;
        through_run run = run_sipp_pair(control, c.uac(), c.uas(), [] {
            set_ctrl_message_handler(ctrl_message::ctrl_on_hold, [](const str& payload) {
                msg_fields f(payload);
                int port = f.to_int(msg_tag::port);
                hold_reports().emplace_back(port, std::string(f.view(msg_tag::direction)));
                // As a call application that consents to the first hold:
                // the media of the call is renegotiated from the holding
                // port, whose partner then gets the new offer.
                if (hold_reports().size() == 1) {
                    post_send_reinvite(scripted_control::port_text(port), str());
                    pbxsrv_flush();
                }
            });
        });
        EXPECT_EQ(std::atoi(run.caller.c_str()), 0) << "caller sipp: " << run.caller << run.logs;
        EXPECT_EQ(std::atoi(run.callee.c_str()), 0) << "called sipp: " << run.callee << run.logs;
        ASSERT_FALSE(hold_reports().empty()) << "no message 19" << run.logs;
        EXPECT_EQ(hold_reports()[0].first, c.caller_holds ? control.caller_port : control.callee_port);
        EXPECT_EQ(hold_reports()[0].second, "sendonly");
        EXPECT_TRUE(scripted_control::port_free(control.caller_port)) << "caller's port still taken" << run.logs;
        EXPECT_TRUE(scripted_control::port_free(control.callee_port)) << "called side's port still taken" << run.logs;
    }
}
