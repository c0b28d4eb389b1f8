// Phones register with digest through both halves of the registrar, on the
// loopback of the test's own network namespace: the server half answers
// sipp and baresip, the control half decides from the accounts' rows.
//
// The accounts are made as a working directory holds them before start: a
// domain "pbx.example"; extensions 40 (password "secret40") and 41
// ("secret41", no mailbox), each with its "extensions" row linked through
// the user's "id"; extension 42 without a password.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "../baresip_config.h"
#include "../loopback_ports.h"
#include "../peer_process.h"
#include "../test_sources.h"
#include "accounts/account_change_services.h"
#include "accounts/account_lookup.h"
#include "accounts/account_setting_store.h"
#include "accounts/account_settings.h"
#include "accounts/domain_creation.h"
#include "accounts/extension_security.h"
#include "accounts/installs.h"
#include "accounts/registration_rows.h"
#include "accounts/user_creation.h"
#include "apps/mailbox/message_waiting.h"
#include "channel/ctrl_posters.h"
#include "channel/installs.h"
#include "core/clock.h"
#include "core/file.h"
#include "db/schema.h"
#include "net/listening_ports.h"
#include "net/udp_socket.h"
#include "core/named_mutex.h"
#include "sip/registrar.h"
#include "sip/send_packet.h"
#include "sip_peers.h"
#include "sipp_messages.h"
#include "system/registry.h"
#include "web_certificates.h"

