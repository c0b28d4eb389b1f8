// The road of a new user, end to end: scripts/first-steps.sh (the README's
// first steps) starts the server program in a new working directory, logs
// in with curl over verified HTTPS, creates the domain "pbx.test" and the
// extensions 101 and 102 with their passwords and lists them; then two
// baresip phones, driven by the shared harness real-call.sh, register on
// those extensions with digest and call each other over UDP and over TCP.
// Once with the administrator's session (cookie jar), once with HTTP Basic
// credentials.  The server's ports are claimed from 22000-22999 and the
// phones' from 20000-21999 (free_port_block), each from a start that
// depends on the process, so that runs side by side on one machine never
// pick the same ones.  Without the harness the case skips.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <sstream>
#include <string>

#include "../run_command.h"
#include "case_directory.h"
#include "program_process.h"
#include "real_call_harness.h"
#include "road_case.h"

namespace {

class first_steps : public testing::Test {
protected:
    void TearDown() override {
        std::string pid = case_file_text(dir + "/server.pid");
        if (pid.empty()) return;
        pid_t server = static_cast<pid_t>(std::stol(pid));
        if (server > 1) kill(server, SIGKILL);
    }

    // Runs the script, then a call over each transport between the two
    // extensions it created.
    void walk_the_road(const std::string& name, const std::string& login_option) {
        std::string harness = real_call_harness();
        if (harness.empty()) GTEST_SKIP() << "real-call.sh not found (CALVORN_SHARED/tools or ../shared/tools)";
        int base = free_port_block(22000 + static_cast<int>(getpid() % 330) * 3, 3, 3);
        ASSERT_NE(base, 0) << "no free ports for the server";
        char home[PATH_MAX];
        ASSERT_TRUE(getcwd(home, sizeof home));
        dir = std::string(home) + "/" + name;
        int status = -1;
        std::string out = run_command("CALVORN_BUILD_DIR='" + serve_build_dir() + "' timeout 300 '" CALVORN_SOURCE_DIR
                                      "/scripts/first-steps.sh' " + login_option + " --sip-port " +
                                          std::to_string(base) + " --http-port " + std::to_string(base + 1) +
                                          " --https-port " + std::to_string(base + 2) + " '" + dir + "' 2>&1",
                                      &status);
        ASSERT_EQ(status, 0) << out << "\nserver log: " << case_file_text(dir + "/server.log").substr(0, 6000);
        EXPECT_NE(out.find("domain: \"ok\"\n101: {}\n102: {}\nusers: [{"), std::string::npos) << out;
        EXPECT_NE(out.find("\"name\":\"101\""), std::string::npos) << out;
        EXPECT_NE(out.find("\"name\":\"102\""), std::string::npos) << out;

        std::istringstream accounts(case_file_text(dir + "/extensions.txt"));
        std::string a, a_sip, a_web, b, b_sip, b_web;
        accounts >> a >> a_sip >> a_web >> b >> b_sip >> b_web;
        ASSERT_EQ(a + " " + b, "101 102");
        ASSERT_EQ(a_sip.size(), 16u);
        int next_base = 20000 + static_cast<int>(getpid() % 18) * 100;
        for (const char* transport : {"udp", "tcp"}) {
            SCOPED_TRACE(transport);
            int phones = free_port_block(next_base, 30, 40);
            ASSERT_NE(phones, 0) << "no free local ports for the phones";
            next_base = phones + 40;
            std::string verdict = run_command("timeout 120 bash '" + harness + "' -q -d 2 --require-auth --transport " +
                                              transport + " --port-base " + std::to_string(phones) + " 127.0.0.1 " +
                                              std::to_string(base) + " pbx.test 101 '" + a_sip + "' 102 '" + b_sip +
                                              "' 2>&1");
            EXPECT_NE(verdict.find("PASS"), std::string::npos) << verdict;
        }
    }

    std::string dir;
};

TEST_F(first_steps, a_new_administrator_sets_up_two_phones_with_a_session) {
    walk_the_road("first_steps_session", "");
}

TEST_F(first_steps, a_new_administrator_sets_up_two_phones_with_basic_credentials) {
    walk_the_road("first_steps_basic", "--basic");
}

}  // namespace
