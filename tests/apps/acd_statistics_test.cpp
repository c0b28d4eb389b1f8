// The statistics report of an agent group over finished calls and
// availability rows the tests write: the report day around midnight, the
// date and clock styles by country, the call rows in HTML and text, the
// totals, and the agent table with its unavailable periods.
#include "apps/acd/acd_statistics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accounts/account_names.h"
#include "accounts/caller_texts.h"
#include "acd_fixture.h"
#include "core/date_text.h"
#include "core/html_escape.h"
#include "db/disk_table.h"

namespace {

// 2026-12-15 00:00:00 UTC.
constexpr uint64_t stats_day_start = acd_ten_pm_ms - 22 * 3600000ull;
// Times in these tests are in milliseconds, so one minute is 60000 and stats_hour comes to
// 3600000.
constexpr uint64_t minute = 60000;
constexpr uint64_t stats_hour = 60 * minute;

// The expected markup of a right-aligned cell. An empty cell still gives the styled td, which is
// how blank durations appear in the HTML rows.
std::string right(const std::string& cell) { return "<td style=\"text-align:right\">" + cell + "</td>"; }

}  // namespace

// Fixture with group 800 served by 201 and 202. Extension 203 stays outside the group on purpose,
// so a test can see how a call served by a non-member is counted. The country code starts as 49,
// and the tests that depend on the date or clock style overwrite it.
struct acd_statistics : acd_world {
    int32_t e201 = 0, e202 = 0, e203 = 0, sales = 0;
    void SetUp() override {
        acd_world::SetUp();
        // The report sums whatever these tables hold, so rows left by an earlier test would change
        // the counts.
        for (table_id t : {table_id::cdri, table_id::cdr, table_id::login}) disk_table_of(t).delete_all();
        e201 = extension("201");
        e202 = extension("202");
        e203 = extension("203");
        sales = group("800", "201 202");
        for (int32_t e : {e201, e202, e203}) agent_acd_cache_fill(e);
        set(table_id::domains, domain, "country_code", "49");
    }
    // A finished call of the group starting at `start` (ms since 1970).
    void finished(uint64_t start, int32_t agent, const char* talk_ms, const char* reason, const std::string& missed,
                  const char* from = "<sip:0301234567@pbx.example>") const {
        disk_table& cdri = disk_table_of(table_id::cdri);
        int row = cdri.new_row(false);
        // The durations are in milliseconds and show up in the report as 65000 = 01:05, 12000 =
        // 00:12 and 3600000 = 1:00:00, while the hold time of 0 shows as blank. They are written
        // even for a call with agent 0, so the report itself has to leave such a call out of the
        // sums.
        const std::pair<const char*, std::string> cells[] = {
            {"u", std::to_string(sales)},
            {"ds", std::string(format_local_date(static_cast<uint32_t>(start / 1000), str()).view())},
            {"s", std::string(format_seconds_ms(start).view())},
            {"f", from},
            {"t", "<sip:800@pbx.example>"},
            {"e", std::to_string(agent)},
            {"di", "65000"},
            {"dr", "12000"},
            {"dt", talk_ms},
            {"dh", "0"},
            {"dl", "3600000"},
            {"r", reason},
            {"im", missed},
        };
        // The last argument is true only with the final cell of the row, so a column appended to
        // the list takes over that role without further changes.
        for (size_t i = 0; i < std::size(cells); ++i)
            cdri.set(row, str(cells[i].first), str(cells[i].second.c_str()), i + 1 == std::size(cells));
    }
    // Writes one change of an agent's availability. A period comes from two such rows, unavailable
    // and then available again, or from the first alone while it is still open.
    void availability(int32_t agent, uint64_t time, bool available) const {
        disk_table& log = disk_table_of(table_id::login);
        int row = log.new_row(false);
        log.set(row, str("e"), str(agent, 0), false);
        log.set(row, str("a"), str(available ? "true" : "false"), false);
        log.set(row, str("r"), str("login"), false);
        log.set(row, str("t"), format_seconds_ms(time), true);
    }
    // Each call fills a fresh map, so no value of an earlier report can satisfy a later check. The
    // day covered follows from hand_wall_ms, which the test has to set before calling this.
    variable_map report(const char* format = "html", int32_t days = 1) const {
        variable_map v;
        write_acd_statistics(sales, v, days, str(format));
        return v;
    }
    // A variable that the report never wrote reads as "<unset>", which keeps it apart from one
    // written as empty text.
    static std::string var(const variable_map& v, const char* name) {
        auto it = v.find(str(name));
        return it == v.end() ? "<unset>" : std::string(it->second.view());
    }
    // Expected caller texts go through describe_caller as well, so the tests check where a text is
    // placed and which label it gets, not its wording.
    std::string caller(const char* address, const char* label = "") const {
        return std::string(describe_caller(str(address), domain, str(label)).view());
    }
};

