// The global form of a domain's numbers recomputed after its country code
// is set: aliases, the address book, cell phones and, on request, trunks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../channel/test_support.h"
#include "account_fixture.h"
#include "accounts/account_settings.h"
#include "accounts/domain_numbers.h"
#include "accounts/number_form.h"

namespace {

// The domain's country code as the number formats would apply it: a
// number with a leading 0 becomes "+", the code and the rest.
std::string country_code;
std::vector<int32_t> trunks_set_up;

// The empty check comes before at(0), so the first character is read only if there is one. With
// code "49", "030555" loses its leading 0 and becomes "+4930555"; a number that begins with "+" or
// a letter comes back unchanged, so applying the function twice does no harm.
str to_global(int32_t, const str& number) {
    if (country_code.empty() || number.empty() || number.at(0) != '0') return number;
    return str("+%s%s", format_arg_str(str_of(country_code)), format_arg_str(number.mid(1)));
}

struct domain_numbers : account_world {
    void SetUp() override {
        account_world::SetUp();
        country_code.clear();
        trunks_set_up.clear();
        number_form_services_to_install().to_global_number = to_global;
        user_creation_services_to_install().setup_trunk = [](int32_t t) { trunks_set_up.push_back(t); };
    }
    void TearDown() override {
        // Both hooks are process-wide and refer to variables of these tests, so they are removed
        // again before the accounts go.
        number_form_services_to_install().to_global_number = nullptr;
        user_creation_services_to_install().setup_trunk = nullptr;
        account_world::TearDown();
    }
    static str alias_name(int32_t alias) { return memory_table(table_id::user_alias).get(alias, str("name")); }
    // Gives the first alias found for the account, which is enough here because the accounts made
    // below have one alias each.
    static int32_t alias_of(int32_t account) {
        return memory_table(table_id::user_alias).find(str("user"), str(account, 0));
    }
    static void set_display(int32_t alias, const char* display) {
        memory_table(table_id::user_alias).set(alias, str("display"), str(display), db_write::none);
    }
};

TEST_F(domain_numbers, aliases_take_the_global_form_unless_another_alias_holds_it) {
    int32_t local = create_user(domain, 0, {str("030 1234567")}, str("hunts"), true, false).to_int();
    // The trailing "x" makes this a different name from the first account's, so it can be created
    // next to it. The display text set below is what makes the two collide.
    int32_t twin = create_user(domain, 0, {str("030-1234567x")}, str("hunts"), true, false).to_int();
    int32_t named = create_user(domain, 0, {str("reception")}, str("hunts"), true, false).to_int();
    // The global form is computed from the display text: "(030) 1234567" leads to "+49301234567",
    // the same number as the account "local".
    set_display(alias_of(twin), "(030) 1234567");
    set_display(alias_of(named), "Reception");
    str twin_before = alias_name(alias_of(twin));
    EXPECT_EQ(find_account(domain, str("+49301234567")), 0);

    // The code is set only now, after the aliases exist. That is the situation
    // normalize_domain_numbers is for: names stored in local form before the country code was
    // known.
    country_code = "49";
    normalize_domain_numbers(domain, false);

    struct alias_case {
        const char* behaviour;
        int32_t account;
        str name;
    };
    // Aliases are handled from the lowest id on, so the first account gets the global number and
    // the twin, finding it taken, keeps its name instead of creating a duplicate.
    const alias_case cases[] = {
        {"a local number becomes global", local, str("+49301234567")},
        {"the higher id keeps its old name when the global form is taken", twin, twin_before},
        {"a name stays a name, lower-cased", named, str("reception")},
    };
    for (const alias_case& c : cases) EXPECT_EQ(alias_name(alias_of(c.account)), c.name) << c.behaviour;
    EXPECT_EQ(find_account(domain, str("+49301234567")), local);
    // Only the name changes; the display text stays as it was typed and can serve as the source
    // for a later run.
    EXPECT_EQ(memory_table(table_id::user_alias).get(alias_of(local), str("display")), str("030 1234567"));
    EXPECT_TRUE(trunks_set_up.empty()) << "start-up leaves the trunks alone";
}

TEST_F(domain_numbers, address_book_keeps_a_global_form_without_display) {
    db_table& book = memory_table(table_id::adrbook);
    int32_t entry = book.new_row(false);
    book.set(entry, str("domain"), str(domain, 0), db_write::none);
    // The number has a display form to recompute from, whereas the mobile number below has none.
    // So "030 555" gives "+4930555", and the mobile number, already global, must be neither
    // emptied nor altered.
    book.set(entry, str("display_number"), str("030 555"), db_write::none);
    book.set(entry, str("number"), str("030555"), db_write::none);
    book.set(entry, str("mobile"), str("+4917000"), db_write::none);
    country_code = "49";
    normalize_domain_numbers(domain, false);
    EXPECT_EQ(book.get(entry, str("number")), str("+4930555"));
    EXPECT_EQ(book.get(entry, str("mobile")), str("+4917000"));
}

TEST_F(domain_numbers, with_trunks_each_trunk_of_the_domain_is_set_up_once) {
    db_table& trunks = memory_table(table_id::trunks);
    std::vector<int32_t> own;
    // Two trunks for the domain and one for the other. The ids of the first two are noted in row
    // order.
    for (int32_t d : {domain, domain, other}) {
        int32_t t = trunks.new_row(false);
        trunks.set(t, str("domain"), str(d, 0), db_write::none);
        if (d == domain) own.push_back(t);
    }
    normalize_domain_numbers(domain, true);
    // Comparing the full list shows three things at once: no trunk is left out, none is set up
    // twice, and the other domain's trunk is not touched.
    EXPECT_EQ(trunks_set_up, own);
}

// Both extensions have a cell phone in their settings, but a41 already has a row in the cells
// table. Its number "kept" could not result from "0170 9999", so a rebuilt row would be noticed.
TEST_F(domain_numbers, cell_rows_are_built_only_for_extensions_without_them) {
    set_ext(a40, "cell_dis", "0170 1234");
    set_ext(a41, "cell_dis", "0170 9999");
    db_table& cells = memory_table(table_id::cells);
    int32_t own = cells.new_row(false);
    cells.set(own, str("user"), str(a41, 0), db_write::none);
    cells.set(own, str("number"), str("kept"), db_write::none);
    country_code = "49";
    normalize_domain_numbers(domain, false);
    EXPECT_NE(cells.find(str("user"), str(a40, 0)), 0);
    // A count of 1 rules out a second row next to the existing one.
    EXPECT_EQ(cells.count(str("user"), str(a41, 0)), 1);
    EXPECT_EQ(cells.get(own, str("number")), str("kept"));
}

}  // namespace
