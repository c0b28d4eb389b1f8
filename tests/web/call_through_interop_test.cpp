// Calls through the server half between two sipp instances on the loopback
// of the test's own network namespace, set up by the scripted control half:
// sipp as caller → call port → call port → sipp as called side.  Each case
// checks both legs' messages in the sipp scenarios and that both ports are
// released at the end.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "net/listening_ports.h"
#include "through_call_runner.h"

namespace {

struct through_case {
    const char* name;
    std::string (*uac)();
    std::string (*uas)();
    int callee_status;  // the second leg's last answer to its INVITE
};

// Runs one call of the case and checks both sipp runs, the control half's
// counts and that both ports are released.
void run_through_call(const through_case& c) {
    SCOPED_TRACE(c.name);
    scripted_control control;
    through_run run = run_sipp_pair(control, c.uac(), c.uas());
    EXPECT_EQ(std::atoi(run.caller.c_str()), 0) << "caller sipp: " << run.caller << run.logs;
    EXPECT_EQ(std::atoi(run.callee.c_str()), 0) << "called sipp: " << run.callee << run.logs;
    EXPECT_EQ(control.authorised, 1);
    EXPECT_EQ(control.incoming, 1);
    EXPECT_EQ(control.last_callee_status, c.callee_status);
    EXPECT_GE(control.caller_port, 0);
    EXPECT_GE(control.callee_port, 0);
    EXPECT_TRUE(scripted_control::port_free(control.caller_port)) << "caller's port still taken" << run.logs;
    EXPECT_TRUE(scripted_control::port_free(control.callee_port)) << "called side's port still taken" << run.logs;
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
