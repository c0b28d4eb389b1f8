// The road of a received SIP packet through both halves against sipp on
// the loopback of the test's own network namespace: the control half reads
// it, the server half's receive path filters, answers keep-alives and
// rewrites the Via, and the control half writes the answer (message 58) to
// the socket or connection of the packet's key.  A test responder stands
// after the receive path and answers every request it gets with 200
// "Seen" and a small body; tshark checks what went over the wire.
#include <gtest/gtest.h>
#include <sched.h>

#include <cstring>
#include <string>
#include <vector>

#include "../log_capture.h"
#include "channel/message.h"
#include "channel/reports.h"
#include "channel/srv_commands.h"
#include "net/listening_ports.h"
#include "sip/installs.h"
#include "sip/receive_path.h"
#include "../sip/registrar_util.h"
#include "sip/registrar.h"
#include "sip_peers.h"
#include "sipp_messages.h"
#include "system/ipfilter.h"
#include "system/registry.h"
#include "web/installs.h"

namespace {
std::vector<std::string>& responder_saw() {
    static std::vector<std::string> s;
    return s;
}

// After the receive path: answer with 200 "Seen", a text body and the
// request's Via as the path left it, back through the request's key.
void seen_responder(sip_message& m) {
    responder_saw().push_back(std::string(transport_name(m.transport).view()) + " " + std::string(m.method.view()));
    sip_message answer = sip_message::response(200, str("Seen"), m);
    answer.bodies().emplace_back(str("seen by the responder\r\n"), str("text/plain"));
    send_sip_via_ctrl(0, 1024, m.connection, m.source, answer.print(transport_name(m.transport)), m.cseq_method(), 0,
                      false);
}

void interop_setting(int index, const str& value) {
    srv_soap_dispatch(msg_item(60, msg_item(85, setting_name(index)) + msg_item(159, value)));
}

// One request and, unless `answer` is empty, the answer whose first line
// and Via it checks.  The Via's sent-by is a name, so the receive path must
// add received; ";rport" asks for the port.
std::string request_scenario(const char* method, const char* extra_header, const char* answer,
                             const char* via_check) {
    std::string s = std::string(R"(  <send><![CDATA[
)") + method + R"( sip:pbx@[remote_ip]:[remote_port] SIP/2.0
Via: SIP/2.0/[transport] sipp.invalid:[local_port];branch=[branch];rport
From: <sip:alice@example.com>;tag=[call_number]
To: <sip:pbx@example.com>
Call-ID: [call_id]
CSeq: 1 )" + method + "\n" + extra_header + R"(
Max-Forwards: 70
Content-Length: 0

]]></send>
)";
    if (*answer) {
        s += std::string(R"(  <recv response="200"><action>
    <ereg regexp="^SIP/2\.0 200 )") + answer + R"(" search_in="msg" check_it="true" assign_to="a"/>
    <ereg regexp=")" + via_check + R"(" search_in="hdr" header="Via:" check_it="true" assign_to="v"/>
  </action></recv>
  <Reference variables="a,v"/>
)";
    }
    return sipp_scenario("receive path", s);
}

class sip_receive_interop_test : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(enter_sip_case());
        if (IsSkipped()) return;
        responder_saw().clear();
        sip_receive_services_to_install().request = seen_responder;
        str agents;
        ctrl_read_registry(setting_blacklist_user_agent, agents);
        interop_setting(setting_blacklist_user_agent, agents);
        for (int i : {setting_log_sip_register, setting_log_sip_subnot, setting_log_sip_dialog, setting_log_sip_other})
            interop_setting(i, str("false"));
        interop_setting(setting_ignore_wrong_domain, str("false"));
        // One port number for IPv4 and IPv6, so one capture filter serves both.
        udp_socket& v4 = sip_udp_sockets()[0];
        ASSERT_TRUE(v4.open(0, parse_ip_address(str("127.0.0.1"))));
        port = v4.local_port();
        has_ipv6 = sip_udp_sockets()[1].open(port, parse_ip_address(str("::1")), false);
        listener_entry& l = listener_list().emplace_back();
        l.type = listener_protocol::sip;
        ASSERT_TRUE(l.listener.listen(0, parse_ip_address(str("127.0.0.1"))));
        tcp_port = l.port();
    }
    // Later cases of the process get their requests handled by the server
    // again.
    void TearDown() override { sip_receive_services_to_install().request = nullptr; }
    // sipp's exit status for one run of the scenario (0: it got what it checks).
    int run_sipp(const std::string& scenario, const char* transport, const char* local, const char* remote,
                 int remote_port, int wait_ms = 3000) {
        write_text("scenario.xml", scenario);
        int status = -1;
        std::string out = serve_while(sipp(std::string("-sf scenario.xml -m 1 -t ") + transport + " -i " + local +
                                               " -p " + std::to_string(claimed_loopback_port()) + " " + remote + ":" +
                                               std::to_string(remote_port),
                                           wait_ms),
                                      &status);
        return std::atoi(out.c_str());
    }
    int port = 0;
    int tcp_port = 0;
    bool has_ipv6 = false;
};
}  // namespace

