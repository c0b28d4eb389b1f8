// Incoming calls through both halves on the loopback of the test's own
// network namespace, sipp as the phones and as a trunk: the control half
// authorises the caller (digest against the account's password, no
// challenge for a trunk's address), screens and routes the call, and
// either refuses it on the caller's port or makes its call object and
// first leg.
//
// The accounts: domain "pbx.example" with extensions 40 (password
// "secret40") and 41 (no mailboxes), and "mbox", an account for voicemail
// only; "112" is
// the domain's emergency number; trunk "carrier" at 127.0.0.1 sends calls
// for 41.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "../log_capture.h"
#include "accounts/account_enabling.h"
#include "accounts/account_lookup.h"
#include "accounts/account_setting_store.h"
#include "accounts/domain_creation.h"
#include "accounts/installs.h"
#include "accounts/user_creation.h"
#include "calls/call_applications.h"
#include "calls/call_hangup.h"
#include "calls/installs.h"
#include "channel/installs.h"
#include "db/schema.h"
#include "media/call_port/call_port_table.h"
#include "net/listening_ports.h"
#include "net/udp_socket.h"
#include "phone_call_steps.h"
#include "scripted_control.h"
#include "sip/inbound_processing.h"
#include "sip/pending_packets.h"
#include "sip/registrar.h"
#include "sip_peers.h"
#include "sipp_messages.h"
#include "system/registry.h"

