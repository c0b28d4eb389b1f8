// The registrar and call admission against sipp on the loopback of the
// test's own network namespace, through both halves: the control half reads
// the packets and sends the answers, the server half's registrar asks the
// control half's registration code (the stand-in of the registrar tests,
// fixed credentials alice/secret in realm pbx.example) and answers.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "../baresip_config.h"
#include "../log_capture.h"
#include "../loopback_ports.h"
#include "../peer_process.h"
#include "../sip/registrar_control_stand_in.h"
#include "channel/message.h"
#include "channel/srv_commands.h"
#include "net/udp_socket.h"
#include "sip/call_admission.h"
#include "sip/inbound_registrations.h"
#include "sip/invite_guards.h"
#include "sip/receive_path.h"
#include "sip/registrar.h"
#include "sip/send_packet.h"
#include "sip_peers.h"
#include "sipp_messages.h"
#include "system/registry.h"

namespace {

void registrar_setting(const char* name, const char* value) {
    srv_soap_dispatch(msg_item(60, msg_item(85, str(name)) + msg_item(159, str(value))));
}

// A request of alice's to the registrar with `headers` (lines ending in
// a line break) after the CSeq; `to_tag` follows the To's address, which
// names `to_user`.
std::string alice_request(const char* method, int cseq, const char* to_tag, const std::string& headers,
                          const char* to_user = "alice") {
    return send_request({.method = method,
                         .cseq = cseq,
                         .ids = sipp_caller_ids(std::string("To: <sip:") + to_user + "@pbx.example>" + to_tag,
                                                "<sip:alice@pbx.example>"),
                         .uri = "sip:[remote_ip]:[remote_port]",
                         .branch = "[branch];rport",
                         .headers = headers});
}

std::string send_step(const std::string& request) { return "  <send><![CDATA[\n" + request + "\n]]></send>\n"; }

// Waits for the response; each regular expression must match the header.
std::string recv_step(const char* status, const std::string& checks = "", const char* extra = "") {
    if (checks.empty()) return std::string("  <recv response=\"") + status + "\"" + extra + "/>\n";
    return std::string("  <recv response=\"") + status + "\"" + extra + "><action>\n" + checks + "  </action></recv>\n";
}

// sipp gives the value with the blank after the colon.
std::string header_check(const char* header, const char* regexp, const char* name) {
    std::string r = regexp;
    if (!r.empty() && r[0] == '^') r.insert(1, " *");
    return std::string("    <ereg regexp=\"") + r + "\" search_in=\"hdr\" header=\"" + header +
           ":\" check_it=\"true\" assign_to=\"" + name + "\"/>\n";
}

const char* const contact_line = "Contact: <sip:alice@[local_ip]:[local_port]>\nExpires: 3600\n";

class registrar_interop_test : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(enter_sip_case());
        if (IsSkipped()) return;
        registrar_control::install(false);
        for (const char* log : {"log_sip_register", "log_sip_subnot", "log_sip_dialog", "log_sip_other"})
            registrar_setting(log, "false");
        registrar_setting("ignore_wrong_domain", "false");
        registrar_setting("sub_expires", "3600");
        registrar_setting("reg_grace", "15");
        registrar_setting("resubscribe", "60");
        registrar_setting("max_udp_invite", "10");
        registrar_setting("performance_limit", "");
        // sipp's requests come fast and from no list: keep the automatic
        // blacklisting off its address.
        ipfilter_add_address(ip_adr::from_bytes(parse_ip_address(str("127.0.0.1")), 0), 32, true,
                             ipfilter_transport::sip_udp, 0, str());
        udp_socket& v4 = sip_udp_sockets()[0];
        ASSERT_TRUE(v4.open(0, parse_ip_address(str("127.0.0.1"))));
        port = v4.local_port();
    }
    void TearDown() override {
        call_port_services_to_install() = call_port_services{};
        reset_registrar();
    }
    // sipp's exit status (0: every call got what it checks).
    int run(const std::string& steps, const std::string& options = "-m 1") {
        write_text("scenario.xml", sipp_scenario("registrar", steps));
        return sipp_run_status(sipp("-sf scenario.xml " + options + " -t u1 -i 127.0.0.1 -p " +
                                    std::to_string(claimed_loopback_port()) + " 127.0.0.1:" + std::to_string(port)));
    }
    int port = 0;
};

}  // namespace

