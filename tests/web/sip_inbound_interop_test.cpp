// Inbound processing and client transactions against sipp on the loopback
// of the test's own network namespace, through both halves: requests
// outside any dialog get their answers at the source with received and
// rport, an OPTIONS from an unknown source gets none, a repeated request is
// answered again without being processed twice, and a request this system
// sends is repeated once with credentials when sipp challenges it.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "../log_capture.h"
#include "channel/message.h"
#include "channel/reports.h"
#include "channel/srv_commands.h"
#include "core/named_mutex.h"
#include "net/listening_ports.h"
#include "sip/installs.h"
#include "sip/local_cseq.h"
#include "sip/send_packet.h"
#include "sip_peers.h"
#include "sipp_messages.h"
#include "system/registry.h"

namespace {

// Wraps the setting's name (item 85) and its value (item 159) in a message 60 and dispatches it on
// this thread, so a setting changes here by the same message path in every case.
void inbound_setting(int index, const str& value) {
    srv_soap_dispatch(msg_item(60, msg_item(85, setting_name(index)) + msg_item(159, value)));
}
void inbound_setting(int index, const char* value) { inbound_setting(index, str(value)); }

// One request from sipp (its Via names a host that is not its address, so
// the answer must come back by received and rport) and, unless `status` is
// empty, the answer it checks.
std::string inbound_scenario(const char* method, const char* status, const char* reason, int sends = 1) {
    std::string s;
    for (int i = 0; i < sends; ++i) {
        // The To carries a tag although no dialog exists, so a BYE looks like one for a dialog the
        // server doesn't know. The branch depends only on the call number: separate runs, each
        // with a single call, all send z9hG4bK-fixed-1, and it is the Call-ID, which holds sipp's
        // process id, that keeps them apart.
        s += std::string(R"(  <send><![CDATA[
)") + method +
             R"( sip:pbx@[remote_ip]:[remote_port] SIP/2.0
Via: SIP/2.0/[transport] sipp.invalid:[local_port];branch=z9hG4bK-fixed-[call_number];rport
From: <sip:alice@example.com>;tag=[call_number]
To: <sip:pbx@example.com>;tag=nodialog
Call-ID: [call_id]
CSeq: 1 )" + method +
             R"(
Max-Forwards: 70
Content-Length: 0

]]></send>
)";
        // Without a status no receive step is written, so sipp ends with success right after
        // sending and proves nothing about an answer; the caller has to check that itself. With
        // one, the first expression checks the reason phrase too, which the response attribute
        // doesn't. The Reference element is needed because sipp refuses a scenario whose variables
        // are assigned but never used.
        if (*status)
            s += std::string(R"(  <recv response=")") + status + R"("><action>
    <ereg regexp="^SIP/2\.0 )" +
                 status + " " + reason + R"(" search_in="msg" check_it="true" assign_to="a"/>
    <ereg regexp="sipp\.invalid:[0-9]+;branch=[^;]+;rport=[0-9]+;received=127\.0\.0\.1" search_in="hdr" header="Via:" check_it="true" assign_to="v"/>
  </action></recv>
  <Reference variables="a,v"/>
)";
    }
    return sipp_scenario("inbound", s);
}

