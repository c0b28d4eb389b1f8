// The switch of a call to T.38 with sipp as the called side, on the
// loopback of the test's own network namespace: the control half places a
// call to sipp (command 78), as it does to send a fax, and once sipp has
// answered starts the fax on that port (command 79); the port re-INVITEs
// with a T.38 offer (image/udptl on its media port, version 0, transferred
// TCF, redundancy), sipp answers with its own T.38 address, and the port's
// UDPTL packets then go to that address from the port it offered.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "channel/record_posters.h"
#include "channel/rtp_thread.h"
#include "net/listening_ports.h"
#include "tests/t38_far_end.h"
#include "through_call_runner.h"

namespace {

// The called side: answers the call, takes the T.38 re-INVITE (checking
// the offer) with an answer whose image section names `t38_port`, and hangs up a
// second later (the packets of the fax have started by then).
std::string t38_answering_uas(int t38_port) {
    return sipp_scenario("T.38 answer", through_answer() + sipp_t38_reinvite_answer(t38_port, "uas") +
                                            "  <pause milliseconds=\"1000\"/>\n" + sipp_called_side_bye());
}

// What the case serves beside the main loop: the RTP loop (which sends the
// port's T.38 packets), the command 79 once the call is answered, and the
// datagrams that reach the test's T.38 socket.
struct t38_watch {
    int socket = -1;
    bool started = false;
    int answered_port = -1;  // the port of the call once sipp answered it
    int fax_port = -1;       // the same, once the fax is started on it
    int offered_port = 0;    // the local port of its T.38 socket once started
    std::vector<std::string> datagrams;
    std::vector<int> sources;
};

t38_watch& watch() {
    static t38_watch w;
    return w;
}

void serve_t38_call() {
    static rtp_loop_state state;
    t38_watch& w = watch();
    srv_run_mutex.lock("t38_switch_interop", 1);
    rtp_loop_pass(state);
    if (!w.started && w.answered_port >= 0) {
        w.started = true;
        w.fax_port = w.answered_port;
        post_start_t38(scripted_control::port_text(w.fax_port), str("fax-out.pdf"), false, true);
        pbxsrv_flush();
    }
    if (w.fax_port >= 0 && w.offered_port == 0 && !call_ports[static_cast<size_t>(w.fax_port)].is_free())
        w.offered_port = call_ports[static_cast<size_t>(w.fax_port)].t38_socket.local_port();
    srv_run_mutex.unlock("t38_switch_interop", 1);
    for (;;) {
        char buf[2048];
        sockaddr_in from{};
        socklen_t n = sizeof from;
        ssize_t got = recvfrom(w.socket, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &n);
        if (got <= 0) break;
        w.datagrams.emplace_back(buf, static_cast<size_t>(got));
        w.sources.push_back(ntohs(from.sin_port));
    }
}

// True when the datagram is one UDPTL packet: sequence number, a primary
// IFP packet inside the datagram, then the error-recovery part announcing
// redundancy (first octet 0) with its count of secondary packets that fit.
bool is_udptl_packet(const std::string& d) {
    if (d.size() < 5) return false;
    size_t at = 2;
    size_t primary = static_cast<unsigned char>(d[at++]);
    if (primary == 0 || at + primary + 2 > d.size()) return false;
    at += primary;
    if (d[at++] != 0) return false;
    size_t count = static_cast<unsigned char>(d[at++]);
    for (size_t i = 0; i < count; ++i) {
        if (at >= d.size()) return false;
        at += 1 + static_cast<unsigned char>(d[at]);
    }
    return at == d.size();
}

}  // namespace

