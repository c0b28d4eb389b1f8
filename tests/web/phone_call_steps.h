// The sipp steps of a phone's call through the server: its INVITE with an
// offer, the ACK of a final answer, the digest challenge and the INVITE
// again with the answer, and the end of a call that is refused with 480.
#pragma once

#include <string>

// A phone's INVITE to `to`, with `extra` header lines; the branch is fixed
// per transaction so that the ACK of a failure names it.
inline std::string incoming_invite(const char* from, const char* to, const char* cseq, const std::string& extra) {
    return std::string(
               "  <send><![CDATA[\n"
               "INVITE sip:") +
           to +
           "@pbx.example SIP/2.0\n"
           "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=z9hG4bK-in" +
           cseq +
           "-[call_number]\n"
           "From: <sip:" +
           from +
           ">;tag=[call_number]\n"
           "To: <sip:" +
           to +
           "@pbx.example>\n"
           "Call-ID: [call_id]\n"
           "CSeq: " +
           cseq +
           " INVITE\n"
           "Contact: <sip:caller@[local_ip]:[local_port]>\n" +
           extra +
           "Max-Forwards: 70\n"
           "Content-Type: application/sdp\n"
           "Content-Length: [len]\n\n"
           "v=0\no=- 1 1 IN IP4 [local_ip]\ns=-\nc=IN IP4 [local_ip]\nt=0 0\n"
           "m=audio [media_port] RTP/AVP 0\na=rtpmap:0 PCMU/8000\n\n"
           "]]></send>\n";
}

inline std::string incoming_ack(const char* to, const char* cseq) {
    return std::string(
               "  <send><![CDATA[\n"
               "ACK sip:") +
           to +
           "@pbx.example SIP/2.0\n"
           "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=z9hG4bK-in" +
           cseq +
           "-[call_number]\n"
           "[last_From:]\n[last_To:]\nCall-ID: [call_id]\n"
           "CSeq: " +
           cseq + " ACK\nMax-Forwards: 70\nContent-Length: 0\n\n]]></send>\n";
}

// The challenge (401 or 407) with the domain's realm, its ACK, and the
// INVITE again with the answer.
inline std::string incoming_challenged(const char* from, const char* to) {
    return incoming_invite(from, to, "1", "") +
           "  <recv response=\"100\" optional=\"true\"/>\n"
           "  <recv response=\"401\" optional=\"true\" auth=\"true\" next=\"challenged\"/>\n"
           "  <recv response=\"407\" auth=\"true\"/>\n"
           "  <label id=\"challenged\"/>\n" +
           incoming_ack(to, "1") + incoming_invite(from, to, "2", "[authentication]\n");
}

// The end of an admitted call: the application it reached refuses it
// with 480; then the ACK.
inline std::string incoming_unavailable(const char* to, const char* cseq) {
    return std::string("  <recv response=\"100\" optional=\"true\"/>\n  <recv response=\"480\"/>\n") +
           incoming_ack(to, cseq);
}
