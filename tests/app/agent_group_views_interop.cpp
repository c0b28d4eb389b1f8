// The live call list of agent group 700 over the call objects of real
// calls, which the server program keeps as row files ("write_cobjs_to_fs"):
// a baresip caller talks to agent 201 while a sipp caller, whose extension
// has a display name with quotes, waits, and a caller whose calls are
// private waits too; python3's json reads the list built from those rows.
// The wallboard of agent group 700 over the records its real calls left:
// the server program takes a baresip caller that agent 201 (a baresip
// phone answering at once) talks to, and a second caller while 201 is
// busy, whom 202 lets ring past the group's ring time so that the call is
// redirected to 800.  Once the server has stopped, the finished-call rows
// it stored are counted by the wallboard here, and python3's json reads the
// document.  Every wait is bounded; the cases skip without baresip (and
// the call list without sipp).
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "../run_command.h"
#include "accounts/group_rows.h"
#include "agent_group_fixture.h"
#include "apps/acd/acd_counters.h"
#include "apps/acd/acd_live_views.h"
#include "core/clock.h"
#include "db/disk_table.h"
#include "deposit_files.h"

using namespace std::chrono_literals;

TEST_F(agent_group, the_live_call_list_shows_the_waiting_and_the_connected_caller) {
    if (run_command("command -v sipp").empty()) GTEST_SKIP() << "sipp is not installed";
    group_cells = {{"all_agents", "201"}};
    case_rows = [](int32_t domain, int32_t) {
        int32_t private_caller = find_account(domain, str("205"));
        id_set members;
        members.insert(private_caller);
        new_public_group(domain, str("private"), str("privacy"), members);
        set_extension_column(find_account(domain, str("40")), "display_name", R"(Sam "Q" Caller)");
    };
    ASSERT_TRUE(server.start("acd_list", real_call_server_port(2), add_agent_group,
                             "<write_cobjs_to_fs>true</write_cobjs_to_fs>"))
        << case_file_text(server.dir + "/server.log");
    peer_process agent, talking, hidden;
    ASSERT_NO_FATAL_FAILURE(start_phone(agent, 0, "201", "auto", 60));
    ASSERT_NO_FATAL_FAILURE(start_phone(talking, 3, "204", "manual", 40, "700"));
    ASSERT_TRUE(logged("Connected agent 201", 1, 20)) << logs();
    FILE* waiting = start_sipp("waiting", "40", "700@pbx.example", ext_to(answered_caller("20000"), "700"));
    ASSERT_NE(waiting, nullptr);
    // The private caller comes after the waiting one, also on a busy machine
    // where sipp's call could reach the queue second.
    ASSERT_TRUE(logged("[ACD 700] Entering queue", 2, 20)) << logs();
    ASSERT_NO_FATAL_FAILURE(start_phone(hidden, 4, "205", "manual", 30, "700"));
    const int32_t domain = find_domain_exact(str("pbx.example"));
    const int32_t group = find_account(domain, str("700"));
    std::map<int32_t, std::map<str, str>> calls;
    auto states = [&] {
        std::string out;
        for (auto& [id, cells] : calls) out += std::string(cells[str("is")].view()) + " ";
        return out;
    };
    for (int n = 0; n < 250; ++n) {
        calls = stored_calls(server.dir, group);
        // The private caller's mark reaches its row with the row's next
        // write, which may come after its state on a busy machine.
        if (calls.size() == 3 && states().starts_with("connected next ") &&
            calls.rbegin()->second[str("nolog")] == "true")
            break;
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(calls.size(), 3u) << states() << [&] {
        std::string out;
        for (auto& [id, cells] : stored_calls(server.dir, 0))
            out += std::to_string(id) + ": iu=" + std::string(cells[str("iu")].view()) +
                   " is=" + std::string(cells[str("is")].view()) + " type=" + std::string(cells[str("type")].view()) +
                   " nolog=" + std::string(cells[str("nolog")].view()) + "\n";
        return out;
    }() << logs();
    EXPECT_EQ(std::string(calls.rbegin()->second[str("nolog")].view()), "true") << "205's call is private";

    EXPECT_TRUE(states().starts_with("connected next ")) << states();
    db_table& cobjs = memory_table(table_id::cobjs);
    for (auto& [id, cells] : calls) {
        cobjs.make_row(id);
        for (const auto& [column, value] : cells) cobjs.set(id, column, value, db_write::none);
    }
    std::ofstream("calls.json") << std::string(acd_call_list_json(group).view());
    std::ofstream("calls.py") << R"(import json
d = json.load(open('calls.json'))
c = d['calls']
print(d['name'], [x['id'] for x in c] == sorted(x['id'] for x in c), [x['state'] for x in c],
      [x['extension'] for x in c], c[1]['from'] == '"Sam \\"Q\\" Caller" <sip:40@pbx.example>')
)";
    const std::string read = run_command(std::string(debian_python3) + " calls.py 2>&1");
    EXPECT_EQ(read, "700 True ['connected', 'next'] ['201', ''] True\n") << case_file_text("calls.json") << logs();
    // The web page's queue rows over the same calls: the private one left out.
    const std::string rows(acd_call_table_rows(domain, group, str("Talking"), str("Ringing"), str("Waiting")).view());
    EXPECT_EQ(text_count(rows, "<tr>"), 2) << rows;
    EXPECT_LT(rows.find("<td>Talking</td>"), rows.find("<td>Waiting</td>")) << rows;
    EXPECT_NE(rows.find("Caller"), std::string::npos) << rows;
    for (peer_process* phone : {&hidden, &talking, &agent}) phone->stop();
    EXPECT_EQ(sipp_finished(waiting), 0) << sipp_log("waiting");
    server.stop();
}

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
    // A phone stopped hangs up what it still holds.
    for (peer_process* phone : {&second, &first, &redirected, &missing, &taking}) phone->stop();
    for (int n = 0; n < 150 && group_rows().size() < 2; ++n) std::this_thread::sleep_for(100ms);
    server.stop();

    const auto rows = group_rows();
    ASSERT_EQ(rows.size(), 2u) << [&] {
        std::string out = "\nstored call records:";
        for (auto& row : stored_rows(server.dir, "cdri"))
            for (const char* column : {"cid", "y", "u", "e", "r", "c", "dw", "dr", "dt", "im"})
                out += std::string(*column == 'c' && column[1] == 'i' ? "\n" : " ") + column + "=" +
                       std::string(row[str(column)].view());
        return out;
    }() << logs();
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
    const str board =
        acd_wallboard_json(domain, groups, date, now, now - now % 86400000, now - now % 86400000 + 86400000);
    std::ofstream("wallboard.json") << std::string(board.view());
    const std::string read =
        run_command(std::string(debian_python3) +
                    " -c \"import json; d = json.load(open('wallboard.json')); g = d['acds']['700']; "
                    "a = {x['account']: x for x in d['agents']}; "
                    "print(g['calls']['count'], g['calls']['completed'], g['redirect']['ringing'], a['201']['calls'], "
                    "a['201']['duration']['talk'] > 0, a['202']['missed'], a['202']['calls'], len(d['history']), "
                    "sorted(h['agent'] for h in d['history']))\" 2>&1");
    EXPECT_EQ(read, "2 1 1 1 True 1 0 2 ['', '201']\n") << std::string(board.view()) << logs();
}
