// The dial-plan form: names lose every blank, refused names and names the
// domain already has create nothing; and the table rows in key order.
#include "accounts/dial_plan_form.h"

#include <gtest/gtest.h>

#include <string>

#include "db/schema.h"
#include "tests/test_util.h"

// Sends submitted names through create_dial_plan_from_form and checks both the table and the map
// of form variables. A created plan adds one row and removes "name" from the map. A refusal adds
// no row, sets one flag to "true" and leaves the cleaned name behind. The cases share the table
// and the map and run in order: the second is refused because the first made that plan, while
// domain 2 may use the same name.
TEST(dial_plan_form, names_are_cleaned_checked_and_unique_per_domain) {
    init_tables();
    db_table& plans = memory_table(table_id::dial_plan);
    const struct {
        const char* domain;
        const char* submitted;
        const char* flag;  // the variable set "true"; null: created
        const char* name;  // the variable "name" afterwards; null: removed
    } cases[] = {
        {"1", " Local / Intl & Co\t\r\n", nullptr, nullptr},
        {"1", "Local/Intl&Co", "dom_exists", "Local/Intl&Co"},
        {"2", "Local/Intl&Co", nullptr, nullptr},
        {"1",
         "Gr\xC3\xBC"
         "n plan",
         "dom_name",
         "Gr\xC3\xBC"
         "nplan"},
        {"1", "a; b", "dom_name", "a;b"},
        {"1", " \t ", "dom_name", ""},
        {"1", "A-Z_0+9.", nullptr, nullptr},
    };
    // The map is kept from case to case, so a flag set by one submission must be cleared by the
    // next. The third case would otherwise still show dom_exists.
    std::map<str, str> variables;
    for (const auto& c : cases) {
        variables[str("domain")] = str(c.domain);
        // An old value must not survive: it is either removed or replaced by the cleaned name.
        variables[str("name")] = str("left over");
        const uint32_t rows = plans.row_count();
        create_dial_plan_from_form(variables, str(c.submitted));
        for (const char* flag : {"dom_exists", "dom_name"})
            EXPECT_EQ(variables.contains(str(flag)), c.flag && std::string(c.flag) == flag) << c.submitted << flag;
        if (c.flag) {
            EXPECT_EQ(text(variables[str(c.flag)]), "true");
            EXPECT_EQ(plans.row_count(), rows) << c.submitted;
        } else {
            EXPECT_EQ(plans.row_count(), rows + 1) << c.submitted;
        }
        if (c.name) {
            EXPECT_EQ(text(variables[str("name")]), c.name) << c.submitted;
        } else {
            EXPECT_FALSE(variables.contains(str("name"))) << c.submitted;
        }
    }
    // The plan is found under the name without blanks, which is the form that was stored.
    int32_t plan = plans.find2(str("domain"), str("1"), str("name"), str("Local/Intl&Co"));
    ASSERT_NE(plan, 0);
    EXPECT_NE(plans.find2(str("domain"), str("2"), str("name"), str("Local/Intl&Co")), 0);
}

TEST(dial_plan_form, name_characters) {
    for (int c = 0; c < 256; ++c) {
        // Every byte value is tried, including those from 128 up, which are refused. A blank is
        // valid here, although the form strips blanks before a name is stored.
        const bool expected = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                              std::string(" -_+./&").find(static_cast<char>(c)) != std::string::npos;
        EXPECT_EQ(valid_name_char(static_cast<char>(c)), expected && c != 0) << c;
    }
    EXPECT_FALSE(valid_name(str()));
    EXPECT_TRUE(valid_name(str("a b")));
}

TEST(dial_plan_form, table_rows_in_key_order) {
    // Given with b before a, but the map sorts by key. The keys decide only the order and are not
    // printed; the flag wraps each value in a table row, and each line ends with CR LF either way.
    const std::map<str, str> rows{{str("b"), str("<td>2</td>")}, {str("a"), str("<td>1</td>")}};
    EXPECT_EQ(format_table_rows(rows, true), str("<tr><td>1</td></tr>\r\n<tr><td>2</td></tr>\r\n"));
    EXPECT_EQ(format_table_rows(rows, false), str("<td>1</td>\r\n<td>2</td>\r\n"));
    EXPECT_EQ(format_table_rows({}, true), str());
}
