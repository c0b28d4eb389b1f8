// The rating and credit check of an outgoing trunk call over this
// folder's rates and prepaid credit: connection charge 0.10 and 0.05 per
// interval, so 0.15 of credit lets the call start and 0.14 does not.
#include <gtest/gtest.h>

#include <string>

#include "billing/installs.h"
#include "billing/rate_plans.h"
#include "db/schema.h"
#include "system/registry.h"
#include "system/system_notice.h"
#include "trunks/trunk_call_limits.h"

namespace {

struct trunk_rating_fixture : testing::Test {
    void SetUp() override {
        init_tables();
        reset_registry_for_test();
        install_billing();
        set_system_notice_sender([](int32_t, int, const str&, const str&, const str&) {});
        db_table& domains = memory_table(table_id::domains);
        while (!domains.exists(1)) domains.new_row(false);
        db_table& plans = memory_table(table_id::billcfg);
        int32_t plan = plans.new_row(false);
        plans.set(plan, str("rates"), str("Berlin,+4930,0.05,60,0.10\n"), db_write::none);
        domains.set(1, str("bill_plan"), str(plan, 0), db_write::none);
        load_rate_index();
        db_table& users = memory_table(table_id::users);
        while (!users.exists(5)) users.new_row(false);
        users.set(5, str("domain"), str("1"), db_write::none);
        memory_table(table_id::trunks).set(3, str("name"), str("carrier"), db_write::none);
    }
    void TearDown() override { set_system_notice_sender(nullptr); }

    static dial_outcome_kind check(const char* credit, const char* number) {
        memory_table(table_id::users).set(5, str("credit"), str(credit), db_write::none);
        trunk_call_rate rate;
        return check_rate_and_credit(1, 5, 3, true, str(number), str("sip:x@carrier"), rate).kind;
    }
};

TEST_F(trunk_rating_fixture, the_credit_must_cover_the_connection_charge_and_one_interval) {
    EXPECT_EQ(check("0.15", "+49301234"), dial_outcome_kind::routed);
    EXPECT_EQ(check("0.14", "+49301234"), dial_outcome_kind::no_credit);
    EXPECT_EQ(check("", "+49301234"), dial_outcome_kind::routed) << "no credit kept: no limit";
    EXPECT_EQ(check("100", "+3312345"), dial_outcome_kind::no_rate) << "no prefix and no \"*\" rate";
}

}  // namespace