// The report day is the one that contained the moment 30 minutes before sending. At 00:10 on the
// 16th that is 23:40 on the 15th, so only the 10:00 call counts. At 00:40 it is 00:10 on the 16th,
// so the calls at 00:05 and 00:06 count.
TEST_F(acd_statistics, the_report_covers_the_day_that_ended_half_an_hour_ago) {
    finished(stats_day_start + 10 * stats_hour, e201, "60000", "", "");
    finished(stats_day_start + 24 * stats_hour + 5 * minute, e201, "60000", "", "");
    finished(stats_day_start + 24 * stats_hour + 6 * minute, e201, "60000", "", "");
    struct sent_case {
        uint64_t at;
        const char* date;
        const char* calls;
    };
    for (const sent_case& c : {sent_case{stats_day_start + 24 * stats_hour + 10 * minute, "15.12.2026", "1"},
                               sent_case{stats_day_start + 24 * stats_hour + 40 * minute, "16.12.2026", "2"}}) {
        hand_wall_ms = c.at;
        variable_map v = report();
        EXPECT_EQ(var(v, "date"), c.date);
        EXPECT_EQ(var(v, "total_calls"), c.calls);
    }
}

TEST_F(acd_statistics, date_and_clock_follow_the_country) {
    // 2024-03-04 13:07 UTC.
    const uint64_t march = 1709510400000ull;
    // Here march is midnight, so the report is sent at 18:00, well inside the day of the 13:07
    // call.
    hand_wall_ms = march + 18 * stats_hour;
    finished(march + 13 * stats_hour + 7 * minute, e201, "60000", "", "");
    struct style_case {
        const char* country;
        const char* date;
        const char* clock;
    };
    // The 4th of March makes a swap of day and month visible: 03/04 for country 1, 04/03 for 44
    // and 61. Only country 1 gets the 12-hour clock in these cases.
    for (const style_case& c : {style_case{"1", "03/04/2024", "1:07P"}, style_case{"44", "04/03/2024", "13:07"},
                                style_case{"61", "04/03/2024", "13:07"}, style_case{"33", "04.03.2024", "13:07"}}) {
        SCOPED_TRACE(c.country);
        set(table_id::domains, domain, "country_code", c.country);
        variable_map v = report("txt");
        EXPECT_EQ(var(v, "date"), c.date);
        // The tabs on both sides pin the whole clock cell, so a padded or longer text would not
        // match.
        EXPECT_NE(var(v, "calls").find(std::string("\t") + c.clock + "\t201\t"), std::string::npos) << var(v, "calls");
    }
    // The domain still has country 33 from the last pass, which alone would give 04.03.2024 and
    // 13:07. The US date and the 12-hour clock below can therefore only come from these two
    // settings.
    ctrl_write_registry(setting_timeformat, str("12"), false);
    ctrl_write_registry(setting_dateformat, str("us"), false);
    variable_map v = report("txt");
    ctrl_write_registry(setting_timeformat, str(), false);
    ctrl_write_registry(setting_dateformat, str(), false);
    EXPECT_EQ(var(v, "date"), "03/04/2024") << "the settings come before the country";
    EXPECT_NE(var(v, "calls").find("\t1:07P\t"), std::string::npos);
}

