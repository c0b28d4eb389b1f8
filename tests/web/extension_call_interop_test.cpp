// One extension calls another through both halves, with sipp as the phones
// on the loopback of the test's own network namespace: extension 40 calls
// with digest, extension 41 registers with digest and answers as each case
// needs.  Cases: the caller cancels before the answer; the called phone is
// busy; 41 registered twice, the phone that did not answer is cancelled as
// completed elsewhere; the caller's longest call ends an answered call with
// BYE to both phones.  Each case ends with no call object and no leg left.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "../log_capture.h"
#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/installs.h"
#include "accounts/user_creation.h"
#include "apps/installs.h"
#include "calls/installs.h"
#include "channel/installs.h"
#include "core/file.h"
#include "db/schema.h"
#include "media/call_port_table.h"
#include "media/codec_registry.h"
#include "media/installs.h"
#include "net/listening_ports.h"
#include "net/udp_socket.h"
#include "sip/installs.h"
#include "sip/registrar.h"
#include "sip_peers.h"
#include "system/ipfilter.h"
#include "system/registry.h"

namespace {

// A phone of 41 registering with digest; the scenario goes on with what the
// case needs.
std::string ext_register(const char* phone) {
    std::string request = std::string(R"(
  <send><![CDATA[
REGISTER sip:[remote_ip]:[remote_port] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch];rport
From: <sip:41@pbx.example>;tag=reg)") +
                          phone + R"(
To: <sip:41@pbx.example>
Call-ID: [call_id]
CSeq: CSEQ REGISTER
Contact: <sip:41@[local_ip]:[local_port]>
Expires: 600
Max-Forwards: 70
AUTHContent-Length: 0

]]></send>
)";
    auto with = [&](const char* cseq, const char* auth) {
        std::string r = request;
        r.replace(r.find("CSEQ"), 4, cseq);
        r.replace(r.find("AUTH"), 4, auth);
        return r;
    };
    return with("1", "") + R"(  <recv response="401" auth="true"/>
)" + with("2", "[authentication]\n") +
           R"(  <recv response="200"/>
)";
}

// The caller 40: INVITE, the challenge and its ACK, the INVITE again with
// credentials.  The branch of the second INVITE is fixed so that a CANCEL
// names its transaction.
const char* const ext_invite = R"(
  <send><![CDATA[
INVITE sip:41@pbx.example SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=z9hG4bK-ext[call_number]-1;rport
From: <sip:40@pbx.example>;tag=[call_number]
To: <sip:41@pbx.example>
Call-ID: [call_id]
CSeq: 1 INVITE
Contact: <sip:40@[local_ip]:[local_port]>
Max-Forwards: 70
Content-Type: application/sdp
Content-Length: [len]

v=0
o=- 1 1 IN IP4 [local_ip]
s=-
c=IN IP4 [local_ip]
t=0 0
m=audio [media_port] RTP/AVP 0 101
a=rtpmap:0 PCMU/8000
a=rtpmap:101 telephone-event/8000
a=fmtp:101 0-15

]]></send>
  <recv response="100" optional="true"/>
  <recv response="401" auth="true"/>
  <send><![CDATA[
ACK sip:41@pbx.example SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=z9hG4bK-ext[call_number]-1;rport
From: <sip:40@pbx.example>;tag=[call_number]
[last_To:]
Call-ID: [call_id]
CSeq: 1 ACK
Max-Forwards: 70
Content-Length: 0

]]></send>
  <send><![CDATA[
INVITE sip:41@pbx.example SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=z9hG4bK-ext[call_number]-2;rport
From: <sip:40@pbx.example>;tag=[call_number]
To: <sip:41@pbx.example>
Call-ID: [call_id]
CSeq: 2 INVITE
Contact: <sip:40@[local_ip]:[local_port]>
[authentication]
Max-Forwards: 70
Content-Type: application/sdp
Content-Length: [len]

v=0
o=- 1 1 IN IP4 [local_ip]
s=-
c=IN IP4 [local_ip]
t=0 0
m=audio [media_port] RTP/AVP 0 101
a=rtpmap:0 PCMU/8000
a=rtpmap:101 telephone-event/8000
a=fmtp:101 0-15

]]></send>
  <recv response="100" optional="true"/>
)";

