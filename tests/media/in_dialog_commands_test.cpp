// The control half's commands for requests in a call port's dialog, posted
// by the control side's posters and handed over by the channel as the
// server timer thread would: REFER with its Refer-To, the answer and the
// progress NOTIFYs of a received REFER (RFC 3515; none with Refer-Sub:
// false), INFO and advice of charge, the talk/hold NOTIFY, and the log
// lines of references that name no port.
#include <gtest/gtest.h>

#include "channel/ctrl_posters.h"
#include "channel/call_posters.h"
#include "channel/item_tags.h"
#include "channel/message.h"
#include "channel/queues.h"
#include "channel/srv_commands.h"
#include "dialog_port_fixture.h"
#include "media/in_dialog_commands.h"
#include "tests/log_capture.h"

using namespace dialog_test;

namespace {

struct in_dialog_commands : port_fixture {
    void SetUp() override {
        port_fixture::SetUp();
        set_srv_command_handler(srv_command::soap_send_refer, soap_send_refer);
        set_srv_command_handler(srv_command::soap_refer_response, soap_refer_response);
        set_srv_command_handler(srv_command::soap_refer_notify, soap_refer_notify);
        set_srv_command_handler(srv_command::soap_send_info, soap_send_info);
        set_srv_command_handler(srv_command::soap_send_aoc, soap_send_aoc);
        set_srv_command_handler(srv_command::soap_send_notify_talk, soap_send_notify_talk);
        start_route("<sip:bob@far.test>");
    }
    // Hands what the control side posted to the handlers (the fixture holds
    // srv_run_mutex as the server timer thread would).
    static void deliver() {
        pbxsrv_flush();
        pbxsrv_soap();
    }
    void post(srv_command command, std::initializer_list<std::pair<int, const char*>> items) {
        msg_writer w;
        w.open(command);
        for (const auto& [tag, payload] : items) w.text(tag, payload);
        pbxsrv_post(w.take());
    }
    // The far end's REFER, kept as the port's received request.
    void received_refer(const char* refer_sub) {
        std::string text =
            "REFER sip:alice@pbx.test SIP/2.0\n"
            "Via: SIP/2.0/UDP 10.0.0.2:5060;branch=z9hG4bK-refer\n"
            "From: <sip:bob@far.test>;tag=far\n"
            "To: <sip:alice@pbx.test>;tag=ourtag\n"
            "Call-ID: dlg-1@test\n"
            "CSeq: 7 REFER\n"
            "Refer-To: <sip:carol@pbx.test>\n";
        if (*refer_sub) text += std::string("Refer-Sub: ") + refer_sub + "\n";
        text += "Content-Length: 0\n\n";
        port->request_received = parse(text);
        port->refer_sub = str(refer_sub);
    }
};

TEST_F(in_dialog_commands, refer_carries_the_target) {
    post_refer_call(str("dlg-1@test"), str("<sip:carol@pbx.test>"));
    deliver();
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].method, "REFER");
    EXPECT_EQ(header(sent()[0], "Refer-To"), "<sip:carol@pbx.test>");
    EXPECT_EQ(text(sent()[0].call_id()), "dlg-1@test");
}

TEST_F(in_dialog_commands, info_and_advice_of_charge) {
    post_send_info(str(std::to_string(index).c_str()), str("application/dtmf-relay"), str("Signal=5"));
    post_send_aoc(str("dlg-1@test"), str("<aoc/>"));
    deliver();
    ASSERT_EQ(sent().size(), 2u);
    EXPECT_EQ(sent()[0].method, "INFO");
    ASSERT_EQ(sent()[0].bodies().size(), 1u);
    EXPECT_EQ(text(sent()[0].bodies()[0].content_type), "application/dtmf-relay");
    EXPECT_EQ(text(sent()[0].bodies()[0].texts[0]), "Signal=5");
    ASSERT_EQ(sent()[1].bodies().size(), 1u);
    EXPECT_EQ(text(sent()[1].bodies()[0].content_type), "application/vnd.etsi.aoc+xml");
}

TEST_F(in_dialog_commands, talk_notify_and_unknown_references) {
    log_capture general(log_category::general, 8);
    log_capture soap(log_category::soap, 7);
    post_notify_talk(str("dlg-1@test"), str("hold"));
    post_notify_talk(str("nobody@test"), str("talk"));
    post(srv_command::soap_refer_response, {{msg_tag::port, "nobody@test"}, {msg_tag::cseq, "7"}});
    post(srv_command::soap_refer_notify, {{msg_tag::port, "other@test"}, {msg_tag::body, "x"}});
    post_send_info(str("nobody@test"), str("text/plain"), str("x"));
    deliver();
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].method, "NOTIFY");
    EXPECT_EQ(header(sent()[0], "Event"), "hold");
    EXPECT_NE(general.text().find("Notify talk: Did not find call-id nobody@test"), std::string::npos);
    EXPECT_NE(soap.text().find("ReferResponse: Can't find Call-ID nobody@test"), std::string::npos);
    EXPECT_NE(soap.text().find("ReferResponse: Can't find Call-ID other@test"), std::string::npos)
        << "40 logs the line of 39";
}