namespace {

int32_t reg_extension(int32_t domain, const char* name, const char* password, bool mailbox) {
    int32_t account = create_user(domain, 0, {str(name)}, str("extensions"), true, false).to_int();
    db_table& extensions = memory_table(table_id::extensions);
    int32_t row = extensions.new_row(false);
    extensions.set(row, str("password"), str(password), db_write::none);
    if (!mailbox) extensions.set(row, str("mb_enable"), str("false"), db_write::none);
    memory_table(table_id::users).set(account, str("id"), str(row, 0), db_write::none);
    return account;
}

// A request from sipp as `user` to `to_user`, with `extra` lines.
std::string reg_request(const char* method, const char* cseq, const char* user, const char* to_user,
                        const std::string& extra) {
    return std::string(method) + " sip:[remote_ip]:[remote_port] SIP/2.0\n"
           "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch];rport\n"
           "From: <sip:" + user + "@pbx.example>;tag=[call_number]\n"
           "To: <sip:" + to_user + "@pbx.example>\n"
           "Call-ID: [call_id]\n"
           "CSeq: " + cseq + " " + method + "\n" + extra +
           "Max-Forwards: 70\n"
           "Content-Length: 0\n";
}

std::string reg_send(const std::string& request) { return "  <send><![CDATA[\n" + request + "\n]]></send>\n"; }

// Waits for the response; each check is a regular expression on a header.
std::string reg_recv(const char* status, const std::string& checks = "", const char* extra = "") {
    if (checks.empty()) return std::string("  <recv response=\"") + status + "\"" + extra + "/>\n";
    return std::string("  <recv response=\"") + status + "\"" + extra + "><action>\n" + checks +
           "  </action></recv>\n";
}

std::string reg_check(const char* header, const char* regexp, const char* name) {
    return std::string("    <ereg regexp=\"") + regexp + "\" search_in=\"hdr\" header=\"" + header +
           ":\" check_it=\"true\" assign_to=\"" + name + "\"/>\n";
}

// A new voicemail message in the account's box (its file is not needed
// while the message is younger than an hour).
int32_t reg_new_message(int32_t owner) {
    db_table& messages = memory_table(table_id::messages);
    int32_t message = messages.new_row(false);
    messages.set(message, str("user"), str(owner, 0), db_write::none);
    messages.set(message, str("type"), str("vmail"), db_write::none);
    messages.set(message, str("new"), str("true"), db_write::none);
    messages.set(message, str("start"), format_seconds_ms(now_ms()), db_write::none);
    return message;
}

// The challenge, then the answer with credentials, then `final` (status and
// checks of the second answer).
std::string reg_with_digest(const char* user, const char* to_user, const std::string& contact,
                            const std::string& final) {
    return reg_send(reg_request("REGISTER", "1", user, to_user, contact)) +
           reg_recv("401", reg_check("WWW-Authenticate", "realm=\\\"pbx\\.example\\\"", "w"), " auth=\"true\"") +
           reg_send(reg_request("REGISTER", "2", user, to_user, contact + "[authentication]\n")) + final;
}

class registrations_interop : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(enter_sip_case());
        if (IsSkipped()) return;
        init_tables();
        install_accounts();
        // The server half works from the settings the control half sends.
        install_channel();
        post_all_settings();
        create_domain({str("pbx.example")});
        domain = find_domain_exact(str("pbx.example"));
        a40 = reg_extension(domain, "40", "secret40", true);
        a41 = reg_extension(domain, "41", "secret41", false);
        reg_extension(domain, "42", "", true);
        // sipp's requests come fast and from no list: keep the automatic
        // blacklisting off its address.
        ipfilter_add_address(ip_adr::from_bytes(parse_ip_address(str("127.0.0.1")), 0), 32, true,
                             ipfilter_transport::sip_udp, 0, str());
        udp_socket& v4 = sip_udp_sockets()[0];
        ASSERT_TRUE(v4.open(0, parse_ip_address(str("127.0.0.1"))));
        port = v4.local_port();
        listener_entry& l = listener_list().emplace_back();
        l.type = listener_protocol::sip;
        ASSERT_TRUE(l.listener.listen(0, parse_ip_address(str("127.0.0.1"))));
        tcp_port = l.port();
        pbxsrv_flush();
    }
    void TearDown() override {
        reset_registrar();
        listener_list().clear();
    }

    // sipp's exit status (0: every call got what it checks).
    int run(const std::string& steps, const std::string& options, const char* transport = "u1") {
        write_text("scenario.xml", sipp_scenario("reg", steps));
        bool tcp = std::string(transport) == "t1";
        return sipp_run_status(sipp("-sf scenario.xml -m 1 " + options + " -t " + transport + " -i 127.0.0.1 -p " +
                                    std::to_string(claimed_loopback_port()) + " 127.0.0.1:" +
                                    std::to_string(tcp ? tcp_port : port)));
    }
    // A SIP listener with TLS (the default certificate: localhost and
    // 127.0.0.1 under "Test Root", root.pem for the peers).
    int add_tls_listener() {
        install_web_test_certificates();
        listener_entry& l = listener_list().emplace_back();
        l.type = listener_protocol::sip;
        l.tls = true;
        EXPECT_TRUE(l.listener.listen(0, parse_ip_address(str("127.0.0.1")), true));
        return l.port();
    }
    // The settings of baresip as extension 41, registering through the
    // server's port over UDP, or over TLS given the test root.
    static void write_phone(int server_port, bool tls) {
        const int phone_port = free_port_block(phone_ports_start(), 2, 2);
        ASSERT_GT(phone_port, 0);
        ASSERT_TRUE(write_baresip_signalling_config("phone", phone_port, tls ? "sip_cafile root.pem\n" : ""));
        const std::string transport = tls ? ";transport=tls" : "";
        write_text("phone/accounts", "<sip:41@pbx.example" + transport + ">;auth_pass=secret41;outbound=\"sip:127.0.0.1:" +
                                         std::to_string(server_port) + transport + "\";regint=600;mwi=no\n");
    }
    // baresip as extension 41 with its password "secret41", in "phone/".
    bool start_baresip(peer_process& phone) {
        write_phone(port, false);
        if (::testing::Test::HasFatalFailure()) return false;
        return phone.start(baresip_command("phone"), "phone.log");
    }
    // Serves until `done` or for at most `seconds`.
    template <class F>
    static void served_until(F done, int seconds) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done() && std::chrono::steady_clock::now() < end) serve_pass();
    }
    // After 41's SIP password changed from "secret41" to `now`, with
    // baresip registered in `phone`: baresip's un-REGISTER carries the old
    // password and is refused, so its binding stays until it runs out; sipp
    // registers with the new password and is refused with the old.
    void expect_only_the_new_password(peer_process& phone, const std::string& now) {
        pbxsrv_flush();
        phone.terminate();
        served_until([&] { return !phone.running(); }, 10);
        phone.stop();
        EXPECT_EQ(bindings_of(a41), 1) << "the un-REGISTER with the old password was refused";
        const std::string contact = "Contact: <sip:41@[local_ip]:[local_port]>\nExpires: 600\n";
        EXPECT_EQ(run(reg_with_digest("41", "41", contact, reg_recv("200") + "  <Reference variables=\"w\"/>\n"),
                      "-au 41 -ap " + now),
                  0);
        EXPECT_EQ(run(reg_with_digest("41", "41", contact, reg_recv("401") + "  <Reference variables=\"w\"/>\n"),
                      "-au 41 -ap secret41"),
                  0);
    }
    static int bindings_of(int32_t account) {
        return memory_table(table_id::registrations).count(str("tuser"), str(account, 0), str("event"), str());
    }

    int32_t domain = 0, a40 = 0, a41 = 0;
    int port = 0;
    int tcp_port = 0;
};

}  // namespace

