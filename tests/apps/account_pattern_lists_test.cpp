// Account pattern lists: "*", numeric ranges and number patterns against
// the account's primary name, each item in turn.
#include "apps/account_pattern_lists.h"

#include <gtest/gtest.h>

#include "db/schema.h"

namespace {

struct list_case {
    const char* name;
    const char* list;
    bool expected;
};

const list_case cases[] = {
    {"201", "", true},  // the default
    {"201", "*", true},
    {"201", "300 *", true},
    {"201", "200-210", true},
    {"200", "200-210", true},
    {"210", "200-210", true},
    {"211", "200-210", false},
    {"alice", "200-210", false},
    {"201", "202 203", false},
    {"203", "202 203", true},
    {"205", "20?", true},
    {"2055", "20?", false},
    {"bob", "b*", true},
    {"201", "abc-201", false},
    {"150", "* 100", true},
    {"150", "100-199", true},
    {"1500", "100-199", false},
    // A range that does not cover the name goes on with the next item.
    {"1500", "100-199 1500", true},
    {"1500", "100-199 15%", true},
    // Commas separate nothing: one item, which is no range and no match.
    {"150", "150,160", false},
    {"150", "100-199,300", false},
    // A name that is no number reads a range item as a pattern.
    {"a-b", "a-b", true},
    {"x", "1-2", false},
};

TEST(account_pattern_lists, items_against_the_name) {
    init_tables();
    db_table& users = memory_table(table_id::users);
    db_table& aliases = memory_table(table_id::user_alias);
    for (const list_case& c : cases) {
        int alias = aliases.new_row(false);
        aliases.set(alias, str("name"), str(c.name), db_write::none);
        int account = users.new_row(false);
        users.set(account, str("alias"), str(alias, 0), db_write::none);
        EXPECT_EQ(account_in_pattern_list(account, str(c.list), true), c.expected) << c.name << " in " << c.list;
    }
    // No such account: no name, named by "*" but by no range or number.
    EXPECT_FALSE(account_in_pattern_list(999, str("200-210 2%"), false));
    EXPECT_TRUE(account_in_pattern_list(999, str("*"), false));
}

}  // namespace
