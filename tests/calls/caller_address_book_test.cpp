// An agent group's address book of callers and its client matter codes.
#include "calls/caller_address_book.h"

#include <gtest/gtest.h>

#include <string>

#include "call_dispatch_fixture.h"
#include "calls/call_account_services.h"

namespace {

struct caller_book : call_dispatch_fixture {
    // The base fixture runs first, then this one puts its own hooks on top; TearDown undoes them
    // in the reverse order.
    void SetUp() override {
        call_dispatch_fixture::SetUp();
        // The counter is static so that the hook can reach it without a capture, and would
        // otherwise carry over from the test before.
        dropped = 0;
        call_account_services& a = call_account_services_to_install();
        a.drop_address_book_cache = [](int32_t) { ++dropped; };
        // A leading 0 becomes 49, so "030123" turns into "4930123"; other numbers pass unchanged.
        call_number_services_to_install().to_global_number = [](int32_t, const str& n) {
            return n.at(0) == '0' ? str("49") + n.mid(1) : n;
        };
    }
    void TearDown() override {
        call_account_services_to_install() = call_account_services{};
        call_number_services_to_install() = call_number_services{};
        call_dispatch_fixture::TearDown();
    }
    static int entry(int32_t user, const char* expires) {
        db_table& b = memory_table(table_id::adrbook);
        int e = b.new_row(false);
        b.set(e, str("domain"), str("1"), db_write::none);
        // User 0 leaves the column empty, which makes the row an entry of the whole domain.
        if (user != 0) b.set(e, str("user"), str(user, 0), db_write::none);
        // Dates are YYYYMMDD text; an empty one means the entry does not expire.
        b.set(e, str("expires"), str(expires), db_write::none);
        return e;
    }
    static std::string cell(int e, const char* column) {
        return std::string(memory_table(table_id::adrbook).get(e, str(column)).view());
    }
    static inline int dropped = 0;
};

// hand_wall_ms 1700000000000 is 2023-11-14.
TEST_F(caller_book, sweep_budget_and_stop_at_a_future_date) {
    db_table& b = memory_table(table_id::adrbook);
    int kept = entry(7, "");
    int today_entry = entry(7, "20231114");
    for (int i = 0; i < 12; ++i) entry(7, "20231113");
    // Starts empty and is filled by the first sweep; the second sweep below is handed the filled
    // value.
    str today;
    expire_address_book_entries(today, 7, 1);
    EXPECT_EQ(std::string(today.view()), "20231114");
    // Fourteen rows less the ten one sweep may remove: the undated one, today's, and two of
    // yesterday's that wait for another sweep.
    EXPECT_EQ(b.size(), 4u);  // ten of twelve went
    EXPECT_TRUE(b.exists(kept));
    EXPECT_TRUE(b.exists(today_entry));
    // The cache is dropped once for the sweep, not once for each removed row.
    EXPECT_EQ(dropped, 1);

    // Yesterday, tomorrow, yesterday: only the first goes.
    int32_t other = 8;
    // A separate user, so the two expired rows left for user 7 cannot affect the result. The sweep
    // ends at the first row dated after today, so the third row stays although it has expired.
    int a = entry(other, "20231113"), c = entry(other, "20231115"), d = entry(other, "20231113");
    expire_address_book_entries(today, other, 1);
    EXPECT_FALSE(b.exists(a));
    EXPECT_TRUE(b.exists(c));
    EXPECT_TRUE(b.exists(d));
}

TEST_F(caller_book, callers_are_found_or_added) {
    test_call t = make_call("acd", 1);
    db_table& c = memory_table(table_id::cobjs);
    // The display name is split at its last space: "Anna Maria" becomes the first name and
    // "Muster" the name.
    c.set(t.call, str("from"), str("\"Anna Maria Muster\" <sip:030123@trunk>"), db_write::none);
    int32_t e = add_caller_to_address_book(t.call, 7, 1, 3);
    ASSERT_GT(e, 0);
    EXPECT_EQ(cell(e, "number"), "4930123");
    EXPECT_EQ(cell(e, "display_number"), "030123");
    EXPECT_EQ(cell(e, "first"), "Anna Maria");
    EXPECT_EQ(cell(e, "name"), "Muster");
    EXPECT_EQ(cell(e, "user"), "7");
    // Three days after 20231114, from the last argument.
    EXPECT_EQ(cell(e, "expires"), "20231117");
    // The same caller again returns the row just made, so repeated calls add no duplicates.
    EXPECT_EQ(add_caller_to_address_book(t.call, 7, 1, 3), e);

    // A domain entry holding the number as its mobile is found, not added.
    int domain_entry = entry(0, "");
    // The number is stored in its global form, because "030999" is converted to "4930999" before
    // the search.
    memory_table(table_id::adrbook).set(domain_entry, str("mobile"), str("4930999"), db_write::none);
    c.set(t.call, str("from"), str("<sip:030999@trunk>"), db_write::none);
    EXPECT_EQ(add_caller_to_address_book(t.call, 7, 1, 0), domain_entry);

    // A single word goes to "name" and leaves "first" empty. With user 0 and 0 days the new row
    // has neither a user nor an expiry date.
    c.set(t.call, str("from"), str("Solo <sip:0301@trunk>"), db_write::none);
    int32_t solo = add_caller_to_address_book(t.call, 0, 1, 0);
    EXPECT_EQ(cell(solo, "name"), "Solo");
    EXPECT_EQ(cell(solo, "first"), "");
    EXPECT_EQ(cell(solo, "expires"), "");
    EXPECT_EQ(cell(solo, "user"), "");
    // Without a user part in the address there is no number to store, so the result is 0 and not a
    // row.
    c.set(t.call, str("from"), str("<sip:trunk>"), db_write::none);
    EXPECT_EQ(add_caller_to_address_book(t.call, 7, 1, 3), 0);
}

TEST_F(caller_book, client_matter_codes) {
    test_call t = make_call("acd", 1);
    db_table& domains = memory_table(table_id::domains);
    // "A" counts up from the domain's last code and pads with zeros to the given width: 41 with A4
    // gives "0042", and 7 with A0 gives a bare "8". An empty last code counts as 0. Where no code
    // results, the stored one stays "5".
    struct code_case {
        const char* last;
        const char* pattern;
        const char* code;
        const char* stored;
    } cases[] = {{"41", "A4", "0042", "0042"}, {"", "A4", "0001", "0001"}, {"7", "A0", "8", "8"},
                 {"5", "R0", "", "5"},         {"5", "X3", "", "5"},         {"5", "", "", "5"}};
    for (const code_case& k : cases) {
        // Both columns are rewritten for each case, so no case depends on the code the one before
        // it stored.
        domains.set(1, str("last_cmc"), str(k.last), db_write::none);
        memory_table(table_id::cobjs).set(t.call, str("cmc"), str("old"), db_write::none);
        EXPECT_EQ(std::string(make_client_matter_code(t.call, 1, str(k.pattern)).view()), k.code) << k.pattern;
        EXPECT_EQ(std::string(domains.get(1, str("last_cmc")).view()), k.stored) << k.pattern;
        // Every pattern but the empty one gives the code to the call, the empty code too.
        EXPECT_EQ(std::string(memory_table(table_id::cobjs).get(t.call, str("cmc")).view()),
                  *k.pattern ? k.code : "old");
    }
    // The digits are random, so only their count and kind can be checked.
    str random = make_client_matter_code(t.call, 1, str("R6"));
    EXPECT_EQ(random.length(), 6);
    EXPECT_TRUE(random.is_integer());
}

}  // namespace