TEST_F(registrations_interop, sipp_registers_with_digest) {
    const std::string contact = "Contact: <sip:40@[local_ip]:[local_port]>\nExpires: 600\n";
    // 600 is clamped to max_expires (360) and spread by two seconds.
    std::string granted = reg_recv("200", reg_check("Contact", "expires=(35[89]|36[012])", "c") +
                                              reg_check("Date", "GMT", "d")) +
                          "  <Reference variables=\"w,c,d\"/>\n";
    EXPECT_EQ(run(reg_with_digest("40", "40", contact, granted), "-au 40 -ap secret40"), 0);
    EXPECT_EQ(bindings_of(a40), 1);

    // A wrong password is refused.
    std::string refused = reg_recv("401") + "  <Reference variables=\"w\"/>\n";
    EXPECT_EQ(run(reg_with_digest("40", "40", contact, refused), "-au 40 -ap guess"), 0);

    // A phone of 40 cannot register for 41.
    std::string other = reg_recv("403") + "  <Reference variables=\"w\"/>\n";
    EXPECT_EQ(run(reg_with_digest("40", "41", contact, other), "-au 40 -ap secret40"), 0);
    EXPECT_EQ(bindings_of(a41), 0);

    // An account without a password never registers: refused (401 or 403).
    std::string never = reg_recv("401", "", " optional=\"true\" next=\"end\"") + reg_recv("403") +
                        "  <label id=\"end\"/>\n  <Reference variables=\"w\"/>\n";
    EXPECT_EQ(run(reg_with_digest("42", "42", contact, never), "-au 42 -ap none"), 0);
    EXPECT_EQ(memory_table(table_id::registrations).count(str("fuser"), str(find_account(domain, str("42")), 0)), 0);

    // An unknown user is challenged in the realm of its host as a known one
    // is, and its answer refused as a wrong password is: nothing tells
    // which names exist.
    std::string unknown =
        reg_with_digest("99", "99", contact,
                        reg_recv("401", reg_check("Warning", "Password does not match", "p")) +
                            "  <Reference variables=\"w,p\"/>\n");
    EXPECT_EQ(run(unknown, "-au 99 -ap guess"), 0);

    // A subscription to presence: 489.
    std::string presence =
        reg_send(reg_request("SUBSCRIBE", "1", "40", "41", "Event: presence\nContact: <sip:40@[local_ip]:[local_port]>\n")) +
        reg_recv("401", reg_check("WWW-Authenticate", "realm", "w"), " auth=\"true\"") +
        reg_send(reg_request("SUBSCRIBE", "2", "40", "41",
                             "Event: presence\nContact: <sip:40@[local_ip]:[local_port]>\n[authentication]\n")) +
        reg_recv("489") + "  <Reference variables=\"w\"/>\n";
    EXPECT_EQ(run(presence, "-au 40 -ap secret40"), 0);
}

