// Requests to registered phones through both halves, on the loopback of the
// test's own network namespace: instant messages from one extension reach
// every phone of another (baresip, sipp), five at a time; the REFER that
// command 56 sends to a binding follows the binding's Path.
//
// The domain "pbx.example" holds extensions 201, 202 and 203 (passwords
// "secret201" ...).  The scheduler clock is the hand clock, so that the
// age of messages in flight moves only when a case says so.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../baresip_config.h"
#include "../baresip_console.h"
#include "../hand_clock.h"
#include "../loopback_ports.h"
#include "../peer_process.h"
#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/installs.h"
#include "accounts/instant_messages.h"
#include "accounts/user_creation.h"
#include "channel/installs.h"
#include "channel/item_tags.h"
#include "channel/message.h"
#include "channel/queues.h"
#include "channel/srv_commands.h"
#include "db/schema.h"
#include "media/in_dialog_commands.h"
#include "net/listening_ports.h"
#include "net/udp_socket.h"
#include "sip/registrar.h"
#include "sip_peers.h"
#include "sipp_messages.h"
#include "system/memory_report.h"

namespace {

// The start lines of the packets of a PDML dissection.
std::string request_lines(const std::string& pdml) {
    std::string out;
    for (size_t at = pdml.find("-Line: "); at != std::string::npos; at = pdml.find("-Line: ", at + 1))
        out += pdml.substr(at, pdml.find('"', at) - at) + "\n";
    return out;
}

int32_t im_extension(int32_t domain, const std::string& name) {
    int32_t account = create_user(domain, 0, {str(name.c_str())}, str("extensions"), true, false).to_int();
    db_table& extensions = memory_table(table_id::extensions);
    int32_t row = extensions.new_row(false);
    extensions.set(row, str("password"), str(("secret" + name).c_str()), db_write::none);
    memory_table(table_id::users).set(account, str("id"), str(row, 0), db_write::none);
    return account;
}

// The challenge and the answer of a REGISTER from sipp as `user` with the
// Contact and extra lines; then `final`.
std::string im_register(const std::string& user, const std::string& lines, const std::string& final) {
    auto request = [&](const char* cseq, const char* auth) {
        return "  <send><![CDATA[\nREGISTER sip:[remote_ip]:[remote_port] SIP/2.0\n"
               "Via: SIP/2.0/UDP [local_ip]:[local_port];branch=[branch];rport\n"
               "From: <sip:" +
               user + "@pbx.example>;tag=[call_number]\nTo: <sip:" + user +
               "@pbx.example>\n"
               "Call-ID: [call_id]\nCSeq: " +
               cseq + " REGISTER\n" + lines + auth +
               "Expires: 600\nMax-Forwards: 70\nContent-Length: 0\n\n]]></send>\n";
    };
    return request("1", "") + "  <recv response=\"401\" auth=\"true\"/>\n" + request("2", "[authentication]\n") + final;
}

// A header check of a received request.
std::string im_check(const char* header, const char* regexp, const char* name) {
    return std::string("    <ereg regexp=\"") + regexp + "\" search_in=\"hdr\" header=\"" + header +
           ":\" check_it=\"true\" assign_to=\"" + name + "\"/>\n";
}

const char* const ok_answer =
    "  <send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n[last_To:];tag=[pid]\n[last_Call-ID:]\n"
    "[last_CSeq:]\nContent-Length: 0\n\n]]></send>\n";

class instant_messages_interop : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(enter_sip_case());
        if (IsSkipped()) return;
        use_hand_clock();
        init_tables();
        install_accounts();
        install_channel();
        set_srv_command_handler(srv_command::soap_send_refer, soap_send_refer);
        post_all_settings();
        create_domain({str("pbx.example")});
        domain = find_domain_exact(str("pbx.example"));
        a201 = im_extension(domain, "201");
        a202 = im_extension(domain, "202");
        a203 = im_extension(domain, "203");
        reset_instant_messages();
        ipfilter_add_address(ip_adr::from_bytes(parse_ip_address(str("127.0.0.1")), 0), 32, true,
                             ipfilter_transport::sip_udp, 0, str());
        udp_socket& v4 = sip_udp_sockets()[0];
        ASSERT_TRUE(v4.open(0, parse_ip_address(str("127.0.0.1"))));
        port = v4.local_port();
        pbxsrv_flush();
    }
    void TearDown() override {
        serve_also = nullptr;
        reset_registrar();
        reset_instant_messages();
    }
    static int bindings_of(int32_t account) {
        return memory_table(table_id::registrations).count(str("tuser"), str(account, 0), str("event"), str());
    }
    template <class F>
    static bool served_until(F done, int seconds) {
        for (int i = 0; i < seconds * 100 && !done(); ++i) serve_pass();
        return done();
    }
    // sipp at the local port, the scenario in `file`; its exit status.
    int sipp_run(const char* file, const std::string& steps, const std::string& options, int local_port) {
        write_text(file, sipp_scenario("im", steps));
        int status = -1;
        std::string errors = std::string(file) + ".errors";
        std::string out = serve_while(sipp(std::string("-sf ") + file + " " + options + " -t u1 -i 127.0.0.1 -p " +
                                               std::to_string(local_port) + " 127.0.0.1:" + std::to_string(port),
                                           5000, errors.c_str()),
                                      &status);
        int code = std::atoi(out.c_str());
        if (code != 0) ADD_FAILURE() << "sipp " << file << ": " << serve_while("head -c 3000 " + errors, &status);
        return code;
    }
    // baresip as `user` in directory `dir`, its console on `console_port`;
    // the console prints the messages the phone receives to the last peer
    // that spoke to it.  With `sender` the phone's current contact is 202.
    bool start_phone(peer_process& phone, const std::string& dir, const std::string& user, int console_port,
                     bool sender = false) {
        EXPECT_EQ(system(("rm -rf " + dir + " && mkdir -p " + dir).c_str()), 0);
        std::string config = "module_app menu.so\nmodule cons.so\ncons_listen 127.0.0.1:" + std::to_string(console_port) + "\n";
        if (sender) {
            config += "module_app\tcontact.so\n";
            write_text((dir + "/contacts").c_str(), "\"202\" <sip:202@pbx.example>\n");
            write_text((dir + "/current_contact").c_str(), "sip:202@pbx.example");
        }
        const int sip_port = free_port_block(phone_ports_start(), 2, 2);
        if (sip_port == 0 || !write_baresip_signalling_config(dir, sip_port, config)) return false;
        write_text((dir + "/accounts").c_str(), "<sip:" + user + "@pbx.example>;auth_pass=secret" + user +
                                                    ";outbound=\"sip:127.0.0.1:" + std::to_string(port) +
                                                    "\";regint=600;mwi=no\n");
        return phone.start(baresip_command(dir), dir + ".log");
    }
    static std::string log_of(const std::string& dir) {
        std::ifstream in(dir + ".log");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static std::string ctd() {
        std::string report(get_meminfo().view());
        size_t at = report.find("\"ctd\":");
        return at == std::string::npos ? report : report.substr(at + 6, report.find('}', at) - at - 5);
    }

    int32_t domain = 0, a201 = 0, a202 = 0, a203 = 0;
    int port = 0;
};

}  // namespace

