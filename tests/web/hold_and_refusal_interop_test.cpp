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

// The refused caller: its INVITE gets 403, which it acknowledges.
std::string refused_caller_uac() {
    return sipp_scenario("refused caller", through_invite() + "  <recv response=\"403\"/>\n" + through_failure_ack());
}

// A hold in the dialog: a re-INVITE from `ids` (the dialog's From, To and
// Call-ID lines) with CSeq `cseq`, a Contact of `user` and an offer of
// `media` with a=sendonly (the session's origin `origin`); its 200 must
// say recvonly, and is acknowledged.
std::string holds(const std::string& ids, int cseq, const std::string& user, const std::string& origin,
                  const std::string& media) {
    return send_request({.method = "INVITE",
                         .cseq = cseq,
                         .ids = ids,
                         .headers = sipp_contact(user),
                         .body = sipp_sdp(origin, media + "a=sendonly\n"),
                         .send_attributes = " retrans=\"500\""}) +
           R"(  <recv response="100" optional="true"/>
  <recv response="200"><action>
    <ereg regexp="a=recvonly" search_in="body" check_it="true" assign_to="answered_direction"/>
  </action></recv>
)" + send_request({.method = "ACK", .cseq = cseq, .ids = ids}) +
           "  <Reference variables=\"answered_direction\"/>\n";
}

// The caller answers, holds with a=sendonly (our answer must say
// recvonly), and is later hung up on by the called side.
std::string holding_caller_uac() {
    return sipp_scenario("caller holds",
                         through_answered_caller() +
                             holds(sipp_caller_ids(), 2, "100", "- 1 2",
                                   "m=audio [media_port] RTP/AVP 0 101\na=rtpmap:0 PCMU/8000\n"
                                   "a=rtpmap:101 telephone-event/8000\n") +
                             sipp_bye_taken());
}

// A re-INVITE of the dialog (an offer with an audio line) taken with 200
// and its ACK.
std::string reinvite_taken() {
    return R"(  <recv request="INVITE"><action>
    <ereg regexp="m=audio [1-9][0-9]* RTP/AVP" search_in="body" check_it="true" assign_to="offered_audio"/>
  </action></recv>
  <Reference variables="offered_audio"/>
)" + send_response({.status = "200 OK", .headers = sipp_contact("peer"), .sdp = sipp_sdp("- 2 4", sipp_pcmu_audio)}) +
           "  <recv request=\"ACK\"/>\n";
}

// The called side answers, takes the re-INVITE of its dialog (an offer
// with an audio line) with 200, and hangs up once it is acknowledged.
std::string reinvited_callee_uas() {
    return sipp_scenario("re-INVITEd called side", through_answer() + reinvite_taken() + sipp_called_side_bye());
}

// The caller answers, is re-INVITEd once the called side has held, and
// hangs up when that is done.
std::string reinvited_caller_uac() {
    return sipp_scenario("re-INVITEd caller", through_invite() + R"(  <recv response="180"/>
  <recv response="200" rrs="true"><action>
    <ereg regexp=".*" search_in="hdr" header="To:" assign_to="dialog_to"/>
  </action></recv>
)" + through_ack() + reinvite_taken() +
                                                  send_request({.method = "BYE",
                                                                .cseq = 3,
                                                                .ids = sipp_caller_ids("To:[$dialog_to]")}) +
                                                  "  <recv response=\"200\"/>\n");
}

// The called side holds (a=sendonly in its own re-INVITE, answered
// recvonly) and later takes the caller's BYE.  It waits a moment first, so
// that the caller's ACK has reached the server: until then the caller's
// port still answers its INVITE and could make no offer of its own.
std::string holding_callee_uas() {
    return sipp_scenario("called side holds", through_answer() + "  <pause milliseconds=\"300\"/>\n" +
                                                  holds(sipp_called_ids, 1, "uas", "- 2 3", sipp_pcmu_audio) +
                                                  sipp_bye_taken());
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
