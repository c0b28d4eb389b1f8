// The registration history: its bound, the raw entries, the summary of the
// registered time with short outages left out, the entries of a period, the
// domain's summary, and the counts of the memory report.
#include "accounts/registration_history.h"

#include <gtest/gtest.h>

#include <string>

#include "account_fixture.h"
#include "accounts/mac_account_index.h"

namespace {

// Places registration changes in an account's history at chosen moments and checks the JSON
// reports built from them. `change` dates an entry a number of seconds before the hand-set wall
// clock, `history` asks for a report in one format, and `now_minus` gives the whole second that
// the report should carry. The history outlives a single test, so the fixture resets it before and
// after, and the summary table resets it again before its next row. Changes are added oldest
// first, as they would happen.
std::string rh_text(const str& s) { return std::string(s.view()); }

struct registration_history : account_world {
    void SetUp() override {
        account_world::SetUp();
        reset_registration_history();
        // Builds the phone index from the tables of this case, so the memory report counts no
        // phones that an earlier case had indexed.
        index_phone_macs();
    }
    void TearDown() override {
        reset_registration_history();
        account_world::TearDown();
    }
    // A change `ago` seconds before now.
    static void change(int32_t account, int64_t ago, int32_t registrations, const char* ua = "phone") {
        // The extra 123 ms show that reports carry whole seconds: a change 90 s ago is expected as
        // `now_minus(90)` without a fraction. The registered flag follows from the count, so 0
        // bindings means unregistered.
        add_registration_history(account, hand_wall_ms - static_cast<uint64_t>(ago) * 1000 + 123, registrations > 0,
                                 str(ua), str("udp:127.0.0.1:5060"), str("<sip:40@127.0.0.1:5060>"), registrations);
    }
    static std::string history(int32_t account, int64_t period, int64_t gap, const char* format) {
        return rh_text(registration_history_json(account, period, gap, str(format)));
    }
    static std::string now_minus(int64_t ago) { return std::to_string(hand_wall_ms / 1000 - ago); }
};

TEST_F(registration_history, raw_entries_in_order_and_at_most_sixty_one) {
    EXPECT_EQ(history(a40, 0, 0, "raw"), "[]");
    // The quotes in the user agent must come out escaped, or the report would no longer be valid
    // JSON.
    change(a40, 90, 1, "Yealink \"T46\"");
    change(a40, 60, 0);
    // Period and gap do not apply to the raw form.
    EXPECT_EQ(history(a40, 10, 100, "raw"),
              "[{\"time\":" + now_minus(90) +
                  ",\"registered\":true,\"ua\":\"Yealink \\\"T46\\\"\",\"adr\":\"udp:127.0.0.1:5060\","
                  "\"contact\":\"<sip:40@127.0.0.1:5060>\",\"registrations\":1},"
                  "{\"time\":" +
                  now_minus(60) +
                  ",\"registered\":false,\"ua\":\"phone\",\"adr\":\"udp:127.0.0.1:5060\","
                  "\"contact\":\"<sip:40@127.0.0.1:5060>\",\"registrations\":0}]");
    reset_registration_history();
    // The changes lie 1000 down to 939 s back, one per second, so a time identifies its entry.
    for (int i = 0; i < 62; ++i) change(a40, 1000 - i, i % 2);
    std::string raw = history(a40, 0, 0, "raw");
    size_t entries = 0;
    for (size_t at = raw.find("\"time\""); at != std::string::npos; at = raw.find("\"time\"", at + 1)) ++entries;
    EXPECT_EQ(entries, 61u);
    // The 62nd change dropped the oldest one.
    EXPECT_EQ(raw.find("{\"time\":" + now_minus(1000) + ","), std::string::npos);
    // Position 1 is right behind the opening bracket: the change 999 s ago has become the first
    // entry.
    EXPECT_EQ(raw.find("{\"time\":" + now_minus(999) + ","), 1u);
}

// The registered share of a period: each case is a history (seconds ago,
// bindings after the change) and the summary it gives.
TEST_F(registration_history, summaries_of_the_registered_time) {
    struct summary_case {
        const char* what;
        std::vector<std::pair<int64_t, int32_t>> changes;
        int64_t period, gap;
        bool registered;  // the summary: the newest state, the seconds registered, their share
        // The share is cut, not rounded: 3510 of 3600 s are 97.5 percent and give 97. With a
        // period, `registered` is true just where the total fills it, so a phone registered for
        // the last 900 s of 3600 still gives false.
        int64_t total, percent;
    } cases[] = {
        {"registered the whole hour", {{4000, 1}}, 3600, 0, true, 3600, 100},
        {"registered for the last 15 minutes", {{900, 1}}, 3600, 0, false, 900, 25},
        {"registered 15 minutes, an hour ago", {{3700, 1}, {2700, 0}}, 3600, 0, false, 900, 25},
        {"an outage of 30 s", {{4000, 1}, {1000, 0}, {970, 1}}, 3600, 0, false, 3570, 99},
        {"an outage of 30 s with gap 60", {{4000, 1}, {1000, 0}, {970, 1}}, 3600, 60, true, 3600, 100},
        {"an outage of 90 s with gap 60", {{4000, 1}, {1000, 0}, {910, 1}}, 3600, 60, false, 3510, 97},
        {"a fresh unregistration within the gap", {{4000, 1}, {20, 0}}, 3600, 60, true, 3600, 100},
        {"a fresh unregistration without gap", {{4000, 1}, {20, 0}}, 3600, 0, false, 3580, 99},
        {"a second binding comes and goes", {{600, 1}, {500, 2}, {400, 1}}, 1200, 0, false, 600, 50},
        {"no period: since the oldest change", {{600, 1}, {300, 0}}, 0, 0, false, 300, 50},
        {"no history", {}, 3600, 0, false, 0, 0},
        // A period of 0: nothing to divide by; the state is the newest one.
        {"no period and no history", {}, 0, 0, false, 0, 0},
        {"no period, registered this second", {{0, 1}}, 0, 0, true, 0, 0},
    };
    for (const summary_case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one account, so the history of the previous case would otherwise run on
        // into this one.
        reset_registration_history();
        for (const auto& [ago, bindings] : c.changes) change(a40, ago, bindings);
        EXPECT_EQ(history(a40, c.period, c.gap, "summary"),
                  std::string("{\"registered\":") + (c.registered ? "true" : "false") +
                      ",\"total\":" + std::to_string(c.total) + ",\"percent\":" + std::to_string(c.percent) + "}");
    }
}

TEST_F(registration_history, the_entries_of_a_period_without_short_outages) {
    change(a40, 4000, 1);
    change(a40, 1000, 0);
    change(a40, 970, 1);
    change(a40, 100, 2);
    auto times = [](const std::string& json) {
        std::string out;
        // Skips the seven characters of the key and copies the digits up to the next comma, which
        // leaves the times in report order with a space behind each.
        for (size_t at = json.find("\"time\":"); at != std::string::npos; at = json.find("\"time\":", at + 1))
            out += json.substr(at + 7, json.find(',', at) - at - 7) + " ";
        return out;
    };
    EXPECT_EQ(times(history(a40, 3600, 0, "")), now_minus(1000) + " " + now_minus(970) + " " + now_minus(100) + " ");
    // The entries at 1000 and 970 s frame an outage of 30 s, shorter than the gap of 60, so both
    // vanish. The change from one binding to two at 100 s is no outage and stays.
    EXPECT_EQ(times(history(a40, 3600, 60, "list")), now_minus(100) + " ");
    EXPECT_EQ(times(history(a40, 0, 0, "")),
              now_minus(4000) + " " + now_minus(1000) + " " + now_minus(970) + " " + now_minus(100) + " ");
}

TEST_F(registration_history, a_domain_summary_names_every_extension) {
    id_set accounts;
    EXPECT_EQ(rh_text(domain_registration_history_json(accounts, 3600, 0)), R"({"registered":true,"extensions":{}})");
    change(a40, 4000, 1);
    change(a41, 900, 1);
    accounts.insert(a41);
    // Inserted after 41, yet 40 comes first in the report: the order of insertion does not show.
    accounts.insert(a40);
    EXPECT_EQ(rh_text(domain_registration_history_json(accounts, 3600, 0)),
              R"({"registered":false,"extensions":{"40":{"registered":true,"total":3600,"percent":100},)"
              R"("41":{"registered":false,"total":900,"percent":25}}})");
    // One extension short of the full period makes the domain's flag false; without 41 the flag
    // turns true again. An empty set counts as registered.
    accounts.erase(a41);
    EXPECT_EQ(rh_text(domain_registration_history_json(accounts, 3600, 0)),
              R"({"registered":true,"extensions":{"40":{"registered":true,"total":3600,"percent":100}}})");
}

TEST_F(registration_history, the_memory_report_counts_accounts) {
    EXPECT_EQ(rh_text(registration_stats_json()), "{}");
    // Five accounts bound to phones (one phone of two accounts), no history.
    db_table& macs = memory_table(table_id::macs);
    // A phone's user field can name several accounts, separated by a space. These rows hold six
    // names, but 5 occurs twice, so the report counts five accounts.
    for (const char* users : {"1", "2", "3", "4 5", "5"}) {
        int row = macs.new_row(false);
        macs.set(row, str("user"), str(users), db_write::none);
    }
    index_phone_macs();
    EXPECT_EQ(rh_text(registration_stats_json()), R"({"user2mac":5})");
    change(a40, 10, 1);
    change(a41, 10, 1);
    // A second change of 40 lengthens its history but adds no account, so the count stays at 2.
    change(a40, 5, 0);
    EXPECT_EQ(rh_text(registration_stats_json()), R"({"reg_histories":2,"user2mac":5})");
    memory_table(table_id::macs).delete_all();
    // Rebuilt from the emptied table, the index holds no account, and the report then leaves the
    // key out instead of showing a 0.
    index_phone_macs();
    EXPECT_EQ(rh_text(registration_stats_json()), R"({"reg_histories":2})");
}

}  // namespace