// RFC 3261 section 10.2.2: the phone removes its binding with the same
// Contact and ";expires=0"; the pass of its authentication still holds, so
// the un-REGISTER is answered 200 without a new challenge and the row goes.
TEST_F(registrations_interop, an_unregister_needs_no_new_challenge) {
    const std::string contact = "Contact: <sip:40@[local_ip]:[local_port]>\nExpires: 600\n";
    std::string steps =
        reg_with_digest("40", "40", contact, reg_recv("200")) +
        reg_send(reg_request("REGISTER", "3", "40", "40", "Contact: <sip:40@[local_ip]:[local_port]>;expires=0\n")) +
        reg_recv("200") + "  <Reference variables=\"w\"/>\n";
    EXPECT_EQ(run(steps, "-au 40 -ap secret40"), 0);
    EXPECT_EQ(bindings_of(a40), 0);
}

// Over TCP the registrar grants nat_tcp2 (60 s), whatever the phone asks,
// and the binding lasts no longer than its connection.
TEST_F(registrations_interop, over_tcp_the_binding_lasts_a_minute) {
    const std::string contact = "Contact: <sip:40@[local_ip]:[local_port];transport=tcp>\nExpires: 600\n";
    std::string granted = reg_recv("200", reg_check("Contact", "expires=(5[89]|6[012])", "c")) +
                          "  <Reference variables=\"w,c\"/>\n";
    EXPECT_EQ(run(reg_with_digest("40", "40", contact, granted), "-au 40 -ap secret40", "t1"), 0);
    // sipp closed its connection: the binding went with it, and its row.
    EXPECT_EQ(bindings_of(a40), 0);
}

TEST_F(registrations_interop, the_sixth_contact_is_too_many) {
    for (int i = 1; i <= 6; ++i) {
        std::string contact = "Contact: <sip:40@[local_ip]:" + std::to_string(6000 + i) + ">\nExpires: 600\n";
        std::string final = i <= 5 ? reg_recv("200") : reg_recv("403", reg_check("CSeq", "REGISTER", "x"));
        EXPECT_EQ(run(reg_with_digest("40", "40", contact, final + "  <Reference variables=\"w\"/>\n" +
                                                               (i <= 5 ? "" : "  <Reference variables=\"x\"/>\n")),
                      "-au 40 -ap secret40"),
                  0)
            << i;
    }
    EXPECT_EQ(bindings_of(a40), 5);
}

// Once the subscription is answered, the control half sends a
// message-waiting NOTIFY to it: sipp gets it in the dialog, from the
// address and port it subscribed to, with the Contact filled in.
TEST_F(registrations_interop, a_subscribed_phone_gets_the_notify) {
    static bool notify_posted;
    notify_posted = false;
    serve_also = [] {
        if (notify_posted) return;
        srv_run_mutex.lock("a_subscribed_phone_gets_the_notify", 1);
        for (const auto& [call_id, b] : reg_instances()) {
            if (!b.answered || !(b.event == "message-summary")) continue;
            post_send_notify(call_id, str("message-summary"), str("application/simple-message-summary"),
                             str("Messages-Waiting: yes\r\n"));
            notify_posted = true;
        }
        srv_run_mutex.unlock("a_subscribed_phone_gets_the_notify", 1);
    };
    const std::string subscribe = "Event: message-summary\nExpires: 300\nContact: <sip:40@[local_ip]:[local_port]>\n";
    std::string steps =
        reg_send(reg_request("SUBSCRIBE", "1", "40", "40", subscribe)) +
        reg_recv("401", reg_check("WWW-Authenticate", "realm", "w"), " auth=\"true\"") +
        reg_send(reg_request("SUBSCRIBE", "2", "40", "40", subscribe + "[authentication]\n")) + reg_recv("200") +
        "  <recv request=\"NOTIFY\" crlf=\"true\"><action>\n" +
        reg_check("Subscription-State", "active;expires=[0-9]+", "s") + reg_check("Event", "message-summary", "e") +
        reg_check("Contact", "sip:127\\.0\\.0\\.1:[0-9]+;transport=udp", "c") +
        "  </action></recv>\n" +
        reg_send("SIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n[last_To:]\n[last_Call-ID:]\n[last_CSeq:]\n"
                 "Content-Length: 0\n") +
        "  <Reference variables=\"w,s,e,c\"/>\n";
    EXPECT_EQ(run(steps, "-au 40 -ap secret40"), 0);
    serve_also = nullptr;
    EXPECT_TRUE(notify_posted);
}

