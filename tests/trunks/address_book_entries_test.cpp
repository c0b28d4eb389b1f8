// Address-book lists (pages, search, sort, the do-not-call flag) and the
// entries synchronised contacts create or update.
#include "trunks/address_book_entries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accounts/account_change_services.h"
#include "accounts/number_form.h"
#include "core/json.h"
#include "db/schema.h"
#include "tests/test_util.h"

namespace {

// The cases compare whole id lists, so each one needs a book that holds only its own rows;
// init_tables in SetUp gives it that.
struct address_book : testing::Test {
    void SetUp() override {
        init_tables();
        // The installed services outlast a case, so both ends of a case put back a
        // default-constructed set. Without that, the counting hook of the contact case would still
        // be called by later tests.
        account_change_services_to_install() = account_change_services();
    }
    void TearDown() override { account_change_services_to_install() = account_change_services(); }

    // Writes a row straight into the table, past the code under test. An empty user puts the entry
    // in the shared book of domain 1, while "7" puts it in the personal book of account 7. The
    // cases compare the returned row id.
    static int entry(const char* user, const char* first, const char* last, const char* number = "",
                     const char* shown = "", const char* dnc = "") {
        db_table& book = memory_table(table_id::adrbook);
        int id = book.new_row(false);
        const std::pair<const char*, const char*> cells[] = {{"domain", "1"},  {"user", user},
                                                             {"first", first},  {"name", last},
                                                             {"number", number}, {"display_number", shown},
                                                             {"dnc", dnc}};
        for (const auto& [c, v] : cells) book.set(id, str(c), str(v), db_write::none);
        return id;
    }
    // The ids of a page, in order.
    static std::vector<int> ids(const str& json) {
        json_value list(json);
        std::vector<int> out;
        for (const json_value& item : list.items()) out.push_back(item.get_int(str("id")));
        return out;
    }
};

TEST_F(address_book, pages_count_from_zero_with_size_ten_for_zero) {
    std::vector<int> all;
    for (int i = 0; i < 25; ++i) {
        // Starting at 100 keeps each number at three digits, so text order equals creation order.
        // Counting from 0 would sort "Name10" before "Name2" and break the expected slices.
        std::string last = "Name" + std::to_string(100 + i);  // sorts in creation order
        all.push_back(entry("", "", last.c_str()));
    }
    // This entry belongs to account 7 and must not show in the shared list. If it did, the page of
    // size 100 would hold 26 ids in place of 25.
    entry("7", "", "Personal");
    struct page_case {
        int size, page;
        int from, count;  // into `all`
    };
    const page_case cases[] = {
        {0, 0, 0, 10},   // size below 1 counts as 10
        {-3, 1, 10, 10},
        {10, -1, 0, 10},  // page below 0 counts as the first
        {10, 2, 20, 5},   // the last five
        {10, 3, 0, 0},    // past the end: []
        {100, 0, 0, 25},
    };
    for (const page_case& c : cases) {
        // Cuts the expected page out of the creation order: size 10 and page 2 start at index 20
        // and have 5 ids left, Name120 to Name124.
        std::vector<int> expected(all.begin() + c.from, all.begin() + c.from + c.count);
        str json = address_book_entry_json(1, 0, str(), c.size, c.page, true);
        EXPECT_EQ(ids(json), expected) << c.size << " " << c.page;
        if (c.count == 0) {
            // The id list alone does not show how an empty page is written, so the text is
            // compared as well.
            EXPECT_EQ(text(json), "[]");
        }
    }
}

TEST_F(address_book, search_ignores_case_and_finds_display_forms) {
    int smith = entry("", "John", "Smith", "+4930123456", "030-123 456");
    // Created after Smith but listed before him when the filter is empty: "Jane Doe" sorts before
    // "John Smith", so the order comes from the names and not from the row ids.
    int other = entry("", "Jane", "Doe", "+4930999");
    entry("7", "Hans", "Smith");  // another book
    struct search_case {
        const char* filter;
        std::vector<int> found;
    };
    // "123 4" occurs only in the display form "030-123 456", and "4930123" only in the stored
    // number, so both columns must be searched. "SMI" must not bring Hans Smith, who is in the
    // book of account 7.
    const search_case cases[] = {
        {"SMI", {smith}},       {"smith", {smith}},  {"123 4", {smith}},  // the display form keeps separators
        {"4930123", {smith}},  {"", {other, smith}}, {"nobody", {}},
    };
    for (const search_case& c : cases)
        EXPECT_EQ(ids(address_book_entry_json(1, 0, str(c.filter), 10, 0, true)), c.found) << c.filter;
    EXPECT_TRUE(filter_matches(str(), str("x")));
    // Only the searched text is folded here, so a caller of filter_matches must pass the filter in
    // lower case already. The list function accepts "SMI" above, so the folding happens before
    // this comparison.
    EXPECT_FALSE(filter_matches(str("X"), str("x"))) << "the filter itself is taken as it is";
}

TEST_F(address_book, sort_key_trims_and_equal_keys_keep_row_order_and_only_true_is_dnc) {
    // b1 and b2 share the key "Bob Brown", so only their row order can decide between them. The
    // two also differ in number, which lets the checks on item 1 tell that it is b1.
    int b1 = entry("7", "Bob", "Brown", "+491", "", "TRUE");
    int smith = entry("7", "", "Smith", "", "", "true");
    int b2 = entry("7", "Bob", "Brown");
    int amy = entry("7", " Amy", "Zed");
    str json = address_book_entry_json(0, 7, str(), 10, 0, false);
    // " Amy Zed" trims to "Amy Zed"; "Smith" without a leading blank.
    EXPECT_EQ(ids(json), (std::vector<int>{amy, b1, b2, smith}));
    json_value list(json);
    // Stops the case here if an entry is missing, since the checks below index up to item 3. Item
    // 1 is b1 and item 3 is Smith.
    ASSERT_EQ(list.items().size(), 4u);
    EXPECT_TRUE(list.items()[1].has_bool(str("dnc")));
    EXPECT_FALSE(list.items()[1].get_bool(str("dnc"))) << "TRUE is not true";
    EXPECT_TRUE(list.items()[3].get_bool(str("dnc")));
    EXPECT_EQ(text(list.items()[1].get_string(str("number"))), "+491");
    EXPECT_EQ(text(list.items()[1].get_string(str("last"))), "Brown");
}

TEST_F(address_book, contact_sync_updates_the_same_names_and_creates_for_other_case) {
    // The hook is a lambda without captures, so its counter has to be static. The line after it
    // resets the counter, because a static keeps its value when the test is repeated in one
    // process.
    static int dropped = 0;
    dropped = 0;
    account_change_services_to_install().adrbook_cache_invalidate = [](int32_t) { ++dropped; };
    db_table& book = memory_table(table_id::adrbook);
    int old = entry("7", "Anna", "Berg", "+111");
    // Three numbers can be given, and the entry takes the last one although "+222" stands before
    // it. The display form keeps the text as given, while "number" and "mobile" both hold the
    // normalised form.
    sync_address_book_contact(str("1"), str("7"), str("Anna"), str("Berg"), str(""), str("+222"),
                              str("+49 (30) 555-01"));
    EXPECT_EQ(book.count(str("user"), str("7")), 1) << "the same names update the entry";
    EXPECT_EQ(text(book.get(old, str("display_number"))), "+49 (30) 555-01");
    EXPECT_EQ(book.get(old, str("number")), normalize_number(1, str("+49 (30) 555-01")));
    EXPECT_EQ(book.get(old, str("mobile")), book.get(old, str("number")));
    EXPECT_EQ(dropped, 0);

    sync_address_book_contact(str("1"), str("7"), str("anna"), str("Berg"), str("+333"), str(""), str(""));
    EXPECT_EQ(book.count(str("user"), str("7")), 2) << "a name differing in case is another contact";
    // Creating an entry drops the cached book once. The update above left the counter at 0.
    EXPECT_EQ(dropped, 1);
    // The new row is the last one in the table, which is how the case finds its id; the sync call
    // is not asked for it.
    int created = book.last();
    EXPECT_EQ(text(book.get(created, str("first"))), "anna");
    EXPECT_EQ(text(book.get(created, str("domain"))), "1");
    EXPECT_EQ(text(book.get(created, str("display_number"))), "+333");
}

}  // namespace
