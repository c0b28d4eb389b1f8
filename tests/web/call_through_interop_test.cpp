// Calls through the server half between two sipp instances on the loopback
// of the test's own network namespace, set up by the scripted control half:
// sipp as caller → call port → call port → sipp as called side.  Each case
// checks both legs' messages in the sipp scenarios and that both ports are
// released at the end.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "../log_capture.h"
#include "core/file.h"
#include "net/listening_ports.h"
#include "scripted_control.h"
#include "sip_peers.h"
#include "through_scenarios.h"

namespace {

struct through_case {
    const char* name;
    std::string (*uac)();
    std::string (*uas)();
    int callee_status;  // the second leg's last answer to its INVITE
};

// Runs the called side, then the caller against the server half, and
// serves until the called side ends too and both ports are free; the
// failures name the case and carry both sipp error logs.
void run_through_call(const through_case& c) {
    SCOPED_TRACE(c.name);
    log_capture sip_log(log_category::sip, 5);
    log_capture media_log(log_category::media, 5);
    udp_socket& v4 = sip_udp_sockets()[0];
    std::remove("sipp_errors.log");
    std::remove("uas_errors.log");
    int uas_port = free_port(SOCK_DGRAM);
    scripted_control control;
    control.start("sip:200@127.0.0.1:" + std::to_string(uas_port));
    write_text("uas.xml", c.uas());
    write_text("uac.xml", c.uac());
    FILE* called = popen(
        sipp("-sf uas.xml -m 1 -t u1 -i 127.0.0.1 -p " + std::to_string(uas_port), 5000, "uas_errors.log").c_str(),
        "r");
    ASSERT_NE(called, nullptr);
    for (int i = 0; i < 200 && !udp_port_taken(uas_port); ++i) serve_pass();
    int status = -1;
    std::string caller =
        serve_while(sipp("-sf uac.xml -m 1 -t u1 -i 127.0.0.1 -p " + std::to_string(free_port(SOCK_DGRAM)) +
                         " 127.0.0.1:" + std::to_string(v4.local_port())),
                    &status);
    std::string caller_errors(read_file(str("sipp_errors.log"), true).view());
    std::string callee = serve_until_done(called);
    for (int i = 0; i < 1000 && !(scripted_control::port_free(control.caller_port) &&
                                  scripted_control::port_free(control.callee_port));
         ++i)
        serve_pass();
    std::string logs = "\n" + sip_log.text() + media_log.text() + "caller errors: " + caller_errors +
                       "\ncalled side errors: " + std::string(read_file(str("uas_errors.log"), true).view());
    EXPECT_EQ(std::atoi(caller.c_str()), 0) << "caller sipp: " << caller << logs;
    EXPECT_EQ(std::atoi(callee.c_str()), 0) << "called sipp: " << callee << logs;
    EXPECT_EQ(control.authorised, 1);
    EXPECT_EQ(control.incoming, 1);
    EXPECT_EQ(control.last_callee_status, c.callee_status);
    EXPECT_GE(control.caller_port, 0);
    EXPECT_GE(control.callee_port, 0);
    EXPECT_TRUE(scripted_control::port_free(control.caller_port)) << "caller's port still taken" << logs;
    EXPECT_TRUE(scripted_control::port_free(control.callee_port)) << "called side's port still taken" << logs;
}

}  // namespace

TEST(call_through_interop, two_legs_set_up_and_ended_by_either_side) {
    ASSERT_NO_FATAL_FAILURE(enter_sip_case());
    if (testing::Test::IsSkipped()) return;
    if (system("command -v sipp >/dev/null 2>&1") != 0) GTEST_SKIP() << "sipp is not installed";
    // Opened in this case's own namespace (a socket of an earlier case
    // would sit in that case's one).
    ASSERT_TRUE(sip_udp_sockets()[0].open(0, parse_ip_address(str("127.0.0.1"))));
    const through_case cases[] = {
        {"caller hangs up", caller_hangs_up_uac, caller_hangs_up_uas, 200},
        {"called side hangs up", callee_hangs_up_uac, callee_hangs_up_uas, 200},
        {"caller cancels while ringing", caller_cancels_uac, caller_cancels_uas, 487},
        {"called side busy", callee_busy_uac, callee_busy_uas, 486},
    };
    for (const through_case& c : cases) run_through_call(c);
}
