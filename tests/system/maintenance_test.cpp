// The quarter-hourly maintenance on the hand clocks: when the system timer
// fires, the per-domain timers one second apart, the midnight events with
// their order and conditions (recorded through fake services), the CDR
// reports, and the certificate renewal that only runs with acme_url.
#include "system/maintenance.h"

#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "../hand_clock.h"
#include "../log_capture.h"
#include "core/time_zone.h"
#include "db/schema.h"
#include "system/registry.h"

namespace {
// The fakes below capture nothing, so what they record and the settings they serve live at file
// scope. The order of the calls is part of what the cases compare.
std::vector<std::string> calls;
std::map<std::pair<int32_t, std::string>, std::string> settings;

std::string maint_text(const str& s) { return std::string(s.view()); }

std::string hosts_text(const std::vector<str>& hosts) {
    std::string out;
    for (const str& h : hosts) out += (out.empty() ? "" : ",") + maint_text(h);
    return out;
}

// Replaces the installed services as a whole and forgets earlier calls and settings.
// take_usage_readouts stays unset here; the case that needs it installs its own.
void install_recorders() {
    calls.clear();
    settings.clear();
    maintenance_services m;
    // A setting that was never stored reads as an empty str, the way an account without that
    // setting looks to the maintenance.
    m.get_account_setting = [](int32_t account, const str& name) {
        auto it = settings.find({account, maint_text(name)});
        return it == settings.end() ? str() : str(it->second.c_str());
    };
    // The value is stored as well as recorded, so a later read in the same run sees the change.
    m.set_account_setting = [](int32_t account, const str& name, const str& value) {
        settings[{account, maint_text(name)}] = maint_text(value);
        calls.push_back("set " + std::to_string(account) + " " + maint_text(name) + "=" + maint_text(value));
    };
    m.account_domain = [](int32_t account) {
        return memory_table(table_id::users).get(account, str("domain")).to_int();
    };
    m.account_name = [](int32_t account) { return str(("acc" + std::to_string(account)).c_str()); };
    // Only the name nightflag resolves, to account 900, which the next fake declares a service
    // flag. Every other name gives 0.
    m.find_account = [](int32_t, const str& name) { return maint_text(name) == "nightflag" ? 900 : 0; };
    m.account_is_service_flag = [](int32_t account) { return account == 900; };
    m.enabled_accounts = [](int32_t domain, const str& type) {
        return memory_table(table_id::users).select2(str("domain"), str(domain, 0), str("type"), type);
    };
    m.add_extlog_entry = [](int32_t account, const str& text) {
        calls.push_back("extlog " + std::to_string(account) + " " + maint_text(text));
    };
    m.reboot_account_phones = [](int32_t account) { calls.push_back("reboot phones " + std::to_string(account)); };
    m.set_extension_dnd_default = [](int32_t account, const str& value) {
        calls.push_back("dnd " + std::to_string(account) + " " + maint_text(value));
    };
    // Every group reports the same two agents, but is_acd_agent confirms only 501. A logout of 502
    // in the records would mean that this check was skipped.
    m.acd_agents = [](int32_t, int32_t) {
        id_set agents;
        agents.insert(501);
        agents.insert(502);
        return agents;
    };
    m.is_acd_agent = [](int32_t agent, int32_t) { return agent == 501; };
    m.acd_agent_logout = [](int32_t agent, int32_t group, int32_t flag) {
        calls.push_back("logout " + std::to_string(agent) + " from " + std::to_string(group) + " flag " +
                        std::to_string(flag));
    };
    m.send_domain_status_email = [](int32_t d, const str& address) {
        calls.push_back("status email " + std::to_string(d) + " to " + maint_text(address));
    };
    m.send_extension_status = [](int32_t account, bool email, bool force) {
        calls.push_back("extension status " + std::to_string(account) + " " + std::to_string(email) + " " +
                        std::to_string(force));
    };
    m.send_cdr_report_email = [](int32_t d, const str& to, int32_t days, const str& format, int32_t offset) {
        calls.push_back("cdr report " + std::to_string(d) + " " + maint_text(to) + " days " + std::to_string(days) +
                        " " + maint_text(format) + " offset " + std::to_string(offset));
    };
    m.send_account_cdr_email = [](int32_t d, int32_t account, const str& to, int32_t days, const str& unit,
                                  const str& format) {
        calls.push_back("account cdr " + std::to_string(d) + " " + std::to_string(account) + " " + maint_text(to) +
                        " days " + std::to_string(days) + " " + maint_text(unit) + " " + maint_text(format));
    };
    m.acme_create = [](const std::vector<str>& hosts) { calls.push_back("acme create " + hosts_text(hosts)); };
    m.acme_refresh = [](const std::vector<str>& hosts) { calls.push_back("acme refresh " + hosts_text(hosts)); };
    m.flush_to_server = [] { calls.push_back("flush"); };
    maintenance_services_to_install() = m;
}

// tm counts years from 1900 and months from 0, so March 2024 is 124 and 2. timegm reads the fields
// as UTC, which keeps the result independent of the machine's time zone.
uint64_t gmt_wall_ms(int year, int month, int day, int hour, int minute, int second) {
    tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return static_cast<uint64_t>(timegm(&t)) * 1000;
}

// The row id is the domain's number in the calls and the timer maps.
int add_domain(const char* name) {
    db_table& d = memory_table(table_id::domains);
    int id = d.new_row(false);
    d.set(id, str("name"), str(name), db_write::none);
    return id;
}

// The domain id is stored as text, which is the form that enabled_accounts selects by.
int add_account(int domain, const char* type) {
    db_table& u = memory_table(table_id::users);
    int id = u.new_row(false);
    u.set(id, str("domain"), str(domain, 0), db_write::none);
    u.set(id, str("type"), str(type), db_write::none);
    return id;
}

// The wall clock starts at 00:01:00 GMT, inside the first quarter of the day, so a case that runs
// a domain without setting the time gets the midnight events. The recorders go in last, after the
// maintenance state has been reset.
class maintenance_test : public testing::Test {
protected:
    void SetUp() override {
        use_hand_clock();
        hand_wall_ms = gmt_wall_ms(2024, 3, 6, 0, 1, 0);
        reset_registry_for_test();
        init_tables();
        reset_maintenance_for_test();
        install_recorders();
    }
    // The wall time is shared with other tests of the process, so the date set here must not stay.
    void TearDown() override { hand_wall_ms = 0; }
};
}  // namespace

