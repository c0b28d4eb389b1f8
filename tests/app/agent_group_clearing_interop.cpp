// A caller waiting in agent group 700 (no agent takes it), cleared from
// the call list by the system administrator over HTTPS with curl: the call
// ends through the group's hang-up handler ("Regular disconnect", the
// caller's queue entry closed) and the caller, a sipp phone of 40, gets
// its BYE.  The case skips without baresip (the fixture's peers).
#include <gtest/gtest.h>

#include <string>

#include "../loopback_ports.h"
#include "agent_group_fixture.h"
#include "crypto/digest.h"

namespace {

// The caller, answered by the group, waits for the BYE.
std::string waiting_caller() {
    return ext_to(ext_scenario(ext_invite + R"(
  <recv response="180" optional="true"/>
  <recv response="183" optional="true"/>
  <recv response="200" rrs="true"/>
)" + ext_ack(true) + "  <recv request=\"BYE\"/>\n" + sipp_ok()),
                  "700");
}

}  // namespace

TEST_F(agent_group, a_waiting_caller_cleared_from_the_call_list_ends_through_the_group) {
    const int https_port = claimed_loopback_port();
    ASSERT_NE(https_port, 0);
    ASSERT_NO_FATAL_FAILURE(start_server(7, "<ip_https_port>" + std::to_string(https_port) + "</ip_https_port>"));
    ASSERT_TRUE(wait_for_listener(server.pid, server.dir, https_port));
    FILE* caller = start_sipp("caller", "40", "700@pbx.example", waiting_caller());
    ASSERT_NE(caller, nullptr);
    ASSERT_TRUE(logged("Call 1: ", 1, 20)) << logs();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    // The system administrator's session, then the call list's button.
    const std::string line = case_file_text(server.dir + "/admin_password.txt");
    const std::string password = line.substr(6, line.find_last_not_of("\r\n") - 5);
    const std::string port = std::to_string(https_port);
    const std::string curl = "timeout 60 curl -s --cacert " + server.dir + "/root_ca.pem --resolve localhost:" + port +
                             ":127.0.0.1 -b " + server.dir + "/jar -c " + server.dir + "/jar ";
    const std::string base = "https://localhost:" + port;
    const std::string proof(md5_hex(str(password.c_str())).view());
    ASSERT_EQ(run_command(curl + "-H 'Content-Type: application/json' -d '{\"name\":\"auth\",\"value\":\"admin " +
                          proof + "\"}' " + base + "/rest/system/session")
                  .size(),
              22u);
    const std::string calls = server.call_lines();
    const size_t at = calls.find(": Call ");
    ASSERT_NE(at, std::string::npos) << calls;
    const std::string call = std::to_string(std::atoi(calls.c_str() + at + 7));
    EXPECT_EQ(run_command(curl + "-o /dev/null -w '%{http_code}' --data 'delete_call=" + call + "' " + base +
                          "/reg_index.htm"),
              "200");
    EXPECT_EQ(sipp_finished(caller), 0) << sipp_log("caller") << logs();
    EXPECT_TRUE(logged("Regular disconnect", 1, 5)) << logs();
}
