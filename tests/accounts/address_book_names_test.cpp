// The name of an address-book entry and the first usable caller number of
// a caller-number list ("+prefix:number", "trunk:number", plain numbers).
#include "accounts/address_book_names.h"

#include <gtest/gtest.h>

#include <string>

#include "accounts/number_form.h"
#include "db/schema.h"
#include "tests/test_util.h"

namespace {

// National numbers of the fixture's domain get "+49"; others stay.
str to_global(int32_t, const str& number) {
    // The test for empty text comes first, so at(0) is not reached without a character. For
    // example, "0301234" becomes "+49301234", and "+49301234" stays as it is.
    if (number.empty() || number.at(0) == '+') return number;
    return str("+49") + (number.at(0) == '0' ? number.mid(1) : number);
}

}  // namespace

TEST(address_book_names, first_last_or_company) {
    init_tables();
    db_table& book = memory_table(table_id::adrbook);
    struct name_case {
        const char* first;
        const char* last;
        const char* company;
        const char* expected;
    };
    const name_case cases[] = {
        {"Ada", "Lovelace", "Engines", "Ada Lovelace"},
        {"Ada", "", "Engines", "Ada"},
        {"", "Lovelace", "Engines", "Lovelace"},
        {"", "", "Engines", "Engines"},
        {"", "", "", ""},
    };
    // Each case gets a row of its own, so no cell of an earlier case can show through. The ids end
    // at 5, which leaves 99 without a row for the last check.
    int id = 1;
    for (const name_case& c : cases) {
        book.set(id, str("first"), str(c.first), db_write::none);
        book.set(id, str("name"), str(c.last), db_write::none);
        book.set(id, str("company"), str(c.company), db_write::none);
        EXPECT_EQ(text(address_book_display_name(id)), c.expected) << c.first << "/" << c.last;
        ++id;
    }
    EXPECT_EQ(text(address_book_display_name(99)), "");
}

TEST(address_book_names, caller_number_lists_by_destination_and_trunk) {
    init_tables();
    number_form_services_to_install().to_global_number = to_global;
    // The lists below spell this name "carrier" and "CARRIER", so a match must ignore case.
    memory_table(table_id::trunks).set(3, str("name"), str("Carrier"), db_write::none);
    struct list_case {
        int32_t trunk;
        const char* list;
        const char* destination;
        const char* expected;
    };
    // An entry with a prefix applies only to destinations that begin with it: for +493099,
    // "+49:030-1234" loses its dash and becomes +49301234. For +3312345 or an empty destination it
    // is skipped, and the plain 0211/5678 gives +492115678. An entry naming a trunk is skipped on
    // other trunks. An entry that matches but holds no digits, like "+49:--", gives no number.
    const list_case cases[] = {
        {0, "+49:030-1234 0211/5678", "+493099", "+49301234"},
        {0, "+49:030-1234 0211/5678", "+4930999", "+49301234"},
        {0, "+49:030-1234 0211/5678", "+3312345", "+492115678"},
        {0, "+49:030-1234 0211/5678", "", "+492115678"},
        {3, "carrier:0301 0302", "+3312345", "+49301"},
        {3, "CARRIER:0301 0302", "", "+49301"},
        {0, "carrier:0301 0302", "", "+49302"},
        {0, ":0301 0302", "", "+49301"},  // no trunk: an empty name applies
        {0, "a:b:0301 0302", "", "+49302"},
        {0, "", "+491", ""},
        {0, "  ", "+491", ""},
        {0, "+49: +49:--", "+4930", ""},
    };
    for (const list_case& c : cases)
        EXPECT_EQ(text(select_ani_from_list(1, c.trunk, str(c.list), str(c.destination))), c.expected)
            << c.list << " / " << c.destination;
    // The installed services outlast this test, so a default set replaces the fake.
    number_form_services_to_install() = number_form_services();
}