TEST_F(sip_receive_interop_test, keep_alives_and_answers_leave_by_the_right_socket_with_received_and_rport) {
    sip_capture capture;
    ASSERT_TRUE(capture.start(port, tcp_port));
    const char* via4 = "sipp\\.invalid:[0-9]+;branch=[^;]+;rport=[0-9]+;received=127\\.0\\.0\\.1$";
    EXPECT_EQ(run_sipp(request_scenario("NOTIFY", "Event: keep-alive", "Keep Alive", "sipp\\.invalid"), "u1",
                       "127.0.0.1", "127.0.0.1", port),
              0);
    // Over TCP the NOTIFY is an ordinary one: the responder answers it.
    EXPECT_EQ(run_sipp(request_scenario("NOTIFY", "Event: keep-alive", "Seen", via4), "t1", "127.0.0.1", "127.0.0.1",
                       tcp_port),
              0);
    EXPECT_EQ(run_sipp(request_scenario("OPTIONS", "User-Agent: phone/1.0", "Seen", via4), "u1", "127.0.0.1",
                       "127.0.0.1", port),
              0);
    if (has_ipv6) {
        EXPECT_EQ(run_sipp(request_scenario("NOTIFY", "o: Keep-Alive", "Keep Alive", "sipp\\.invalid"), "u1", "::1",
                           "[::1]", port),
                  0);
        EXPECT_EQ(run_sipp(request_scenario("OPTIONS", "", "Seen",
                                            "sipp\\.invalid:[0-9]+;branch=[^;]+;rport=[0-9]+;received=::1$"),
                           "u1", "::1", "[::1]", port),
                  0);
    }
    EXPECT_TRUE(capture.until("name=\"sip.Status-Line\"", has_ipv6 ? 5 : 3));
    capture.stop();
    ASSERT_EQ(responder_saw().size(), has_ipv6 ? 3u : 2u);
    EXPECT_EQ(responder_saw()[0], "tcp NOTIFY");
    EXPECT_EQ(responder_saw()[1], "udp OPTIONS");

    // Each answer on the wire: from the family of its request, with a
    // Content-Length that counts its body.
    const std::string& pdml = capture.pdml;
    int answers = 0;
    for (size_t at = pdml.find("<packet>"); at != std::string::npos;) {
        size_t next = pdml.find("<packet>", at + 1);
        std::string packet = pdml.substr(at, next == std::string::npos ? std::string::npos : next - at);
        at = next;
        if (packet.find("show=\"SIP/2.0 200 ") == std::string::npos) continue;
        ++answers;
        bool v6 = packet.find("name=\"ipv6.src\"") != std::string::npos;
        bool v4 = packet.find("name=\"ip.src\" showname=\"Source Address: 127.0.0.1\"") != std::string::npos;
        EXPECT_TRUE(v4 != v6) << packet;
        if (v6) {
            EXPECT_NE(packet.find("show=\"::1\""), std::string::npos) << packet;
        }
        size_t length = packet.find("name=\"sip.Content-Length\"");
        ASSERT_NE(length, std::string::npos) << packet;
        size_t show = packet.find("show=\"", length) + 6;
        int announced = std::stoi(packet.substr(show, packet.find('"', show) - show));
        size_t body = packet.find("name=\"sip.msg_body\"");
        int size = 0;
        if (body != std::string::npos) {
            size_t s = packet.find("size=\"", body) + 6;
            size = std::stoi(packet.substr(s, packet.find('"', s) - s));
        }
        EXPECT_EQ(announced, size) << packet;
        bool keep_alive = packet.find("SIP/2.0 200 Keep Alive") != std::string::npos;
        EXPECT_EQ(size, keep_alive ? 0 : 23) << packet;
    }
    EXPECT_EQ(answers, has_ipv6 ? 5 : 3);
}