// The delay runs to one minute past the next quarter, never to a minute mark within the current
// one. It lies between 61 and 960 seconds, so a timer that fires a little early, at 00:00:59,
// waits 901 seconds instead of running again one second later.
TEST(maintenance_timer, fires_at_1_16_31_and_46_minutes) {
    struct delay_case {
        int minute, second, delay;
    };
    const delay_case cases[] = {
        {0, 0, 960},   // first minute of a quarter: 00:16, not 00:01
        {0, 59, 901},  // 00:16
        {1, 0, 900},   // 00:16
        {1, 30, 870},  // 00:16
        {14, 0, 120},  // 00:16
        {15, 0, 960},  // 00:31
        {15, 10, 950},
        {16, 0, 900},
        {44, 59, 61},  // 00:46
        {45, 0, 960},  // 01:01
        {59, 59, 61},  // 01:01
    };
    for (const delay_case& c : cases)
        EXPECT_EQ(seconds_to_maintenance(c.minute, c.second), c.delay) << c.minute << ":" << c.second;
}

TEST_F(maintenance_test, start_arms_the_system_timer_and_the_certificate_timers) {
    add_domain("a.example");
    add_domain("b.example");
    hand_wall_ms = gmt_wall_ms(2024, 3, 6, 10, 3, 20);
    // Taken before the timers are armed. The hand clock stands still meanwhile, so the due times
    // can be compared exactly.
    uint64_t now = clock_ns();
    start_maintenance_timers();
    // 10:03:20 GMT: next run at 10:16:00.
    EXPECT_EQ(system_maintenance_timeout.due(), now + 760ull * 1000000000);
    // Certificates wait a minute after the start, and the domains follow the system one by one at
    // 61 and 62 seconds, so the requests do not all go out at once.
    EXPECT_EQ(system_acme_timeout.due(), now + 60ull * 1000000000);
    ASSERT_EQ(domain_acme_timeouts().size(), 2u);
    EXPECT_EQ(domain_acme_timeouts().begin()->second.due(), now + 61ull * 1000000000);
    EXPECT_EQ(domain_acme_timeouts().rbegin()->second.due(), now + 62ull * 1000000000);
    // The usage readout at 00:05 GMT of the next day.
    EXPECT_EQ(usage_readout_timeout.due(), now + (86400ull - 10 * 3600 - 3 * 60 - 20 + 300) * 1000000000);
}

