// The REGISTER a trunk builds from its row and the refresh delay it takes
// from a grant: the administrator's extra header lines (cleaned, and
// dropped where they would not make a header line), the Contact with the
// trunk's line, the OPTIONS form, and the delay's fraction and minimum.
#include "trunks/trunk_registration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channel/ctrl_messages.h"
#include "channel/item_tags.h"
#include "channel/message.h"
#include "channel/queues.h"
#include "core/named_mutex.h"
#include "core/timer.h"
#include "net/dns_resolver.h"
#include "sip/local_cseq.h"
#include "sip/sip_message.h"
#include "tests/test_util.h"
#include "trunks/installs.h"
#include "trunks/server_trunks.h"

namespace {

// Fills one server trunk, number 5, sends its registration request and feeds answers to it,
// checking what the trunk holds afterwards; the refresh delay arithmetic is checked apart from
// that, by a table. The server half's mutex is held from SetUp to TearDown, so a case may read and
// change the trunk directly. The request built is read back from stored_register, and an answer's
// effect from registered, refresh_timer and learned_proxy. A case has to send before it answers,
// because the answers are put together from the Call-ID, From tag and CSeq the trunk has by then.
class trunk_register_build : public testing::Test {
protected:
    void SetUp() override {
        install_trunks();
        server_dns_resolver.reset();  // no answer of an earlier case of the process for the registrar
        srv_run_mutex.lock("trunk_register_build", 1);
        // t points into the server trunks, so it holds only until TearDown resets them.
        t = &server_trunks()[str("5")];
        t->id = str("5");
        t->name = str("carrier");
        t->type = str("register");
        t->reg_account = str("acct");
        t->reg_auth_user = str("acct");
        t->reg_pass = str("pw");
        // The capitals do not survive: the request URI is expected as sip:provider.example:5070,
        // with the port kept.
        t->reg_registrar = str("Provider.Example:5070");
        t->expires = str("3600");
        reset_trunk_registration_dialog(*t);
    }
    void TearDown() override {
        // The trunks are dropped while the mutex is still held, since they belong to the server
        // half.
        reset_server_trunks();
        srv_run_mutex.unlock("trunk_register_build", 1);
    }
    trunk* t = nullptr;
};

}  // namespace

TEST_F(trunk_register_build, other_headers_are_cleaned_and_lines_that_would_inject_are_dropped) {
    // The escape \x01 ends at the colon and \0 ends at the b, because neither is a digit of its
    // base. A hex digit placed after \x01 would be read as part of the escape.
    static const char lines[] =
        "Expires: 120\nX-Account: a b\tc\nno colon here\n:leading\nBad Name\x01: v\nX-Nul: a\0b\nUser-Agent: box 1";
    // The length is given because the text holds a NUL: reading up to the first NUL would stop
    // after "X-Nul: a" and lose the User-Agent line. The minus one leaves out the terminator the
    // compiler adds.
    t->other_headers = str(lines, static_cast<int>(sizeof lines - 1));
    send_trunk_register(*t);
    const sip_message& r = t->stored_register;
    EXPECT_EQ(text(r.method), "REGISTER");
    EXPECT_EQ(text(r.expires()), "120") << "an Expires line replaces the trunk's expires";
    EXPECT_EQ(text(r.get_header(str("X-Account"), str())), "abc") << "blanks go, also inside";
    EXPECT_EQ(text(r.get_header(str("User-Agent"), str())), "box1");
    EXPECT_EQ(text(r.get_header(str("X-Nul"), str())), "") << "a NUL in the value drops the line";
    EXPECT_EQ(text(r.get_header(str("Supported"), str())), "outbound");
    EXPECT_EQ(text(r.request_uri.to_string()), "sip:provider.example:5070");
    ASSERT_EQ(r.contact().size(), 1u);
    EXPECT_EQ(text(r.contact().front().uri().get_parameter(str("line"))), text(t->line));
    EXPECT_EQ(t->line.length(), 8);
    // The line sent in the Contact and the Call-ID of the registration each lead back to trunk 5.
    EXPECT_EQ(text(find_from_index(trunk_line_index(), t->line)->id), "5");
    EXPECT_EQ(text(find_from_index(trunk_call_id_index(), t->reg_call_id)->id), "5");
}