class sip_inbound_interop_test : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(enter_sip_case());
        // A skip inside enter_sip_case only returns from that function and is no fatal failure, so
        // the macro above lets it pass and SetUp has to leave by itself.
        if (IsSkipped()) return;
        if (system("which sipp >/dev/null 2>&1") != 0) GTEST_SKIP() << "sipp is not installed";
        str agents;
        ctrl_read_registry(setting_blacklist_user_agent, agents);
        inbound_setting(setting_blacklist_user_agent, agents);
        inbound_setting(setting_ignore_wrong_domain, "false");
        // The OPTIONS case relies on this starting value for its first half and switches it on for
        // the second.
        inbound_setting(setting_out_of_dialog_options, "false");
        udp_socket& v4 = sip_udp_sockets()[0];
        // Port 0 lets the system pick a free port, which is read back below for the sipp and
        // python3 command lines.
        ASSERT_TRUE(v4.open(0, parse_ip_address(str("127.0.0.1"))));
        port = v4.local_port();
    }
    int run_sipp(const std::string& scenario, int wait_ms = 3000) {
        write_text("scenario.xml", scenario);
        // Receives the exit code of the shell, whose last command is echo. sipp's own exit code is
        // the text that echo prints, hence the conversion of the output below.
        int status = -1;
        std::string out =
            serve_while(sipp("-sf scenario.xml -m 1 -t u1 -i 127.0.0.1 -p " + std::to_string(claimed_loopback_port()) +
                                 " 127.0.0.1:" + std::to_string(port),
                             wait_ms),
                        &status);
        return std::atoi(out.c_str());
    }
    int port = 0;
};

}  // namespace

TEST_F(sip_inbound_interop_test, requests_outside_dialogs_get_their_answers_at_the_source) {
    EXPECT_EQ(run_sipp(inbound_scenario("BYE", "481", "Call/Transaction Does Not Exist")), 0);
    EXPECT_EQ(run_sipp(inbound_scenario("INFO", "501", "Not Supported")), 0);
    EXPECT_EQ(run_sipp(inbound_scenario("NOTIFY", "404", "Not Available")), 0);
}

TEST_F(sip_inbound_interop_test, options_are_answered_only_when_switched_on) {
    const uint64_t before = sip_packets_handed_over();
    EXPECT_EQ(run_sipp(inbound_scenario("OPTIONS", "", "")), 0);
    // sipp has ended without waiting, so these passes give the request time to be processed and an
    // unwanted answer time to be counted.
    for (int i = 0; i < 20; ++i) serve_pass();
    EXPECT_EQ(sip_packets_handed_over(), before) << "an unknown source gets no answer";

    inbound_setting(setting_out_of_dialog_options, "true");
    std::string scenario = inbound_scenario("OPTIONS", "200", "Ok");
    // A length of 0 inserts the Allow check before the closing tag and replaces nothing. Both
    // edits depend on the exact text of inbound_scenario: if it changes, find returns npos and
    // replace throws std::out_of_range.
    scenario.replace(scenario.find("  </action></recv>"), 0,
                     "    <ereg regexp=\"INVITE, ACK, CANCEL, BYE, REFER, PRACK, INFO, UPDATE$\" search_in=\"hdr\" "
                     "header=\"Allow:\" check_it=\"true\" assign_to=\"l\"/>\n");
    // The new variable l must be listed as well, or sipp rejects the scenario.
    scenario.replace(scenario.find("a,v\""), 4, "a,v,l\"");
    EXPECT_EQ(run_sipp(scenario), 0);
}

TEST_F(sip_inbound_interop_test, a_repeated_request_is_answered_again_and_processed_once) {
    // python3 sends one BYE twice and compares the two answers byte for byte
    // (sipp would drop the second as a retransmission before its checks).
    log_capture log(log_category::sip, 9);
    const uint64_t before = sip_packets_handed_over();
    // The script waits for the first answer before it sends the BYE again, so the repetition meets
    // a request already answered.
    const char* script = R"(import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", 0))
s.settimeout(10)
bye = (b"BYE sip:pbx@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:%d;branch=z9hG4bK-twice;rport\r\n"
       b"From: <sip:alice@example.com>;tag=a\r\nTo: <sip:pbx@example.com>;tag=b\r\nCall-ID: twice\r\n"
       b"CSeq: 4 BYE\r\nContent-Length: 0\r\n\r\n" % s.getsockname()[1])
answers = []
for _ in range(2):
    s.sendto(bye, ("127.0.0.1", int(sys.argv[1])))
    answers.append(s.recv(65536))
