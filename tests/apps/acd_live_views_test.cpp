// The live views of agent groups over rows the tests write: the JSON call
// list of a group, the HTML rows of its queue, and the wallboard with its
// counting of finished calls, its agents and its 9-second cache.
#include "apps/acd/acd_live_views.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../log_capture.h"
#include "accounts/account_deletion.h"
#include "accounts/caller_texts.h"
#include "acd_fixture.h"
#include "apps/acd/acd_counters.h"
#include "apps/acd/acd_login.h"
#include "core/html_escape.h"
#include "core/json.h"
#include "db/disk_table.h"

namespace {

// Rows of current and finished calls go straight into the tables, and the JSON or HTML the views
// build from them is compared with known values. Current calls feed the call list, the HTML rows
// and the wallboard's "current" array, while finished calls feed its counters and history. The
// clock stands at 22:00 of the day below until a test advances it, so waiting times are exact.
// Board answers are cached by domain and set of ids, so a test that changes rows and asks again
// for the same set has to invalidate the cache or move the clock first.
constexpr const char* today = "20261215";
// 2026-12-15 00:00:00 UTC.
constexpr uint64_t day_start = acd_ten_pm_ms - 22 * 3600000ull;

// One finished call of a group, as the call's records leave it.
struct finished_row {
    int32_t offset_s;  // start, seconds after the day's start
    int32_t agent;     // 0 for none
    // Held as text, so that a row can leave the cell empty as well as write "0".
    const char* talk_ms;
    const char* reason;
    std::string missed;  // account ids, blank-separated
    // Ends up in "cid" and is matched with column "i" of the cdr table; rows that don't care leave
    // it empty.
    const char* call_id = "";
};

}  // namespace

// Fixture with two groups: 800 lists 201 and 202, 801 lists 203. No extension is in both, so a
// board over the two groups has three agents.
struct acd_live_views : acd_world {
    int32_t e201 = 0, e202 = 0, e203 = 0, sales = 0, support = 0;
    void SetUp() override {
        acd_world::SetUp();
        // Rows left over from an earlier test would enter the counts, the history and the work
        // segments.
        for (table_id t : {table_id::cdri, table_id::cdr, table_id::login}) disk_table_of(t).delete_all();
        e201 = extension("201");
        e202 = extension("202");
        e203 = extension("203");
        sales = group("800", "201 202");
        support = group("801", "203");
        // Filled after both groups exist, since the groups decide which agents belong where.
        for (int32_t e : {e201, e202, e203}) agent_acd_cache_fill(e);
        // The clock starts at the same time in each test, so an answer kept from the previous one
        // would still look fresh.
        acd_cache().clear();
    }
    // Writes one cdri row for the group. The talk time, agent, reason and missed ids come from the
    // case; the other durations are the same for all rows, so their sums depend on the number of
    // served calls alone.
    void finished(int32_t group, const finished_row& r) const {
        disk_table& cdri = disk_table_of(table_id::cdri);
        int row = cdri.new_row(false);
        // Durations are in milliseconds and the board reports seconds. The 2400 of "di" is no
        // whole second on purpose of the sums: one served call is expected to show 2 for ivr.
        const std::pair<const char*, std::string> cells[] = {
            {"cid", r.call_id},
            {"u", std::to_string(group)},
            {"ds", today},
            {"s", std::string(format_seconds_ms(day_start + static_cast<uint64_t>(r.offset_s) * 1000).view())},
            {"f", "\"Caller\" <sip:0301234567@pbx.example>"},
            {"t", "<sip:800@pbx.example>"},
            {"e", std::to_string(r.agent)},
            {"di", "2400"},
            {"dr", "3500"},
            {"dt", r.talk_ms},
            {"dh", "1000"},
            {"dl", "4000"},
            {"r", r.reason},
            {"im", r.missed},
        };
        // The last argument turns true with the final cell only, so a cell added at the end of the
        // array takes the flag over by itself.
        for (size_t i = 0; i < std::size(cells); ++i)
            cdri.set(row, str(cells[i].first), str(cells[i].second.c_str()), i + 1 == std::size(cells));
    }
    // Asks for the board of these ids over the whole day, from midnight to midnight, and parses
    // the answer. The text may come from the cache: a second call with the same ids at an
    // unchanged time doesn't see rows written in between.
    json_value wallboard(std::initializer_list<int32_t> groups) const {
        id_set set;
        for (int32_t g : groups) set.insert(g);
        return json_value(acd_wallboard_json(domain, set, str(today), now_ms(), day_start, day_start + 86400000));
    }
    // Finds an agent by extension number, not by account id. The result refers into the board, so
    // the board has to outlive it.
    static const json_value& agent_entry(const json_value& board, const char* name) {
        // Static, because the function returns a reference to it when no agent has the name.
        static const json_value none;
        for (const json_value& a : board.get_array(str("agents")).items())
            if (a.get_string(str("account")) == name) return a;
        return none;
    }
    // Joins account ids with single blanks and no leading one, the form in which the "im" cell
    // lists the agents who missed a call.
    std::string ids(std::initializer_list<int32_t> accounts) const {
        std::string out;
        for (int32_t a : accounts) out += (out.empty() ? "" : " ") + std::to_string(a);
        return out;
    }
};

