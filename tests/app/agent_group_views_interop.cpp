// The wallboard of agent group 700 over the records its real calls left:
// the server program takes a baresip caller that agent 201 (a baresip
// phone answering at once) talks to, and a second caller while 201 is
// busy, whom 202 lets ring past the group's ring time so that the call is
// redirected to 800.  Once the server has stopped, the finished-call rows
// it stored are counted by the wallboard here, and python3's json reads the
// document.  Every wait is bounded; the case skips without baresip.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "../run_command.h"
#include "agent_group_fixture.h"
#include "apps/acd_counters.h"
#include "apps/acd_live_views.h"
#include "core/clock.h"
#include "db/disk_table.h"
#include "deposit_files.h"

using namespace std::chrono_literals;

TEST_F(agent_group, the_wallboard_counts_what_the_calls_recorded) {
    group_cells = {{"algorithm", "list"}, {"speed_limit", "1"}, {"all_agents", "201 202"},
                   {"timeout", "3"},      {"redirect", "800"},  {"missed_duration", "1"}};
    ASSERT_NO_FATAL_FAILURE(start_server(1));
    peer_process taking, missing, redirected, first, second;
    ASSERT_NO_FATAL_FAILURE(start_phone(taking, 0, "201", "auto", 60));
    ASSERT_NO_FATAL_FAILURE(start_phone(missing, 1, "202", "manual", 60));
    ASSERT_NO_FATAL_FAILURE(start_phone(redirected, 2, "800", "manual", 60));
    ASSERT_NO_FATAL_FAILURE(start_phone(first, 3, "204", "manual", 14, "700"));
    ASSERT_TRUE(logged("Connected agent 201", 1, 20)) << logs();
    ASSERT_NO_FATAL_FAILURE(start_phone(second, 4, "205", "manual", 10, "700"));
    EXPECT_TRUE(logged("Agent 202 missed a call", 1, 20)) << logs();
    EXPECT_TRUE(file_holds(phone_log("800"), "INVITE sip:800", 15)) << phone_logs() << logs();
    // The first caller's phone quits and hangs up; the second leaves 800.
    const int32_t domain = find_domain_exact(str("pbx.example"));
    const int32_t group = find_account(domain, str("700"));
    auto group_rows = [&] {
        std::vector<std::map<str, str>> out;
        for (auto& row : stored_rows(server.dir, "cdri"))
            if (row[str("u")] == str(group, 0)) out.push_back(row);
        return out;
    };
    for (int n = 0; n < 300 && group_rows().size() < 2; ++n) std::this_thread::sleep_for(100ms);
    for (peer_process* phone : {&second, &first, &redirected, &missing, &taking}) phone->stop();
    server.stop();

    const auto rows = group_rows();
    ASSERT_EQ(rows.size(), 2u) << logs();
    disk_table& cdri = disk_table_of(table_id::cdri);
    cdri.delete_all();
    for (const auto& row : rows) {
        int id = cdri.new_row(false);
        size_t left = row.size();
        for (const auto& [column, value] : row) cdri.set(id, column, value, --left == 0);
    }
    const str date = rows.front().at(str("ds"));
    EXPECT_EQ(std::string(rows.back().at(str("ds")).view()), std::string(date.view()));
    id_set groups;
    groups.insert(group);
    const uint64_t now = now_ms();
    acd_cache().clear();
    const str board = acd_wallboard_json(domain, groups, date, now, now - now % 86400000, now - now % 86400000 + 86400000);
    std::ofstream("wallboard.json") << std::string(board.view());
    const std::string read = run_command(
        std::string(debian_python3) +
        " -c \"import json; d = json.load(open('wallboard.json')); g = d['acds']['700']; "
        "a = {x['account']: x for x in d['agents']}; "
        "print(g['calls']['count'], g['calls']['completed'], g['redirect']['ringing'], a['201']['calls'], "
        "a['201']['duration']['talk'] > 0, a['202']['missed'], a['202']['calls'], len(d['history']), "
        "sorted(h['agent'] for h in d['history']))\" 2>&1");
    EXPECT_EQ(read, "2 1 1 1 True 1 0 2 ['', '201']\n") << std::string(board.view()) << logs();
}
