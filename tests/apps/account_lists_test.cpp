// Account lists: "*", numeric ranges and name patterns against the
// account's primary name.
#include "apps/account_lists.h"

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
    {"201", "*", true},        {"201", "300 *", true},    {"201", "200-210", true},    {"200", "200-210", true},
    {"210", "200-210", true},  {"211", "200-210", false}, {"alice", "200-210", false}, {"201", "202 203", false},
    {"203", "202 203", true},  {"205", "20?", true},      {"2055", "20?", false},      {"bob", "b*", true},
    {"201", "abc-201", false},
};

TEST(account_lists, items_against_the_name) {
    init_tables();
    db_table& users = memory_table(table_id::users);
    db_table& aliases = memory_table(table_id::user_alias);
    for (const list_case& c : cases) {
        int alias = aliases.new_row(false);
        aliases.set(alias, str("name"), str(c.name), db_write::none);
        int account = users.new_row(false);
        users.set(account, str("alias"), str(alias, 0), db_write::none);
        EXPECT_EQ(account_in_list(account, str(c.list), true), c.expected) << c.name << " in " << c.list;
    }
    // No such account: no name, named by "*" but by no range or number.
    EXPECT_FALSE(account_in_list(999, str("200-210 2%"), false));
    EXPECT_TRUE(account_in_list(999, str("*"), false));
}

}  // namespace
