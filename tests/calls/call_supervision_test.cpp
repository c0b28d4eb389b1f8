// Call supervision: the longest call of a domain, the sweep of expired legs
// with their dumps, the connected states, the memory report's counters and
// the users of a dial plan.
#include "calls/call_supervision.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "../channel/poster_capture.h"
#include "../hand_clock.h"
#include "../log_capture.h"
#include "../test_util.h"
#include "calls/call_callbacks.h"
#include "calls/call_hangup.h"
#include "core/timer.h"
#include "db/schema.h"
#include "system/database_services.h"
#include "system/registry.h"

namespace {

// Exercises the supervision functions on domain, call and leg rows built in memory, with the wall
// clock held at this moment, so a leg's age is exact. SetUp moves the process into a fresh
// temporary folder because the sweep writes its dumps to the current directory, and the tests read
// them back from there. The make_ helpers build the chain by which the limit is looked up: a leg
// names its call, the call its domain, and the domain its longest call. TearDown lets pending
// timers run before it leaves and deletes the folder.
constexpr uint64_t supervision_now_ms = 1700000000000;

struct call_supervision_fixture : testing::Test {
    void SetUp() override {
        init_tables();
        use_hand_clock();
        reset_registry_for_test();
        poster_capture::install();
        hand_wall_ms = supervision_now_ms;
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char dir[] = "/tmp/calvorn-supervision-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        folder = dir;
        // Taken before the chdir, since TearDown has to find the way back.
        ASSERT_EQ(getcwd(previous, sizeof previous), previous);
        ASSERT_EQ(chdir(dir), 0);
    }
    void TearDown() override {
        // Moves the timer clock 20 s on, so that timers a test left behind, such as those of
        // hung-up calls, run now and not during a later test. What they post is drained
        // afterwards.
        hand_clock_ns += 20000000000;
        run_due_timers(http_thread_queue);
        poster_capture::drain();
        hand_wall_ms = 0;
        // The folder must be left before it is deleted, or the process would go on in a directory
        // that is gone.
        EXPECT_EQ(chdir(previous), 0);
        std::string cleanup = "rm -rf " + folder;
        EXPECT_EQ(system(cleanup.c_str()), 0);
    }
    // The limit is passed as text, so a test can also give an empty or unreadable value.
    static int32_t make_domain(const char* longest) {
        db_table& domains = memory_table(table_id::domains);
        int32_t id = domains.new_row(false);
        domains.set(id, str("max_call_duration"), str(longest), db_write::none);
        return id;
    }
    static int32_t make_call(int32_t domain) {
        db_table& cobjs = memory_table(table_id::cobjs);
        int32_t id = cobjs.new_row(false);
        cobjs.set(id, str("domain"), str(domain, 0), db_write::none);
        return id;
    }
    // A leg of the call that started `age_s` seconds ago.
    static int32_t make_leg(int32_t call, int64_t age_s) {
        db_table& legs = memory_table(table_id::legs);
        int32_t id = legs.new_row(false);
        legs.set(id, str("ref"), str(call, 0), db_write::none);
        // Counted back from the fixed moment: an age of 4201 gives 1700000000000 - 4201000 =
        // 1699995799000 ms.
        legs.set(id, str("start"), format_seconds_ms(supervision_now_ms - static_cast<uint64_t>(age_s) * 1000),
                 db_write::none);
        return id;
    }
    std::string folder;
    char previous[4096] = {};
};

TEST_F(call_supervision_fixture, longest_call_is_the_domains_when_positive_else_the_systems) {
    struct longest_case {
        const char* setting;
        const char* domain;  // nullptr: no domain row
        int32_t expected;
    };
    // A domain's value wins only if it reads as a number above zero; empty, 0, -5 and abc all fall
    // through to the system's. That one is handed on as it is, even 0 or -1, so a caller has to be
    // ready for values that are no usable limit.
    const longest_case cases[] = {
        {"7200", "3600", 3600},  {"7200", "", 7200}, {"7200", "0", 7200}, {"7200", "-5", 7200},
        {"7200", nullptr, 7200}, {"0", "", 0},       {"-1", nullptr, -1}, {"7200", "abc", 7200},
    };
    for (const longest_case& c : cases) {
        ctrl_write_setting(setting_max_call_duration, str(c.setting));
        int32_t domain = c.domain ? make_domain(c.domain) : 999;
        EXPECT_EQ(get_max_call_duration(domain), c.expected) << c.setting << " / " << (c.domain ? c.domain : "none");
    }
}

TEST_F(call_supervision_fixture, sweep_removes_only_legs_past_the_limit_and_leaves_their_dump) {
    log_capture log(log_category::general, 0);
    // The domain's 3600 s plus 600 s of grace make 4200 s, and the two ages sit one second to
    // either side.
    int32_t call = make_call(make_domain("3600"));
    int32_t young = make_leg(call, 4199);
    int32_t old = make_leg(call, 4201);
    memory_table(table_id::legs).set(old, str("from"), str("<sip:40@pbx>"), db_write::none);
    remove_expired_legs();
    db_table& legs = memory_table(table_id::legs);
    EXPECT_TRUE(legs.exists(young));
    EXPECT_FALSE(legs.exists(old));
    std::string dump = read_file("expired-" + std::to_string(old) + ".txt");
    // rfind with position 0 can match only at the start, which makes this a prefix check. call_id
    // is empty because make_leg sets no id.
    EXPECT_EQ(dump.rfind("reference: " + std::to_string(call) + "\r\ncall_id: \r\n", 0), 0u) << dump;
    EXPECT_NE(dump.find("from: <sip:40@pbx>\r\n"), std::string::npos);
    EXPECT_NE(dump.find("secure: \r\n"), std::string::npos);
    // An empty text stands for no dump: a leg that stays must not leave one.
    EXPECT_TRUE(read_file("expired-" + std::to_string(young) + ".txt").empty());
    EXPECT_NE(log.text().find("Removing expired call"), std::string::npos);
}

TEST_F(call_supervision_fixture, sweep_limits_by_setting_and_eight_hours_without_one) {
    struct sweep_case {
        const char* setting;
        int64_t age_s;
        bool removed;
    };
    // With a positive setting the limit is that setting plus 600 s, here 100 + 600 = 700. With 0
    // it is 8 * 3600 = 28800 s, and no grace is added.
    const sweep_case cases[] = {
        {"0", 28799, false},
        {"0", 28801, true},
        {"100", 699, false},
        {"100", 701, true},
    };
    for (const sweep_case& c : cases) {
        ctrl_write_setting(setting_max_call_duration, str(c.setting));
        // The empty domain value lets the system's setting decide. A leg that survives its case
        // stays in the table and may go in a later sweep, as the one aged 28799 s does once the
        // setting is 100, so only the leg just made is checked.
        int32_t leg = make_leg(make_call(make_domain("")), c.age_s);
        remove_expired_legs();
        EXPECT_EQ(!memory_table(table_id::legs).exists(leg), c.removed) << c.setting << " " << c.age_s;
    }
    // A start that does not begin with digits reads as 0: expired at once.
    int32_t odd = make_leg(make_call(make_domain("")), 0);
    // A start of 0 makes the leg 1700000000 s old, far beyond the 700 s still in force from the
    // last case.
    memory_table(table_id::legs).set(odd, str("start"), str("x"), db_write::none);
    remove_expired_legs();
    EXPECT_FALSE(memory_table(table_id::legs).exists(odd));
}

TEST_F(call_supervision_fixture, status_text_lists_every_column_in_order) {
    int32_t leg = make_leg(make_call(1), 0);
    db_table& legs = memory_table(table_id::legs);
    // These three values tie columns to labels that differ from them: id shows as call_id, prio as
    // dp_prio and reci as rec_info. Columns left unset must be listed all the same.
    legs.set(leg, str("id"), str("12"), db_write::none);
    legs.set(leg, str("prio"), str("3"), db_write::none);
    legs.set(leg, str("reci"), str("[]"), db_write::none);
    std::string text(leg_status_text(leg).view());
    const char* labels[] = {"reference",
                            "call_id",
                            "extension",
                            "trunk",
                            "registration",
                            "inbound",
                            "from",
                            "to",
                            "state",
                            "start",
                            "connect",
                            "dtmf_stamp",
                            "charge_user",
                            "charge_local_party",
                            "charge_remote_party",
                            "charge_price",
                            "charge_duration",
                            "charge_cost",
                            "secure",
                            "codec",
                            "tap",
                            "listener",
                            "source",
                            "rec_info",
                            "rec_modes",
                            "dp_prio"};
    // Offset at which the next line has to begin. Each label must be found exactly there, so a
    // missing, swapped or extra line stops the test at the first label affected.
    size_t at = 0;
    for (const char* label : labels) {
        size_t found = text.find(std::string(label) + ": ", at);
        ASSERT_EQ(found, at) << label << " in\n" << text;
        at = text.find("\r\n", found) + 2;
    }
    // Nothing may follow the last label, so a column added to the text needs its label in the list
    // too.
    EXPECT_EQ(at, text.size());
    EXPECT_NE(text.find("call_id: 12\r\n"), std::string::npos);
    EXPECT_NE(text.find("rec_info: []\r\n"), std::string::npos);
    EXPECT_NE(text.find("dp_prio: 3\r\n"), std::string::npos);
}

TEST_F(call_supervision_fixture, connected_states) {
    // A call on hold, by either word, still counts as connected.
    for (const char* state : {"connected", "holding", "onhold"}) EXPECT_TRUE(is_connected_state(str(state))) << state;
    // The comparison minds case, so Connected with a capital is refused.
    for (const char* state : {"alerting", "", "Connected", "idle", "terminated"})
        EXPECT_FALSE(is_connected_state(str(state))) << state;
}

TEST_F(call_supervision_fixture, counters_count_pending_destructions_and_callbacks) {
    set_call_object_callbacks_clearer(drop_all_call_object_callbacks);
    // Starts from an empty callback list, as leftovers would add to the exact count of 12 below.
    clear_call_object_callbacks();
    int32_t call = make_call(1);
    // All twelve hang on one call, so the counter goes by callback and not by call.
    for (int i = 0; i < 12; ++i) schedule_leg_callback(call, i, 1000, str("n"), str(), false);
    for (int i = 0; i < 3; ++i) {
        int32_t ending = make_call(1);
        make_leg(ending, 0);
        // Destruction waits for a timer, and no timers are run within this test, so all three
        // calls are still pending when the counters are read.
        hangup_call(ending, 486, str("Busy Here"), false);
    }
    EXPECT_EQ(call_object_counters_json(), str("{\"hangup_timeouts\":3,\"obj_callbacks\":12}"));
    clear_call_object_callbacks();
}

TEST_F(call_supervision_fixture, dial_plan_users_name_the_first_holder_in_order) {
    database_services_to_install().account_address = [](int32_t account) {
        return str("a%d@example.com", format_arg_int(account));
    };
    db_table& domains = memory_table(table_id::domains);
    db_table& users = memory_table(table_id::users);
    int32_t rooms = make_domain("");
    domains.set(rooms, str("name"), str("hotel.example"), db_write::none);
    domains.set(rooms, str("roomdp1"), str("7"), db_write::none);
    int32_t user = users.new_row(false);
    users.set(user, str("dial_plan"), str("7"), db_write::none);
    // Plan 10 goes to this user before the domain below gets it, yet the domain is named: the kind
    // of holder decides, not the order of the rows.
    int32_t only_user = users.new_row(false);
    users.set(only_user, str("dial_plan"), str("10"), db_write::none);
    int32_t plain = make_domain("");
    domains.set(plain, str("name"), str("plain.example"), db_write::none);
    domains.set(plain, str("default_dialplan"), str("10"), db_write::none);
    int32_t acd_row = memory_table(table_id::acds).new_row(false);
    memory_table(table_id::acds).set(acd_row, str("callback_dialplan"), str("8"), db_write::none);
    int32_t acd_user = users.new_row(false);
    users.set(acd_user, str("type"), str("acds"), db_write::none);
    // Plan 8 sits on the acds row, but the answer names the account whose users row points to it.
    users.set(acd_user, str("id"), str(acd_row, 0), db_write::none);
    int32_t trunk = memory_table(table_id::trunks).new_row(false);
    memory_table(table_id::trunks).set(trunk, str("dialplan"), str("9"), db_write::none);
    // A trunk is named by its own name column, with no account involved.
    memory_table(table_id::trunks).set(trunk, str("name"), str("carrier"), db_write::none);
    int32_t users_only = users.new_row(false);
    users.set(users_only, str("dial_plan"), str("11"), db_write::none);

    // A room dial plan that an account uses too is named as the rooms'.
    EXPECT_EQ(dial_plan_users(7), str("rooms hotel.example"));
    EXPECT_EQ(dial_plan_users(10), str("domain plain.example"));
    EXPECT_EQ(dial_plan_users(11), str("user a%d@example.com", format_arg_int(users_only)));
    EXPECT_EQ(dial_plan_users(8), str("acd a%d@example.com", format_arg_int(acd_user)));
    EXPECT_EQ(dial_plan_users(9), str("trunk carrier"));
    // A plan without a holder gives an empty text.
    EXPECT_EQ(dial_plan_users(12), str());
    // Neither SetUp nor TearDown touches this hook, so the test has to take it out itself.
    database_services_to_install().account_address = nullptr;
}

}  // namespace