namespace {

int32_t incoming_extension(int32_t domain, const char* name, const char* password) {
    int32_t account = create_user(domain, 0, {str(name)}, str("extensions"), true, false).to_int();
    db_table& extensions = memory_table(table_id::extensions);
    int32_t row = extensions.new_row(false);
    extensions.set(row, str("password"), str(password), db_write::none);
    extensions.set(row, str("mb_enable"), str("false"), db_write::none);
    memory_table(table_id::users).set(account, str("id"), str(row, 0), db_write::none);
    return account;
}

// The most call objects and legs seen while sipp ran, beyond those there
// before.
int first_calls = 0, first_legs = 0, most_calls = 0, most_legs = 0;
void count_rows() {
    most_calls = std::max(most_calls, static_cast<int>(memory_table(table_id::cobjs).row_count()) - first_calls);
    most_legs = std::max(most_legs, static_cast<int>(memory_table(table_id::legs).row_count()) - first_legs);
}

// What the dialling step asked of the applications ("attendant 12",
// "extcall 0301234567"): the applications that take calls stand in here,
// noting the request and refusing the call with 480.
std::vector<std::string>& applications_asked() {
    static std::vector<std::string> asked;
    return asked;
}
void note_start(const char* type, int32_t call, const call_start& start) {
    std::string what = std::string(type) + " " +
                       (start.number.empty() ? std::to_string(start.account) : std::string(start.number.view()));
    applications_asked().push_back(what);
    hangup_call(call, 480, str("Temporarily Unavailable"), false);
}
void note_attendant(int32_t call, const call_start& start) { note_start("attendant", call, start); }
void note_extcall(int32_t call, const call_start& start) { note_start("extcall", call, start); }

// The trunk that the server half names for a request from 127.0.0.1 whose
// From is at carrier.test (the trunks' own lookup is not built yet).
str incoming_trunk_id;
str carrier_trunk(const sip_message& message, bool) {
    return message.from().uri().host_lowercase() == "carrier.test" ? incoming_trunk_id : str();
}

class incoming_calls_interop : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(enter_sip_case());
        if (IsSkipped()) return;
        if (system("command -v sipp >/dev/null 2>&1") != 0) GTEST_SKIP() << "sipp is not installed";
        init_tables();
        install_accounts();
        install_channel();
        control.start("sip:nobody@127.0.0.1:9");
        install_calls();
        post_all_settings();
        create_domain({str("pbx.example")});
        domain = find_domain_exact(str("pbx.example"));
        incoming_extension(domain, "40", "secret40");
        a41 = incoming_extension(domain, "41", "secret41");
        int32_t mbox = incoming_extension(domain, "mbox", "secretmb");
        set_account_settings(mbox, str("euse"), str("mailbox"));
        memory_table(table_id::domains).set(domain, str("e911"), str("112"), db_write::none);
        db_table& trunks = memory_table(table_id::trunks);
        int32_t trunk = trunks.new_row(false);
        for (auto [c, v] : {std::pair{"domain", str(domain, 0)},
                            {"name", str("carrier")},
                            {"aadr", str("127.0.0.1")},
                            {"dial_extension", str("41")}})
            trunks.set(trunk, str(c), v, db_write::none);
        incoming_trunk_id = str(trunk, 0);
        sip_inbound_services_to_install().find_trunk = carrier_trunk;
        ipfilter_add_address(ip_adr::from_bytes(parse_ip_address(str("127.0.0.1")), 0), 32, true,
                             ipfilter_transport::sip_udp, 0, str());
        udp_socket& v4 = sip_udp_sockets()[0];
        ASSERT_TRUE(v4.open(0, parse_ip_address(str("127.0.0.1"))));
        port = v4.local_port();
        pbxsrv_flush();
        serve_also = count_rows;
        call_application_to_install(call_application::attendant).start = note_attendant;
        call_application_to_install(call_application::extcall).start = note_extcall;
        applications_asked().clear();
    }
    void TearDown() override {
        serve_also = nullptr;
        call_application_to_install(call_application::attendant) = call_application_handlers{};
        call_application_to_install(call_application::extcall) = call_application_handlers{};
        sip_inbound_services_to_install().find_trunk = nullptr;
        reset_registrar();
    }

    // Runs one sipp call; its exit status (0: the call went as scripted).
    int run(const std::string& steps, const std::string& options = "") {
        first_calls = static_cast<int>(memory_table(table_id::cobjs).row_count());
        first_legs = static_cast<int>(memory_table(table_id::legs).row_count());
        most_calls = most_legs = 0;
        std::remove("sipp_errors.log");
        write_text("incoming.xml", sipp_scenario("in", steps));
        int code = sipp_run_status(sipp("-sf incoming.xml -m 1 " + options + " -t u1 -i 127.0.0.1 -p " +
                                        std::to_string(claimed_loopback_port()) + " 127.0.0.1:" + std::to_string(port)));
        for (int i = 0; i < 50; ++i) serve_pass();
        return code;
    }

    scripted_control control;
    int32_t domain = 0, a41 = 0;
    int port = 0;
};

}  // namespace

// A phone is challenged with its account's credentials; its call to an
// extension makes one call object and one leg.
TEST_F(incoming_calls_interop, a_phone_is_challenged_and_its_call_becomes_one_call_with_one_leg) {
    if (IsSkipped()) return;
    log_capture app(log_category::app, 5);
    EXPECT_EQ(run(incoming_challenged("40@pbx.example", "41") + incoming_unavailable("41", "2"),
                  "-au 40 -ap secret40 -auth_uri 41@pbx.example"),
              0);
    EXPECT_EQ(most_calls, 1);
    EXPECT_EQ(most_legs, 1);
    EXPECT_NE(app.text().find("New call created with Call-ID"), std::string::npos) << app.text();
    EXPECT_EQ(applications_asked(), std::vector<std::string>{"attendant " + std::to_string(a41)})
        << "dialled: the extension's application was asked to take it";

    // A number that names nothing local goes to the external call, which
    // refuses it here.
    EXPECT_EQ(run(incoming_challenged("40@pbx.example", "0301234567") + incoming_unavailable("0301234567", "2"),
                  "-au 40 -ap secret40 -auth_uri 0301234567@pbx.example"),
              0);
    EXPECT_EQ(most_calls, 1);
    EXPECT_EQ(applications_asked().back(), "extcall 0301234567");

    // A wrong password never gets the call through.
    std::string refused = incoming_challenged("40@pbx.example", "41") +
                          "  <recv response=\"100\" optional=\"true\"/>\n"
                          "  <recv response=\"401\" optional=\"true\" next=\"end\"/>\n"
                          "  <recv response=\"407\" optional=\"true\" next=\"end\"/>\n"
                          "  <recv response=\"403\"/>\n  <label id=\"end\"/>\n" +
                          incoming_ack("41", "2");
    EXPECT_EQ(run(refused, "-au 40 -ap guess -auth_uri 41@pbx.example"), 0);
    EXPECT_EQ(most_calls, 0);
}

