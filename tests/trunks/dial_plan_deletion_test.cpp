// Deleting a dial plan takes its rules with it and leaves other plans'
// rules alone; deleting one rule leaves its plan.
#include "trunks/dial_plan_deletion.h"

#include <gtest/gtest.h>

#include "db/schema.h"

TEST(dial_plan_deletion, a_plan_goes_with_its_rules_and_a_rule_alone) {
    init_tables();
    db_table& plans = memory_table(table_id::dial_plan);
    db_table& rules = memory_table(table_id::dial_plan_entry);
    for (int plan : {4, 14}) plans.set(plan, str("name"), str("plan"), db_write::none);
    const struct {
        int id;
        const char* plan;
    } rows[] = {{1, "4"}, {2, "14"}, {3, "4"}, {4, "41"}, {5, "14"}};
    for (const auto& r : rows) rules.set(r.id, str("id"), str(r.plan), db_write::none);

    delete_dial_plan_entries(4);
    EXPECT_FALSE(plans.exists(4));
    EXPECT_TRUE(plans.exists(14));
    for (const auto& r : rows) EXPECT_EQ(rules.exists(r.id), r.id == 2 || r.id == 4 || r.id == 5) << r.id;

    delete_dial_plan_entry(5);
    EXPECT_FALSE(rules.exists(5));
    EXPECT_TRUE(rules.exists(2));
    EXPECT_TRUE(plans.exists(14));
}