// Message waiting from the voicemail state: a phone that subscribes to
// "message-summary" gets the current state at once, then one NOTIFY for
// each change of its box (a recount without change sends none): a new
// message ("yes", 1/0 (0/0)), then that message heard ("no", 0/1 (0/0)).
TEST_F(registrations_interop, a_subscriber_gets_the_voicemail_state_once_per_change) {
    registration_request_services_to_install().notify_new_voicemail = notify_new_voicemail;
    static int stage;
    static int32_t owner, message;
    stage = 0;
    owner = a40;
    serve_also = [] {
        db_table& regs = memory_table(table_id::registrations);
        if (stage == 0) {
            int32_t row = regs.find2(str("fuser"), str(owner, 0), str("event"), str("message-summary"));
            if (row == 0 || regs.get(row, str("ct")).empty()) return;
            message = reg_new_message(owner);
            update_mwi(owner);
            update_mwi(owner);
            stage = 1;
        } else if (stage == 1) {
            memory_table(table_id::messages).set(message, str("new"), str("false"), db_write::none);
            update_mwi(owner);
            stage = 2;
        }
    };
    auto notify = [](const char* waiting, const char* state) {
        return std::string("  <recv request=\"NOTIFY\" crlf=\"true\"><action>\n") +
               reg_check("Event", "message-summary", "e") +
               "    <ereg regexp=\"Messages-Waiting: " + waiting + "\" search_in=\"body\" check_it=\"true\" "
               "assign_to=\"m\"/>\n" +
               (*state ? std::string("    <ereg regexp=\"Voice-Message: ") + state +
                             "\" search_in=\"body\" check_it=\"true\" assign_to=\"v\"/>\n"
                       : std::string()) +
               "  </action></recv>\n" +
               reg_send("SIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n[last_To:]\n[last_Call-ID:]\n[last_CSeq:]\n"
                        "Content-Length: 0\n");
    };
    const std::string subscribe = "Event: message-summary\nExpires: 300\nContact: <sip:40@[local_ip]:[local_port]>\n";
    std::string steps =
        reg_send(reg_request("SUBSCRIBE", "1", "40", "40", subscribe)) +
        reg_recv("401", reg_check("WWW-Authenticate", "realm", "w"), " auth=\"true\"") +
        reg_send(reg_request("SUBSCRIBE", "2", "40", "40", subscribe + "[authentication]\n")) + reg_recv("200") +
        notify("no", "") + notify("yes", "1/0 \\(0/0\\)") + notify("no", "0/1 \\(0/0\\)") +
        "  <Reference variables=\"w,e,m,v\"/>\n";
    EXPECT_EQ(run(steps, "-au 40 -ap secret40"), 0);
    serve_also = nullptr;
    registration_request_services_to_install().notify_new_voicemail = nullptr;
    EXPECT_EQ(stage, 2);
    EXPECT_EQ(std::string(get_account_setting(a40, str("vm_indicator")).view()), "0/1 (0/0)");
}