// A disabled extension takes no calls: its number no longer names it, so
// the call is not given to its application but dialled on as a number;
// enabled again, it takes the next call.
TEST_F(incoming_calls_interop, a_disabled_extension_is_not_reached) {
    if (IsSkipped()) return;
    const std::string call = incoming_challenged("40@pbx.example", "41") + incoming_unavailable("41", "2");
    const std::string options = "-au 40 -ap secret40 -auth_uri 41@pbx.example";
    disable_user(a41);
    EXPECT_EQ(run(call, options), 0);
    EXPECT_EQ(applications_asked(), std::vector<std::string>{"extcall 41"});
    enable_user(a41);
    EXPECT_EQ(run(call, options), 0);
    EXPECT_EQ(applications_asked().back(), "attendant " + std::to_string(a41));
}

// A voicemail-only account may not call; with max_calls 0 only the
// emergency number gets through.
TEST_F(incoming_calls_interop, refused_callers_and_limits_leave_no_rows_but_emergency_calls_pass) {
    if (IsSkipped()) return;
    std::string mailbox = incoming_invite("mbox@pbx.example", "41", "1", "") +
                          "  <recv response=\"100\" optional=\"true\"/>\n"
                          "  <recv response=\"401\" optional=\"true\" next=\"end\"/>\n"
                          "  <recv response=\"407\" optional=\"true\" next=\"end\"/>\n"
                          "  <recv response=\"403\"/>\n  <label id=\"end\"/>\n" +
                          incoming_ack("41", "1");
    EXPECT_EQ(run(mailbox, "-au mbox -ap secretmb -auth_uri 41@pbx.example"), 0);
    EXPECT_EQ(most_calls, 0);

    memory_table(table_id::domains).set(domain, str("max_calls"), str("0"), db_write::none);
    std::string full = incoming_challenged("40@pbx.example", "41") +
                       "  <recv response=\"100\" optional=\"true\"/>\n"
                       "  <recv response=\"503\"/>\n" +
                       incoming_ack("41", "2");
    EXPECT_EQ(run(full, "-au 40 -ap secret40 -auth_uri 41@pbx.example"), 0);
    EXPECT_EQ(most_calls, 0);

    EXPECT_EQ(run(incoming_challenged("40@pbx.example", "112") + incoming_unavailable("112", "2"),
                  "-au 40 -ap secret40 -auth_uri 112@pbx.example"),
              0);
    EXPECT_EQ(most_calls, 1) << "the emergency call is admitted";
    ASSERT_FALSE(applications_asked().empty());
    EXPECT_EQ(applications_asked().back(), "extcall 112");
}

// A request from the trunk's address is trusted: no challenge, and the
// trunk's destination rule routes it.
TEST_F(incoming_calls_interop, a_trunk_call_is_not_challenged) {
    if (IsSkipped()) return;
    EXPECT_EQ(run(incoming_invite("+4930123@carrier.test", "4930999", "1", "") + incoming_unavailable("4930999", "1")),
              0);
    EXPECT_EQ(most_calls, 1);
    EXPECT_EQ(most_legs, 1);
    EXPECT_EQ(applications_asked(), std::vector<std::string>{"attendant " + std::to_string(a41)})
        << "the trunk's rule sends it to 41";
}