// The caller's ACK of a final answer to the second INVITE.
std::string ext_ack(bool success) {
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

// A phone's answers to the INVITE it receives.
const char* const ext_ringing = R"(
  <recv request="INVITE"/>
  <send><![CDATA[
SIP/2.0 180 Ringing
[last_Via:]
[last_From:]
[last_To:];tag=ph[call_number]
[last_Call-ID:]
[last_CSeq:]
Contact: <sip:41@[local_ip]:[local_port]>
Content-Length: 0

]]></send>
)";
const char* const ext_answer = R"(
  <send><![CDATA[
SIP/2.0 200 OK
[last_Via:]
[last_From:]
[last_To:];tag=ph[call_number]
[last_Call-ID:]
[last_CSeq:]
Contact: <sip:41@[local_ip]:[local_port]>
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
  <recv request="ACK"/>
)";
// 200 to the request received last.
const char* const ext_ok = R"(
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
// A ringing phone cancelled: 200 to the CANCEL, 487 to the INVITE.
std::string ext_cancelled(const std::string& checks) {
    return std::string(R"(
  <recv request="CANCEL">)") +
           checks + R"(</recv>
)" + ext_ok +
           R"(
  <send><![CDATA[
SIP/2.0 487 Request Terminated
[last_Via:]
[last_From:]
[last_To:];tag=ph[call_number]
[last_Call-ID:]
CSeq: [cseq] INVITE
Content-Length: 0

]]></send>
  <recv request="ACK"/>
)";
}

std::string ext_scenario(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"call\">" + body + "</scenario>\n";
}

class extension_call_interop : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(enter_sip_case());
        if (IsSkipped()) return;
        init_tables();
        // The control half's call road; the web and SIP folders are in.
        install_channel();
        install_media();
        install_calls();
        install_accounts();
        install_apps();
        if (call_ports.empty()) create_call_ports();
        register_codecs();
        post_all_settings();
        create_domain({str("pbx.example")});
        domain = find_domain_exact(str("pbx.example"));
        a40 = extension("40", "secret40");
        a41 = extension("41", "secret41");
        ipfilter_add_address(ip_adr::from_bytes(parse_ip_address(str("127.0.0.1")), 0), 32, true,
                             ipfilter_transport::sip_udp, 0, str());
        udp_socket& v4 = sip_udp_sockets()[0];
        ASSERT_TRUE(v4.open(0, parse_ip_address(str("127.0.0.1"))));
        port = v4.local_port();
        pbxsrv_flush();
    }
    void TearDown() override { reset_registrar(); }

    // An extension with a password, no mailbox and no forwarding.
    int32_t extension(const char* name, const char* password) {
        int32_t account = create_user(domain, 0, {str(name)}, str("extensions"), true, false).to_int();
        db_table& extensions = memory_table(table_id::extensions);
        int32_t row = extensions.new_row(false);
        extensions.set(row, str("password"), str(password), db_write::none);
        extensions.set(row, str("mb_enable"), str("false"), db_write::none);
        memory_table(table_id::users).set(account, str("id"), str(row, 0), db_write::none);
        return account;
    }

    // Starts one sipp phone of 41 per scenario; each has registered when
    // this returns.  Then runs the caller 40 and serves until every phone
    // has ended and the call's rows are gone.
    void run_call(const std::vector<std::string>& phones, const std::string& caller) {
        log_capture app_log(log_category::app, 9);
        log_capture sip_log(log_category::sip, 5);
        std::vector<FILE*> running;
        for (size_t i = 0; i < phones.size(); ++i) {
            std::string file = "phone" + std::to_string(i) + ".xml";
            std::string errors = "phone" + std::to_string(i) + "_errors.log";
            std::remove(errors.c_str());
            write_text(file.c_str(), ext_scenario(phones[i]));
            int phone_port = free_port(SOCK_DGRAM);
            FILE* p = popen(sipp("-sf " + file + " -m 1 -t u1 -au 41 -ap secret41 -i 127.0.0.1 -p " +
                                     std::to_string(phone_port) + " 127.0.0.1:" + std::to_string(port),
                                 8000, errors.c_str())
                                .c_str(),
                            "r");
            ASSERT_NE(p, nullptr);
            running.push_back(p);
            int before = bindings();
            for (int n = 0; n < 1000 && bindings() == before; ++n) serve_pass();
            ASSERT_EQ(bindings(), before + 1)
                << "phone " << i << " registered: " << std::string(read_file(str(errors.c_str()), true).view());
        }
        write_text("caller.xml", ext_scenario(caller));
        std::remove("sipp_errors.log");
        int status = -1;
        std::string out =
            serve_while(sipp("-sf caller.xml -m 1 -t u1 -au 40 -ap secret40 -i 127.0.0.1 -p " +
                                 std::to_string(free_port(SOCK_DGRAM)) + " 127.0.0.1:" + std::to_string(port),
                             8000),
                        &status);
        std::string logs = "\ncaller errors: " + std::string(read_file(str("sipp_errors.log"), true).view());
        std::vector<std::string> phone_results;
        for (size_t i = 0; i < running.size(); ++i) {
            phone_results.push_back(serve_until_done(running[i]));
            logs += "\nphone " + std::to_string(i) + " errors: " +
                    std::string(read_file(str(("phone" + std::to_string(i) + "_errors.log").c_str()), true).view());
        }
        // The call's rows go once both halves have ended the legs.
        for (int n = 0; n < 1500 && (calls() > 0 || legs() > 0); ++n) serve_pass();
        logs += "\n" + app_log.text() + sip_log.text();
        EXPECT_EQ(std::atoi(out.c_str()), 0) << "caller: " << out << logs;
        for (size_t i = 0; i < phone_results.size(); ++i)
            EXPECT_EQ(std::atoi(phone_results[i].c_str()), 0) << "phone " << i << ": " << phone_results[i] << logs;
        EXPECT_EQ(calls(), 0u) << "no call object left";
        EXPECT_EQ(legs(), 0u) << "no leg left";
    }

    int bindings() const {
        return memory_table(table_id::registrations).count(str("tuser"), str(a41, 0), str("event"), str());
    }
    static uint32_t calls() { return memory_table(table_id::cobjs).row_count(); }
    static uint32_t legs() { return memory_table(table_id::legs).row_count(); }

    int32_t domain = 0, a40 = 0, a41 = 0;
    int port = 0;
};

}  // namespace