// With mwi_notify "true" a registered phone that has not subscribed gets
// the summary in its registration's dialog: baresip (SIP trace on, no
// subscription of its own) receives the NOTIFY after a new message.
TEST_F(registrations_interop, with_mwi_notify_a_registered_phone_gets_the_summary) {
    registration_request_services_to_install().notify_new_voicemail = notify_new_voicemail;
    ctrl_write_setting(setting_mwi_notify, str("true"));
    peer_process phone;
    write_phone(port, false);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(phone.start(baresip_command("phone", {"-s"}), "phone.log"));
    served_until([&] { return bindings_of(a41) > 0 || !phone.running(); }, 20);
    ASSERT_EQ(bindings_of(a41), 1) << "baresip registered";
    reg_new_message(a41);
    update_mwi(a41);
    auto received = [] {
        std::string log(read_file(str("phone.log"), false).view());
        size_t notify = log.find("NOTIFY sip:");
        return notify != std::string::npos && log.find("Voice-Message: 1/0 (0/0)", notify) != std::string::npos &&
               log.find("Messages-Waiting: yes", notify) != std::string::npos;
    };
    served_until(received, 20);
    bool got = received();
    phone.terminate();
    served_until([&] { return !phone.running(); }, 10);
    phone.stop();
    registration_request_services_to_install().notify_new_voicemail = nullptr;
    EXPECT_TRUE(got) << std::string(read_file(str("phone.log"), false).view()).substr(0, 6000);
}

TEST_F(registrations_interop, baresip_registers_and_unregisters) {
    peer_process phone;
    ASSERT_TRUE(start_baresip(phone));
    served_until([&] { return bindings_of(a41) > 0 || !phone.running(); }, 20);
    EXPECT_EQ(bindings_of(a41), 1) << "baresip registered";
    // baresip unregisters when it ends (one Contact with expires=0).
    phone.terminate();
    served_until([&] { return bindings_of(a41) == 0 && !phone.running(); }, 10);
    phone.stop();
    EXPECT_EQ(bindings_of(a41), 0) << "the un-REGISTER removed the binding";
}

// A REGISTER over TLS from Python's ssl (the server verified against the
// root): challenged with 401, then accepted with digest credentials.
TEST_F(registrations_interop, python_registers_over_tls_with_digest) {
    int tls_port = add_tls_listener();
    const char* script = R"py(
import hashlib, re, socket, ssl, sys
context = ssl.create_default_context(cafile="root.pem")
s = context.wrap_socket(socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=10), server_hostname="localhost")
local = "%s:%d" % s.getsockname()
def register(cseq, extra):
    s.sendall(("REGISTER sip:pbx.example SIP/2.0\r\n"
               "Via: SIP/2.0/TLS %s;branch=z9hG4bK-tls%d;rport\r\n"
               "From: <sip:40@pbx.example>;tag=t1\r\nTo: <sip:40@pbx.example>\r\n"
               "Call-ID: tls-register\r\nCSeq: %d REGISTER\r\n"
               "Contact: <sip:40@%s;transport=tls>\r\nExpires: 600\r\n%sMax-Forwards: 70\r\n"
               "Content-Length: 0\r\n\r\n" % (local, cseq, cseq, local, extra)).encode())
    data = b""
    while b"\r\n\r\n" not in data:
        data += s.recv(65536)
    return data.decode()
first = register(1, "")
print(first.split("\r\n")[0])
challenge = re.search(r"WWW-Authenticate: Digest (.*)", first).group(1)
field = lambda name: re.search(name + r'="([^"]*)"', challenge).group(1)
realm, nonce = field("realm"), field("nonce")
md5 = lambda t: hashlib.md5(t.encode()).hexdigest()
ha1, ha2 = md5("40:%s:secret40" % realm), md5("REGISTER:sip:pbx.example")
if 'qop="auth"' in challenge:
    response = md5("%s:%s:00000001:c0ffee:auth:%s" % (ha1, nonce, ha2))
    extra = 'qop=auth,nc=00000001,cnonce="c0ffee",'
else:
    response, extra = md5("%s:%s:%s" % (ha1, nonce, ha2)), ""
second = register(2, 'Authorization: Digest username="40",realm="%s",nonce="%s",uri="sip:pbx.example",%sresponse="%s",algorithm=MD5\r\n' % (realm, nonce, extra, response))
print(second.split("\r\n")[0])
)py";
    std::string out = python("register_tls.py", script, tls_port);
    EXPECT_EQ(out.rfind("SIP/2.0 401 ", 0), 0u) << out;
    EXPECT_NE(out.find("\nSIP/2.0 200 "), std::string::npos) << out;
    // The binding went with the connection when Python closed it.
    EXPECT_EQ(bindings_of(a40), 0);
}

