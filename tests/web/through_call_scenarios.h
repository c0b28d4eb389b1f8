// sipp scenario pieces and the runner of calls through the server half
// between two sipp instances, set up by the scripted control half: sipp as
// caller → call port → call port → sipp as called side.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "../log_capture.h"
#include "core/file.h"
#include "scripted_control.h"
#include "sip_peers.h"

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

inline std::string through_scenario(const std::string& name, const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"" + name + "\">" + body +
           "</scenario>\n";
}

// What both sipp runs printed (their exit status) and the server's SIP and
// media log lines with both sipp error logs, for failure messages.
struct through_run {
    std::string caller;
    std::string callee;
    std::string logs;
};

// Starts the scripted control half (then `adjust`, which may replace its
// handlers), runs the called side (none when `uas` is empty) and then the
// caller against the server half, and serves until the called side ends
// too and both ports are free (at most 10 s).
inline through_run run_sipp_pair(scripted_control& control, const std::string& uac, const std::string& uas,
                                 const std::function<void()>& adjust = nullptr) {
    log_capture sip_log(log_category::sip, 5);
    log_capture media_log(log_category::media, 5);
    udp_socket& v4 = sip_udp_sockets()[0];
    std::remove("sipp_errors.log");
    std::remove("uas_errors.log");
    int uas_port = free_port(SOCK_DGRAM);
    control.start("sip:200@127.0.0.1:" + std::to_string(uas_port));
    if (adjust) adjust();
    FILE* called = nullptr;
    if (!uas.empty()) {
        write_text("uas.xml", uas);
        called = popen(
            sipp("-sf uas.xml -m 1 -t u1 -i 127.0.0.1 -p " + std::to_string(uas_port), 5000, "uas_errors.log").c_str(),
            "r");
        for (int i = 0; called && i < 200 && !udp_port_taken(uas_port); ++i) serve_pass();
    }
    write_text("uac.xml", uac);
    through_run run;
    int status = -1;
    run.caller = serve_while(sipp("-sf uac.xml -m 1 -t u1 -i 127.0.0.1 -p " + std::to_string(free_port(SOCK_DGRAM)) +
                                  " 127.0.0.1:" + std::to_string(v4.local_port())),
                             &status);
    std::string caller_errors(read_file(str("sipp_errors.log"), true).view());
    if (called) run.callee = serve_until_done(called);
    for (int i = 0; i < 1000 && !(scripted_control::port_free(control.caller_port) &&
                                  scripted_control::port_free(control.callee_port));
         ++i)
        serve_pass();
    run.logs = "\n" + sip_log.text() + media_log.text() + "caller errors: " + caller_errors +
               "\ncalled side errors: " + std::string(read_file(str("uas_errors.log"), true).view());
    return run;
}
