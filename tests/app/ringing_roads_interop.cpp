// Every road that hands a call to a party that rings before it answers,
// against the server program with baresip phones: 201 (the caller, 1000
// Hz) reaches 203 (880 Hz, answering on its console's "/accept") by a
// pickup of a call ringing at 202, by a park on orbit 800 and a retrieval,
// through hunt group 600, through agent group 700, and by 204's forwarding
// on no answer.  203 rings (or the parked call waits) 1.5 s and 4 s before
// it answers, talks 2 s and hangs up.  Every party's history rows and the
// domain's records, read over REST, hold the talk each had as the phones
// saw it: a talk with 203 is answered when 203 answered (between the
// command and its "Call established"), never before, and ends at 203's
// hang-up; nobody's row starts its talk before its other party answered.
// Every peer runs on loopback ports claimed for the case; every wait is
// bounded.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "../run_command.h"
#include "rest_over_https.h"
#include "seen_moments.h"
#include "talk_rows.h"

namespace {

using namespace std::chrono_literals;

// 201 to 204; hunt group 600 and agent group 700, each with 203 alone;
// park orbit 800; 204 forwards a call it has not answered in 2 s to 203.
void add_ringing_roads(int32_t domain, int32_t, int32_t) {
    add_desk_extensions(domain, {"201", "202", "203", "204"});
    set_extension_cells(domain, "204", {{"cfn", "203"}, {"cfn_timeout", "2"}});
    int32_t hunt = create_user(domain, 0, {str("600")}, str("hunts"), true, false).to_int();
    int32_t hunt_row = memory_table(table_id::hunts).new_row(false);
    memory_table(table_id::users).set(hunt, str("id"), str(hunt_row, 0), db_write::notify);
    memory_table(table_id::hunts).set(hunt_row, str("st1_ext"), str("203"), db_write::notify);
    int32_t group = create_user(domain, 0, {str("700")}, str("acds"), true, false).to_int();
    int32_t group_row = memory_table(table_id::acds).new_row(false);
    memory_table(table_id::users).set(group, str("id"), str(group_row, 0), db_write::notify);
    for (const auto& [column, value] : {std::pair{"all_agents", "203"}, {"ignore_login", "all"}, {"delay", "60"}})
        memory_table(table_id::acds).set(group_row, str(column), str(value), db_write::notify);
    add_park_orbit(domain, "800", "false");
}

class ringing_roads : public rest_over_https {
protected:
    void SetUp() override {
        if (baresip_modules_dir().empty()) GTEST_SKIP() << "baresip is not installed";
    }

    // What a road did, as the phones saw it: when 201 dialled, when the
    // call was handed on (parked, or 203's pickup), when 203 answered and
    // when it hung up.
    struct road_moments {
        seen_moment dial, handed, answer, hang_up;
    };

    // 203's phone with its console, answering by hand.
    void start_target() { ASSERT_NO_FATAL_FAILURE(start_phone(target, 1, "203", "manual", 90, "", true, 880)); }
    // 201 dialling `number` at once.
    void caller_dials(const char* number, road_moments& m) {
        m.dial.after = seconds_now();
        ASSERT_NO_FATAL_FAILURE(start_phone(caller, 2, "201", "manual", 90, number));
        ASSERT_TRUE(file_holds(phone_log("201"), "INVITE sip:", 15)) << phone_logs();
        m.dial.before = seconds_now();
    }
    // 203 rings for `ring` seconds and answers.
    void target_answers_after(double ring, road_moments& m) {
        ASSERT_TRUE(file_holds(phone_log("203"), "Incoming call", 20)) << phone_logs() << logs();
        std::this_thread::sleep_for(std::chrono::duration<double>(ring));
        phone_console console(console_port(1));
        m.answer.after = seconds_now();
        console.send("/accept\n");
        ASSERT_TRUE(wait_seen(phone_log("203"), "Call established", 15).found) << phone_logs() << logs();
        m.answer.before = seconds_now();
    }
    // 203 sends the command (a dial of a code) after `wait` seconds, and
    // its call is established.
    void target_dials_after(double wait, const std::string& uri, road_moments& m) {
        std::this_thread::sleep_for(std::chrono::duration<double>(wait));
        phone_console console(console_port(1));
        m.answer.after = seconds_now();
        console.send("/dial " + uri + "\n");
        ASSERT_TRUE(wait_seen(phone_log("203"), "Call established", 15).found) << phone_logs() << logs();
        m.answer.before = seconds_now();
    }
    // 203 talks 2 s and hangs up; the server ends the call.
    void target_hangs_up(road_moments& m) {
        std::this_thread::sleep_for(2s);
        const int ended = server.log_count("Last leg disconnected");
        m.hang_up.after = seconds_now();
        phone_console(console_port(1)).send("/hangup\n");
        ASSERT_TRUE(wait_seen([&] { return server.log_count("Last leg disconnected") > ended; }, 15).found)
            << phone_logs() << logs();
        m.hang_up.before = seconds_now();
    }