// The answer to the far end's REFER: 200 when no status is given, only to
// the REFER of that CSeq number.
TEST_F(in_dialog_commands, refer_answer) {
    struct answer_case {
        const char* cseq;
        const char* status;  // empty: no item 26
        int sent_status;     // 0: nothing sent
    };
    const answer_case cases[] = {{"7", "", 200}, {"7", "202", 202}, {"7", "603", 603}, {"8", "", 0}};
    for (const auto& k : cases) {
        received_refer("");
        sent().clear();
        if (*k.status)
            post(srv_command::soap_refer_response,
                 {{msg_tag::port, "dlg-1@test"}, {msg_tag::cseq, k.cseq}, {msg_tag::status, k.status},
                  {msg_tag::reason, "Accepted"}});
        else
            post(srv_command::soap_refer_response, {{msg_tag::port, "dlg-1@test"}, {msg_tag::cseq, k.cseq}});
        deliver();
        if (k.sent_status == 0) {
            EXPECT_TRUE(sent().empty()) << k.cseq;
            continue;
        }
        ASSERT_EQ(sent().size(), 1u) << k.status;
        EXPECT_FALSE(sent()[0].is_request);
        EXPECT_EQ(sent()[0].status, k.sent_status);
        EXPECT_EQ(text(sent()[0].cseq_method()), "REFER");
    }
}

// The progress of the transfer: each response of the leg that rings the
// target, as the control half forwards it, becomes a sipfrag NOTIFY of its
// status line whatever its body (RFC 3515 section 2.4.5); the subscription
// ends with the final answer; none when the REFER asked for no
// subscription or the text is no response.
TEST_F(in_dialog_commands, refer_progress_notify) {
    struct notify_case {
        const char* refer_sub;
        const char* forwarded;  // the forwarded text
        const char* fragment;   // the NOTIFY's body
        const char* state;      // empty: nothing sent
    };
    const char* const with_sdp =
        "SIP/2.0 200 OK\r\nCall-ID: x\r\nCSeq: 1 INVITE\r\nContent-Type: application/sdp\r\n"
        "Content-Length: 10\r\n\r\nv=0\r\ns=-\r\n";
    const notify_case cases[] = {
        {"", "SIP/2.0 180 Ringing\r\nCall-ID: x\r\nCSeq: 1 INVITE\r\nContent-Length: 0\r\n\r\n",
         "SIP/2.0 180 Ringing\r\n", "active"},
        {"true", with_sdp, "SIP/2.0 200 OK\r\n", "terminated;reason=noresource"},
        {"", "SIP/2.0 486 Busy Here\r\nCall-ID: x\r\nCSeq: 1 INVITE\r\nContent-Length: 0\r\n\r\n",
         "SIP/2.0 486 Busy Here\r\n", "terminated;reason=noresource"},
        {"FALSE", with_sdp, "", ""},
        {"", "INVITE sip:a@b SIP/2.0\r\nCall-ID: x\r\nCSeq: 1 INVITE\r\nContent-Length: 0\r\n\r\n", "", ""},
        {"", "not a message at all", "", ""},
        {"", "", "", ""},
    };
    for (const auto& k : cases) {
        received_refer(k.refer_sub);
        sent().clear();
        post(srv_command::soap_refer_notify, {{msg_tag::port, "dlg-1@test"}, {msg_tag::body, k.forwarded}});
        deliver();
        SCOPED_TRACE(std::string(k.refer_sub) + " / " + k.forwarded);
        if (!*k.state) {
            EXPECT_TRUE(sent().empty());
            continue;
        }
        ASSERT_EQ(sent().size(), 1u);
        const sip_message& m = sent()[0];
        EXPECT_EQ(m.method, "NOTIFY");
        EXPECT_EQ(header(m, "Event"), "refer");
        EXPECT_EQ(header(m, "Subscription-State"), k.state);
        ASSERT_EQ(m.bodies().size(), 1u);
        EXPECT_EQ(text(m.bodies()[0].content_type), "message/sipfrag");
        EXPECT_EQ(text(m.bodies()[0].texts[0]), k.fragment);
        port->request_sent.clear();
    }
}

}  // namespace