// baresip registers over TLS, given the root that the server's certificate
// chains to.
TEST_F(registrations_interop, baresip_registers_over_tls) {
    int tls_port = add_tls_listener();
    ASSERT_NO_FATAL_FAILURE(write_phone(tls_port, true));
    peer_process phone;
    ASSERT_TRUE(phone.start(baresip_command("phone"), "phone.log"));
    served_until([&] { return bindings_of(a41) > 0 || !phone.running(); }, 20);
    EXPECT_EQ(bindings_of(a41), 1) << "baresip registered over TLS";
    // baresip unregisters when it ends.
    phone.terminate();
    served_until([&] { return !phone.running(); }, 10);
    phone.stop();
    EXPECT_EQ(bindings_of(a41), 0);
}

// A phone subscribed to "as-feature-event" sets its forwarding and DND in the
// bodies of its SUBSCRIBE requests; the account's columns change and the
// change log keeps what was set, with the phone's address.
TEST_F(registrations_interop, sipp_sets_forwarding_from_the_phone) {
    static std::vector<std::string> dnd;
    dnd.clear();
    account_change_services_to_install().set_extension_dnd_default = [](int32_t, const str& value) {
        dnd.push_back(std::string(value.view()));
    };
    struct body_case {
        const char* body;
        const char* column;  // empty: none changes
        const char* value;
        const char* logged;
    };
    const body_case cases[] = {
        {"<SetForwarding xmlns=\"http://www.ecma-international.org/standards/ecma-323/csta/ed3\"><device>40</device>"
         "<forwardingType>forwardImmediate</forwardingType><activateForward>true</activateForward>"
         "<forwardDN>41</forwardDN></SetForwarding>",
         "cfa", "41", "Call forward to 41 set from phone"},
        {"<SetForwarding><forwardingType>forwardBusy</forwardingType><activateForward>true</activateForward>"
         "<forwardDN>42</forwardDN></SetForwarding>",
         "cfb", "42", "Call forward on busy to 42 set from phone"},
        {"<SetForwarding><forwardingType>forwardNoAns</forwardingType><activateForward>true</activateForward>"
         "<forwardDN>200</forwardDN><ringCount>4</ringCount></SetForwarding>",
         "cfn_timeout", "20", "Call forward on no answer to 200 after 20 seconds set from phone"},
        {"<x:SetForwarding xmlns:x=\"urn:x\"><x:forwardingType>forwardImmediate</x:forwardingType>"
         "<x:activateForward>false</x:activateForward></x:SetForwarding>",
         "cfa", "", "Call forward cleared from phone"},
        {"<SetDoNotDisturb><doNotDisturbOn>true</doNotDisturbOn></SetDoNotDisturb>", "", "",
         "DND set to true set from phone"},
        {"<SetForwarding><forwardingType>forwardBusy</forwardingType><activateForward>false</activateForward>"
         "</SetForwarding><SetDoNotDisturb><doNotDisturbOn>false</doNotDisturbOn></SetDoNotDisturb>",
         "cfb", "", "Call forward on busy cleared from phone"},
    };
    db_table& extensions = memory_table(table_id::extensions);
    int32_t row = memory_table(table_id::users).get(a40, str("id")).to_int();
    disk_table& log = disk_table_of(table_id::extlog);
    for (const body_case& c : cases) {
        SCOPED_TRACE(c.body);
        std::string subscribe = std::string("Event: as-feature-event\nExpires: 300\n"
                                            "Contact: <sip:40@[local_ip]:[local_port]>\n"
                                            "Content-Type: application/x-as-feature-event+xml\n");
        auto request = [&](const char* cseq, const std::string& extra) {
            std::string r = reg_request("SUBSCRIBE", cseq, "40", "40", subscribe + extra);
            r.replace(r.find("Content-Length: 0\n"), 18, std::string("Content-Length: [len]\n\n") + c.body + "\n");
            return r;
        };
        std::string steps = reg_send(request("1", "")) +
                            reg_recv("401", reg_check("WWW-Authenticate", "realm", "w"), " auth=\"true\"") +
                            reg_send(request("2", "[authentication]\n")) + reg_recv("200") +
                            "  <Reference variables=\"w\"/>\n";
        int before = log.count(str("u"), str(a40, 0));
        EXPECT_EQ(run(steps, "-au 40 -ap secret40"), 0);
        if (*c.column) {
            EXPECT_EQ(std::string(extensions.get(row, str(c.column)).view()), c.value);
        }
        ASSERT_EQ(log.count(str("u"), str(a40, 0)), before + 1);
        int entry = 0;
        for (int id : log.select(str("u"), str(a40, 0))) entry = id;
        EXPECT_EQ(std::string(log.get(entry, str("m")).view()), c.logged);
        EXPECT_EQ(std::string(log.get(entry, str("a")).view()).rfind("udp:127.0.0.1:", 0), 0u);
    }
    EXPECT_EQ(std::string(extensions.get(row, str("cfn")).view()), "200");
    EXPECT_EQ(dnd, std::vector<std::string>{"true"});
    account_change_services_to_install() = account_change_services();
}

