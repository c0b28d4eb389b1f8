// The CO-line list of a trunk: printing the stored lines, and making them
// equal to a list (kept with new types, deleted with their accounts, created
// in byte order, stopped by the first creation that fails).
#include "billing/co_line_list.h"

#include <gtest/gtest.h>

#include <string>

#include "../accounts/account_fixture.h"
#include "accounts/account_lookup.h"

namespace {

struct co_line_world : account_world {
    int32_t trunk = 0;

    void SetUp() override {
        account_world::SetUp();
        trunk = row(table_id::trunks, {{"name", "carrier"}, {"domain", std::to_string(domain)}});
    }
    // A stored line with its account.
    void line(const char* name, const char* type) {
        int32_t account = create_user(domain, 0, {str(name)}, str("colines"), false, false).to_int();
        int32_t line_row = row(table_id::colines, {{"trunk", std::to_string(trunk)}, {"type", type}});
        memory_table(table_id::users).set(account, str("id"), str(line_row, 0), db_write::none);
    }
    std::string listed() const {
        str text("stale");
        co_line_list(trunk, text);
        return std::string(text.view());
    }
    int32_t line_account(const char* name) const { return find_account(domain, str(name)); }
};

TEST_F(co_line_world, lists_lines_in_row_order_with_their_types) {
    line("l1", "a");
    line("l2", "");
    // A row of another trunk and a row without its account stay out.
    row(table_id::colines, {{"trunk", std::to_string(trunk)}, {"type", "x"}});
    row(table_id::colines, {{"trunk", std::to_string(trunk + 1)}});
    EXPECT_EQ(listed(), "l1:a l2");
}

TEST_F(co_line_world, a_list_keeps_deletes_and_creates_lines) {
    struct change_case {
        const char* name;
        const char* list;
        const char* expected;
        bool l1_stays;
    };
    for (const change_case& c : {
             change_case{"keep one with a new type, add one", "l2:b l3", "l2:b l3", false},
             change_case{"the same list again rewrites types only", "l1:a l2", "l1:a l2", true},
             change_case{"words in capitals name the same lines", "L1:A L2", "l1:A l2", true},
             change_case{"new lines in byte order, duplicates once", "l9 l3 l5 l3", "l3 l5 l9", false},
             change_case{"runs of blanks and empty names ignored", "  l1   :x  ", "l1", true},
             change_case{"an empty list deletes every line", "", "", false},
         }) {
        SCOPED_TRACE(c.name);
        SetUp();
        line("l1", "a");
        line("l2", "");
        int32_t l1 = line_account("l1");
        set_co_line_list(trunk, str(c.list));
        EXPECT_EQ(listed(), c.expected);
        EXPECT_EQ(memory_table(table_id::users).exists(l1), c.l1_stays);
        if (!c.l1_stays) {
            EXPECT_EQ(line_account("l1"), 0);
        }
    }
}

TEST_F(co_line_world, a_failed_creation_stops_the_rest) {
    // "b" is taken by an extension of the domain: of a, b and c only a is made.
    account_world::extension(domain, "b");
    set_co_line_list(trunk, str("c b a"));
    EXPECT_EQ(listed(), "a");
    EXPECT_EQ(line_account("c"), 0);
}

}  // namespace
