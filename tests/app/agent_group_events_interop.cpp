// The queue changes of agent group 700 that browsers follow over the
// WebSocket of the server program: 202 holds "acd" on the group, 201 is
// one of its agents without it.  Both log in by curl with their app
// passwords and send {"action":"user-calls","user":"700","subscribe":true}
// (Python websockets); a further connection of 202 subscribes and leaves
// again ({"subscribe":false}).  A baresip caller (204) then waits in the
// group, where no agent registers: the manager's connection gets
// {"action":"user-change","acds":"700"}, the agent's and the one that left
// get none.  The case skips without baresip, curl or python3-websockets.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "../loopback_ports.h"
#include "accounts/group_rows.h"
#include "agent_group_fixture.h"
#include "crypto/digest.h"

TEST_F(agent_group, only_a_manager_following_the_group_hears_of_a_caller_queueing) {
    if (run_command("command -v curl").empty()) GTEST_SKIP() << "curl is not installed";
    if (system((std::string(debian_python3) + " -c 'import websockets' >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "Python websockets (python3-websockets) is not installed";
    group_cells = {{"all_agents", "201"}};
    case_rows = [](int32_t domain, int32_t group) {
        const int32_t manager = find_account(domain, str("202"));
        set_extension_column(manager, "app_pass", "app202");
        set_extension_column(find_account(domain, str("201")), "app_pass", "app201");
        const int32_t managers = new_group(domain, str("managers"));
        add_group_permission(managers, str("acd"));
        add_group_members(managers, id_set{manager});
        set_group_access(managers, id_set{group});
    };
    const int web_port = claimed_loopback_port();
    ASSERT_NE(web_port, 0);
    ASSERT_NO_FATAL_FAILURE(start_server(7, "<ip_http_port>" + std::to_string(web_port) + "</ip_http_port>"));
    ASSERT_TRUE(wait_for_listener(server.pid, server.dir, web_port));

    auto login = [&](const std::string& user) {
        const std::string proof(md5_hex(str(("app" + user).c_str())).view());
        const std::string session =
            run_command("timeout 30 curl -s -X POST -d '{\"name\":\"auth\",\"value\":\"" + user + "@pbx.example " +
                        proof + "\"}' http://127.0.0.1:" + std::to_string(web_port) + "/rest/system/session");
        return session.size() > 2 ? session.substr(1, session.size() - 2) : std::string();
    };
    const std::string follow = R"({"action":"user-calls","user":"700","subscribe":true})";
    const std::string leave = R"({"action":"user-calls","user":"700","subscribe":false})";
    struct browser {
        std::string user;
        std::vector<std::string> commands;
        std::string events;
        peer_process process;
    } browsers[] = {{"202", {follow}, server.dir + "/manager.events", {}},
                    {"201", {follow}, server.dir + "/agent.events", {}},
                    {"202", {follow, leave}, server.dir + "/left.events", {}}};
    for (browser& b : browsers) {
        const std::string session = login(b.user);
        ASSERT_FALSE(session.empty()) << b.user << " logged in";
        std::vector<std::string> argv{debian_python3, CALVORN_SOURCE_DIR "/tests/rest/websocket_client.py",
                                      std::to_string(web_port), "listen", session, "40"};
        argv.insert(argv.end(), b.commands.begin(), b.commands.end());
        ASSERT_TRUE(b.process.start(argv, b.events));
        ASSERT_TRUE(file_holds(b.events, "listening", 30)) << case_file_text(b.events);
    }

    peer_process caller;
    ASSERT_NO_FATAL_FAILURE(start_phone(caller, 3, "204", "manual", 30, "700"));
    const std::string change = R"({"action":"user-change","acds":"700"})";
    EXPECT_TRUE(file_holds(browsers[0].events, change, 20)) << case_file_text(browsers[0].events) << logs();
    // The caller's end is a further change: once the manager has it (or
    // after ten seconds), the agent's connections would have had theirs.
    caller.stop();
    auto changes = [&] {
        const std::string text = case_file_text(browsers[0].events);
        return text.find(change) != text.rfind(change);
    };
    for (int n = 0; n < 100 && !changes(); ++n) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (browser& b : browsers) b.process.stop();
    EXPECT_EQ(case_file_text(browsers[1].events).find("user-change"), std::string::npos)
        << case_file_text(browsers[1].events);
    EXPECT_EQ(case_file_text(browsers[2].events).find("user-change"), std::string::npos)
        << case_file_text(browsers[2].events);
}
