// Do-not-disturb of extensions on the hand clock: the durations ("eot",
// "eod", seconds), the expiry timer and its restoration at start, the
// notices a change sends and the callers that DND lets through.
#include "apps/extension/do_not_disturb.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../hand_clock.h"
#include "apps/acd/acd_availability_history.h"
#include "accounts/account_change_services.h"
#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/group_rows.h"
#include "accounts/installs.h"
#include "accounts/user_creation.h"
#include "core/time_zone.h"
#include "db/disk_table.h"
#include "db/schema.h"
#include "system/registry.h"

namespace {

// What the change sent, one word per notice.
std::vector<std::string>& dnd_notices() {
    static std::vector<std::string> notices;
    return notices;
}

constexpr uint64_t dnd_ten_pm_ms = 1797372000000;  // 2026-12-15 22:00:00 UTC

struct do_not_disturb : testing::Test {
    int32_t domain = 0;
    int32_t ext = 0;     // 41
    int32_t caller = 0;  // 40

    void SetUp() override {
        init_tables();
        reset_registry_for_test();
        init_settings();
        install_accounts();
        use_hand_clock();
        hand_wall_ms = dnd_ten_pm_ms;
        dnd_notices().clear();  // the earlier cases' notices
        account_change_services& s = account_change_services_to_install();
        s.set_user_key_state = [](int32_t, const str&, bool on) {
            dnd_notices().push_back(on ? "lamp on" : "lamp off");
        };
        s.csta_notify_feature_change = [](int32_t, int32_t, const str&, const str&) {
            dnd_notices().push_back("csta");
        };
        s.send_extension_status = [](int32_t, bool, bool) { dnd_notices().push_back("status"); };
        create_domain({str("pbx.example")});
        domain = find_domain_exact(str("pbx.example"));
        ext = extension("41");
        caller = extension("40");
    }
    void TearDown() override { hand_wall_ms = 0; }