TEST_F(acd_live_views, the_call_list_shows_the_groups_calls_in_id_order) {
    // A group without calls still answers with its name, the time and an empty array.
    EXPECT_EQ(std::string(acd_call_list_json(sales).view()),
              "{\"name\":\"800\",\"now\":\"1797372000.000\",\"calls\":[]}");

    // This call fills nearly every member of its entry: "ss" becomes the start, "dw" the ivr time,
    // and of "red blinking" in "i8" only the first word is given as the color.
    int32_t waiting = queued(sales, "waiting", "1797371900.000");
    set(table_id::cobjs, waiting, "from", "\"Say \\\"hi\\\"\" <sip:0301234567@pbx.example>");
    set(table_id::cobjs, waiting, "to", "<sip:800@pbx.example>");
    set(table_id::cobjs, waiting, "ss", "1797371900.000");
    set(table_id::cobjs, waiting, "dw", "4000");
    set(table_id::cobjs, waiting, "lang", "de");
    set(table_id::cobjs, waiting, "i8", "red blinking");
    // Same group and state, but marked "nolog", so the list must leave it out.
    int32_t hidden = queued(sales, "waiting");
    set(table_id::cobjs, hidden, "nolog", "true");
    int32_t elsewhere = queued(support, "waiting");
    // Of the three ids in "missed" only 201 may appear: the group's own id and 97 are dropped, and
    // the remaining account id is turned into its extension number. "ia" is translated the same
    // way, to 202.
    int32_t taken = queued(sales, "connected");
    set(table_id::cobjs, taken, "ia", std::to_string(e202));
    set(table_id::cobjs, taken, "dr", "6000");
    set(table_id::cobjs, taken, "missed", std::to_string(sales) + " 97 " + std::to_string(e201));
    (void)elsewhere;

    // The pickup number is read back from the row, as the fixture and not the test chooses it.
    std::string pickup_waiting = get(table_id::cobjs, waiting, "leg"),
                pickup_taken = get(table_id::cobjs, taken, "leg");
    // The waiting call comes first because its id is lower. Its caller name is escaped twice in
    // the literal: the stored backslash and quote each get a backslash in JSON, and C++ then needs
    // another one for each of those characters.
    EXPECT_EQ(std::string(acd_call_list_json(sales).view()),
              "{\"name\":\"800\",\"now\":\"1797372000.000\",\"calls\":["
              "{\"id\":" +
                  std::to_string(waiting) + ",\"pickup\":" + pickup_waiting +
                  ",\"from\":\"\\\"Say \\\\\\\"hi\\\\\\\"\\\" "
                  "<sip:0301234567@pbx.example>\",\"to\":\"<sip:800@pbx.example>\","
                  "\"start\":\"1797371900.000\",\"ivr\":\"4000\",\"ring\":\"\",\"talk\":\"\",\"state\":\"waiting\","
                  "\"lang\":\"de\",\"color\":\"red\",\"missed\":[],\"extension\":\"\"},"
                  "{\"id\":" +
                  std::to_string(taken) + ",\"pickup\":" + pickup_taken +
                  ",\"from\":\"<sip:0301234567@pbx.example>;tag=q\",\"to\":\"\",\"start\":\"\",\"ivr\":\"\","
                  "\"ring\":\"6000\",\"talk\":\"\",\"state\":\"connected\",\"lang\":\"\",\"color\":\"\","
                  "\"missed\":[\"201\"],\"extension\":\"202\"}]}");
}

