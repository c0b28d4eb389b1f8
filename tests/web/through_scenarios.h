// sipp scenarios of a call through two call ports: the caller's side
// (uac) and the called side (uas) of answered calls ended by either side,
// a call cancelled while ringing and a busy called side, and the pieces
// that other cases of such calls build on.  Shared by the interop cases
// that put a control half behind the two ports.
#pragma once

#include <string>

#include "sipp_messages.h"

// The branch of the caller's INVITE, fixed per call so that a CANCEL and
// the ACK of a final failure can name the same transaction.
inline const char* const through_branch = "z9hG4bK-through[call_number]";

// The caller's INVITE with an offer of G.711 and telephone events.
inline std::string through_invite() {
    return sipp_new_invite(through_branch,
                           "m=audio [media_port] RTP/AVP 0 8 101\na=rtpmap:0 PCMU/8000\na=rtpmap:8 PCMA/8000\n"
                           "a=rtpmap:101 telephone-event/8000\na=fmtp:101 0-15\n") +
           "  <recv response=\"100\" optional=\"true\"/>\n";
}

// The caller's ACK of the 200 to its INVITE.
inline std::string through_ack() { return send_request({.method = "ACK"}); }

// The caller's ACK of a final failure of its INVITE (part of that
// transaction).
inline std::string through_failure_ack() {
    return send_request({.method = "ACK", .uri = "sip:200@[remote_ip]:[remote_port]", .branch = through_branch});
}

// The called side's 180, and its 200 with an answer of PCMU.
inline std::string through_ringing() {
    return send_response({.status = "180 Ringing", .to_tag = "uas", .headers = sipp_contact("uas")});
}
inline std::string through_answer_ok() {
    return send_response({.status = "200 OK",
                          .to_tag = "uas",
                          .headers = sipp_contact("uas"),
                          .sdp = sipp_sdp("- 2 2", sipp_pcmu_audio)});
}

// The called side's answers to the second leg's INVITE: 100, 180 and 200,
// and the ACK.
inline std::string through_answer() {
    return "  <recv request=\"INVITE\" rrs=\"true\"/>\n" + send_response({.status = "100 Trying"}) + through_ringing() +
           sipp_answered_with(through_answer_ok(), sipp_ack_noting_ids);
}

// The caller's call answered: its INVITE, the 180 and the 200, and its ACK.
inline std::string through_answered_caller() {
    return through_invite() + "  <recv response=\"180\"/>\n  <recv response=\"200\" rrs=\"true\"/>\n" + through_ack();
}

// The caller hangs up: its BYE is answered, and the second leg's BYE
// reaches the called side.
inline std::string caller_hangs_up_uac() {
    return sipp_scenario("caller hangs up", through_answered_caller() + send_request({.method = "BYE", .cseq = 2}) +
                                                "  <recv response=\"200\"/>\n");
}
inline std::string caller_hangs_up_uas() {
    return sipp_scenario("called side hung up on", through_answer() + sipp_bye_taken());
}

// The called side hangs up: the caller receives the BYE of its leg.
inline std::string callee_hangs_up_uac() {
    return sipp_scenario("hung up on", through_answered_caller() + sipp_bye_taken());
}
inline std::string callee_hangs_up_uas() {
    return sipp_scenario("called side hangs up", through_answer() + sipp_called_side_bye());
}

// The caller gives up while the called side rings: CANCEL → 200 and 487 on
// the caller's leg, and the second leg is cancelled too.
inline std::string caller_cancels_uac() {
    return sipp_scenario("caller cancels", through_invite() + "  <recv response=\"180\"/>\n" +
                                               send_request({.method = "CANCEL",
                                                             .ids = sipp_caller_ids(sipp_new_call_to),
                                                             .uri = "sip:200@[remote_ip]:[remote_port]",
                                                             .branch = through_branch}) +
                                               "  <recv response=\"200\"/>\n  <recv response=\"487\"/>\n" +
                                               through_failure_ack());
}
inline std::string caller_cancels_uas() {
    return sipp_scenario("cancelled while ringing", "  <recv request=\"INVITE\"/>\n" + through_ringing() +
                                                        "  <recv request=\"CANCEL\"/>\n" + sipp_ok() +
                                                        sipp_request_terminated() + "  <recv request=\"ACK\"/>\n");
}

// The called side is busy: the caller gets 486 and its ACK ends the call
// at the server half.
inline std::string callee_busy_uac() {
    return sipp_scenario("busy", through_invite() +
                                     "  <recv response=\"180\" optional=\"true\"/>\n"
                                     "  <recv response=\"486\"/>\n" +
                                     through_failure_ack());
}
inline std::string callee_busy_uas() {
    return sipp_scenario("answers busy", "  <recv request=\"INVITE\"/>\n" +
                                             send_response({.status = "486 Busy Here", .to_tag = "uas"}) +
                                             "  <recv request=\"ACK\"/>\n");
}