namespace {
// python3 as a peer that sends each case over UDP and over TCP (a
// connection of its own per case) and prints, per case and transport, the
// first line of the first answer; for a response, which gets nothing, a
// valid OPTIONS follows and the Call-ID of the first answer shows whose it
// is.  Last, a valid OPTIONS on each transport.
const char* const malformed_peer = R"(import socket, sys
udp_port, tcp_port = int(sys.argv[1]), int(sys.argv[2])

def request(method, cid, uri=b"sip:41@pbx.example", extra=b"", cseq=b"1", start=None):
    line = start if start is not None else method + b" " + uri + b" SIP/2.0"
    return (line + b"\r\nVia: SIP/2.0/TRANSPORT 127.0.0.1:5999;branch=z9hG4bK-" + cid + b";rport\r\n"
            b"From: <sip:40@pbx.example>;tag=f1\r\nTo: <sip:41@pbx.example>\r\nCall-ID: " + cid + b"\r\n"
            b"CSeq: " + cseq + b" " + method + b"\r\nContact: <sip:40@127.0.0.1:5999>\r\n" + extra +
            b"Max-Forwards: 70\r\nContent-Length: 0\r\n\r\n")

def response(first, cid, extra=b""):
    return (first + b"\r\nVia: SIP/2.0/TRANSPORT 127.0.0.1:5999;branch=z9hG4bK-" + cid + b"\r\n"
            b"From: <sip:41@pbx.example>;tag=f2\r\nTo: <sip:40@pbx.example>;tag=t2\r\nCall-ID: " + cid + b"\r\n"
            b"CSeq: 1 INVITE\r\n" + extra + b"Content-Length: 0\r\n\r\n")

lines = b"".join(b"X-Line: %d\r\n" % i for i in range(1100))
cases = [
    (b"nul-uri", request(b"INVITE", b"nul-uri", uri=b"sip:41\0@pbx.example")),
    (b"nul-value", request(b"REGISTER", b"nul-value", uri=b"sip:pbx.example", extra=b"Expires: 60\0\r\n")),
    (b"bare-cr", request(b"OPTIONS", b"bare-cr", extra=b"Subject: a\rVia: SIP/2.0/UDP 192.0.2.66\r\n")),
    (b"bare-lf", request(b"INVITE", b"bare-lf", extra=b"Subject: a\nRecord-Route: <sip:192.0.2.66;lr>\r\n")),
    (b"tabs", request(b"REGISTER", b"tabs", start=b"REGISTER\tsip:pbx.example\tSIP/2.0")),
    (b"open-quote", request(b"INVITE", b"open-quote", extra=b"P-Asserted-Identity: x\r\nReply-To: y\r\nRoute: \"x <sip:a>\r\n")),
    (b"cseq", request(b"INVITE", b"cseq", cseq=b"4294967296")),
    (b"lines", request(b"REGISTER", b"lines", uri=b"sip:pbx.example", extra=lines)),
    (b"status", response(b"SIP/2.0 20 OK", b"status")),
    (b"status-tab", response(b"SIP/2.0\t180 Ringing", b"status-tab")),
    (b"response-nul", response(b"SIP/2.0 180 Ringing", b"response-nul", extra=b"Contact: <sip:a\0@b>\r\n")),
]

def first_answer(read):
    data = b""
    while b"\r\n\r\n" not in data:
        more = read()
        if not more:
            return "nothing"
        data += more
    head = data.split(b"\r\n\r\n")[0].split(b"\r\n")
    cid = [l for l in head if l.lower().startswith(b"call-id:")]
    return head[0].decode() + " | " + (cid[0][8:].strip().decode() if cid else "")

def exchange(transport, message, probe=None):
    if transport == b"UDP":
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind(("127.0.0.1", 0))
        s.connect(("127.0.0.1", udp_port))
        read = lambda: s.recv(65536)
        send = s.send
    else:
        s = socket.create_connection(("127.0.0.1", tcp_port))
        read = lambda: s.recv(65536)
        send = s.sendall
    s.settimeout(10)
    send(message.replace(b"TRANSPORT", transport))
    if probe:
        send(request(b"OPTIONS", probe).replace(b"TRANSPORT", transport))
    try:
        answer = first_answer(read)
    except socket.timeout:
        answer = "nothing"
    s.close()
    return answer

for transport in (b"UDP", b"TCP"):
    for name, message in cases:
        probe = b"probe-" + transport + b"-" + name if message.startswith(b"SIP/2.0") else None
        print(transport.decode(), name.decode(), exchange(transport, message, probe))
    print(transport.decode(), "valid", exchange(transport, request(b"OPTIONS", b"valid-" + transport)))
)";
}  // namespace

