// Do-not-call marks in the user's and the domain's address books: only the
// first entry with a number counts, and clearing writes the empty text.
#include "trunks/do_not_call.h"

#include <gtest/gtest.h>

#include <string>

#include "db/schema.h"

namespace {

// Writes one row of domain 1's address book. An empty user puts the row in the domain's own book,
// and an empty dnc leaves the entry unmarked.
void entry(int id, const char* user, const char* number, const char* mobile, const char* fax, const char* dnc) {
    db_table& book = memory_table(table_id::adrbook);
    const std::pair<const char*, const char*> cells[] = {{"domain", "1"}, {"user", user},  {"number", number},
                                                         {"mobile", mobile}, {"fax", fax}, {"dnc", dnc}};
    for (const auto& [c, v] : cells) book.set(id, str(c), str(v), db_write::none);
}

}  // namespace

TEST(do_not_call, first_entry_decides_and_books_stay_apart) {
    init_tables();
    entry(1, "7", "+4930111", "", "", "");
    entry(2, "7", "+4930111", "", "", "true");  // a second entry with the number
    entry(3, "7", "", "+4930222", "", "true");
    entry(4, "7", "", "", "+4930333", "true");
    entry(5, "", "+4930444", "", "", "true");  // the domain's book
    entry(6, "8", "+4930555", "", "", "true");
    struct dnc_case {
        const char* number;
        bool user;
        bool domain;
    };
    // Rows 1 and 2 both hold +4930111 in the number column, so unmarked row 1 hides the mark on
    // row 2. +4930555 is marked only for user 8, and 4930222 without its plus sign matches no
    // entry.
    const dnc_case cases[] = {
        {"+4930111", false, false}, {"+4930222", true, false}, {"+4930333", true, false},
        {"+4930444", false, true},  {"+4930555", false, false}, {"4930222", false, false},
    };
    for (const dnc_case& c : cases) {
        EXPECT_EQ(on_user_dnc_list(1, 7, str(c.number)), c.user) << c.number;
        EXPECT_EQ(on_domain_dnc_list(1, str(c.number)), c.domain) << c.number;
        // Domain 2 has no rows, so the same user id must find nothing there.
        EXPECT_FALSE(on_user_dnc_list(2, 7, str(c.number))) << c.number;
    }
    EXPECT_TRUE(user_dnc_entry(1, 7, "mobile", str("+4930222")));
    EXPECT_FALSE(user_dnc_entry(1, 7, "number", str("+4930222")));
    EXPECT_TRUE(domain_dnc_entry(1, "number", str("+4930444")));
}

TEST(do_not_call, clearing_stops_at_the_first_column_that_finds_an_entry) {
    init_tables();
    entry(1, "7", "+4930111", "", "", "");
    entry(2, "7", "", "+4930111", "", "true");
    entry(3, "7", "+4930222", "", "", "true");
    db_table& book = memory_table(table_id::adrbook);
    clear_user_dnc(1, 7, str("+4930111"));  // the "number" entry, unmarked already
    EXPECT_EQ(std::string(book.get(2, str("dnc")).view()), "true");
    // Still listed: the lookup goes on past unmarked row 1 in the number column to row 2 in the
    // mobile column, whereas clear_user_dnc stopped at row 1.
    EXPECT_TRUE(on_user_dnc_list(1, 7, str("+4930111")));
    // Naming the column reaches row 2 directly and takes away the last mark for this number.
    EXPECT_TRUE(clear_user_dnc_entry(1, 7, "mobile", str("+4930111")));
    EXPECT_FALSE(on_user_dnc_list(1, 7, str("+4930111")));
    clear_user_dnc(1, 7, str("+4930222"));
    EXPECT_FALSE(on_user_dnc_list(1, 7, str("+4930222")));
    EXPECT_TRUE(book.get(3, str("dnc")).empty());  // the empty text, not "false"
    // Row 3 holds this number in its number column, not as a fax, so there is no entry to clear.
    EXPECT_FALSE(clear_user_dnc_entry(1, 7, "fax", str("+4930222")));
}