TEST_F(acd_statistics, call_rows_and_totals) {
    // The calls are written in the order 9:00, 8:30, 10:00, but the expected rows run by start
    // time.
    hand_wall_ms = stats_day_start + 23 * stats_hour;
    const std::string missed_by = std::to_string(e201) + " " + std::to_string(e202);
    // Missed by 201 and 202, then redirected after waiting too long.
    finished(stats_day_start + 9 * stats_hour, 0, "", "rw", missed_by, "\"A<b>\" <sip:0301234567@pbx.example>");
    // Missed by 202, then served by 201 for 2:05.
    finished(stats_day_start + 8 * stats_hour + 30 * minute, e201, "125000", "", std::to_string(e202));
    // Served by 203, who is no agent of the group.
    finished(stats_day_start + 10 * stats_hour, e203, "10000", "", "");

    // The HTML report must escape the display name, while the text report further down expects the
    // same caller unescaped.
    const std::string from_a =
        std::string(html_escape_text(str(caller("\"A<b>\" <sip:0301234567@pbx.example>").c_str())).view());
    const std::string from = caller("<sip:0301234567@pbx.example>");
    const std::string to = caller("<sip:800@pbx.example>");
    // A served call labels its destination with the agent who took it. The call that nobody took
    // keeps the plain destination.
    const std::string to_201 = caller("<sip:800@pbx.example>", "201"), to_203 = caller("<sip:800@pbx.example>", "203");
    variable_map html = report();
    // The agent cell holds the serving agent, then those who missed the call in parentheses: "201
    // (202)", or just "(201 202)" when nobody served it. An unserved row also ends after the first
    // two durations.
    EXPECT_EQ(var(html, "calls"),
              "<tr><td>" + from + "</td><td>" + to_201 + "</td><td> 8:30</td><td>201 (202)</td>" + right("01:05") +
                  right("00:12") + right("02:05") + right("") + right("1:00:00") + "</tr>\r\n" + "<tr><td>" + from_a +
                  "</td><td>" + to + "</td><td> 9:00</td><td>(201 202)</td>" + right("01:05") + right("00:12") +
                  "</tr>\r\n" + "<tr><td>" + from + "</td><td>" + to_203 + "</td><td>10:00</td><td>203</td>" +
                  right("01:05") + right("00:12") + right("00:10") + right("") + right("1:00:00") + "</tr>\r\n");
    // The expected text comes from the escaping helper itself, so a helper that did nothing would
    // still match the report. This check rules that out.
    EXPECT_EQ(from_a.find("<b>"), std::string::npos);
    // Only the two served calls enter the sums: 2 x 65 s = 02:10 and 2 x 12 s = 00:24, although
    // three calls are counted. Talk is 125 + 10 = 135 s = 02:15, and its average of 67.5 s is cut
    // to 01:07, not rounded up. Reason "rw" counts as redirect_waiting.
    const std::vector<std::pair<const char*, const char*>> totals = {
        {"num_talk", "2"},       {"redirect_waiting", "1"}, {"redirect_ringing", "0"}, {"reason_other", "0"},
        {"total_calls", "3"},    {"total_completed", "2"},  {"total_ivr", "02:10"},    {"total_ring", "00:24"},
        {"total_talk", "02:15"}, {"total_hold", ""},        {"total_idle", "2:00:00"}, {"avg_talk", "01:07"},
        {"avg_idle", "1:00:00"}, {"avg_hold", ""},
    };
    for (const auto& [name, value] : totals) EXPECT_EQ(var(html, name), value) << name;
    // 203 counts in the sums but has no row; 201 served one, 202 missed two.
    EXPECT_EQ(var(html, "agents"), "<tr><td>201</td><td>" + std::string(account_display_name(e201).view()) +
                                       "</td><td></td>" + right("1") + right("1") + right("02:05") + right("") +
                                       right("1:00:00") + right("02:05") + right("") + right("1:00:00") + "</tr>\r\n" +
                                       "<tr><td>202</td><td>" + std::string(account_display_name(e202).view()) +
                                       "</td><td></td>" + right("0") + right("2") + right("") + right("") + right("") +
                                       right("") + right("") + right("") + "</tr>\r\n");

    variable_map text = report("txt");
    // The text rows use tabs and omit the missed agents, so the 9:00 call has an empty agent
    // column.
    EXPECT_EQ(var(text, "calls"), from + "\t" + to_201 + "\t 8:30\t201\t01:05\t00:12\t02:05\t\t1:00:00\r\n" +
                                      caller("\"A<b>\" <sip:0301234567@pbx.example>") + "\t" + to +
                                      "\t 9:00\t\t01:05\t00:12\r\n" + from + "\t" + to_203 +
                                      "\t10:00\t203\t01:05\t00:12\t00:10\t\t1:00:00\r\n");
}

// The averages are over served calls. With none there is nothing to divide by, and they must be
// empty even though the call carries durations of its own.
TEST_F(acd_statistics, without_served_calls_the_averages_are_empty) {
    hand_wall_ms = stats_day_start + 23 * stats_hour;
    finished(stats_day_start + 9 * stats_hour, 0, "", "hw", "");
    variable_map v = report();
    EXPECT_EQ(var(v, "num_talk"), "0");
    EXPECT_EQ(var(v, "hangup_waiting"), "1");
    for (const char* name : {"avg_ivr", "avg_ring", "avg_talk", "avg_hold", "avg_idle"})
        EXPECT_EQ(var(v, name), "") << name;
}

TEST_F(acd_statistics, a_week_adds_up_seven_days) {
    hand_wall_ms = stats_day_start + 23 * stats_hour;
    // Seven days reach from today back to six days ago, so the call seven days back is the first
    // one outside: 3 of the 4 calls count.
    for (int64_t back : {0, 3, 6, 7})
        finished(stats_day_start + 12 * stats_hour - static_cast<uint64_t>(back) * 24 * stats_hour, e201, "60000", "",
                 "");
    EXPECT_EQ(var(report("html", 7), "total_calls"), "3");
    EXPECT_EQ(var(report("html", 1), "total_calls"), "1");
}