TEST_F(acd_live_views, the_call_table_lists_the_queue_with_labels_and_waiting_times) {
    // An empty queue gives no text at all, not even a placeholder row.
    EXPECT_EQ(std::string(acd_call_table_rows(domain, sales, str("Talking"), str("Ringing"), str("Waiting")).view()),
              "");
    // 1797372000 - 1797371925 = 75 seconds, shown as 01:15.
    int32_t waiting = queued(sales, "waiting", "1797371925.000");
    set(table_id::cobjs, waiting, "from", "\"<b>Tom & Jerry</b>\" <sip:0301234567@pbx.example>");
    // Starts at the current second, so the waiting time is 0 and its cell stays empty.
    int32_t ringing = queued(sales, "ringing", "1797372000.000");
    // 4000 seconds are 1 hour, 6 minutes and 40 seconds. From an hour on the format changes to
    // 1:06:40, with no leading zero on the hours.
    int32_t talking = queued(sales, "connected", "1797368000.000");
    set(table_id::cobjs, talking, "ia", std::to_string(e201));
    set(table_id::cobjs, talking, "to", "<sip:800@pbx.example>");
    set(table_id::cobjs, queued(sales, "waiting", "1797371000.000"), "nolog", "true");
    queued(support, "waiting", "1797371000.000");

    // The expected names come from describe_caller itself, so this test checks how the rows use
    // them and doesn't fix their wording.
    const std::string plain(describe_caller(str("<sip:0301234567@pbx.example>;tag=q"), domain, str()).view());
    // The talking call has agent 201 in "ia", and that extension is passed along when its "to" is
    // described.
    const std::string to(describe_caller(str("<sip:800@pbx.example>"), domain, str("201")).view());
    const std::string none(describe_caller(str(), domain, str()).view());
    // Escaping comes after describing, so the markup and the ampersand in the caller's name reach
    // the page as text.
    const std::string tom(
        html_escape_text(describe_caller(str("\"<b>Tom & Jerry</b>\" <sip:0301234567@pbx.example>"), domain, str()))
            .view());
    // Checks the expected value too: if escaping did nothing, both sides of the comparison below
    // would carry the raw tag and still agree.
    EXPECT_EQ(tom.find_first_of("<>"), std::string::npos) << tom;
    (void)ringing;
    // Rows follow the order in which the calls were queued, not their start times: the talking
    // call started first and comes last. The "nolog" call and the one of the other group are
    // missing.
    EXPECT_EQ(std::string(acd_call_table_rows(domain, sales, str("Talking"), str("Ringing"), str("Waiting")).view()),
              "<tr><td>" + tom + "</td><td>" + none +
                  "</td><td>Waiting</td><td>01:15</td><td></td></tr>\r\n"
                  "<tr><td>" +
                  plain + "</td><td>" + none +
                  "</td><td>Ringing</td><td></td><td></td></tr>\r\n"
                  "<tr><td>" +
                  plain + "</td><td>" + to + "</td><td>Talking</td><td>1:06:40</td><td></td></tr>\r\n");
}