// The readout timer fires once a day at 00:05 GMT and arms itself again.
TEST_F(maintenance_test, the_usage_readout_runs_daily_at_five_past_midnight_gmt) {
    struct delay_case {
        int32_t hour, minute, second, delay;
    };
    // Exactly at 00:05:00 the answer is a full day, not 0. Otherwise a run at its due time would
    // arm itself for the same moment again.
    for (const delay_case& c : {delay_case{0, 0, 0, 300}, delay_case{0, 4, 59, 1}, delay_case{0, 5, 0, 86400},
                                delay_case{0, 5, 1, 86399}, delay_case{23, 59, 59, 301}})
        EXPECT_EQ(seconds_to_usage_readout(c.hour, c.minute, c.second), c.delay) << c.hour << ":" << c.minute;
    static int readouts = 0;
    // The static keeps its value if the case is repeated in one process, so it is set back here.
    readouts = 0;
    maintenance_services_to_install().take_usage_readouts = [] { ++readouts; };
    hand_wall_ms = gmt_wall_ms(2024, 3, 7, 0, 5, 0);
    uint64_t now = clock_ns();
    execute_usage_readout();
    EXPECT_EQ(readouts, 1);
    EXPECT_EQ(usage_readout_timeout.due(), now + 86400ull * 1000000000);
    maintenance_services_to_install().take_usage_readouts = nullptr;
    // Without an installed service the run has nothing to call and must simply return.
    execute_usage_readout();
    EXPECT_EQ(readouts, 1);
}

TEST_F(maintenance_test, a_system_run_arms_the_domains_one_second_apart) {
    int a = add_domain("a.example");
    int b = add_domain("b.example");
    int c = add_domain("c.example");
    hand_wall_ms = gmt_wall_ms(2024, 3, 6, 10, 1, 0);
    uint64_t now = clock_ns();
    execute_system_timeout();
    const auto& timers = domain_maintenance_timeouts();
    ASSERT_EQ(timers.size(), 3u);
    EXPECT_EQ(timers.at(a).due(), now + 1000000000ull);
    EXPECT_EQ(timers.at(b).due(), now + 2000000000ull);
    EXPECT_EQ(timers.at(c).due(), now + 3000000000ull);
    // The system run only arms the domain timers; none of the domains has done its work yet.
    EXPECT_EQ(calls, (std::vector<std::string>{"flush"}));
    // The next system run: 10:16.
    EXPECT_EQ(system_maintenance_timeout.due(), now + 900ull * 1000000000);
    // Three seconds later every domain has had its run.
    run_clock_s(http_thread_queue, 3);
    // A timer that has fired stays in the map unarmed.
    for (const auto& [domain, timer] : domain_maintenance_timeouts()) EXPECT_FALSE(timer.is_armed()) << domain;
}