print(answers[0].split(b"\r\n")[0].decode(), "same" if answers[0] == answers[1] else "different")
)";
    // The python helper merges standard error into the output, so a timeout or traceback shows up
    // in this comparison.
    EXPECT_EQ(python("twice.py", script, port), "SIP/2.0 481 Call/Transaction Does Not Exist same\n");
    // The repeated answer counts as handed over too, hence two for one processed request.
    EXPECT_EQ(sip_packets_handed_over(), before + 2);
    const std::string lines = log.text();
    const size_t first = lines.find("Message repetition, packet dropped");
    EXPECT_NE(first, std::string::npos) << lines;
    // Exactly one such line may appear: the first BYE is no repetition and the second is reported
    // once.
    EXPECT_EQ(lines.find("Message repetition, packet dropped", first + 1), std::string::npos) << lines;
}

TEST_F(sip_inbound_interop_test, a_challenge_from_the_peer_is_answered_once_with_credentials) {
    const int sipp_port = claimed_loopback_port();
    // verifyauth only sets a variable. When it is true the nop jumps to the label; otherwise sipp
    // waits 100 ms for a request that never comes, and the call fails.
    write_text("uas.xml",
               sipp_scenario("challenging uas",
                             "  <recv request=\"MESSAGE\"/>\n" +
                                 send_response({.status = "401 Unauthorized",
                                                .to_tag = "uas",
                                                .headers = "WWW-Authenticate: Digest realm=\"sipp.test\", "
                                                           "nonce=\"4b1d2c3e\", algorithm=MD5\n"}) +
                                 R"(  <recv request="MESSAGE"><action>
    <ereg regexp="Digest .*response=" search_in="hdr" header="Authorization:" check_it="true" assign_to="digest"/>
    <verifyauth assign_to="valid" username="alice" password="secret"/>
  </action></recv>
  <Reference variables="digest"/>
  <nop condexec="valid" next="good"/>
  <recv request="NEVER" timeout="100"/>
  <label id="good"/>
)" + send_response({.status = "200 OK", .to_tag = "uas"})));
    FILE* p = popen(sipp("-sf uas.xml -m 1 -t u1 -i 127.0.0.1 -p " + std::to_string(sipp_port), 5000).c_str(), "r");
    ASSERT_NE(p, nullptr);
    // popen returns before sipp is listening, and a MESSAGE sent too early would find no socket on
    // that port.
    serve_until_udp_bound(sipp_port);

    sip_message m = sip_message::request(str("MESSAGE"), name_addr(str("<sip:alice@example.com>;tag=a1")),
                                         name_addr(str("<sip:bob@example.com>")), str("interop-challenge"), str());
    // The request URI leads to sipp's port on the loopback, while To keeps the example.com
    // address.
    m.request_uri.assign(str("sip:bob@127.0.0.1:%d", format_arg_int(sipp_port)));
    // Must match the username and password that verifyauth checks in the scenario.
    m.credentials.push_back({str("alice"), str("secret")});
    m.bodies().emplace_back(str("hello"), str("text/plain"));
    // One hold of the mutex covers the CSeq entry and the sending, and it ends before the passes
    // below start serving.
    srv_run_mutex.lock("sip_inbound_interop_test", 1);
    // The entry is keyed by the Call-ID and the From tag, so a1 must be the tag given in the From
    // header above and in the removal at the end.
    add_local_cseq(m.call_id(), str("a1"));
    send_packet(m);
    srv_run_mutex.unlock("sip_inbound_interop_test", 1);

    std::string out = serve_until_done(p);
    // The text itself is compared, so a run that printed nothing fails as well.
    EXPECT_EQ(out, "0\n") << "sipp saw one challenge answered with valid credentials";
    srv_run_mutex.lock("sip_inbound_interop_test", 2);
    // Pending packets and the CSeq entry live outside the fixture, so they are removed here for
    // the cases that follow. The EXPECT above doesn't return, so this also runs after a failed
    // exchange.
    for (const packet_handle& h : pending_packets_of(str("interop-challenge")))
        erase_pending_packet(h, str("interop-challenge"));
    remove_local_cseq(str("interop-challenge"), str("a1"));
    srv_run_mutex.unlock("sip_inbound_interop_test", 2);
}