TEST_F(registrar_interop_test, digest_registration_challenge_wrong_password_and_a_fresh_nonce) {
    std::string challenge = header_check(
        "WWW-Authenticate",
        "^Digest realm=\\\"pbx\\.example\\\",nonce=\\\"[0-9a-f]{32}\\\",domain=\\\"sip:127\\.0\\.0\\.1:[0-9]+\\\","
        "algorithm=MD5$",
        "w");
    std::string steps = alice_request("REGISTER", 1, "", contact_line) +
                        recv_step("401", challenge, " auth=\"true\"") +
                        alice_request("REGISTER", 2, "", std::string(contact_line) + "[authentication]\n") +
                        recv_step("200", header_check("Contact", "expires=(359[89]|360[012])", "c")) +
                        "  <Reference variables=\"w,c\"/>\n";
    EXPECT_EQ(run(steps, "-m 1 -au alice -ap secret"), 0);
    ASSERT_EQ(registrar_control::get().requests.size(), 1u) << "the control half got the registration";
    EXPECT_EQ(std::string(registrar_control::get().requests[0].text(msg_tag::user_name).view()), "alice");

    // A wrong password: 401 with the Warning and no new challenge.
    std::string wrong = alice_request("REGISTER", 1, "", contact_line) +
                        recv_step("401", "", " auth=\"true\"") +
                        alice_request("REGISTER", 2, "", std::string(contact_line) + "[authentication]\n") +
                        recv_step("401", header_check("Warning", "^399 pbx\\.example Password does not match$", "x")) +
                        "  <Reference variables=\"x\"/>\n";
    EXPECT_EQ(run(wrong, "-m 1 -au alice -ap guess"), 0);

    // A nonce this binding never issued (spent elsewhere, or made up) gets a
    // fresh challenge.
    std::string foreign =
        alice_request("REGISTER", 1, "",
                               std::string(contact_line) +
                                   "Authorization: Digest username=\"alice\",realm=\"pbx.example\","
                                   "nonce=\"6a3f438286611f093f5800ac4d582344\",uri=\"sip:[remote_ip]:[remote_port]\","
                                   "response=\"5ec722ccb8711fbddbe5055ea1eea035\",algorithm=MD5\n") +
        recv_step("401", header_check("WWW-Authenticate", "nonce=", "n")) + "  <Reference variables=\"n\"/>\n";
    EXPECT_EQ(run(foreign), 0);
}

TEST_F(registrar_interop_test, contact_rules_and_an_unknown_resubscription) {
    std::string two =
        alice_request("REGISTER", 1, "",
                               "Contact: <sip:a@[local_ip]:[local_port]>, <sip:b@[local_ip]:[local_port]>\n") +
        recv_step("500", "");
    EXPECT_EQ(run(two), 0);
    EXPECT_TRUE(registrar_control::get().queries.empty());
    EXPECT_EQ(run(alice_request("REGISTER", 1, "", "Contact: *\nExpires: 0\n") + recv_step("200")), 0);
    std::string resubscribe = alice_request("SUBSCRIBE", 7, ";tag=gone",
                                                     "Event: dialog\nContact: <sip:a@[local_ip]:[local_port]>\n") +
                              recv_step("410", header_check("Retry-After", "^60$", "r")) +
                              "  <Reference variables=\"r\"/>\n";
    EXPECT_EQ(run(resubscribe), 0);
    EXPECT_TRUE(reg_instances().empty());
}

TEST_F(registrar_interop_test, the_twelfth_invite_within_a_second_is_refused) {
    static int admitted = 0;
    admitted = 0;
    call_port_services& c = call_port_services_to_install();
    c.allocate_port = [](const str&, const str&) { return static_cast<int32_t>(admitted % 1000); };
    c.process_request = [](int32_t, sip_message& m) {
        if (!(m.method == "INVITE")) return;
        ++admitted;
        sip_message busy = sip_message::response(486, str("Busy Here"), m);
        busy.port_index = -1;
        send_packet(busy);
    };
    log_capture log(log_category::sip, 3);
    std::string invite = alice_request("INVITE", 1, "", "Contact: <sip:alice@[local_ip]:[local_port]>\n", "200");
    std::string ack =
        "ACK sip:[remote_ip]:[remote_port] SIP/2.0\n[last_Via:]\n[last_From:]\n[last_To:]\n[last_Call-ID:]\n"
        "CSeq: 1 ACK\nMax-Forwards: 70\nContent-Length: 0\n";
    // The overload is answered 503 with Retry-After (RFC 3261 21.5.4).
    std::string steps = invite + recv_step("486", "", " optional=\"true\" next=\"ack\"") +
                        recv_step("503", header_check("Retry-After", "^1$", "r")) + "  <Reference variables=\"r\"/>\n" +
                        "  <label id=\"ack\"/>\n" + send_step(ack);
    EXPECT_EQ(run(steps, "-m 12 -r 100 -l 12"), 0);
    EXPECT_EQ(admitted, 11);
    std::string lines = log.text();
    size_t first = lines.find("DoS protection: Not accepting more calls");
    EXPECT_NE(first, std::string::npos) << lines;

    // Without a Contact: 400.
    EXPECT_EQ(run(alice_request("INVITE", 1, "", "") + recv_step("400")), 0);
}

