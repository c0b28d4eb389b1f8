// The unavailable periods of an agent as the availability log gives them:
// log-outs and do-not-disturb combined, periods clamped to the window,
// open periods reported as "since" while the window runs.
#include "apps/acd/acd_availability_history.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acd_fixture.h"
#include "db/disk_table.h"

namespace {

// 2026-12-15 00:00:00 UTC, the start of the window.
constexpr uint64_t day_start = acd_ten_pm_ms - 22 * 3600000ull;
// Signed, so that a change before the window can be written as a negative multiple.
constexpr int64_t hour = 3600000;

// Adds in signed arithmetic and converts only the sum, which keeps negative offsets valid:
// at(-hour) is 23:00 of the day before.
uint64_t at(int64_t ms_from_day_start) {
    return static_cast<uint64_t>(static_cast<int64_t>(day_start) + ms_from_day_start);
}

std::string seconds(uint64_t ms) { return std::string(format_seconds_ms(ms).view()); }

struct change {
    int64_t time;     // from the window's start
    const char* key;  // "login" or "dnd"
    bool available;
};

}  // namespace

// Empties the login table before each case, because rows left there for the same agent id would
// enter its history.
struct acd_availability_history : acd_world {
    int32_t agent = 0;
    void SetUp() override {
        acd_world::SetUp();
        disk_table_of(table_id::login).delete_all();
        agent = extension("201");
    }
    // Writes one change as a log row: "e" is the agent's id, "r" the setting that changed, "a"
    // whether it now allows calls, and "t" the time in seconds.
    void log(const change& c) const {
        disk_table& log = disk_table_of(table_id::login);
        int row = log.new_row(false);
        log.set(row, str("e"), str(agent, 0), false);
        log.set(row, str("g"), str("99"), false);
        log.set(row, str("a"), str(c.available ? "true" : "false"), false);
        log.set(row, str("r"), str(c.key), false);
        log.set(row, str("t"), format_seconds_ms(at(c.time)), true);
    }
};

TEST_F(acd_availability_history, periods_of_a_day) {
    struct period_case {
        const char* name;
        std::vector<change> log;
        int64_t now;  // from the window's start
        std::vector<std::pair<int64_t, int64_t>> segments;
        int64_t since;  // -1 for none
    };
    // The window runs from 0 to 24 h. Logging in at 11:00 does not end the period while
    // do-not-disturb, set at 10:30, still holds, so it lasts until 12:00. An open period is
    // "since" at 16:00 but a closed segment up to 24:00 once the clock shows 25 h. One that began
    // before the window and is still open gives neither.
    const period_case cases[] = {
        {"no log rows", {}, 16 * hour, {}, -1},
        {"logged out 10:00 to 11:00",
         {{10 * hour, "login", false}, {11 * hour, "login", true}},
         16 * hour,
         {{10 * hour, 11 * hour}},
         -1},
        {"a period that ended before the window",
         {{-3 * hour, "login", false}, {-2 * hour, "login", true}},
         16 * hour,
         {},
         -1},
        {"a period crossing the window's begin",
         {{-2 * hour, "login", false}, {hour, "login", true}},
         16 * hour,
         {{0, hour}},
         -1},
        {"do-not-disturb while logged out",
         {{10 * hour, "login", false},
          {10 * hour + 1800000, "dnd", false},
          {11 * hour, "login", true},
          {12 * hour, "dnd", true}},
         16 * hour,
         {{10 * hour, 12 * hour}},
         -1},
        {"unavailable since before the window and still", {{-hour, "login", false}}, 16 * hour, {}, -1},
        {"open since 15:00", {{15 * hour, "dnd", false}}, 16 * hour, {}, 15 * hour},
        {"open since 15:00 in a window that has ended",
         {{15 * hour, "dnd", false}},
         25 * hour,
         {{15 * hour, 24 * hour}},
         -1},
        {"a change that keeps the agent unavailable is no new period",
         {{9 * hour, "login", false}, {10 * hour, "login", false}, {11 * hour, "login", true}},
         16 * hour,
         {{9 * hour, 11 * hour}},
         -1},
    };
    for (const period_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one agent, so the log of the previous row has to go first.
        disk_table_of(table_id::login).delete_all();
        for (const change& row : c.log) log(row);
        std::string segments;
        for (const auto& [start, end] : c.segments)
            segments += (segments.empty() ? "[" : ",[") + seconds(at(start)) + "," + seconds(at(end)) + "]";
        // The whole text is compared, so the order of the keys counts, and "since" must be absent
        // rather than zero when nothing is open.
        std::string expected = "{\"begin\":" + seconds(day_start) + ",\"end\":" + seconds(at(24 * hour)) +
                               ",\"now\":" + seconds(at(c.now)) + ",\"segments\":[" + segments + "]" +
                               (c.since < 0 ? "" : ",\"since\":" + seconds(at(c.since))) + "}";
        EXPECT_EQ(std::string(agent_availability_json(agent, at(c.now), day_start, at(24 * hour)).view()), expected);
    }
}

TEST_F(acd_availability_history, other_agents_rows_do_not_count) {
    log({10 * hour, "login", false});
    int32_t other = extension("202");
    availability_window window;
    window.begin = day_start;
    window.end = at(24 * hour);
    window.now = at(16 * hour);
    // The function fills the window passed in. The log-out of 201 would be an open period at
    // 16:00, so a missing filter on the agent would show up as a "since" of 10:00.
    availability_segments(other, window);
    EXPECT_TRUE(window.segments.empty());
    // Zero stands for no open period.
    EXPECT_EQ(window.since, 0u);
}