// A period is clipped to the report day. One that began at 23:00 the day before starts at 00:00,
// and an open one ends at 24:00 once the day is over. While the day is still running, an open
// period shows only its start.
TEST_F(acd_statistics, the_agent_table_shows_unavailable_periods_by_clock_style) {
    struct period_case {
        const char* name;
        uint64_t sent;
        // Pairs of a time and whether the agent is available from then on.
        std::vector<std::pair<uint64_t, bool>> changes;
        const char* twelve;
        const char* twenty_four;
    };
    // The case sent at 00:10 reports the day before, which has ended. The one sent at 23:45 looks
    // back to 23:15 and is still within the running day. A leading blank of the cell becomes
    // &nbsp;, but the blank after the dash stays as it is.
    const period_case cases[] = {
        {"13:05 to 14:10",
         stats_day_start + 23 * stats_hour,
         {{stats_day_start + 13 * stats_hour + 5 * minute, false},
          {stats_day_start + 14 * stats_hour + 10 * minute, true}},
         "&nbsp;1:05P- 2:10P",
         "13:05-14:10"},
        {"since 23:00 of a day that has ended",
         stats_day_start + 24 * stats_hour + 10 * minute,
         {{stats_day_start + 23 * stats_hour, false}},
         "11:00P-12:00P",
         "23:00-24:00"},
        {"since 23:00 of the running day",
         stats_day_start + 23 * stats_hour + 45 * minute,
         {{stats_day_start + 23 * stats_hour, false}},
         "11:00P",
         "23:00"},
        {"midnight to noon",
         stats_day_start + 23 * stats_hour,
         {{stats_day_start - stats_hour, false}, {stats_day_start + 12 * stats_hour, true}},
         "12:00A-12:00P",
         "00:00-12:00"},
    };
    for (const period_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the changes of the previous case would add periods to the cell.
        disk_table_of(table_id::login).delete_all();
        for (const auto& [time, available] : c.changes) availability(e201, time, available);
        hand_wall_ms = c.sent;
        for (const char* country : {"1", "49"}) {
            set(table_id::domains, domain, "country_code", country);
            const std::string agents = var(report(), "agents");
            // Enclosing the text in its cell tags means an extra period or a missing end fails the
            // check.
            const std::string expected =
                std::string("</td><td>") + (*country == '1' ? c.twelve : c.twenty_four) + "</td>";
            EXPECT_NE(agents.find(expected), std::string::npos) << country << ": " << agents;
        }
    }
}

// The two formatters pad in opposite ways. format_minute_of_day puts a blank before a single-digit
// hour on the 12-hour clock and a zero on the 24-hour one. format_clock_time leaves the 12-hour
// text unpadded and uses a blank for 24 hours.
TEST(acd_minutes, minute_of_day_texts) {
    struct minute_case {
        int32_t minute;
        const char* twelve;
        const char* twenty_four;
    };
    // Minute 1440 is the end of the day and must stay distinct from minute 0: 24:00 against 00:00,
    // and 12:00P against 12:00A.
    for (const minute_case& c : {minute_case{0, "12:00A", "00:00"}, minute_case{65, " 1:05A", "01:05"},
                                 minute_case{719, "11:59A", "11:59"}, minute_case{720, "12:00P", "12:00"},
                                 minute_case{785, " 1:05P", "13:05"}, minute_case{1440, "12:00P", "24:00"}}) {
        EXPECT_EQ(std::string(format_minute_of_day(c.minute, true).view()), c.twelve) << c.minute;
        EXPECT_EQ(std::string(format_minute_of_day(c.minute, false).view()), c.twenty_four) << c.minute;
    }
    // In this loop stats_hour and minute are a plain hour and minute of the day. They hide the
    // millisecond constants of the same names.
    for (const auto& [stats_hour, minute, twelve, twenty_four] :
         {std::tuple{0, 5, "12:05A", " 0:05"}, std::tuple{11, 59, "11:59A", "11:59"},
          std::tuple{12, 0, "12:00P", "12:00"}, std::tuple{13, 7, "1:07P", "13:07"},
          std::tuple{23, 59, "11:59P", "23:59"}, std::tuple{9, 5, "9:05A", " 9:05"}}) {
        EXPECT_EQ(std::string(format_clock_time(true, stats_hour, minute).view()), twelve);
        EXPECT_EQ(std::string(format_clock_time(false, stats_hour, minute).view()), twenty_four);
    }
}