TEST_F(maintenance_test, midnight_events_in_order_with_their_conditions) {
    log_capture log(log_category::app, 9);
    ctrl_write_setting(setting_hosted_email_address, str("ops@example.org"));
    int d = add_domain("a.example");
    db_table& domains = memory_table(table_id::domains);
    // These switches belong to the domain, and the midnight steps below depend on them.
    for (const char* c : {"reset_dnd", "reset_hot", "reset_block_cid", "reboot_phones", "midnight_logout"})
        domains.set(d, str(c), str("true"), db_write::none);
    int ext1 = add_account(d, "extensions");
    int ext2 = add_account(d, "extensions");
    int class_ext = add_account(d, "extensions");
    int flagged_class = add_account(d, "extensions");
    int group = add_account(d, "acds");
    int quiet_group = add_account(d, "acds");
    // An extension of another domain. Its id must not turn up in any recorded call.
    add_account(add_domain("other.example"), "extensions");
    // Each reset gets one extension with something to reset: ext1 has do not disturb and hot
    // desking, ext2 has caller ID blocking. Accounts without the setting must not be touched or
    // logged.
    settings[{ext1, "dnd"}] = "true";
    settings[{ext1, "cfr"}] = "desk7";
    settings[{ext2, "block_cid"}] = "true";
    settings[{class_ext, "euse"}] = "class";
    settings[{class_ext, "dnd"}] = "true";  // the reset leaves it, the class step keeps it on
    settings[{quiet_group, "midnight_logout"}] = "false";
    // Two "class" rows of "extensions", each the row of one account.
    db_table& extensions = memory_table(table_id::extensions);
    // The users row points to its extensions row through the id column, and the class step finds
    // the account by that link.
    for (int account : {class_ext, flagged_class}) {
        int row = extensions.new_row(false);
        extensions.set(row, str("euse"), str("class"), db_write::none);
        memory_table(table_id::users).set(account, str("id"), str(row, 0), db_write::none);
    }
    // The name resolves to account 900, a service flag, so the class step leaves this extension's
    // do not disturb to the flag. Without this line the run would record "dnd ... true" for it.
    settings[{flagged_class, "dndflag"}] = "nightflag";  // a service flag governs it

    execute_domain_timeout(d);
    std::string e1 = std::to_string(ext1), e2 = std::to_string(ext2), ce = std::to_string(class_ext),
                fc = std::to_string(flagged_class), g = std::to_string(group);
    // The whole sequence is compared, so a change in the order of the steps fails here. The two
    // digits after an extension status are email and force. Phones are rebooted for all four
    // extensions but not for the groups, and quiet_group has opted out of the logout.
    std::vector<std::string> expected = {
        "status email " + std::to_string(d) + " to ops@example.org",
        "extlog " + e1 + " Automatic reset of DND at midnight",
        "dnd " + e1 + " false",
        "extlog " + e1 + " Automatic reset of hot desking at midnight",
        "set " + e1 + " cfr=",
        "extlog " + e2 + " Automatic reset of caller ID blocking at midnight",
        "set " + e2 + " block_cid=false",
        "extension status " + e2 + " 1 0",
        "reboot phones " + e1,
        "reboot phones " + e2,
        "reboot phones " + ce,
        "reboot phones " + fc,
        "logout 501 from " + g + " flag 0",
    };
    EXPECT_EQ(calls, expected);
    EXPECT_NE(log.text().find("Agents acc501 automatically logged out from acc" + g), std::string::npos)
        << log.text();
    // Off midnight: nothing of it.
    calls.clear();
    // One quarter later the same domain, with the same switches still on, must do nothing.
    hand_wall_ms = gmt_wall_ms(2024, 3, 6, 0, 16, 0);
    execute_domain_timeout(d);
    EXPECT_TRUE(calls.empty());
}

// The counterpart of the two class extensions above: do not disturb is off and no flag governs it,
// so midnight switches it on. The domain has none of the reset switches set, so this is the only
// call.
TEST_F(maintenance_test, a_class_extension_without_dnd_is_switched_on) {
    int d = add_domain("a.example");
    int account = add_account(d, "extensions");
    db_table& extensions = memory_table(table_id::extensions);
    int row = extensions.new_row(false);
    extensions.set(row, str("euse"), str("class"), db_write::none);
    memory_table(table_id::users).set(account, str("id"), str(row, 0), db_write::none);
    execute_domain_timeout(d);
    EXPECT_EQ(calls, (std::vector<std::string>{"dnd " + std::to_string(account) + " true"}));
}