// baresip 201 sends a MESSAGE to 202, whose two baresip phones both print
// it; then sipp, registered as 201, sends one with a Subject, which both
// phones get too (seen on the wire by tshark).  The phones' answers free
// the places in flight.
TEST_F(instant_messages_interop, a_message_reaches_both_phones_of_the_recipient) {
    peer_process first, second, sender;
    const int console1 = claimed_loopback_port(), console2 = claimed_loopback_port(), console = claimed_loopback_port();
    ASSERT_TRUE(start_phone(first, "b1", "202", console1));
    ASSERT_TRUE(start_phone(second, "b2", "202", console2));
    ASSERT_TRUE(served_until([&] { return bindings_of(a202) == 2; }, 20)) << log_of("b1") << log_of("b2");
    ASSERT_TRUE(start_phone(sender, "a", "201", console, true));
    ASSERT_TRUE(served_until([&] { return bindings_of(a201) == 1; }, 20)) << log_of("a");
    phone_console b1(console1), b2(console2), a(console);
    ASSERT_TRUE(served_until([&] { return b1.shows("Help") && b2.shows("Help") && a.shows("Help"); }, 10));
    sip_capture capture;
    ASSERT_TRUE(capture.start(port, port));
    a.send("/message Hello from 201\n");
    const std::string hello = "sip:201@pbx.example: \"Hello from 201\"";
    EXPECT_TRUE(served_until([&] { return b1.shows(hello) && b2.shows(hello); }, 20))
        << a.printed() << b1.printed() << b2.printed();

    // sipp as a second phone of 201, then a MESSAGE with a Subject from the
    // port it registered from.
    const int sipp_port = claimed_loopback_port();
    EXPECT_EQ(
        sipp_run("register.xml",
                 im_register("201", "Contact: <sip:201@[local_ip]:[local_port]>\n", "  <recv response=\"200\"/>\n"),
                 "-m 1 -au 201 -ap secret201", sipp_port),
        0);
    std::string steps =
        "  <send><![CDATA[\nMESSAGE sip:202@pbx.example SIP/2.0\n"
        "Via: SIP/2.0/UDP [local_ip]:[local_port];branch=[branch];rport\n"
        "From: <sip:201@pbx.example>;tag=[call_number]\nTo: <sip:202@pbx.example>\nCall-ID: [call_id]\n"
        "CSeq: 1 MESSAGE\nSubject: Lunch at noon\nContent-Type: text/plain\nMax-Forwards: 70\n"
        "Content-Length: [len]\n\nSecond hello\n]]></send>\n"
        "  <recv response=\"200\"/>\n";
    EXPECT_EQ(sipp_run("subject.xml", steps, "-m 1", sipp_port), 0);
    EXPECT_TRUE(served_until([&] { return b1.shows("Second hello") && b2.shows("Second hello"); }, 20))
        << b1.printed() << b2.printed();
    // On the wire: the two relayed MESSAGEs of each kind, From the sender's
    // name-addr, and the Subject on the second pair (and on sipp's own).
    EXPECT_TRUE(capture.until("Subject: Lunch at noon", 3)) << request_lines(capture.pdml);
    EXPECT_TRUE(capture.until("From: &quot;201&quot; &lt;sip:201@pbx.example&gt;", 4));
    capture.stop();
    EXPECT_TRUE(served_until([] { return ctd() == R"({"sent_messages":0,"waiting_messages":0})"; }, 10)) << ctd();
    // The phones unregister as they end.
    for (peer_process* phone : {&first, &second, &sender}) phone->terminate();
    served_until([&] { return !first.running() && !second.running() && !sender.running(); }, 10);
}