TEST_F(registrar_interop_test, baresip_registers_with_digest_and_refreshes) {
    const int phone_port = free_port_block(phone_ports_start(), 2, 2);
    ASSERT_GT(phone_port, 0);
    ASSERT_TRUE(write_baresip_signalling_config("phone", phone_port));
    // A short registration interval, so that the refresh comes within the test.
    write_text("phone/accounts", "<sip:alice@pbx.example>;auth_pass=secret;outbound=\"sip:127.0.0.1:" +
                                     std::to_string(port) + "\";regint=4;mwi=no\n");
    peer_process phone;
    ASSERT_TRUE(phone.start(baresip_command("phone"), "phone.log"));
    registrar_control& control = registrar_control::get();
    // The first registration is forwarded (message 43); the refresh with the
    // same Contact is reported (44) or forwarded again.  Bounded by time:
    // baresip refreshes after about half the granted interval.
    auto served_until = [&](auto done, int seconds) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done() && std::chrono::steady_clock::now() < end) serve_pass();
    };
    served_until([&] { return control.requests.size() + control.refreshes.size() >= 2 || !phone.running(); }, 20);
    EXPECT_GE(control.requests.size() + control.refreshes.size(), 2u) << "no refresh within the wait";
    // baresip unregisters when it ends: served, so that it need not wait.
    phone.terminate();
    served_until([&] { return !phone.running(); }, 10);
    phone.stop();
    ASSERT_GE(control.requests.size(), 1u) << "no registration from baresip";
    EXPECT_EQ(std::string(control.requests[0].text(msg_tag::user_name).view()), "alice") << "digest user";
    EXPECT_EQ(std::string(control.requests[0].text(msg_tag::expiry).view()), "4");
    EXPECT_EQ(std::string(control.requests.back().text(msg_tag::expiry).view()), "0") << "the unregistration";
}

TEST_F(registrar_interop_test, a_desk_phone_asking_for_its_profile_gets_200_and_the_final_notify) {
    // The control half reports the device and ends its subscription with the
    // profile's URL (as command 81 will; called directly here).
    static std::string seen_mac;
    seen_mac.clear();
    set_ctrl_message_handler(ctrl_message::ctrl_on_device_seen, [](const str& p) {
        seen_mac = std::string(msg_fields(p).text(msg_tag::address).view()) + " " +
                   std::string(msg_fields(p).text(msg_tag::vendor).view());
        end_device_subscription(str(seen_mac.substr(0, 12).c_str()), str("http://pbx.example/prov/000c29ab12cd.cfg"),
                                false);
    });
    std::string subscribe =
        "SUBSCRIBE sip:MAC000c29ab12cd@[remote_ip]:[remote_port] SIP/2.0\n"
        "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch];rport\n"
        "From: <sip:MAC000c29ab12cd@pbx.example>;tag=[call_number]\n"
        "To: <sip:MAC000c29ab12cd@pbx.example>\n"
        "Call-ID: [call_id]\n"
        "CSeq: 1 SUBSCRIBE\n"
        "Event: ua-profile;profile-type=\"device\";vendor=\"acme\";model=\"p1\";version=\"1.0\"\n"
        "Contact: <sip:phone@[local_ip]:[local_port]>\n"
        "Max-Forwards: 70\n"
        "Content-Length: 0\n";
    std::string steps =
        send_step(subscribe) + recv_step("200") + "  <recv request=\"NOTIFY\"><action>\n" +
        header_check("Subscription-State", "^terminated;reason=timeout$", "s") +
        "    <ereg regexp=\"http://pbx\\.example/prov/000c29ab12cd\\.cfg\" search_in=\"body\" check_it=\"true\" "
        "assign_to=\"b\"/>\n  </action></recv>\n  <Reference variables=\"s,b\"/>\n";
    EXPECT_EQ(run(steps), 0);
    EXPECT_EQ(seen_mac, "000C29AB12CD acme") << "the vendor without its quotes";
    reset_device_subscriptions();
}
