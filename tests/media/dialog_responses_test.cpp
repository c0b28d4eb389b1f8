// The dialog state that the control half sets and the responses to the
// port's own requests: state moves, CANCEL with the completed-elsewhere
// Reason, PRACK for reliable provisionals (RFC 3262 section 7.2), the
// open-request bookkeeping, redirects, the failed media audit and the
// report to the control half.
#include <gtest/gtest.h>

#include "channel/server_settings.h"
#include "dialog_port_fixture.h"
#include "tests/hand_clock.h"
#include "tests/log_capture.h"

using namespace dialog_test;

namespace {

struct dialog_responses : port_fixture {
    // An outgoing dialog whose INVITE is out.
    void start_outgoing() {
        start_route("<sip:bob@far.test>");
        port->make_contact();
        port->offered_codecs = {codec_pcmu};
        port->claimed = true;
        port->set_state_code(100, str("Trying"));
        ASSERT_EQ(sent().size(), 1u);
        ASSERT_EQ(sent()[0].method, "INVITE");
        sent().clear();
        take_reports();
    }
    sip_message response(int status, const char* reason, const std::string& extra, const char* method = "INVITE",
                         int cseq = 2, const char* to_tag = "b1") {
        return parse("SIP/2.0 " + std::to_string(status) + " " + reason +
                     "\nFrom: \"Alice\" <sip:alice@pbx.test>;tag=ourtag\nTo: <sip:bob@far.test>;tag=" + to_tag +
                     "\nCall-ID: dlg-1@test\nCSeq: " + std::to_string(cseq) + " " + method + "\n" + extra + "\n");
    }
    int reports_of(int type) {
        int n = 0;
        for (const auto& [t, payload] : take_reports())
            if (t == type) ++n;
        return n;
    }
};

}  // namespace

// 1487 on a ringing outgoing port: state 487, completed elsewhere, CANCEL
// with the Reason.
TEST_F(dialog_responses, completed_elsewhere_cancels_with_reason) {
    start_outgoing();
    port->set_state_code(1487, str("Request Terminated"));
    EXPECT_EQ(port->call_state, 487);
    EXPECT_TRUE(port->completed_elsewhere);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].method, "CANCEL");
    EXPECT_EQ(header(sent()[0], "Reason"), "SIP;cause=200;text=\"Call completed elsewhere\"");
}

// State moves: the far end's 200 answers our dialog (its state is 200, so
// re-INVITEs can go both ways), 180 after 200 is ignored, 486 after 200
// hangs up by BYE, nothing moves after 300, and the current code again
// sends nothing.
TEST_F(dialog_responses, state_moves) {
    start_outgoing();
    sip_message ok = response(200, "OK", "Contact: <sip:bob@10.0.0.9>\n");
    port->process_response(ok);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].method, "ACK");
    EXPECT_EQ(port->call_state, 200);
    EXPECT_EQ(text(port->call_state_reason), "OK");
    sent().clear();
    port->set_state_code(200, str("OK"));
    port->set_state_code(180, str("Ringing"));
    EXPECT_EQ(port->call_state, 200);
    EXPECT_TRUE(sent().empty());
    port->set_state_code(486, str("Busy Here"));
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].method, "BYE");
    EXPECT_EQ(text(sent()[0].request_uri.to_string()), "sip:bob@10.0.0.9");
    port->set_state_code(200, str("OK"));
    EXPECT_EQ(port->call_state, 486);
}

// A 183 that requires 100rel, RSeq 5, CSeq 2: PRACK with RAck "5 2 INVITE",
// sent once however often the 183 comes.
TEST_F(dialog_responses, reliable_provisional_gets_prack) {
    start_outgoing();
    sip_message progress = response(183, "Session Progress",
                                    "Require: timer, 100rel\nRSeq: 5\nContact: <sip:bob@10.0.0.9>\n"
                                    "P-Early-Media: sendrecv\n");
    port->process_response(progress);
    EXPECT_EQ(port->unanswered_requests, 1) << "the PRACK after the reset by the 183";
    port->process_response(progress);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].method, "PRACK");
    EXPECT_EQ(header(sent()[0], "RAck"), "5 2 INVITE");
    EXPECT_EQ(text(sent()[0].to().tag()), "b1");
    EXPECT_TRUE(port->provisional_received);
}