TEST_F(acd_live_views, the_wallboard_counts_the_days_finished_calls) {
    // One day of calls with the counters it must produce. A case names just the members it is
    // about, and the rest go unchecked.
    struct counting_case {
        const char* name;
        std::vector<finished_row> rows;
        std::vector<std::pair<const char*, int>> group;  // "section/member" of the group entry
        std::vector<std::pair<const char*, int>> agent;  // "name/member" of an agent entry
    };
    const std::string both_missed = ids({e201, e202});
    // Talk time is rounded to seconds before it decides: 499 ms becomes 0 and the reason counts,
    // 500 ms becomes 1 and the call is served. Averages divide the whole seconds and drop the
    // remainder: 10 + 21 = 31 over two served calls gives 15, and the hung-up third call doesn't
    // enter the divisor. In the case with all reasons, nine named counters of 1 and two under
    // "other", for "odd" and the empty reason, add up to the count of 11.
    const counting_case cases[] = {
        {"0 s of talk counts by its reason",
         {{60, e201, "499", "hw", ""}},
         {{"hangup/waiting", 1}, {"calls/count", 1}, {"calls/completed", 0}, {"sum/talk", 0}},
         {{"201/calls", 0}}},
        {"half a second of talk is served",
         {{60, e201, "500", "", ""}},
         {{"calls/completed", 1}, {"sum/talk", 1}, {"sum/ivr", 2}, {"sum/ring", 4}, {"sum/idle", 4}},
         {{"201/calls", 1}, {"201/talk", 1}}},
        {"a served call redirected after waiting counts as served only",
         {{60, e201, "60000", "rw", ""}},
         {{"redirect/waiting", 0}, {"calls/completed", 1}, {"sum/talk", 60}},
         {{"201/calls", 1}}},
        {"missed by two agents and redirected",
         {{60, 0, "0", "rw", both_missed}},
         {{"redirect/waiting", 1}, {"calls/completed", 0}},
         {{"201/missed", 1}, {"202/missed", 1}, {"201/calls", 0}}},
        {"every named reason and two others",
         {{1, 0, "", "rw", ""},
          {2, 0, "", "rr", ""},
          {3, 0, "", "ra", ""},
          {4, 0, "", "hw", ""},
          {5, 0, "", "hr", ""},
          {6, 0, "", "user", ""},
          {7, 0, "", "admin", ""},
          {8, 0, "", "max", ""},
          {9, 0, "", "soap", ""},
          {10, 0, "", "odd", ""},
          {11, e202, "0", "", ""}},
         {{"redirect/waiting", 1},
          {"redirect/ringing", 1},
          {"redirect/anonymous", 1},
          {"hangup/waiting", 1},
          {"hangup/ringing", 1},
          {"exit/user", 1},
          {"exit/admin", 1},
          {"exit/max-calls", 1},
          {"exit/application", 1},
          {"exit/other", 2},
          {"calls/count", 11},
          {"calls/completed", 3}},
         {}},
        {"averages over the served calls",
         {{1, e201, "10000", "", ""}, {2, e201, "21000", "", ""}, {3, 0, "", "hw", ""}},
         {{"sum/talk", 31}, {"average/talk", 15}, {"average/ivr", 2}, {"calls/count", 3}},
         {{"201/calls", 2}, {"201/talk", 31}, {"201/average-talk", 15}}},
        {"a call not to be logged is left out",
         {{60, e201, "60000", "", "", "c1"}, {61, e201, "60000", "", "", "c2"}},
         {{"calls/count", 1}, {"sum/talk", 60}},
         {{"201/calls", 1}}},
    };
    for (const counting_case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases run in one fixture, so the rows of the previous case have to go first.
        for (table_id t : {table_id::cdri, table_id::cdr}) disk_table_of(t).delete_all();
        // Each case asks for the same group at the same time and would otherwise get the previous
        // case's board.
        invalidate_wallboard_cache(domain);
        for (const finished_row& r : c.rows) finished(sales, r);
        disk_table& cdr = disk_table_of(table_id::cdr);
        // Both records exist in every case, but only the last case refers to them. "n" is "true"
        // for c2, which takes that call off the board and leaves a count of 1.
        for (const char* id : {"c1", "c2"}) {
            int row = cdr.new_row(false);
            cdr.set(row, str("i"), str(id), false);
            cdr.set(row, str("n"), str(std::string(id) == "c2" ? "true" : ""), true);
        }
        // Has to be in place before the board is computed, as the line about an unknown reason is
        // logged during the counting.
        log_capture log(log_category::app, 7);
        json_value board = wallboard({sales});
        const json_value& g = board.get_object(str("acds")).get_object(str("800"));
        for (const auto& [path, value] : c.group) {
            std::string p(path), section = p.substr(0, p.find('/')), member = p.substr(p.find('/') + 1);
            // "sum" and "average" lie inside the group's "duration" object; the other sections are
            // direct members of the group.
            const json_value& holder = section == "sum" || section == "average"
                                           ? g.get_object(str("duration")).get_object(str(section.c_str()))
                                           : g.get_object(str(section.c_str()));
            EXPECT_EQ(holder.get_int(str(member.c_str())), value) << path;
        }
        for (const auto& [path, value] : c.agent) {
            std::string p(path), name = p.substr(0, p.find('/')), member = p.substr(p.find('/') + 1);
            const json_value& a = agent_entry(board, name.c_str());
            // An agent's entry is laid out differently from a group's: "average" stands beside
            // "duration", not inside it.
            int got = member == "talk"           ? a.get_object(str("duration")).get_int(str("talk"))
                      : member == "average-talk" ? a.get_object(str("average")).get_int(str("talk"))
                                                 : a.get_int(str(member.c_str()));
            EXPECT_EQ(got, value) << path;
        }
        // Just the case with eleven rows holds the reason "odd", hence the test for more than 10.
        // It is reported once.
        EXPECT_EQ(text_count(log.text(), "Don't count redirect reason odd"), c.rows.size() > 10 ? 1 : 0);
    }
}