// A sipp phone registered as 203 that never answers MESSAGE, but for the
// fifth: six messages give five in flight and one waiting; the answer posts
// the sixth; a second later the unanswered ones are dropped.
TEST_F(instant_messages_interop, five_messages_fly_to_a_silent_phone) {
    const int phone_port = claimed_loopback_port();
    ASSERT_EQ(
        sipp_run("register.xml",
                 im_register("203", "Contact: <sip:203@[local_ip]:[local_port]>\n", "  <recv response=\"200\"/>\n"),
                 "-m 1 -au 203 -ap secret203", phone_port),
        0);
    ASSERT_EQ(bindings_of(a203), 1);
    // Each MESSAGE is a call of the phone: the fifth is answered, the
    // others are not.
    std::string steps = std::string("  <recv request=\"MESSAGE\"><action>\n") +
                        im_check("From", "sip:201@pbx\\.example", "f") +
                        "    <assignstr assign_to=\"s\" value=\"[call_number]\"/>\n"
                        "    <todouble assign_to=\"n\" variable=\"s\"/>\n"
                        "    <test assign_to=\"fifth\" variable=\"n\" compare=\"equal\" value=\"5\"/>\n"
                        "  </action></recv>\n"
                        "  <nop next=\"answer\" test=\"fifth\"/>\n"
                        "  <nop next=\"end\"/>\n"
                        "  <label id=\"answer\"/>\n" +
                        ok_answer + "  <label id=\"end\"/>\n  <Reference variables=\"f,s\"/>\n";
    static std::string while_waiting;
    while_waiting.clear();
    static int listening_port;
    listening_port = phone_port;
    static int32_t sender, recipient;
    sender = a201;
    recipient = a203;
    serve_also = [] {
        if (!while_waiting.empty() || !udp_port_bound(listening_port)) return;
        for (int i = 1; i <= 6; ++i)
            send_instant_message(sender, recipient, str(std::to_string(i).c_str()), str("text/plain"), str());
        while_waiting = ctd();
    };
    EXPECT_EQ(sipp_run("silent.xml", steps, "-m 6", phone_port), 0);
    serve_also = nullptr;
    EXPECT_EQ(while_waiting, R"({"sent_messages":5,"waiting_messages":1})");
    // The fifth was answered, the sixth flew: four old ones and the sixth.
    EXPECT_EQ(ctd(), R"({"sent_messages":5,"waiting_messages":0})");
    advance_clock_ms(1001);
    send_instant_message(a201, a203, str("later"), str("text/plain"), str());
    EXPECT_EQ(ctd(), R"({"sent_messages":1,"waiting_messages":0})");
}