    // What a road's rows hold beyond the talk with 203.
    struct road {
        const char* name;
        // What 201's row of the talk with 203 names as its other party
        // (the number it dialled).
        const char* called;
        // Owners beyond 201 and 203 whose rows are read.
        std::vector<const char*> others = {};
        // 201's row of that talk starts at the hand-over (the park), not
        // at its dialling.
        bool from_hand_over = false;
        // A talk 201 had with 202 before the hand-over, ended there (the
        // rows of 201 and 202 and the record that end before 203 answered).
        bool talk_before = false;
        // The group answers 201 itself (its queue), as 201's phone saw: its
        // row and the record are answered then; 203's row from its answer.
        bool group_answers = false;
    };

    // Runs the road for a ring of 1.5 s and of 4 s, each on a server of its
    // own, and holds the rows of 201, 203 and the others and the domain's
    // records to the moments: every row or record of the talk with 203 is
    // answered when 203 answered and ends when it hung up; 201's such row
    // starts at its dialling (or the hand-over), 203 ringing at least
    // `ring` s before its answer; no row anywhere is answered before it
    // started or after it ended.
    void check_road(const road& r, const std::function<void(double, road_moments&)>& steps) {
        constexpr double slack = 0.3;  // the server's stamping and the phones' logging
        int run = 0;
        for (const double ring : {1.5, 4.0}) {
            SCOPED_TRACE(std::string(r.name) + ", ringing " + std::to_string(ring) + " s");
            ASSERT_NO_FATAL_FAILURE(start_server(std::string(r.name) + "_" + std::to_string(run++), add_ringing_roads));
            road_moments m;
            ASSERT_NO_FATAL_FAILURE(steps(ring, m));
            ASSERT_NO_FATAL_FAILURE(target_hangs_up(m));
            for (peer_process* phone : {&caller, &target, &desk, &forwarder}) phone->stop();

            ASSERT_NE(log_in_super("sys").find('"'), std::string::npos);
            std::map<std::string, std::vector<talk_row>> history;
            std::string answers;
            std::vector<const char*> owners{"201", "203"};
            owners.insert(owners.end(), r.others.begin(), r.others.end());
            for (const char* extension : owners) {
                const std::string answer =
                    as("sys", "GET", std::string("/rest/user/") + extension + "@pbx.example/history");
                answers += std::string("\n") + extension + ": " + answer;
                history[extension] = talk_rows(answer, false);
            }
            const std::string listed = as("sys", "GET", "/rest/domain/pbx.example/cdrs?page=1&size=10");
            answers += "\nrecords: " + listed + "\nserver: " + server.call_lines();
            const std::vector<talk_row> records = talk_rows(listed, true);
            const auto within = [&](double stamp, const seen_moment& at) {
                return stamp >= at.after - slack && stamp <= at.before + slack;
            };
            std::vector<std::pair<std::string, talk_row>> all;
            for (const auto& [owner, rows] : history)
                for (const talk_row& row : rows) all.push_back({owner, row});
            for (const talk_row& row : records) all.push_back({"records", row});
            int talks = 0;
            for (const auto& [owner, row] : all) {
                SCOPED_TRACE(owner + "'s row " + row.from + " to " + row.to);
                if (row.connect > 0) {
                    EXPECT_GE(row.connect, row.start - 0.001) << std::fixed << row.connect << answers;
                    EXPECT_LE(row.connect, row.end + 0.001) << std::fixed << row.connect << answers;
                }
                if (r.talk_before && row.from == "201" && row.to == "202" && row.end < m.answer.after) {
                    EXPECT_GT(row.connect, 0) << answers;
                    EXPECT_TRUE(within(row.end, m.handed)) << std::fixed << "end " << row.end << answers;
                    continue;
                }
                if (owner == "201" || owner == "records" ? row.from != "201" || row.to != r.called
                                                         : owner != "203")
                    continue;
                ++talks;
                EXPECT_TRUE(within(row.end, m.hang_up)) << std::fixed << "end " << row.end << answers;
                if (r.group_answers && owner != "203") {
                    // Answered by the group as 201 dialled, before 203.
                    EXPECT_GE(row.connect, m.dial.after - slack) << std::fixed << row.connect << answers;
                    EXPECT_LT(row.connect, m.answer.after) << std::fixed << row.connect << answers;
                    continue;
                }
                EXPECT_TRUE(within(row.connect, m.answer)) << std::fixed << "connect " << row.connect << answers;
                if (owner != "201") continue;
                EXPECT_TRUE(within(row.start, r.from_hand_over ? m.handed : m.dial))
                    << std::fixed << "start " << row.start << answers;
                EXPECT_GE(row.connect - row.start, ring - slack) << "203 rang first" << answers;
            }
            EXPECT_EQ(talks, 3) << "201's and 203's rows and the record of their talk" << answers;
            if (r.talk_before) {
                EXPECT_EQ(records.size(), 2u) << "each talk its own record" << answers;
            }
            server.stop();
        }
    }