// A new SIP password reaches the server half at once: baresip, registered
// with the old one, is challenged and refused when it registers next (its
// un-REGISTER at the end), while sipp registers with the new one; the old
// password cannot be set again.
TEST_F(registrations_interop, a_changed_password_refuses_the_old_one) {
    ctrl_write_registry(setting_password_history, str("4"), false);
    peer_process phone;
    ASSERT_TRUE(start_baresip(phone));
    served_until([&] { return bindings_of(a41) > 0 || !phone.running(); }, 20);
    ASSERT_EQ(bindings_of(a41), 1) << "baresip registered";
    set_account_settings(a41, str("password"), str("changed-Secret41"));
    expect_only_the_new_password(phone, "changed-Secret41");
    // The first password was never stored through the writer, so only the
    // new one is in the history: setting it again changes nothing.
    set_account_settings(a41, str("password"), str("changed-Secret41"));
    set_account_settings(a41, str("password"), str("secret41"));
    set_account_settings(a41, str("password"), str("changed-Secret41"));
    EXPECT_EQ(std::string(memory_table(table_id::extensions)
                              .get(memory_table(table_id::users).get(a41, str("id")).to_int(), str("password"))
                              .view()),
              "secret41");
}

// Securing an extension whose secrets are all weak replaces its SIP
// password at once: baresip, registered with the old one, is refused.
TEST_F(registrations_interop, securing_a_weak_extension_refuses_the_old_password) {
    ctrl_write_registry(setting_password_policy, str("high"), false);
    peer_process phone;
    ASSERT_TRUE(start_baresip(phone));
    served_until([&] { return bindings_of(a41) > 0 || !phone.running(); }, 20);
    ASSERT_EQ(bindings_of(a41), 1) << "baresip registered";
    secure_extension(a41, {str("127.0.0.1"), str("admin")});
    std::string now(memory_table(table_id::extensions)
                        .get(memory_table(table_id::users).get(a41, str("id")).to_int(), str("password"))
                        .view());
    ASSERT_NE(now, "secret41");
    expect_only_the_new_password(phone, now);
}

// A relay's datagram through the tunnel reaches the registrar, and its 401
// goes back to the client as a datagram frame of the tunnel.
TEST_F(registrations_interop, a_register_through_a_tunnel_is_challenged) {
    listener_entry& web = listener_list().emplace_back();
    web.type = listener_protocol::web;
    ASSERT_TRUE(web.listener.listen(0, parse_ip_address(str("127.0.0.1"))));
    int status = -1;
    std::string out = serve_while("timeout 60 python3 " + test_source_file("web/tunnel_relay.py") + " " +
                                      std::to_string(web.port()) + " register 2>&1",
                                  &status);
    EXPECT_EQ(out, "register: ok\n");
}
