// Rate plans: the CSV text of a rate table read into entries and indexes,
// the longest-prefix lookup with its "*" fallback per direction, plans
// rebuilt and removed, the plan's currency, and the cost of a lookup in a
// large plan.
#include "billing/rate_plans.h"

#include <gtest/gtest.h>

#include <string>

#include "../log_capture.h"
#include "billing/installs.h"
#include "billing/rate_table_text.h"
#include "calls/incoming_call_services.h"
#include "db/schema.h"
#include "system/registry.h"

namespace {

struct rate_fixture : testing::Test {
    void SetUp() override {
        init_tables();
        reset_registry_for_test();
        db_table& domains = memory_table(table_id::domains);
        while (!domains.exists(2)) domains.new_row(false);
    }
    // A plan row with that rates text, named by domain 1, loaded.
    int32_t plan(const char* rates, const char* data = "") {
        db_table& plans = memory_table(table_id::billcfg);
        int32_t id = plans.new_row(false);
        plans.set(id, str("rates"), str(rates), db_write::none);
        plans.set(id, str("data"), str(data), db_write::none);
        memory_table(table_id::domains).set(1, str("bill_plan"), str(id, 0), db_write::none);
        load_rate_index();
        return id;
    }
    // "label price/interval+connect", or "none".
    static std::string rate(bool outbound, const char* destination, int32_t domain = 1) {
        found_rate r;
        if (!find_rate(domain, outbound, str(destination), r)) return "none";
        return std::string(r.label.view()) + " " + std::string(r.price.to_str().view()) + "/" +
               std::to_string(r.interval) + "+" + std::string(r.connect_charge.to_str().view());
    }
};

TEST(rate_table_text, records_and_fields_follow_the_quoting_rules) {
    struct text_case {
        const char* name;
        const char* text;
        const char* records;  // fields joined by '|', records by ';'
    } cases[] = {
        {"plain", "a,b,c\nd,e", "a|b|c|||;d|e||||"},
        {"carriage returns", "a,b\r\nc\r,d\r\n", "a|b||||;c|d||||"},
        {"quoted comma and line feed", "\"x,\ny\",2\n", "x,y|2||||"},
        {"doubled quote", "\"say \"\"hi\"\"\",1", "say \"hi\"|1||||"},
        {"text after the closing quote", "\"a\"junk,b", "a|b||||"},
        {"unclosed quote", "\"abc,d\ne", "abc,de|||||"},
        {"comments", "#a,b\n\r#c\nx,y", "x|y||||"},
        {"extra fields", "1,2,3,4,5,6,7,8", "1|2|3|4|5|6"},
        {"empty lines", "\n\na", "|||||;|||||;a|||||"},
        {"empty", "", ""},
    };
    for (const text_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string got;
        int n = read_rate_records(str(c.text), [&got](const rate_record& r) {
            if (!got.empty()) got += ';';
            for (int i = 0; i < rate_record_fields; ++i) {
                if (i) got += '|';
                got += std::string(r[i].view());
            }
        });
        EXPECT_EQ(got, c.records);
        EXPECT_EQ(n, static_cast<int>(std::count(got.begin(), got.end(), ';')) + (got.empty() ? 0 : 1));
    }
}

TEST_F(rate_fixture, longest_prefix_then_wildcard_per_direction) {
    plan("# label,prefix,price,interval,connect,direction\n"
         "Germany,+49,0.02\n"
         "Germany mobile,+491,0.19,60,0.05\n"
         "Local,491,0.01\n"
         "Bad price,+4930,abc\n"
         "Bad prefix,49x,0.01\n"
         "Berlin,+4930,0.015,0\n"
         "Inbound,+49,0.03,30,,i\n"
         "Inbound upper,+4989,0.04,,,I\n"
         "Old,+44,0.10,120\n"
         "New,+44,0.20,-5,0.01\n"
         "Everywhere,*,0.50,1\n"
         "Huge interval,+1,0.05,999999999999\n");
    struct lookup_case {
        bool outbound;
        const char* destination;
        const char* expected;
    } cases[] = {
        {true, "+4917012345", "Germany mobile 0.19/60+0.05"},
        {true, "+4989123", "Germany 0.02/60+0"},
        {true, "+4930123", "Berlin 0.015/60+0"},       // interval 0; the record with price abc dropped
        {true, "+491", "Germany mobile 0.19/60+0.05"},  // the whole destination is the longest prefix
        {true, "4917012345", "Local 0.01/60+0"},
        {true, "+33123", "Everywhere 0.5/1+0"},          // no "+491..." record for "491"
        {true, "49x1", "Everywhere 0.5/1+0"},
        {true, "+44207", "New 0.2/60+0.01"},             // the later duplicate; a negative interval gives 60
        {true, "+1555", "Huge interval 0.05/60+0"},
        {false, "+4917012345", "Inbound 0.03/30+0"},
        {false, "+4989123", "Inbound upper 0.04/60+0"},
        {false, "+33123", "none"},                       // "*" is outbound only
    };
    for (const lookup_case& c : cases) {
        SCOPED_TRACE(c.destination);
        EXPECT_EQ(rate(c.outbound, c.destination), c.expected);
    }
    const rate_plan* p = find_rate_plan(memory_table(table_id::domains).get(1, str("bill_plan")).to_int());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->entries.size(), 10u);
    EXPECT_EQ(p->outbound_index.size(), 7u);
}