TEST_F(maintenance_test, cdr_reports_follow_their_schedules) {
    int d = add_domain("a.example");
    db_table& domains = memory_table(table_id::domains);
    // The domain names no time for its report, so it is due at 0:00. The account below sets its
    // own time but no format, and takes html from the domain.
    domains.set(d, str("email_cdr"), str("boss@example.org"), db_write::none);
    domains.set(d, str("cdr_as_att"), str("html"), db_write::none);
    int ext = add_account(d, "extensions");
    db_table& users = memory_table(table_id::users);
    users.set(ext, str("email_cdr"), str("me@example.org"), db_write::none);
    users.set(ext, str("cdr_time"), str("8:00"), db_write::none);

    // The first run after start sends nothing: there was no previous run.
    hand_wall_ms = gmt_wall_ms(2024, 3, 5, 23, 46, 1);
    // A report is due when its time lies between the previous run and this one. This first run
    // only provides the starting point.
    execute_domain_timeout(d);
    EXPECT_TRUE(calls.empty());
    // The run after midnight: the domain's 0:00 report with the offset.
    hand_wall_ms = gmt_wall_ms(2024, 3, 6, 0, 1, 1);
    // 0:00 lies between 23:46:01 and 00:01:01, so the domain's report goes out. The offset of
    // 43200 seconds is 12 hours.
    execute_domain_timeout(d);
    EXPECT_EQ(calls, (std::vector<std::string>{"cdr report " + std::to_string(d) +
                                               " boss@example.org days 1 html offset 43200"}));
    // The run after 8:00: the account's report, in the domain's format.
    calls.clear();
    hand_wall_ms = gmt_wall_ms(2024, 3, 6, 7, 46, 1);
    // 8:00 has not come yet, so this run sends nothing. The calls were cleared before it, so a
    // report sent too early would show up in the comparison below.
    execute_domain_timeout(d);
    hand_wall_ms = gmt_wall_ms(2024, 3, 6, 8, 1, 1);
    execute_domain_timeout(d);
    EXPECT_EQ(calls, (std::vector<std::string>{"account cdr " + std::to_string(d) + " " + std::to_string(ext) +
                                               " me@example.org days 1 day html"}));
}

TEST_F(maintenance_test, certificate_renewal_only_with_an_acme_service) {
    int d = add_domain("a.example");
    db_table& aliases = memory_table(table_id::domain_alias);
    // The hosts of a domain's certificate are its alias names; the domain's own name a.example
    // does not appear in the request.
    for (const char* name : {"pbx.a.example", "sip.a.example"}) {
        int row = aliases.new_row(false);
        aliases.set(row, str("domain"), str(d, 0), db_write::none);
        aliases.set(row, str("name"), str(name), db_write::none);
    }
    // A domain without aliases has no host to ask for, so its run below makes no call.
    int empty_domain = add_domain("b.example");
    ctrl_write_setting(setting_sys_adr, str("pbx.example.org pbx2.example.org"));
    // With an empty acme_url neither the system nor a domain may start a request, although both
    // have hosts.
    ctrl_write_setting(setting_acme_url, str());
    system_acme();
    domain_acme(d);
    EXPECT_TRUE(calls.empty());

    ctrl_write_setting(setting_acme_url, str("https://acme.test/directory"));
    system_acme();
    domain_acme(d);
    domain_acme(empty_domain);
    // The address setting is split at the space into two hosts. The system goes through
    // acme_refresh and the domain through acme_create.
    EXPECT_EQ(calls, (std::vector<std::string>{"acme refresh pbx.example.org,pbx2.example.org",
                                               "acme create pbx.a.example,sip.a.example"}));
    calls.clear();
    // The service is still configured, but with no system address there is no host to renew for.
    ctrl_write_setting(setting_sys_adr, str());
    system_acme();
    EXPECT_TRUE(calls.empty());
}
