// The sipp scenario pieces of extension 40 calling 41 through the server
// program with digest: its INVITE with an offer of PCMU and telephone
// events, the challenge answered, the ACK of the final answer, its CANCEL
// with the answers to it, its BYE; the answers of the called phone of 41;
// and the whole scenario, also addressed to another callee.  Shared by the call
// tests of this folder, so everything is inline.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "../web/rtp_pcap.h"
#include "../web/sipp_messages.h"

// One INVITE of the caller 40 to 41 with its offer (by default PCMU and
// telephone events), its CSeq number also ending the branch, `extra`
// header lines before Max-Forwards; a provisional 100 may follow.
inline std::string ext_invite_request(const char* cseq, const char* extra, const char* media = sipp_pcmu_and_keys) {
    return send_request({.method = "INVITE",
                         .cseq = std::atoi(cseq),
                         .ids = "From: <sip:40@pbx.example>;tag=[call_number]\nTo: <sip:41@pbx.example>\nCall-ID: "
                                "[call_id]\n",
                         .uri = "sip:41@pbx.example",
                         .branch = std::string("z9hG4bK-ext[call_number]-") + cseq + ";rport",
                         .headers = sipp_contact("40") + extra,
                         .body = sipp_sdp("- 1 1", media)}) +
           "  <recv response=\"100\" optional=\"true\"/>\n";
}

// The caller 40: INVITE with the offer's `media`, the challenge and its
// ACK, the INVITE again with credentials (sipp is told the request's URI
// for its digest).  The branch of the second INVITE is fixed so that a
// CANCEL names its transaction.
inline std::string ext_invite_offering(const char* media) {
    return ext_invite_request("1", "", media) + R"(  <recv response="401" auth="true"/>
  <send><![CDATA[
ACK sip:41@pbx.example SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=z9hG4bK-ext[call_number]-1;rport
From: <sip:40@pbx.example>;tag=[call_number]
[last_To:]
Call-ID: [call_id]
CSeq: 1 ACK
Max-Forwards: 70
Content-Length: 0

]]></send>)" + ext_invite_request("2", "[authentication]\n", media);
}
// The same with PCMU and telephone events.
inline const std::string ext_invite = ext_invite_offering(sipp_pcmu_and_keys);

// The caller's ACK of a final answer to the second INVITE.
inline std::string ext_ack(bool success) {
    return std::string(R"(
  <send><![CDATA[
ACK )") + (success ? "[next_url]" : "sip:41@pbx.example") +
           R"( SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=)" +
           (success ? "[branch]" : "z9hG4bK-ext[call_number]-2") + R"(;rport
From: <sip:40@pbx.example>;tag=[call_number]
[last_To:]
Call-ID: [call_id]
CSeq: 2 ACK
Max-Forwards: 70
Content-Length: 0

]]></send>
)";
}

// The caller 40 cancels its second INVITE.
inline const std::string ext_cancel = R"(
  <send><![CDATA[
CANCEL sip:41@pbx.example SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=z9hG4bK-ext[call_number]-2;rport
From: <sip:40@pbx.example>;tag=[call_number]
To: <sip:41@pbx.example>
Call-ID: [call_id]
CSeq: 2 CANCEL
Max-Forwards: 70
Content-Length: 0

]]></send>
)";

// The caller 40 cancels its second INVITE, gets 200 to the CANCEL and 487
// to the INVITE, and acknowledges the 487.
inline const std::string ext_cancel_answered = ext_cancel + R"(  <recv response="200"/>
  <recv response="487"/>
)" + ext_ack(false);

// The caller 40 cancels `ms` milliseconds after its second INVITE whatever
// came meanwhile (a wait for a response that never comes: sipp allows no
// pause after an optional response), and expects the answers.
inline std::string ext_cancel_after(const char* ms) {
    return ext_invite + R"(
  <recv response="199" timeout=")" + ms + R"(" ontimeout="1"/>
  <label id="1"/>)" + ext_cancel_answered;
}

// The caller 40 hangs up with the CSeq given, and the 200.
inline std::string ext_caller_bye(const char* cseq) {
    return std::string(R"(
  <send><![CDATA[
BYE [next_url] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch];rport
From: <sip:40@pbx.example>;tag=[call_number]
[last_To:]
Call-ID: [call_id]
CSeq: )") + cseq +
           R"( BYE
Max-Forwards: 70
Content-Length: 0

]]></send>
  <recv response="200"/>
)";
}

// The called phone of 41 (sipp), in the dialog of the INVITE it received
// last (To tag "ph"): the INVITE, its 180 with the Contact at `host`.
inline const std::string ext_invited = "\n  <recv request=\"INVITE\"/>\n";
inline std::string ext_ringing_at(const std::string& host) {
    return send_response({.status = "180 Ringing", .to_tag = "ph", .headers = "Contact: <sip:41@" + host + ":[local_port]>\n"});
}
inline const std::string ext_ringing = ext_invited + ext_ringing_at("[local_ip]");
// Its 200 with a PCMU answer (again for each INVITE the server repeated
// while a busy machine held the phone back), and the ACK.
inline const std::string ext_answer = sipp_answered_with(send_response(
    {.status = "200 OK", .to_tag = "ph", .headers = sipp_contact("41"), .sdp = sipp_sdp("- 2 2", sipp_pcmu_audio)}));