TEST_F(rate_fixture, lookups_log_what_they_found_and_domains_without_a_plan_log_nothing) {
    int32_t id = plan("A,+49,0.02\n");
    {
        log_capture log(log_category::bill, 9);
        EXPECT_EQ(rate(true, "+33"), "none");
        EXPECT_EQ(rate(true, "+491"), "A 0.02/60+0");
        EXPECT_EQ(log.text(), "Found no rate for destination +33\nFound rate for destination +491\n");
    }
    plan("W,*,1\n");
    {
        log_capture log(log_category::bill, 9);
        EXPECT_EQ(rate(true, "+33"), "W 1/60+0");
        EXPECT_EQ(log.text(), "Found wildcard rate for destination +33\n");
    }
    log_capture log(log_category::bill, 9);
    EXPECT_EQ(rate(true, "+49", 2), "none");  // empty bill_plan
    memory_table(table_id::domains).set(2, str("bill_plan"), str("0"), db_write::none);
    EXPECT_EQ(rate(true, "+49", 2), "none");
    memory_table(table_id::domains).set(2, str("bill_plan"), str("999"), db_write::none);
    EXPECT_EQ(rate(true, "+49", 2), "none");  // no such row
    memory_table(table_id::domains).set(2, str("bill_plan"), str(id, 0), db_write::none);
    remove_rate_plan(id);
    EXPECT_EQ(rate(true, "+49", 2), "none");  // deleted plan: the row may linger, the index entry is gone
    EXPECT_EQ(log.text(), "");
}

TEST_F(rate_fixture, inbound_trunk_calls_are_rated_by_the_global_number) {
    plan("Local,491,0.01,,,i\nGlobal,+491,0.02,10,0.05,i\nOut,+491,0.03\n");
    install_billing();
    trunk_call_rate r = incoming_calls().inbound_call_rate(1, 5, 3, str("4917012345"), str("+4917012345"));
    EXPECT_EQ(r.name, "Global");
    EXPECT_EQ(r.price, "0.02");
    EXPECT_EQ(r.interval, 10);
    EXPECT_EQ(r.connect_charge, "0.05");
    r = incoming_calls().inbound_call_rate(1, 5, 3, str("33"), str("+33"));
    EXPECT_EQ(r.interval, 0);  // no rate: nothing is charged
    EXPECT_TRUE(r.name.empty());
}

TEST_F(rate_fixture, plans_are_rebuilt_removed_and_reloaded) {
    int32_t id = plan("A,+49,0.02\n");
    load_rate_plan(id, str("B,+49,0.03\n"));
    EXPECT_EQ(rate(true, "+49"), "B 0.03/60+0");
    load_rate_plan(id, str("nothing valid\n"));
    EXPECT_EQ(rate(true, "+49"), "none");
    EXPECT_NE(find_rate_plan(id), nullptr);
    remove_rate_plan(id);
    remove_rate_plan(id);  // again: nothing
    EXPECT_EQ(find_rate_plan(id), nullptr);
    load_rate_index();  // the row's own text again
    EXPECT_EQ(rate(true, "+49"), "A 0.02/60+0");
    // A text beyond the limit loads nothing.
    std::string huge = "A,+49,0.02\n";
    huge.resize(rate_table_limit + 1, '#');
    load_rate_plan(id, str(huge.data(), static_cast<int>(huge.size())));
    EXPECT_EQ(rate(true, "+49"), "none");
}

TEST_F(rate_fixture, currency_comes_from_the_plan_data) {
    struct currency_case {
        const char* data;
        const char* currency;
    } cases[] = {
        {"{\"currency\":\"EUR\",\"other\":1}", "EUR"},
        {"{\"currency\":5}", ""},
        {"{\"curr", ""},
        {"", ""},
    };
    for (const currency_case& c : cases) {
        SCOPED_TRACE(c.data);
        plan("", c.data);
        EXPECT_EQ(std::string(plan_currency(1).view()), c.currency);
    }
    EXPECT_EQ(plan_currency(2).view(), "");
}

TEST_F(rate_fixture, a_lookup_in_a_large_plan_searches_once_per_prefix_length) {
    std::string rates = "# 50000 prefixes\n";
    for (int i = 0; i < 50000; ++i) rates += "R" + std::to_string(i) + ",+49" + std::to_string(100000 + i) + ",0.01\n";
    rates += "Rest,*,0.09\n";
    plan(rates.c_str());
    const char* destinations[] = {"+49123456789", "+33123456789012"};
    const char* expected[] = {"R23456 0.01/60+0", "Rest 0.09/60+0"};
    for (int i = 0; i < 2; ++i) {
        uint64_t before = rate_index_searches();
        EXPECT_EQ(rate(true, destinations[i]), expected[i]);
        uint64_t length = std::string(destinations[i]).size();
        // The match ends the search: "+49123456" is found after 12 - 9 + 1 searches.
        EXPECT_EQ(rate_index_searches() - before, i == 0 ? length - 9 + 1 : length + 1);
    }
}

}  // namespace
