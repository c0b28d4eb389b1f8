// The call-quality histories on the hand clock: minutes counted into their
// six-minute slots, expiry, saturation, the JSON form of the statistics
// file and its restore, the chart as Pillow reads it, and the memory
// report's counts.
#include "billing/mos_history.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "../hand_clock.h"
#include "../run_command.h"
#include "../test_sources.h"
#include "billing/mos_charts.h"
#include "trunks/area_code_groups.h"

namespace {

// 2026-12-15 10:00:30 UTC.
constexpr uint64_t ten_o_clock_30 = 1797328830;
constexpr uint64_t day = 86400;
// A time on a slot boundary: the window of the day before it begins on a
// slot too, so that the slot c slots into the window is column c.
constexpr uint64_t now_on_slot = ten_o_clock_30 / 360 * 360;

// Index of MOS 4.2 among the counters.
constexpr size_t mos_42 = 32;

uint16_t count_at(const mos_history& h, uint64_t slot, size_t counter) {
    auto it = h.buckets().find(slot);
    return it == h.buckets().end() ? 0 : it->second.counts[counter];
}

uint64_t total(const mos_history& h) {
    uint64_t sum = 0;
    for (const auto& [key, bucket] : h.buckets())
        for (uint16_t c : bucket.counts) sum += c;
    return sum;
}

TEST(mos_history, a_leg_counts_each_started_minute_in_its_slot) {
    mos_history h;
    h.add_call(42, ten_o_clock_30, ten_o_clock_30 + 750);  // 10:00:30 to 10:13:00
    const uint64_t ten = ten_o_clock_30 - 30;
    ASSERT_EQ(h.buckets().size(), 3u);
    EXPECT_EQ(count_at(h, ten, mos_42), 6);
    EXPECT_EQ(count_at(h, ten + 360, mos_42), 6);
    EXPECT_EQ(count_at(h, ten + 720, mos_42), 1);
    EXPECT_EQ(h.buckets().at(ten + 720).time, ten + 720);
    EXPECT_EQ(total(h), 13u);
    EXPECT_EQ(h.max_count(), 6);
}

TEST(mos_history, legs_that_add_nothing_still_expire) {
    struct no_count_case {
        const char* name;
        int32_t mos;
        uint64_t start, end;
    };
    const no_count_case cases[] = {
        {"end equal to start", 42, ten_o_clock_30, ten_o_clock_30},
        {"end before start", 42, ten_o_clock_30, ten_o_clock_30 - 60},
        {"MOS 0.5", 5, ten_o_clock_30 - 600, ten_o_clock_30},
        {"MOS 5.1", 51, ten_o_clock_30 - 600, ten_o_clock_30},
    };
    for (const no_count_case& c : cases) {
        mos_history h;
        h.bucket_at(ten_o_clock_30 - day - 400).counts[0] = 1;  // more than a day old
        h.bucket_at(ten_o_clock_30 - day + 400).counts[0] = 2;  // within the day
        h.add_call(c.mos, c.start, c.end);
        EXPECT_EQ(h.buckets().size(), 1u) << c.name;
        EXPECT_EQ(total(h), 2u) << c.name;
    }
}

TEST(mos_history, counters_stop_at_65535) {
    mos_history h;
    h.bucket_at(ten_o_clock_30).counts[mos_42] = 65533;
    h.add_call(42, ten_o_clock_30 - 30, ten_o_clock_30 + 300);  // six minutes in one slot
    EXPECT_EQ(count_at(h, ten_o_clock_30 - 30, mos_42), 65535);
}

// A leg that began long before the day ended counts the minutes of that
// day only, exactly as a leg starting a day before its end would.
TEST(mos_history, a_leg_longer_than_a_day_counts_its_last_day) {
    const uint64_t end = ten_o_clock_30 + 17;
    for (uint64_t start : {uint64_t(0), end - day - 61, end - 3 * day + 7}) {
        mos_history whole, day_only;
        whole.add_call(30, start, end);
        // The first minute of the long leg inside the day.
        uint64_t first = start + (end - day - start + 59) / 60 * 60;
        day_only.add_call(30, first, end);
        EXPECT_EQ(total(whole), total(day_only)) << start;
        EXPECT_EQ(total(whole), 1440u) << start;
        EXPECT_LE(whole.buckets().size(), 241u) << start;
        for (const auto& [key, bucket] : day_only.buckets())
            EXPECT_EQ(bucket.counts, whole.buckets().at(key).counts) << start << " " << key;
    }
}

TEST(mos_history, json_form_lists_the_columns_of_the_day) {
    struct json_case {
        const char* name;
        std::vector<std::pair<uint64_t, std::vector<std::pair<size_t, uint16_t>>>> buckets;  // time, counters
        const char* expected;
    };
    const uint64_t window = now_on_slot - day;
    const json_case cases[] = {
        {"nothing", {}, "{}"},
        {"newest column, MOS 4.2 once and 4.0 twice", {{now_on_slot - 360, {{32, 1}, {30, 2}}}}, "{\"239\":[8,1,0,2]}"},
        {"MOS 5.0 and 1.0 span every row",
         {{window, {{40, 3}, {0, 4}}}},
         "{\"0\":[0,3,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,4]}"},
        {"columns in time order, an all-zero bucket left out",
         {{window + 100 * 360, {{10, 7}}}, {window + 5 * 360, {}}, {window + 7 * 360, {{11, 1}}}},
         "{\"7\":[29,1],\"100\":[30,7]}"},
        {"a bucket less than one slot before the window is column 0", {{window - 300, {{20, 5}}}}, "{\"0\":[20,5]}"},
        {"a slot before the window and one at now are left out",
         {{window - 360, {{20, 5}}}, {now_on_slot, {{20, 5}}}},
         "{}"},
    };
    for (const json_case& c : cases) {
        mos_history h;
        for (const auto& [time, counters] : c.buckets) {
            mos_bucket& b = h.bucket_at(time);
            b.time = time;  // the restore's own slot times need not be slot starts
            for (auto [i, n] : counters) b.counts[i] = n;
        }
        EXPECT_EQ(h.to_json(now_on_slot * 1000 + 999), str(c.expected)) << c.name;
    }
}

TEST(mos_history, restore_reads_the_json_form_back) {
    struct restore_case {
        const char* name;
        const char* form;
        uint64_t saved_ago_s;
        const char* expected;  // the JSON form at now
        size_t buckets;
    };
    const restore_case cases[] = {
        {"a round trip", "{\"239\":[8,1,0,2],\"7\":[39,1]}", 0, "{\"7\":[39,1],\"239\":[8,1,0,2]}", 2},
        {"saved an hour ago the columns move", "{\"239\":[8,1,0,2],\"7\":[39,1]}", 3600, "{\"229\":[8,1,0,2]}", 1},
        {"rows past the end are skipped", "{\"20\":[39,1,2,3]}", 0, "{\"20\":[39,1,2]}", 1},
        {"row 45 writes nothing but makes the bucket", "{\"239\":[45,3]}", 0, "{}", 1},
        {"a negative row skips every element", "{\"30\":[-2,9,9,4]}", 0, "{}", 1},
        {"a name without digits is column 0", "{\"x\":[40,6]}", 0, "{\"0\":[40,6]}", 1},
        {"a counter is truncated to 16 bits", "{\"100\":[0,65537]}", 0, "{\"100\":[0,1]}", 1},
        {"non-arrays and empty arrays are skipped", "{\"5\":[],\"6\":7,\"8\":\"9\",\"9\":{}}", 0, "{}", 0},
        {"an empty object", "{}", 0, "{}", 0},
        {"not an object", "[1,2]", 0, "{}", 0},
    };
    const uint64_t now_ms = now_on_slot * 1000;
    for (const restore_case& c : cases) {
        mos_history h;
        h.restore(now_ms - c.saved_ago_s * 1000, now_ms, json_value(str(c.form)));
        EXPECT_EQ(h.to_json(now_ms), str(c.expected)) << c.name;
        EXPECT_EQ(h.buckets().size(), c.buckets) << c.name;
    }
}

TEST(mos_history, restore_sets_the_computed_slot_time_and_expires) {
    mos_history h;
    h.bucket_at(now_on_slot - 2 * day).counts[0] = 9;
    const uint64_t saved = now_on_slot - 100;
    h.restore(saved * 1000 + 500, now_on_slot * 1000, json_value(str("{\"3\":[40,1]}")));
    ASSERT_EQ(h.buckets().size(), 1u);
    const uint64_t time = saved + 3 * 360 - day;
    EXPECT_EQ(h.buckets().begin()->first, time / 360 * 360);
    EXPECT_EQ(h.buckets().begin()->second.time, time);
    EXPECT_EQ(h.buckets().begin()->second.counts[0], 1);
}

// Pillow's reading of a chart: size and mode, then the pixels that are not
// black and fully transparent.
std::string pillow_reads(const str& png) {
    std::ofstream("chart.png", std::ios::binary) << std::string(png.view());
    return run_command("/usr/bin/python3 '" + test_source_file("billing/png_pixels.py") + "' chart.png 2>&1");
}

TEST(mos_charts, pillow_reads_the_heat_map) {
    hand_wall_ms = now_on_slot * 1000 + 999;
    const uint64_t window = now_on_slot - day;
    mos_history& h = system_mos_history();
    h.bucket_at(now_on_slot - 360).counts[32] = 10;  // column 239: MOS 4.2, the maximum
    h.bucket_at(now_on_slot - 360).counts[20] = 5;   // MOS 3.0
    h.bucket_at(window + 100 * 360).counts[40] = 1;  // column 100: MOS 5.0
    h.bucket_at(window + 100 * 360).counts[0] = 9;   // MOS 1.0
    h.bucket_at(window + 3 * 360);                   // column 3: a bucket without counts
    EXPECT_EQ(pillow_reads(system_mos_chart()),
              "240 41 LA\n"
              "100 0 0 25\n"
              "239 8 0 255\n"
              "239 20 0 127\n"
              "100 40 0 229\n");

    // A maximum outside the window still scales the window.
    h.bucket_at(window - 2 * 360).counts[5] = 20;
    EXPECT_EQ(pillow_reads(system_mos_chart()),
              "240 41 LA\n"
              "100 0 0 12\n"
              "239 8 0 127\n"
              "239 20 0 63\n"
              "100 40 0 114\n");
}

TEST(mos_charts, a_history_without_counts_draws_its_columns_white_and_transparent) {
    hand_wall_ms = now_on_slot * 1000;
    domain_mos_history(4).bucket_at(now_on_slot - day + 17 * 360);
    std::string expected = "240 41 LA\n";
    for (int y = 0; y < 41; ++y) expected += "17 " + std::to_string(y) + " 255 0\n";
    EXPECT_EQ(pillow_reads(domain_mos_chart(4)), expected);
}

TEST(mos_charts, a_chart_request_creates_an_empty_history_and_counts_it) {
    reset_mos_histories_for_test();
    reset_area_codes_for_test();
    hand_wall_ms = now_on_slot * 1000;
    load_area_codes(
        str("<codes><area name=\"nyc\" description=\"New York\">212 646</area>"
            "<area name=\"la\" description=\"Los Angeles\">213</area></codes>"));
    EXPECT_EQ(std::string(extcall_statistics_json().view()),
              std::string("{\"areacodes\":2,\"areadescr\":2,\"trunk_mos_images\":0,"
                          "\"extension_mos_images\":0,\"domain_mos_images\":0}"));
    EXPECT_EQ(pillow_reads(trunk_mos_chart(7)), "240 41 LA\n");
    EXPECT_EQ(pillow_reads(extension_mos_chart(12)), "240 41 LA\n");
    extension_mos_history(13).add_call(40, now_on_slot - 120, now_on_slot);
    domain_mos_chart(1);
    domain_mos_chart(1);
    system_mos_chart();
    EXPECT_EQ(std::string(extcall_statistics_json().view()),
              std::string("{\"areacodes\":2,\"areadescr\":2,\"trunk_mos_images\":1,"
                          "\"extension_mos_images\":2,\"domain_mos_images\":1}"));
}

}  // namespace