// A 302 with one Contact and follow_redirect restarts the INVITE towards it
// without proxy and is not reported; two Contacts are acknowledged and
// reported.
TEST_F(dialog_responses, redirect_followed_only_with_one_contact) {
    start_outgoing();
    port->follow_redirect = true;
    port->outbound_proxy = str("sip:proxy.test;lr");
    sip_message moved = response(302, "Moved", "Contact: <sip:carol@10.0.0.7>\n");
    port->process_response(moved);
    ASSERT_EQ(sent().size(), 2u);
    EXPECT_EQ(sent()[0].method, "ACK");
    EXPECT_EQ(sent()[1].method, "INVITE");
    EXPECT_EQ(text(sent()[1].request_uri.to_string()), "sip:carol@10.0.0.7");
    EXPECT_TRUE(sent()[1].outbound_proxy.empty());
    EXPECT_TRUE(port->invite_pending);
    EXPECT_EQ(reports_of(22), 0);

    sent().clear();
    sip_message two = response(302, "Moved", "Contact: <sip:a@10.0.0.1>, <sip:b@10.0.0.2>\n", "INVITE", 3);
    port->process_response(two);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].method, "ACK");
    EXPECT_FALSE(port->invite_pending);
    EXPECT_EQ(reports_of(22), 1);
}

// Every response to a non-INVITE request empties request_sent, a 100 too;
// a final one stops its retransmission.
TEST_F(dialog_responses, non_invite_responses_clear_request_sent) {
    start_outgoing();
    sip_message ok = response(200, "OK", "Contact: <sip:bob@10.0.0.9>\n");
    port->process_response(ok);
    port->send_bye(str("b1"));
    ASSERT_FALSE(port->request_sent->method.empty());
    sip_message trying = response(100, "Trying", "", "BYE", 3);
    port->process_response(trying);
    EXPECT_TRUE(port->request_sent->method.empty());
}

// A failed audit (408, 404, above 479 or a local time-out) hangs up with
// the media-timeout Reason and asks for the administrator e-mail; any
// response ends the audit and counts as media activity.
TEST_F(dialog_responses, failed_session_audit) {
    use_hand_clock();
    start_outgoing();
    sip_message ok = response(200, "OK", "Contact: <sip:bob@10.0.0.9>\n");
    port->process_response(ok);
    sent().clear();
    take_reports();
    port->session_audit_pending = true;
    sip_message timeout = response(408, "Request Timeout", "", "UPDATE", 4);
    port->process_response(timeout);
    EXPECT_FALSE(port->session_audit_pending);
    EXPECT_EQ(port->last_rx_time, clock_ns());
    EXPECT_EQ(text(port->hdr_reason), "Preemption;cause=3;text=\"Media Timeout\"");
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(header(sent()[0], "Reason"), "Preemption;cause=3;text=\"Media Timeout\"");
    EXPECT_EQ(reports_of(1), 1);
    EXPECT_EQ(text(port->hangup_cause), "oneway");
}

// A trunk with the "mlines" option refuses an SDP with two m-lines.
TEST_F(dialog_responses, multiple_mlines_refused_on_mlines_trunk) {
    dialog_trunk t;
    t.sdp_option = str("mlines");
    dialog_trunk_table()[str("5")] = t;
    port->trunk = str("5");
    const std::string body =
        "v=0\r\no=- 1 1 IN IP4 10.0.0.9\r\ns=-\r\nc=IN IP4 10.0.0.9\r\nt=0 0\r\nm=audio 4000 RTP/AVP 0\r\n"
        "m=video 4002 RTP/AVP 96\r\n";
    sip_message two = parse(
        "INVITE sip:alice@pbx.test SIP/2.0\nFrom: <sip:bob@far.test>;tag=b1\nTo: <sip:alice@pbx.test>\n"
        "Call-ID: dlg-1@test\nCSeq: 1 INVITE\nContent-Type: application/sdp\nContent-Length: " +
        std::to_string(body.size()) + "\n\n" + body.substr(0, body.size() - 2));
    log_capture log(log_category::media, 5);
    EXPECT_FALSE(port->process_message_sdp(two));
    EXPECT_NE(log.text().find("Reject SDP with multiple SDP m-lines"), std::string::npos);
    port->trunk.clear();
    EXPECT_TRUE(port->process_message_sdp(two));
}