TEST(t38_switch_interop, sipp_answers_the_t38_reinvite_and_udptl_goes_to_its_address) {
    ASSERT_NO_FATAL_FAILURE(enter_sip_case());
    if (testing::Test::IsSkipped()) return;
    if (system("command -v sipp >/dev/null 2>&1") != 0) GTEST_SKIP() << "sipp is not installed";
    ASSERT_TRUE(sip_udp_sockets()[0].open(0, parse_ip_address(str("127.0.0.1"))));
    t38_watch& w = watch();
    w = t38_watch();
    w.socket = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(w.socket, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    getsockname(w.socket, reinterpret_cast<sockaddr*>(&a), &len);
    // The case's serving ends with it, however it ends.
    struct served {
        served() { serve_also = serve_t38_call; }
        ~served() {
            serve_also = nullptr;
            close(watch().socket);
        }
    } media_served;
    log_capture sip_log(log_category::sip, 5);
    log_capture media_log(log_category::media, 6);
    int uas_port = claimed_loopback_port();
    scripted_control control;
    control.start("sip:200@127.0.0.1:" + std::to_string(uas_port));
    // The media load guard measures this loop's wall-clock share, which in
    // a test says nothing: no call is dropped for it here.
    srv_soap_dispatch(msg_item(60, msg_item(85, setting_name(setting_performance_limit)) + msg_item(159, str("100"))));
    // Only the answer of the placed call matters here (the scripted
    // half's handlers come back with the next case's start).
    set_ctrl_message_handler(ctrl_message::ctrl_on_call_response, [](const str& payload) {
        msg_fields f(payload);
        if (f.text(msg_tag::method) == "INVITE" && f.to_int(msg_tag::status) == 200 && watch().answered_port < 0)
            watch().answered_port = f.to_int(msg_tag::port);
    });
    std::remove("uas_errors.log");
    write_text("uas.xml", t38_answering_uas(ntohs(a.sin_port)));
    FILE* called = popen(
        sipp("-sf uas.xml -m 1 -t u1 -i 127.0.0.1 -p " + std::to_string(uas_port), 5000, "uas_errors.log").c_str(),
        "r");
    ASSERT_NE(called, nullptr);
    serve_until_udp_bound(uas_port);
    std::string to = "<sip:200@127.0.0.1:" + std::to_string(uas_port) + ">";
    pbxsrv_post(msg_item(78, msg_item(msg_tag::port, str("fax-leg@test")) +
                                 msg_item(msg_tag::from, str("<sip:fax@127.0.0.1>")) +
                                 msg_item(msg_tag::to, str(to.c_str())) + msg_item(msg_tag::called, str(to.c_str()))));
    pbxsrv_flush();
    std::string callee = serve_until_done(called);
    for (int i = 0; i < 1000 && w.fax_port >= 0 && !scripted_control::port_free(w.fax_port); ++i) serve_pass();
    std::string logs = "\n" + sip_log.text() + media_log.text() +
                       "called side errors: " + std::string(read_file(str("uas_errors.log"), true).view());
    EXPECT_EQ(std::atoi(callee.c_str()), 0) << "called sipp: " << callee << logs;
    ASSERT_TRUE(w.started) << logs;
    ASSERT_FALSE(w.datagrams.empty()) << "no T.38 packet reached the answered address" << logs;
    EXPECT_NE(w.offered_port, 0);
    for (size_t i = 0; i < w.datagrams.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(w.sources[i], w.offered_port) << "not from the offered port";
        EXPECT_TRUE(is_udptl_packet(w.datagrams[i]));
    }
    // Sequence numbers start at 0 and count up without gaps on a loss-free
    // loopback (a packet sent again keeps its number).
    int previous = -1;
    for (size_t i = 0; i < w.datagrams.size(); ++i) {
        const std::string& d = w.datagrams[i];
        int sequence = (static_cast<unsigned char>(d[0]) << 8) | static_cast<unsigned char>(d[1]);
        EXPECT_TRUE(sequence == previous || sequence == previous + 1) << i << ": " << previous << " then " << sequence;
        previous = sequence;
    }
    EXPECT_TRUE(scripted_control::port_free(w.fax_port)) << "the fax port is still taken" << logs;
}