// Command 56 naming a binding: the REFER goes outside any dialog to the
// binding registered through a proxy's Path (with lr): its Route is the
// Path, its Request-URI the contact.
TEST_F(instant_messages_interop, a_refer_follows_the_path_of_the_binding) {
    const int phone_port = claimed_loopback_port();
    const std::string lines = "Path: <sip:edge@127.0.0.1:" + std::to_string(phone_port) +
                              ";lr>\nContact: <sip:202@[local_ip]:[local_port];ob>\n";
    ASSERT_EQ(sipp_run("register.xml", im_register("202", lines, "  <recv response=\"200\"/>\n"),
                       "-m 1 -au 202 -ap secret202", phone_port),
              0);
    str binding;
    for (const auto& [call_id, b] : reg_instances()) binding = call_id;
    ASSERT_FALSE(binding.empty());
    static str command;
    msg_writer w;
    w.open(srv_command::soap_send_refer);
    w.text(msg_tag::port, "-1");
    w.text(msg_tag::registration_call_id, binding);
    w.text(msg_tag::from, "<sip:202@pbx.example>");
    w.text(msg_tag::to, "<sip:201@pbx.example>");
    command = w.take();
    static int listening_port;
    listening_port = phone_port;
    serve_also = [] {
        if (command.empty() || !udp_port_bound(listening_port)) return;
        pbxsrv_post(command);
        command = str();
    };
    const std::string uri = "sip:202@127\\.0\\.0\\.1:" + std::to_string(phone_port) + ";ob";
    std::string steps =
        "  <recv request=\"REFER\"><action>\n" +
        im_check("Route", ("^ *&lt;sip:edge@127\\.0\\.0\\.1:" + std::to_string(phone_port) + ";lr&gt;$").c_str(), "r") +
        im_check("Refer-To", "^ *&lt;sip:201@pbx\\.example&gt;$", "t") +
        im_check("From", "^ *&lt;sip:202@pbx\\.example&gt;;tag=", "f") + "    <ereg regexp=\"^REFER " + uri +
        " SIP/2\\.0\" search_in=\"msg\" check_it=\"true\" assign_to=\"u\"/>\n"
        "  </action></recv>\n" +
        "  <send><![CDATA[\nSIP/2.0 202 Accepted\n[last_Via:]\n[last_From:]\n[last_To:];tag=[pid]\n"
        "[last_Call-ID:]\n[last_CSeq:]\nContent-Length: 0\n\n]]></send>\n"
        "  <Reference variables=\"r,t,f,u\"/>\n";
    EXPECT_EQ(sipp_run("refer.xml", steps, "-m 1", phone_port), 0);
}