// 200 to the request received last.
inline const std::string ext_ok = sipp_ok();
// Its busy answer to the INVITE (again for each repeat), and the ACK.
inline const std::string ext_busy = sipp_answered_with(send_response({.status = "486 Busy Here", .to_tag = "ph"}));
// Its ringing call cancelled (the CANCEL with the `checks` of its recv
// element): 200 to the CANCEL, 487 to the INVITE, the ACK.
inline std::string ext_cancelled(const std::string& checks) {
    return "\n  <recv request=\"CANCEL\">" + checks + "</recv>\n" + ext_ok +
           send_response({.status = "487 Request Terminated", .to_tag = "ph", .cseq = "CSeq: [cseq] INVITE"}) +
           "  <recv request=\"ACK\"/>\n";
}

// A whole scenario of the body's elements.
inline std::string ext_scenario(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"call\">" + body + "</scenario>\n";
}

// The scenario with every "41@" addressing `callee` instead.
inline std::string ext_to(const std::string& scenario, const std::string& callee) {
    std::string out = scenario;
    for (size_t at = out.find("41@"); at != std::string::npos; at = out.find("41@", at + callee.size() + 1))
        out.replace(at, 2, callee);
    return out;
}

// One batch of the caller's keys (0-9, 10 '*', 11 '#', -1 a second of
// audio) after a pause; its seconds of audio carry a tone of `tone_hz`
// unless that is 0.
struct key_batch {
    int pause_ms;
    std::vector<int> codes;
    int tone_hz = 0;
};
// The caller 40's call to `to` answered, then each batch of keys as RFC
// 4733 events from a capture of its own (`captures`, the batch's number
// and ".pcap"), then `end`.
inline std::string ext_keyed_call(const std::string& captures, const std::string& to,
                                  const std::vector<key_batch>& batches, const std::string& end) {
    std::string body = ext_invite + R"(
  <recv response="180" optional="true"/>
  <recv response="183" optional="true"/>
  <recv response="200" rrs="true"/>
)" + ext_ack(true);
    for (size_t n = 0; n < batches.size(); ++n) {
        const std::string capture = captures + std::to_string(n) + ".pcap";
        write_rtp_pcap(capture.c_str(), rtp_dtmf_events(batches[n].codes, batches[n].tone_hz));
        body += "  <pause milliseconds=\"" + std::to_string(batches[n].pause_ms) +
                "\"/>\n  <nop><action><exec play_pcap_audio=\"" + capture + "\"/></action></nop>\n";
    }
    return ext_to(ext_scenario(body + end), to);
}

// The phone of `user` (sipp) asking for a feature with its
// "as-feature-event" SUBSCRIBE and the body, answering the digest
// challenge.
inline std::string feature_subscribe(const std::string& user, const std::string& body) {
    auto subscribe = [&](const char* cseq, const char* auth) {
        return R"(
  <send><![CDATA[
SUBSCRIBE sip:)" + user + R"(@pbx.example SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch];rport
From: <sip:)" + user + R"(@pbx.example>;tag=sub[call_number]
To: <sip:)" + user + R"(@pbx.example>
Call-ID: [call_id]
CSeq: )" + cseq + R"( SUBSCRIBE
Contact: <sip:)" + user + R"(@[local_ip]:[local_port]>
Event: as-feature-event
Expires: 300
Max-Forwards: 70
Content-Type: application/x-as-feature-event+xml
)" + auth + R"(Content-Length: [len]

)" + body + R"(
]]></send>
)";
    };
    return subscribe("1", "") + "  <recv response=\"401\" auth=\"true\"/>\n" + subscribe("2", "[authentication]\n") +
           "  <recv response=\"200\"/>\n";
}

// The call of `from` to `to`, answered, then held (sendonly re-INVITE), and
// ended by the server's BYE.
inline std::string held_call(const std::string& from, const std::string& to) {
    const std::string held_ids = "From: <sip:40@pbx.example>;tag=[call_number]\n[last_To:]\nCall-ID: [call_id]\n";
    std::string s = ext_to(ext_scenario(ext_invite + R"(
  <recv response="180" optional="true"/>
  <recv response="183" optional="true"/>
  <recv response="200" rrs="true"/>
)" + ext_ack(true) + R"(  <pause milliseconds="300"/>
)" + send_request({.method = "INVITE",
                                            .cseq = 3,
                                            .ids = held_ids,
                                            .branch = "[branch];rport",
                                            .headers = sipp_contact("40"),
                                            .body = sipp_sdp("- 1 2", std::string(sipp_pcmu_audio) + "a=sendonly\n")}) +
                      R"(  <recv response="100" optional="true"/>
  <recv response="200"/>
)" + send_request({.method = "ACK", .cseq = 3, .ids = held_ids, .branch = "[branch];rport"}) + R"(  <recv request="BYE" timeout="30000"/>
)" + sipp_ok()), to);
    for (size_t at = s.find("40@"); at != std::string::npos; at = s.find("40@", at + 4)) s.replace(at, 2, from);
    return s;
}

// The caller 40's keys as SIP INFO requests ("application/dtmf-relay"), a
// quarter second apart (none before the first: a key may end the call);
// a blank is a second without key.  The CSeq numbers run from `cseq`,
// which is left at the next free one.
inline std::string ext_info_keys(const std::string& keys, int& cseq) {
    std::string body;
    bool first = true;
    for (char key : keys) {
        if (key == ' ') {
            body += "  <pause milliseconds=\"1000\"/>\n";
            continue;
        }
        if (!first) body += "  <pause milliseconds=\"250\"/>\n";
        first = false;
        body += R"(  <send><![CDATA[
INFO [next_url] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch];rport
From: <sip:40@pbx.example>;tag=[call_number]
[last_To:]
Call-ID: [call_id]
CSeq: )" + std::to_string(cseq++) +
                R"( INFO
Max-Forwards: 70
Content-Type: application/dtmf-relay
Content-Length: [len]

Signal=)" + std::string(1, key) +
                R"(
Duration=160
]]></send>
  <recv response="200"/>
)";
    }
    return body;
}
