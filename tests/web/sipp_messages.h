// The pieces that the sipp scenarios of the interop tests here are put
// together from: answers to the request received last, requests of either
// side of a call, the SDP bodies they carry, and the receipts that note
// what a later message needs.  Each piece is the scenario text of whole
// elements, one a line; the text between the CDATA marks is what sipp
// sends once it has put in its keywords ([local_ip], [len], ...), so a
// change here changes what every case puts on the wire.
#pragma once

#include <string>

// A whole scenario of the name, made of the elements `body`.
inline std::string sipp_scenario(const std::string& name, const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"" + name + "\">\n" + body +
           "</scenario>\n";
}

// An SDP body: one session from [local_ip] with the origin's user, session
// id and version `origin` ("- 1 1"), the connection address `address` and
// the media lines `media` (each ending in a newline).  It ends in an empty
// line, as the bodies of sipp's own scenarios do.
inline std::string sipp_sdp(const std::string& origin, const std::string& media,
                            const std::string& address = "[local_ip]") {
    return "v=0\no=" + origin + " IN IP4 [local_ip]\ns=-\nc=IN IP4 " + address + "\nt=0 0\n" + media + "\n";
}

// The media lines of an answer that takes PCMU only.
inline const char* const sipp_pcmu_audio = "m=audio [media_port] RTP/AVP 0\na=rtpmap:0 PCMU/8000\n";
// The media lines that take PCMU and telephone events (RFC 4733 keys).
inline const char* const sipp_pcmu_and_keys =
    "m=audio [media_port] RTP/AVP 0 101\na=rtpmap:0 PCMU/8000\na=rtpmap:101 telephone-event/8000\na=fmtp:101 0-15\n";

// A Contact line for the user at sipp's own address; `parameters` go
// inside the brackets after the port.
inline std::string sipp_contact(const std::string& user, const std::string& parameters = std::string()) {
    return "Contact: <sip:" + user + "@[local_ip]:[local_port]" + parameters + ">\n";
}

// The end of a message's header and its body: Content-Length 0 without a
// body, else its type and [len], the empty line and the body as it is.
inline std::string sipp_content(const std::string& type, const std::string& body) {
    if (body.empty()) return "Content-Length: 0\n\n";
    return "Content-Type: " + type + "\nContent-Length: [len]\n\n" + body;
}

// An answer to the request received last, with that request's Via, From,
// To, Call-ID and CSeq.
struct sipp_response {
    std::string status{};               // "180 Ringing"
    std::string to_tag{};               // our To tag before [call_number]; none when empty
    std::string headers{};              // lines after the CSeq, each ending in a newline
    std::string sdp{};                  // the body, none when empty
    std::string cseq = "[last_CSeq:]";  // "CSeq: [cseq] INVITE" answers an INVITE after its CANCEL
};
inline std::string send_response(const sipp_response& r) {
    return "  <send><![CDATA[\nSIP/2.0 " + r.status + "\n[last_Via:]\n[last_From:]\n[last_To:]" +
           (r.to_tag.empty() ? std::string() : ";tag=" + r.to_tag + "[call_number]") + "\n[last_Call-ID:]\n" + r.cseq +
           "\n" + r.headers + sipp_content("application/sdp", r.sdp) + "]]></send>\n";
}

// The answer to a digest response that does not prove the password: 401
// with the warning "Password does not match" (and no new challenge).
inline const char* const sipp_password_refused =
    "  <recv response=\"401\"><action><ereg regexp=\"Password does not match\" search_in=\"hdr\" "
    "header=\"Warning:\" check_it=\"true\" assign_to=\"refused\"/></action></recv>\n"
    "  <Reference variables=\"refused\"/>\n";

// Answers the request received last with 200 and no body.
inline std::string sipp_ok() { return send_response({.status = "200 OK"}); }

// The caller's From, To and Call-ID lines; `to` is the To line (the
// dialog's, as the last response had it, by default), `from` the address
// of the From (100 at sipp's own address by default).
inline std::string sipp_caller_ids(const std::string& to = "[last_To:]",
                                   const std::string& from = "<sip:100@[local_ip]:[local_port]>") {
    return "From: " + from + ";tag=[call_number]\n" + to + "\nCall-ID: [call_id]\n";
}
// The To line of the caller's requests outside a dialog.
inline const char* const sipp_new_call_to = "To: <sip:200@[remote_ip]:[remote_port]>";

// The called side's From, To and Call-ID lines: the To and From of the ACK
// it took, as sipp_ack_noting_ids noted them.
inline const char* const sipp_called_ids = "From:[$ackto]\nTo:[$ackfrom]\n[last_Call-ID:]\n";

// A caller over UDP repeats its INVITE until a response reaches it, so a
// phone that a busy machine held back finds the repeats waiting once it
// has answered.  sipp_answer_again marks the answer, and
// sipp_repeated_invite_answered, just before the ACK, sends it again for
// each repeat.
inline const char* const sipp_answer_again = "  <label id=\"answer_again\"/>\n";
inline const char* const sipp_repeated_invite_answered =
    "  <recv request=\"INVITE\" optional=\"true\" next=\"answer_again\"/>\n";

