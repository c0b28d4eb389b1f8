// sipp scenarios of a call through two call ports: the caller's side
// (uac) and the called side (uas) of answered calls ended by either side,
// a call cancelled while ringing and a busy called side.  Shared by the
// interop cases that put a control half behind the two ports.
#pragma once

#include <string>

// The caller's INVITE with an offer of G.711 and telephone events; the
// branch is fixed per call so that a CANCEL can name the same transaction.
inline const char* const through_invite = R"(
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

inline const char* const through_ack = R"(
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
inline const char* const through_answer = R"(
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
inline const char* const through_ok = R"(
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

inline std::string through_scenario(const std::string& name, const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"" + name + "\">" + body +
           "</scenario>\n";
}

// The caller hangs up: its BYE is answered, and the second leg's BYE
// reaches the called side.
inline std::string caller_hangs_up_uac() {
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
inline std::string caller_hangs_up_uas() {
    return through_scenario("called side hung up on", std::string(through_answer) + R"(
  <recv request="BYE"/>
)" + through_ok);
}

// The called side hangs up: the caller receives the BYE of its leg.
inline std::string callee_hangs_up_uac() {
    return through_scenario("hung up on", std::string(through_invite) + R"(
  <recv response="180"/>
  <recv response="200" rrs="true"/>
)" + through_ack + R"(
  <recv request="BYE"/>
)" + through_ok);
}
inline std::string callee_hangs_up_uas() {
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
inline std::string caller_cancels_uac() {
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
inline std::string caller_cancels_uas() {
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
inline std::string callee_busy_uac() {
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
inline std::string callee_busy_uas() {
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