TEST_F(acd_live_views, the_wallboard_lists_agents_groups_and_current_calls) {
    // Names 201 alone, so that the two agents of the group differ in "jumpin".
    set_group(sales, "jump", "201");
    int32_t call = queued(sales, "connected", "1797371990.000");
    set(table_id::cobjs, call, "ia", std::to_string(e202));
    // An account that is no group still shows its calls.
    int32_t odd = queued(e203, "waiting", "1797371995.000");
    set(table_id::cobjs, queued(sales, "waiting", "1797371999.000"), "nolog", "true");
    (void)odd;

    // One group and one plain extension: "acds" gets a member for the group alone, while "current"
    // shows the calls of both.
    json_value one = wallboard({sales, e203});
    EXPECT_EQ(one.get_object(str("acds")).members().size(), 1u);
    EXPECT_EQ(std::string(json_value::print(one.get_array(str("current"))).view()),
              "[{\"acd\":\"800\",\"agent\":\"202\",\"from\":\"<sip:0301234567@pbx.example>;tag=q\","
              "\"start\":\"1797371990.000\"},{\"acd\":\"203\",\"agent\":\"\",\"from\":"
              "\"<sip:0301234567@pbx.example>;tag=q\",\"start\":\"1797371995.000\"}]");
    // Two ids in the set: nobody jumps in.
    for (const json_value& a : one.get_array(str("agents")).items()) EXPECT_FALSE(a.get_bool(str("jumpin")));

    // A different set of ids has its own cached answer, so no invalidation is needed here.
    json_value sales_only = wallboard({sales});
    EXPECT_TRUE(agent_entry(sales_only, "201").get_bool(str("jumpin")));
    EXPECT_FALSE(agent_entry(sales_only, "202").get_bool(str("jumpin")));
    EXPECT_TRUE(agent_entry(sales_only, "201").get_bool(str("login")));
    // The bounds are the day's start and end in seconds, 86400 apart. There are no segments
    // because the login table was emptied and nobody has logged in or out since.
    EXPECT_EQ(std::string(json_value::print(agent_entry(sales_only, "201").get_object(str("work"))).view()),
              "{\"begin\":1797292800,\"end\":1797379200,\"now\":1797372000,\"segments\":[]}");
    set_group(sales, "jump", "*");
    // The same set was answered a moment ago and the clock hasn't moved, so the new jump-in list
    // would not show without this.
    invalidate_wallboard_cache(domain);
    json_value everyone = wallboard({sales});
    EXPECT_TRUE(agent_entry(everyone, "202").get_bool(str("jumpin")));
    EXPECT_EQ(everyone.get_array(str("agents")).items().size(), 2u);

    // The list of 800 still admits everyone, yet with two groups on the board no agent is marked.
    json_value both = wallboard({sales, support});
    EXPECT_EQ(both.get_array(str("agents")).items().size(), 3u);
    for (const json_value& a : both.get_array(str("agents")).items()) EXPECT_FALSE(a.get_bool(str("jumpin")));
}