// The ACK that answers a call, noting its From and To for the called
// side's own requests in the dialog.
inline const char* const sipp_ack_noting_ids = R"(  <recv request="ACK"><action>
    <ereg regexp=".*" search_in="hdr" header="From:" assign_to="ackfrom"/>
    <ereg regexp=".*" search_in="hdr" header="To:" assign_to="ackto"/>
  </action></recv>
  <Reference variables="ackfrom,ackto"/>
)";

// The called side's final answer `answer` (a send element) to the INVITE,
// again for each repeat, and then `ack`, the element that takes the ACK.
inline std::string sipp_answered_with(const std::string& answer, const std::string& ack = "  <recv request=\"ACK\"/>\n") {
    return sipp_answer_again + answer + sipp_repeated_invite_answered + ack;
}

// A request: in the dialog by default (to [next_url], a branch of its own).
struct sipp_request {
    std::string method{};                  // "BYE"
    int cseq = 1;                          // the CSeq's number
    std::string ids = sipp_caller_ids();   // the From, To and Call-ID lines
    std::string uri = "[next_url]";        // the request URI
    std::string branch = "[branch]";       // the Via's branch
    std::string headers{};                 // lines after the CSeq (a Contact ...), each ending in a newline
    std::string body{};                    // none when empty
    std::string type = "application/sdp";  // the body's type
    std::string send_attributes{};         // of the send element (` retrans="500"`)
};
inline std::string send_request(const sipp_request& r) {
    return "  <send" + r.send_attributes + "><![CDATA[\n" + r.method + " " + r.uri +
           " SIP/2.0\nVia: SIP/2.0/[transport] [local_ip]:[local_port];branch=" + r.branch + "\n" + r.ids +
           "CSeq: " + std::to_string(r.cseq) + " " + r.method + "\n" + r.headers + "Max-Forwards: 70\n" +
           sipp_content(r.type, r.body) + "]]></send>\n";
}

// A desk phone's ua-profile SUBSCRIBE: a Yealink T46S whose MAC is `mac`
// (lower-case hex) subscribes as "MAC<mac>" of pbx.example, with the lines
// `headers` after its Event line.
inline std::string sipp_profile_subscribe(const std::string& mac, const std::string& headers = std::string()) {
    const std::string address = "MAC" + mac + "@pbx.example";
    return send_request(
        {.method = "SUBSCRIBE",
         .ids = "From: <sip:" + address + ">;tag=[call_number]\nTo: <sip:" + address + ">\nCall-ID: [call_id]\n",
         .uri = "sip:MAC" + mac + "@[remote_ip]:[remote_port]",
         .headers = "Event: ua-profile;profile-type=\"device\";vendor=\"Yealink\";model=\"T46S\";version=\"66.85\"\n" +
                    headers + sipp_contact("phone")});
}

// The caller's INVITE of a new call from 100 to 200 with the branch named
// and an offer of the media lines `media`.
inline std::string sipp_new_invite(const std::string& branch, const std::string& media) {
    return send_request({.method = "INVITE",
                         .ids = sipp_caller_ids(sipp_new_call_to),
                         .uri = "sip:200@[remote_ip]:[remote_port]",
                         .branch = branch,
                         .headers = sipp_contact("100"),
                         .body = sipp_sdp("- 1 1", media)});
}

// The 487 that ends an INVITE after its CANCEL (which was answered last,
// so the CSeq is the INVITE's), with our To tag.
inline std::string sipp_request_terminated() {
    return send_response({.status = "487 Request Terminated", .to_tag = "uas", .cseq = "CSeq: [cseq] INVITE"});
}

// The other side's BYE taken with 200.
inline std::string sipp_bye_taken() { return "  <recv request=\"BYE\"/>\n" + sipp_ok(); }

// The called side's BYE in the dialog, answered with 200.
inline std::string sipp_called_side_bye() {
    return send_request({.method = "BYE", .ids = sipp_called_ids}) + "  <recv response=\"200\"/>\n";
}

// A whole scenario of a phone of the extension `user` that takes a call:
// it rings (`ring_ms` long), answers with PCMU and telephone events, runs
// `answered` (whole elements) and runs `ending` (by default it hangs up).
inline std::string sipp_answering_phone(const std::string& user, const std::string& answered,
                                        const std::string& ending = sipp_called_side_bye(), int ring_ms = 0) {
    return sipp_scenario(
        "phone", "  <recv request=\"INVITE\"/>\n" + send_response({.status = "180 Ringing", .to_tag = "ph"}) +
                     (ring_ms > 0 ? "  <pause milliseconds=\"" + std::to_string(ring_ms) + "\"/>\n" : std::string()) +
                     sipp_answered_with(send_response({.status = "200 OK",
                                                       .to_tag = "ph",
                                                       .headers = sipp_contact(user),
                                                       .sdp = sipp_sdp("- 2 2", sipp_pcmu_and_keys)}),
                                        sipp_ack_noting_ids) +
                     answered + ending);
}