// RFC 3261 sections 8.2 and 16.3: a request that the parser reads only
// leniently is answered 400 "Bad Request" and taken no further, a malformed
// response is dropped; over UDP and TCP, python3 as the peer.  None leaves
// a transaction, a binding, a call port or a row, and a valid OPTIONS is
// still answered afterwards.
TEST_F(incoming_calls_interop, malformed_messages_get_400_or_nothing_and_leave_nothing) {
    if (IsSkipped()) return;
    listener_entry& l = listener_list().emplace_back();
    l.type = listener_protocol::sip;
    ASSERT_TRUE(l.listener.listen(0, parse_ip_address(str("127.0.0.1"))));
    const int tcp_port = l.port();
    first_calls = static_cast<int>(memory_table(table_id::cobjs).row_count());
    first_legs = static_cast<int>(memory_table(table_id::legs).row_count());
    most_calls = most_legs = 0;
    const int registrations = static_cast<int>(memory_table(table_id::registrations).row_count());
    // The valid OPTIONS are answered from any source.
    ctrl_write_setting(setting_out_of_dialog_options, str("true"));
    // Every case comes from 127.0.0.1, whose unauthenticated INVITEs count
    // towards its blacklisting.
    ctrl_write_setting(setting_blacklist_attempts, str("1000"));
    log_capture log(log_category::sip, 5);

    write_text("malformed.py", malformed_peer);
    int status = -1;
    std::string out = serve_while(
        "python3 malformed.py " + std::to_string(port) + " " + std::to_string(tcp_port) + " 2>&1", &status);
    for (int i = 0; i < 50; ++i) serve_pass();
    EXPECT_EQ(status, 0) << out;

    std::string expected;
    for (const char* transport : {"UDP", "TCP"}) {
        for (const char* request : {"nul-uri", "nul-value", "bare-cr", "bare-lf", "tabs", "open-quote", "cseq", "lines"})
            expected += std::string(transport) + " " + request + " SIP/2.0 400 Bad Request | " + request + "\n";
        for (const char* response : {"status", "status-tab", "response-nul"})
            expected += std::string(transport) + " " + response + " SIP/2.0 200 Ok | probe-" + transport + "-" +
                        response + "\n";
        expected += std::string(transport) + " valid SIP/2.0 200 Ok | valid-" + transport + "\n";
    }
    EXPECT_EQ(out, expected) << log.text();

    for (const char* call_id : {"nul-uri", "nul-value", "bare-cr", "bare-lf", "tabs", "open-quote", "cseq", "lines",
                                "status", "status-tab", "response-nul"}) {
        SCOPED_TRACE(call_id);
        EXPECT_TRUE(pending_packets_of(str(call_id)).empty()) << "no transaction";
        EXPECT_EQ(find_reg_instance(str(call_id)), nullptr) << "no registrar binding";
        EXPECT_EQ(call_port_map.count(str(call_id)), 0u) << "no call port";
    }
    EXPECT_EQ(most_calls, 0);
    EXPECT_EQ(most_legs, 0);
    EXPECT_EQ(static_cast<int>(memory_table(table_id::registrations).row_count()), registrations);
    EXPECT_NE(log.text().find("Malformed response from 127.0.0.1:"), std::string::npos) << log.text();
    listener_list().clear();
}