// CANCEL before the answer: the caller's CANCEL gets 200 and its INVITE
// 487, and the ringing phone is cancelled.
TEST_F(extension_call_interop, caller_cancels_before_the_answer) {
    std::string phone = ext_register("a") + ext_ringing + ext_cancelled("");
    std::string caller = std::string(ext_invite) + R"(
  <recv response="183"/>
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
  <recv response="200"/>
  <recv response="487"/>
)" + ext_ack(false);
    run_call({phone}, caller);
}

// The phone answers 486: the busy ending (no mailbox, no forwarding, no
// camp-on in this domain) ends the call 486.
TEST_F(extension_call_interop, a_busy_phone_ends_the_call_busy) {
    memory_table(table_id::domains).set(domain, str("camp_enabled"), str("false"), db_write::none);
    std::string phone = ext_register("a") + R"(
  <recv request="INVITE"/>
  <send><![CDATA[
SIP/2.0 486 Busy Here
[last_Via:]
[last_From:]
[last_To:];tag=ph[call_number]
[last_Call-ID:]
[last_CSeq:]
Content-Length: 0

]]></send>
  <recv request="ACK"/>
)";
    std::string caller = std::string(ext_invite) + R"(
  <recv response="183" optional="true"/>
  <recv response="486"/>
)" + ext_ack(false);
    run_call({phone}, caller);
}

// 41 on two phones: the first answers, the second is cancelled with the
// reason that the call was completed elsewhere; the caller hangs up.
TEST_F(extension_call_interop, the_phone_that_did_not_answer_is_cancelled_as_completed_elsewhere) {
    std::string answering = ext_register("a") + ext_ringing + R"(  <pause milliseconds="400"/>
)" + ext_answer + R"(
  <recv request="BYE"/>
)" + ext_ok;
    std::string other = ext_register("b") + ext_ringing + ext_cancelled(R"(<action>
    <ereg regexp="SIP;cause=200;text=\"Call completed elsewhere\"" search_in="hdr" header="Reason:" check_it="true" assign_to="r"/>
  </action>)") + "  <Reference variables=\"r\"/>\n";
    std::string caller = std::string(ext_invite) + R"(
  <recv response="183" optional="true"/>
  <recv response="200" rrs="true"/>
)" + ext_ack(true) + R"(
  <send><![CDATA[
BYE [next_url] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch];rport
From: <sip:40@pbx.example>;tag=[call_number]
[last_To:]
Call-ID: [call_id]
CSeq: 3 BYE
Max-Forwards: 70
Content-Length: 0

]]></send>
  <recv response="200"/>
)";
    run_call({answering, other}, caller);
}

// The caller's longest call is 3 s: both phones get a BYE after the answer.
TEST_F(extension_call_interop, the_callers_longest_call_ends_both_legs) {
    memory_table(table_id::users).set(a40, str("max_call_duration"), str("3"), db_write::none);
    std::string phone = ext_register("a") + ext_ringing + ext_answer + R"(
  <recv request="BYE"/>
)" + ext_ok;
    std::string caller = std::string(ext_invite) + R"(
  <recv response="183" optional="true"/>
  <recv response="200" rrs="true"/>
)" + ext_ack(true) + R"(
  <recv request="BYE"/>
)" + ext_ok;
    auto start = std::chrono::steady_clock::now();
    run_call({phone}, caller);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << "not before the limit";
}
