// Usage readouts: the daily counts of every domain added to its month's
// row, the first readout of a month finishing the previous one, and the
// month's totals as JSON.
#include "billing/usage_readouts.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "../accounts/account_fixture.h"
#include "billing/billing_script.h"
#include "core/json.h"

namespace {

std::vector<std::string> invoiced;

bool record_invoice(int32_t domain, const str& json, int32_t) {
    json_value invoice(json);
    const json_value& settings = invoice.get_object(str("settings"));
    invoiced.push_back(std::to_string(domain) + " " + std::to_string(settings.get_int(str("year"))) + "-" +
                       std::to_string(settings.get_int(str("month"))));
    return true;
}

uint64_t gmt_ms(int year, int month, int day) {
    tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 0;
    t.tm_min = 5;
    return static_cast<uint64_t>(timegm(&t)) * 1000;
}

struct readout_world : account_world {
    void SetUp() override {
        account_world::SetUp();
        invoiced.clear();
        billing_script_services_to_install().bill_month = record_invoice;
        int32_t plan = row(table_id::billcfg, {{"name", "basic"}});
        for (int32_t d : {domain, other})
            memory_table(table_id::domains).set(d, str("bill_plan"), str(plan, 0), db_write::none);
    }
    void TearDown() override {
        billing_script_services_to_install() = billing_script_services{};
        account_world::TearDown();
    }
    static std::string cell(int32_t row, const char* column) {
        return std::string(memory_table(table_id::billdata).get(row, str(column)).view());
    }
    std::string sums(int32_t d, int year, int month) const {
        int32_t r = billdata_row(d, year, month);
        std::string out = "day " + cell(r, "day") + " read " + cell(r, "read");
        for (const char* c : {"ext", "extm", "extt", "exth", "extr", "exta", "extc", "extl", "acd", "conf"})
            out += std::string(" ") + c + " " + cell(r, c);
        return out;
    }
    void read_on(int year, int month, int day) {
        hand_wall_ms = gmt_ms(year, month, day);
        take_usage_readouts();
    }
};

TEST_F(readout_world, daily_counts_add_up_once_per_day) {
    set_ext(a41, "euse", "teams");
    int32_t disabled = extension(domain, "42");
    memory_table(table_id::users).set(disabled, str("disabled"), str("true"), db_write::none);
    int32_t regular = extension(domain, "43");
    set_ext(regular, "euse", "regular");
    create_user(domain, 0, {str("70")}, str("acds"), true, false);
    create_user(domain, 0, {str("80")}, str("conferences"), true, false);

    read_on(2024, 3, 3);
    EXPECT_EQ(std::string(memory_table(table_id::domains).get(domain, str("billing_start")).view()), "2024-03-03");
    EXPECT_EQ(sums(domain, 2024, 3),
              "day 3 read 1 ext 3 extm 0 extt 1 exth 0 extr 0 exta 0 extc 0 extl 0 acd 1 conf 1");
    // Zeros are recorded too: the other domain has one extension only.
    EXPECT_EQ(sums(other, 2024, 3), "day 3 read 1 ext 1 extm 0 extt 0 exth 0 extr 0 exta 0 extc 0 extl 0 acd 0 conf 0");

    read_on(2024, 3, 3);
    EXPECT_EQ(sums(domain, 2024, 3),
              "day 3 read 1 ext 3 extm 0 extt 1 exth 0 extr 0 exta 0 extc 0 extl 0 acd 1 conf 1");
    read_on(2024, 3, 4);
    EXPECT_EQ(sums(domain, 2024, 3),
              "day 4 read 2 ext 6 extm 0 extt 2 exth 0 extr 0 exta 0 extc 0 extl 0 acd 2 conf 2");
    EXPECT_EQ(std::string(memory_table(table_id::domains).get(domain, str("billing_start")).view()), "2024-03-03");
    EXPECT_TRUE(invoiced.empty());
}

// The first readout of a month runs the final invoice of the month before,
// across a year end too; a domain without that month's row gets none.
TEST_F(readout_world, a_new_month_finishes_the_previous_one) {
    struct change_case {
        int year, month;
        std::vector<std::string> invoiced;
    };
    for (const change_case& c : {change_case{2024, 4, {std::to_string(domain) + " 2024-3"}},
                                 change_case{2025, 1, {std::to_string(domain) + " 2024-12"}}}) {
        SCOPED_TRACE(c.month);
        SetUp();
        int prior_year = c.month == 1 ? c.year - 1 : c.year, prior_month = c.month == 1 ? 12 : c.month - 1;
        record_usage_readout(domain, prior_year, prior_month, 28, usage_counts{});
        record_usage_readout(domain, c.year, c.month, 1, usage_counts{});
        record_usage_readout(other, c.year, c.month, 1, usage_counts{});
        EXPECT_EQ(invoiced, c.invoiced);
        EXPECT_NE(billdata_row(domain, c.year, c.month), 0);
        record_usage_readout(domain, c.year, c.month, 2, usage_counts{});
        EXPECT_EQ(invoiced.size(), 1u);
    }
}

TEST_F(readout_world, readout_json_prorates_the_first_month) {
    EXPECT_EQ(std::string(usage_readouts_json(domain, 2024, 2).view()), "false");
    memory_table(table_id::domains).set(domain, str("billing_start"), str("2024-02-10"), db_write::none);
    usage_counts day;
    day.extensions = 30;
    day.mailbox = 4;
    day.teams = 2;
    day.agent_groups = 1;
    record_usage_readout(domain, 2024, 2, 10, day);
    record_usage_readout(domain, 2024, 3, 1, day);
    struct json_case {
        int month;
        const char* json;
    };
    for (const json_case& c :
         {json_case{2,
                    "{\"readouts\":1,\"prorate\":true,\"days\":{\"total\":29,\"count\":20},\"sum\":{\"extf\":24,"
                    "\"extm\":4,\"extt\":2,\"exth\":0,\"extr\":0,\"exta\":0,\"extc\":0,\"extl\":0,\"acd\":1,"
                    "\"conf\":0}}"},
          json_case{3,
                    "{\"readouts\":1,\"prorate\":false,\"days\":{\"total\":31,\"count\":31},\"sum\":{\"extf\":24,"
                    "\"extm\":4,\"extt\":2,\"exth\":0,\"extr\":0,\"exta\":0,\"extc\":0,\"extl\":0,\"acd\":1,"
                    "\"conf\":0}}"}})
        EXPECT_EQ(std::string(usage_readouts_json(domain, 2024, c.month).view()), c.json) << c.month;
}

TEST(days_of_month, leap_years_and_bounds) {
    EXPECT_EQ(days_of_month(2024, 2), 29);
    EXPECT_EQ(days_of_month(2023, 2), 28);
    EXPECT_EQ(days_of_month(1900, 2), 28);
    EXPECT_EQ(days_of_month(2000, 2), 29);
    EXPECT_EQ(days_of_month(2024, 12), 31);
    EXPECT_EQ(days_of_month(2024, 13), 0);
}

}  // namespace