TEST_F(trunk_register_build, options_trunks_ping_with_allow_and_accept_and_no_supported) {
    // The type is read when the request is built, so changing it after SetUp is enough to get an
    // OPTIONS.
    t->type = str("options");
    t->contact_header = str("<sip:fixed@192.0.2.1>;x=1");
    send_trunk_register(*t);
    const sip_message& r = t->stored_register;
    EXPECT_EQ(text(r.method), "OPTIONS");
    EXPECT_EQ(text(r.get_header(str("Supported"), str())), "");
    EXPECT_EQ(text(r.get_header(str("Allow"), str())),
              "REGISTER, OPTIONS, INVITE, ACK, CANCEL, BYE, SUBSCRIBE, NOTIFY, PRACK, REFER, INFO, UPDATE");
    EXPECT_EQ(text(r.get_header(str("Accept"), str())),
              "application/sdp, application/simple-message-summary, message/sipfrag");
    ASSERT_EQ(r.contact().size(), 1u);
    EXPECT_EQ(text(r.contact().front().uri().to_string()), "sip:fixed@192.0.2.1");
}

// The fraction counts in 256ths and an empty one stands for one half: 60 * 200 / 256 is 46.875,
// cut to 46, and 61 gives 30. The minimum then lifts a smaller result, 46 to 50. With a minimum of
// 0, 60 * 1 / 256 comes to 0 and is raised to one second.
TEST(trunk_refresh_delay, fraction_minimum_and_the_one_second_floor) {
    struct delay_case {
        int32_t granted;
        const char* fraction;
        const char* minimum;
        int32_t delay;
    } cases[] = {
        {3600, "128", "10", 1800}, {60, "200", "10", 46}, {60, "200", "50", 50}, {61, "", "10", 30},
        {120, "128", "10", 60},    {60, "1", "0", 1},     {1, "", "0", 1},
    };
    for (const delay_case& c : cases)
        EXPECT_EQ(trunk_refresh_delay(c.granted, str(c.fraction), str(c.minimum)), c.delay)
            << c.granted << " " << c.fraction << " " << c.minimum;
}

