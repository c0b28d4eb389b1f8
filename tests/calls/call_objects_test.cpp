// Legs as rows of their call, the system's Call-IDs, the primary leg.
#include <gtest/gtest.h>

#include <set>

#include "../hand_clock.h"
#include "calls/call_objects.h"
#include "db/schema.h"
#include "system/resource_usage.h"

namespace {

// The level of a usage counter in the current slot.
int32_t current_level(resource_usage& c) {
    int32_t out[usage_slot_count];
    c.series(clock_ns(), out);
    return out[usage_slot_count - 1];
}

struct call_objects_fixture : testing::Test {
    void SetUp() override {
        init_tables();
        use_hand_clock();
        reset_resource_usage_for_test();
        hand_wall_ms = 1700000000123;
        db_table& cobjs = memory_table(table_id::cobjs);
        cobjs.set(cobjs.new_row(false), str("domain"), str("4"), db_write::none);
        cobjs.set(cobjs.new_row(false), str("domain"), str("5"), db_write::none);
    }
    void TearDown() override { hand_wall_ms = 0; }
};

TEST_F(call_objects_fixture, leg_row_takes_the_call_domain_and_its_columns) {
    struct leg_case {
        new_leg leg;
        const char* sec;
        const char* inbound;
        const char* domain;
    };
    const leg_case cases[] = {
        {{true, str("17"), str("abc@host"), str("<sip:a@x>"), str("<sip:b@x>"), str("Phone/1"), 1, true}, "true", "true", "4"},
        // An unsecured leg leaves "sec" empty, never "false"; a started leg has no port yet.
        {{false, str(), str("0badcafe@pbx"), str("<sip:b@x>"), str("<sip:c@y>"), str(), 2, false}, "", "false", "5"},
        // A call that does not exist gives a leg without domain.
        {{false, str(), str("x@y"), str(), str(), str(), 99, false}, "", "false", ""},
    };
    db_table& legs = memory_table(table_id::legs);
    for (const leg_case& c : cases) {
        int32_t id = create_leg(c.leg);
        ASSERT_GT(id, 0);
        EXPECT_EQ(legs.get(id, str("id")), c.leg.port);
        EXPECT_EQ(legs.get(id, str("cid")), c.leg.call_id);
        EXPECT_EQ(legs.get(id, str("ref")), str(c.leg.call, 0));
        EXPECT_EQ(legs.get(id, str("domain")), c.domain);
        EXPECT_EQ(legs.get(id, str("sec")), c.sec);
        EXPECT_EQ(legs.get(id, str("inbound")), c.inbound);
        EXPECT_EQ(legs.get(id, str("from")), c.leg.from);
        EXPECT_EQ(legs.get(id, str("to")), c.leg.to);
        EXPECT_EQ(legs.get(id, str("ua")), c.leg.user_agent);
        EXPECT_EQ(legs.get(id, str("start")), "1700000000.123");
        // Found by port reference and by Call-ID through the indexes.
        EXPECT_EQ(legs.find(str("cid"), c.leg.call_id), id);
    }
}

TEST_F(call_objects_fixture, leg_creation_records_the_call_and_leg_peaks) {
    create_leg(new_leg{true, str("1"), str("a@h"), str(), str(), str(), 1, false});
    create_leg(new_leg{false, str(), str("b@h"), str(), str(), str(), 1, false});
    EXPECT_EQ(current_level(usage_counter(usage_counter_id::legs_global)), 2);
    EXPECT_EQ(current_level(usage_counter(usage_counter_id::calls_global)), 2);
    EXPECT_EQ(current_level(domain_resource_usage_by_name(4, str("legs"))), 2);
    EXPECT_EQ(current_level(domain_resource_usage_by_name(4, str("calls"))), 1);
}

TEST_F(call_objects_fixture, call_ids_are_eight_hex_digits_at_pbx_and_differ) {
    std::set<std::string> seen;
    for (int i = 0; i < 2000; ++i) {
        str id = new_call_id();
        ASSERT_EQ(id.length(), 12);
        EXPECT_EQ(id.mid(8), "@pbx");
        for (int k = 0; k < 8; ++k) {
            int c = id.at(k);
            EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << id.c_str();
        }
        seen.insert(std::string(id.view()));
    }
    // 2000 draws from 16^8 values: a repeat would mean a broken source.
    EXPECT_GT(seen.size(), 1990u);
}

TEST_F(call_objects_fixture, primary_leg_reads_the_leg_column) {
    db_table& cobjs = memory_table(table_id::cobjs);
    cobjs.set(1, str("leg"), str("12"), db_write::none);
    EXPECT_EQ(call_primary_leg(1), 12);
    EXPECT_EQ(call_primary_leg(2), 0);   // empty column
    EXPECT_EQ(call_primary_leg(77), 0);  // no such call
}

}  // namespace