    std::string logs() const { return "\nserver: " + server.call_lines(); }

    peer_process caller, target, desk, forwarder;
};

}  // namespace

// 201 calls 202, whose phone rings; 203 dials *87202 and takes the call.
TEST_F(ringing_roads, a_picked_up_call_talks_from_the_pickup) {
    check_road({.name = "pickup", .called = "202", .others = {"202"}}, [&](double ring, road_moments& m) {
        ASSERT_NO_FATAL_FAILURE(start_phone(desk, 0, "202", "manual", 90));
        ASSERT_NO_FATAL_FAILURE(start_target());
        ASSERT_NO_FATAL_FAILURE(caller_dials("202", m));
        ASSERT_TRUE(file_holds(phone_log("202"), "INVITE sip:202", 15)) << phone_logs() << logs();
        ASSERT_NO_FATAL_FAILURE(target_dials_after(ring, "sip:*87202@pbx.example", m));
        m.handed = m.answer;
    });
}

// 202 answers 201, talks 1 s and parks it on orbit 800 by a transfer to
// *85800; 203 dials *86800 and takes it.
TEST_F(ringing_roads, a_parked_call_talks_from_the_retrieval) {
    check_road({.name = "park", .called = "202", .others = {"202"}, .from_hand_over = true, .talk_before = true},
               [&](double ring, road_moments& m) {
        ASSERT_NO_FATAL_FAILURE(start_phone(desk, 0, "202", "auto", 90, "", true));
        ASSERT_NO_FATAL_FAILURE(start_target());
        ASSERT_NO_FATAL_FAILURE(caller_dials("202", m));
        ASSERT_TRUE(file_holds(phone_log("202"), "Call established", 15)) << phone_logs() << logs();
        std::this_thread::sleep_for(1s);
        m.handed.after = seconds_now();
        phone_console(console_port(0)).send("/transfer sip:*85800@pbx.example\n");
        ASSERT_TRUE(wait_seen(phone_log("202"), "SIP/2.0 202 Accepted", 15).found) << phone_logs() << logs();
        m.handed.before = seconds_now();
        ASSERT_NO_FATAL_FAILURE(target_dials_after(ring, "sip:*86800@pbx.example", m));
    });
}

// 201 calls hunt group 600; 203 rings and answers.
TEST_F(ringing_roads, a_hunt_groups_call_talks_from_the_members_answer) {
    check_road({.name = "hunt", .called = "600", .others = {}}, [&](double ring, road_moments& m) {
        ASSERT_NO_FATAL_FAILURE(start_target());
        ASSERT_NO_FATAL_FAILURE(caller_dials("600", m));
        ASSERT_NO_FATAL_FAILURE(target_answers_after(ring, m));
    });
}

// 201 calls agent group 700; agent 203 rings and answers.
TEST_F(ringing_roads, an_agent_groups_call_talks_from_the_agents_answer) {
    check_road({.name = "agents", .called = "700", .others = {}, .group_answers = true}, [&](double ring, road_moments& m) {
        ASSERT_NO_FATAL_FAILURE(start_target());
        ASSERT_NO_FATAL_FAILURE(caller_dials("700", m));
        ASSERT_NO_FATAL_FAILURE(target_answers_after(ring, m));
    });
}

// 201 calls 204, which rings 2 s unanswered and forwards the call to 203.
TEST_F(ringing_roads, a_forwarded_call_talks_from_the_targets_answer) {
    check_road({.name = "forward", .called = "204", .others = {"204"}}, [&](double ring, road_moments& m) {
        ASSERT_NO_FATAL_FAILURE(start_phone(forwarder, 3, "204", "manual", 90));
        ASSERT_NO_FATAL_FAILURE(start_target());
        ASSERT_NO_FATAL_FAILURE(caller_dials("204", m));
        ASSERT_NO_FATAL_FAILURE(target_answers_after(ring, m));
    });
}