TEST_F(acd_live_views, the_history_keeps_the_first_thousand_calls_sorted_by_start) {
    // Rows in falling start times: the first 1000 processed are the latest.
    for (int32_t k = 0; k < 1005; ++k) finished(sales, {2000 - k, 0, "", "hw", ""});
    json_value board = wallboard({sales});
    const auto& history = board.get_array(str("history")).items();
    ASSERT_EQ(history.size(), 1000u);
    // Starts run from 2000 down to 996 seconds. The thousandth row written has k = 999 and starts
    // at 2000 - 999 = 1001, which sorting puts at the front.
    EXPECT_EQ(std::string(history.front().get_string(str("start")).view()),
              std::string(format_seconds_ms(day_start + 1001000).view()));
    EXPECT_EQ(std::string(history.back().get_string(str("start")).view()),
              std::string(format_seconds_ms(day_start + 2000000).view()));
    // The limit cuts the history only; the five calls beyond it are still counted.
    EXPECT_EQ(board.get_object(str("acds")).get_object(str("800")).get_object(str("calls")).get_int(str("count")),
              1005);
}

TEST_F(acd_live_views, answers_are_cached_for_nine_seconds_until_a_queue_changes) {
    finished(sales, {60, e201, "60000", "", ""});
    id_set set{};
    set.insert(sales);
    // Returns the raw text, since comparing whole answers shows whether one was recomputed.
    auto board = [&] {
        return std::string(
            acd_wallboard_json(domain, set, str(today), now_ms(), day_start, day_start + 86400000).view());
    };
    const std::string first = board();
    // Written directly into the table, which leaves the cache as it is; a recomputed board would
    // differ by this call.
    finished(sales, {61, e201, "60000", "", ""});
    // An age of exactly 9 seconds is still served from the cache; the next second is the first
    // that isn't.
    advance_clock_s(9);
    EXPECT_EQ(board(), first) << "served from the cache within 9 s";
    advance_clock_s(1);
    const std::string later = board();
    EXPECT_NE(later, first) << "recomputed after 10 s";
    EXPECT_EQ(acd_cache()[domain].size(), 1u) << "the aged answer went";

    finished(sales, {62, e201, "60000", "", ""});
    advance_clock_s(1);
    EXPECT_EQ(board(), later);
    // The answer is just 1 second old here, so only the logout can explain a new one, which then
    // also counts the third call.
    ASSERT_TRUE(acd_agent_logout(e201, sales, false));
    const std::string changed = board();
    EXPECT_NE(changed, later) << "a queue change empties the cache";
    EXPECT_NE(changed.find("\"count\":3"), std::string::npos);
}