TEST_F(sip_receive_interop_test, scanners_and_blocked_sources_get_nothing) {
    log_capture log(log_category::sip, 9);
    // Sent without waiting: sipp ends after its request.
    EXPECT_EQ(run_sipp(request_scenario("OPTIONS", "User-Agent: friendly-scanner", "", ""), "u1", "127.0.0.1",
                       "127.0.0.1", port),
              0);
    EXPECT_EQ(run_sipp(request_scenario("OPTIONS", "User-Agent: sipcli/1.8", "", ""), "u1", "127.0.0.1", "127.0.0.1",
                       port),
              0);
    for (int i = 0; i < 20; ++i) serve_pass();
    EXPECT_TRUE(responder_saw().empty());
    std::string lines = log.text();
    EXPECT_NE(lines.find("Traffic from 127.0.0.1 ignored because of user-agent friendly-scanner"), std::string::npos)
        << lines;
    EXPECT_NE(lines.find("Traffic from 127.0.0.1 ignored because of user-agent sipcli"), std::string::npos) << lines;

    // The comparison is case-sensitive: this one passes.
    EXPECT_EQ(run_sipp(request_scenario("OPTIONS", "User-Agent: Friendly-Scanner", "Seen", "received=127\\.0\\.0\\.1"),
                       "u1", "127.0.0.1", "127.0.0.1", port),
              0);
    EXPECT_EQ(responder_saw().size(), 1u);

    // A blocked source is dropped before parsing: nothing is counted.
    ipfilter_add_address(ip_adr::from_bytes(parse_ip_address(str("127.0.0.2")), 0), 32, false,
                         ipfilter_transport::sip_udp, 0, str());
    uint64_t parsed = sip_packets_received();
    EXPECT_NE(run_sipp(request_scenario("OPTIONS", "User-Agent: phone", "Seen", "received"), "u1", "127.0.0.2",
                       "127.0.0.1", port, 500),
              0);
    EXPECT_EQ(sip_packets_received(), parsed);
    EXPECT_EQ(responder_saw().size(), 1u);
}

TEST_F(sip_receive_interop_test, a_closed_tcp_connection_drops_the_registrations_bound_to_it) {
    // python3 connects from a port of its own, is answered, and closes.
    int client_port = claimed_loopback_port();
    bind_test_registration(transport_kind::tcp, "127.0.0.1", client_port, "reg-closed", 0);
    bind_test_registration(transport_kind::tcp, "127.0.0.1", 1, "reg-other", 0);
    log_capture log(log_category::reg, 5);
    set_log_level(log_category::sip, str("7"));
    const char* script = R"(import socket, sys
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[2])))
s.connect(("127.0.0.1", int(sys.argv[1])))
s.sendall(b"OPTIONS sip:pbx@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/TCP 127.0.0.1;branch=z9hG4bKc\r\n"
          b"Call-ID: c\r\nCSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n")
s.settimeout(10)
answer = b""
while b"\r\n\r\n" not in answer:
    answer += s.recv(4096)
print(answer.split(b"\r\n")[0].decode())
s.close()
)";
    write_text("client.py", script);
    int status = -1;
    std::string out = serve_while("python3 client.py " + std::to_string(tcp_port) + " " + std::to_string(client_port),
                                  &status);
    EXPECT_EQ(out, "SIP/2.0 200 Seen\n");
    std::string expected = "Connection from 127.0.0.1:" + std::to_string(client_port) + " closed";
    for (int i = 0; i < 200 && log.text().find(expected) == std::string::npos; ++i) serve_pass();
    EXPECT_NE(log.text().find(expected + "\nRegistration reg-closed closed connection, removing it\n"),
              std::string::npos)
        << log.text();
    EXPECT_EQ(find_reg_instance(str("reg-closed")), nullptr);
    EXPECT_NE(find_reg_instance(str("reg-other")), nullptr);
}