    int32_t extension(const char* name) {
        int32_t id = create_user(domain, 0, {str(name)}, str("extensions"), true, false).to_int();
        int32_t row = memory_table(table_id::extensions).new_row(false);
        memory_table(table_id::users).set(id, str("id"), str(row, 0), db_write::none);
        return id;
    }
    std::string column(const char* name) {
        int32_t row = memory_table(table_id::users).get(ext, str("id")).to_int();
        return std::string(memory_table(table_id::extensions).get(row, str(name)).view());
    }
    void set_column(const char* name, const char* value) {
        int32_t row = memory_table(table_id::users).get(ext, str("id")).to_int();
        memory_table(table_id::extensions).set(row, str(name), str(value), db_write::none);
    }
    static std::string timers() { return std::string(dnd_statistics_json().view()); }
};

// Without a duration anywhere DND holds until further notice; the
// extension's own duration comes before the domain's.
TEST_F(do_not_disturb, durations_of_the_extension_and_the_domain) {
    set_extension_dnd_default(ext, str("true"));
    EXPECT_EQ(column("dnd"), "true");
    EXPECT_EQ(column("dnd_expiry"), "");
    EXPECT_EQ(timers(), "{\"dnd_timeouts\":0}");
    EXPECT_TRUE(extension_in_dnd(ext, 0));

    set_extension_dnd_default(ext, str("false"));
    memory_table(table_id::domains).set(domain, str("dnd_duration"), str("600"), db_write::none);
    set_column("dnd_duration", "3600");
    set_extension_dnd_default(ext, str("true"));
    EXPECT_EQ(column("dnd_expiry"), std::to_string(dnd_ten_pm_ms / 1000 + 3600) + ".000");
    EXPECT_EQ(timers(), "{\"dnd_timeouts\":1}");

    // Setting it again an hour later moves the expiry without notices.
    advance_clock_s(1800);
    dnd_notices().clear();
    set_extension_dnd_default(ext, str("true"));
    EXPECT_TRUE(dnd_notices().empty());
    EXPECT_EQ(column("dnd_expiry"), std::to_string(dnd_ten_pm_ms / 1000 + 1800 + 3600) + ".000");
    advance_clock_s(3599);
    run_due_timers(http_thread_queue);
    EXPECT_EQ(column("dnd"), "true");
    advance_clock_s(1);
    run_due_timers(http_thread_queue);
    EXPECT_EQ(column("dnd"), "false") << "the moved expiry ends it";
    EXPECT_EQ(timers(), "{\"dnd_timeouts\":0}");
}

// "eod" at 22:00 ends at midnight; a restart before it re-arms the timer,
// one after it clears DND at once; switching to "eot" disarms it.
TEST_F(do_not_disturb, end_of_day_survives_a_restart_and_eot_disarms_it) {
    set_extension_dnd(ext, str("true"), str("meeting"), str("eod"));
    std::string midnight = std::to_string(dnd_ten_pm_ms / 1000 + 7200) + ".000";
    EXPECT_EQ(column("dnd_expiry"), midnight);

    // A restart an hour later: only the stored expiry is left.
    advance_clock_s(3600);
    set_column("dnd", "true");
    restore_dnd_timer(ext);
    EXPECT_EQ(timers(), "{\"dnd_timeouts\":1}");
    advance_clock_s(3599);
    run_due_timers(http_thread_queue);
    EXPECT_EQ(column("dnd"), "true");
    advance_clock_s(1);
    run_due_timers(http_thread_queue);
    EXPECT_EQ(column("dnd"), "false");

    // A start after midnight finds the expiry past.
    set_extension_dnd(ext, str("true"), str("meeting"), str("eod"));
    advance_clock_s(86400);
    restore_dnd_timer(ext);
    EXPECT_EQ(column("dnd"), "false");

    set_extension_dnd(ext, str("true"), str("x"), str("60"));
    set_extension_dnd(ext, str("true"), str("x"), str("eot"));
    EXPECT_EQ(column("dnd_expiry"), "");
    advance_clock_s(61);
    run_due_timers(http_thread_queue);
    EXPECT_EQ(column("dnd"), "true") << "the old timer no longer clears it";
}

// "eod" ends at midnight of the extension's own zone: at 20:00 UTC that is
// two hours later two hours east of Greenwich.
TEST_F(do_not_disturb, end_of_day_is_midnight_in_the_extensions_zone) {
    read_time_zone_text(
        str("<timezones><zone name=\"Test/East2\"><gmt_offset>7200</gmt_offset>"
            "<dst_offset>0</dst_offset></zone></timezones>"));
    set_column("tz", "Test/East2");
    hand_wall_ms = dnd_ten_pm_ms - 7200000;
    set_extension_dnd(ext, str("true"), str(), str("eod"));
    EXPECT_EQ(column("dnd_expiry"), std::to_string(dnd_ten_pm_ms / 1000) + ".000");
    advance_clock_s(7200);
    run_due_timers(http_thread_queue);
    EXPECT_EQ(column("dnd"), "false");
}

// A changed reason tells the lamp and CSTA only; a changed flag also sends
// the extension status.
TEST_F(do_not_disturb, notices_of_a_change) {
    set_extension_dnd(ext, str("true"), str("a"), str());
    EXPECT_EQ(dnd_notices(), (std::vector<std::string>{"lamp on", "csta", "status"}));
    dnd_notices().clear();
    set_extension_dnd(ext, str("true"), str("b"), str());
    EXPECT_EQ(dnd_notices(), (std::vector<std::string>{"lamp on", "csta"}));
    dnd_notices().clear();
    set_extension_dnd(ext, str("false"), str("b"), str());
    EXPECT_EQ(dnd_notices(), (std::vector<std::string>{"lamp off", "csta", "status"}));
    dnd_notices().clear();
    set_extension_dnd(ext, str("false"), str("b"), str());
    EXPECT_TRUE(dnd_notices().empty());
}

// A DND period of an agent shows as a period of unavailability in its
// agent group's availability history; a change of the reason alone is no
// new period, and a group that does not list the agent records nothing.
TEST_F(do_not_disturb, a_dnd_period_shows_in_the_agents_availability) {
    auto group = [&](const char* name, const char* agents) {
        int32_t id = create_user(domain, 0, {str(name)}, str("acds"), true, false).to_int();
        int32_t row = memory_table(table_id::acds).new_row(false);
        memory_table(table_id::users).set(id, str("id"), str(row, 0), db_write::none);
        memory_table(table_id::acds).set(row, str("all_agents"), str(agents), db_write::none);
        return id;
    };
    int32_t sales = group("700", "41");
    group("701", "40");
    set_extension_dnd(ext, str("true"), str("lunch"), str());
    hand_wall_ms += 600000;
    set_extension_dnd(ext, str("true"), str("meeting"), str());
    hand_wall_ms += 1200000;
    set_extension_dnd(ext, str("false"), str(), str());
    hand_wall_ms += 600000;
    const uint64_t begin = dnd_ten_pm_ms - 3600000, end = dnd_ten_pm_ms + 3600000;
    EXPECT_EQ(std::string(agent_availability_json(ext, hand_wall_ms, begin, end).view()),
              "{\"begin\":1797368400.000,\"end\":1797375600.000,\"now\":1797374400.000,"
              "\"segments\":[[1797372000.000,1797373800.000]]}");
    disk_table& history = disk_table_of(table_id::login);
    EXPECT_EQ(history.count(str("e"), str(ext, 0)), 3);
    for (int row : history.select(str("e"), str(ext, 0))) {
        EXPECT_EQ(std::string(history.get(row, str("g")).view()), std::to_string(sales));
        EXPECT_EQ(std::string(history.get(row, str("r")).view()), "dnd");
    }
    EXPECT_EQ(history.count(str("e"), str(caller, 0)), 0);
}

// Callers DND lets through: one with "disturb" on the extension, and any
// caller of a classroom extension in a classroom domain.
TEST_F(do_not_disturb, callers_that_pass) {
    EXPECT_FALSE(extension_in_dnd(ext, caller));
    set_extension_dnd_default(ext, str("true"));
    EXPECT_TRUE(extension_in_dnd(ext, caller));
    EXPECT_TRUE(extension_in_dnd(ext, 0));
    int32_t group = new_group(domain, str());
    memory_table(table_id::groups).set(group, str("scope"), str("public"), db_write::none);
    add_group_permission(group, str("disturb"));
    int32_t member = memory_table(table_id::group_members).new_row(false);
    memory_table(table_id::group_members).set(member, str("ref"), str(group, 0), db_write::none);
    memory_table(table_id::group_members).set(member, str("user"), str(caller, 0), db_write::none);
    EXPECT_FALSE(extension_in_dnd(ext, caller)) << "disturb";
    EXPECT_TRUE(extension_in_dnd(ext, 0));
    memory_table(table_id::group_members).delete_row(member);
    set_column("euse", "class");
    EXPECT_TRUE(extension_in_dnd(ext, caller));
    memory_table(table_id::domains).set(domain, str("callclassroom"), str("true"), db_write::none);
    EXPECT_FALSE(extension_in_dnd(ext, caller)) << "classroom";
}

// An extension has legs while a leg names it.
TEST_F(do_not_disturb, legs_of_an_extension) {
    EXPECT_FALSE(extension_in_call(ext));
    int32_t leg = memory_table(table_id::legs).new_row(false);
    memory_table(table_id::legs).set(leg, str("ext"), str(ext, 0), db_write::none);
    EXPECT_TRUE(extension_in_call(ext));
    EXPECT_FALSE(extension_in_call(caller));
    EXPECT_FALSE(extension_in_call(domain + 1000)) << "no account";
}

}  // namespace