// Answers to the trunk's last REGISTER: an older CSeq is ignored; the
// granted interval comes from the Contact that carries the trunk's line, or
// else from the shortest non-zero expiry of the returned Contacts.
TEST_F(trunk_register_build, answers_give_the_interval_of_the_trunks_binding_and_stale_ones_are_ignored) {
    send_trunk_register(*t);
    // This is the number the next request would take, so next - 1 is the CSeq of the REGISTER just
    // sent and next - 2 is older than it.
    const int32_t next = peek_local_cseq(str("REGISTER"), t->reg_call_id, t->reg_from_tag);
    ASSERT_GT(next, 1);
    // Call-ID and From tag are the trunk's own, so only the CSeq and the Contacts differ between
    // answers. Inside the lambda the local string hides the helper text(), hence the conversions
    // through view().
    auto answer = [&](int32_t cseq, const std::string& contacts) {
        std::string text = "SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK-1\r\nFrom: <sip:acct@provider.example>;tag=" +
                           std::string(t->reg_from_tag.view()) + "\r\nTo: <sip:acct@provider.example>;tag=x\r\nCall-ID: " +
                           std::string(t->reg_call_id.view()) + "\r\nCSeq: " + std::to_string(cseq) +
                           " REGISTER\r\n" + contacts + "Content-Length: 0\r\n\r\n";
        return sip_message::parse_text(str(text.c_str(), static_cast<int>(text.size())));
    };
    handle_trunk_register_response(*t, answer(next - 2, "Contact: <sip:acct@192.0.2.9>;expires=120\r\n"));
    EXPECT_FALSE(t->registered) << "an answer to an older request changes nothing";
    EXPECT_FALSE(t->refresh_timer.is_armed());

    const std::string own = "<sip:acct@192.0.2.9;line=" + std::string(t->line.view()) + ">";
    // In the first row the trunk's own binding decides although another is listed before it: 120 /
    // 2 = 60. In the other two no Contact carries the line, so the shortest counts, 1800 / 2 =
    // 900; the expiry of 0 in the third row is passed over.
    struct contact_case {
        std::string contacts;
        int32_t delay;  // half the granted interval (empty fraction)
    } cases[] = {
        {"Contact: <sip:other@192.0.2.8>;expires=3600, " + own + ";expires=120\r\n", 60},
        {"Contact: <sip:a@192.0.2.8>;expires=3600, <sip:b@192.0.2.8>;expires=1800\r\n", 900},
        {"Contact: <sip:a@192.0.2.8>;expires=3600, <sip:b@192.0.2.8>;expires=0, <sip:c@192.0.2.8>;expires=1800\r\n",
         900},
    };
    // No request is sent between the rows, so all answers carry the same CSeq. An answer to the
    // latest request is taken even when one was handled before, and sets the timer anew.
    for (const contact_case& c : cases) {
        handle_trunk_register_response(*t, answer(next - 1, c.contacts));
        EXPECT_TRUE(t->registered) << c.contacts;
        EXPECT_EQ(seconds_until_timeout(t->refresh_timer), c.delay) << c.contacts;
    }
}

// A REGISTER that timed out on the learned flow (the local 408) closes the
// trunk's outbound connections in the control half; a registrar's own 408
// only forgets the flow.
TEST_F(trunk_register_build, a_local_time_out_closes_the_trunks_connections) {
    // Static, so that the handler can reach it without a capture. It keeps its content over both
    // passes of the loop, which is why the registrar's own 408, expected to add nothing, comes
    // first.
    static std::vector<std::string> closed;
    set_ctrl_message_handler(ctrl_message::ctrl_on_trunk_flow_lost,
                             [](const str& payload) { closed.push_back(text(msg_fields(payload).text(msg_tag::trunk))); });
    for (bool local : {false, true}) {
        send_trunk_register(*t);
        // The flow is set in each pass, because the answer of the pass before has cleared it.
        t->learned_proxy.transport = transport_kind::tcp;
        t->learned_proxy.connection = str("ctcp:192.0.2.9:5060");
        const int32_t next = peek_local_cseq(str("REGISTER"), t->reg_call_id, t->reg_from_tag);
        const std::string answer = "SIP/2.0 408 Request Timeout\r\nVia: SIP/2.0/TCP 127.0.0.1;branch=z9hG4bK-1\r\n"
                                   "From: <sip:acct@provider.example>;tag=" + text(t->reg_from_tag) +
                                   "\r\nTo: <sip:acct@provider.example>\r\nCall-ID: " + text(t->reg_call_id) +
                                   "\r\nCSeq: " + std::to_string(next - 1) + " REGISTER\r\nContent-Length: 0\r\n\r\n";
        sip_message timed_out = sip_message::parse_text(str(answer.c_str(), static_cast<int>(answer.size())));
        // The text of both answers is the same in form; only this flag, set after parsing, tells
        // the local time-out from a 408 of the registrar.
        timed_out.local_origin = local;
        handle_trunk_register_response(*t, timed_out);
        EXPECT_FALSE(t->learned_proxy.is_set());
        // The message to the control half is only queued until this call, so closed may be read
        // only after it.
        calvorn_soap();
        EXPECT_EQ(closed.size(), local ? 1u : 0u) << local;
    }
    EXPECT_EQ(closed[0], "5");
}
