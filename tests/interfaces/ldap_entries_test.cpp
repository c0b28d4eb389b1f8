// The directory's entries: the comparisons of the filter match kinds, the
// display names in the four name formats and the split names, the first
// e-mail address of a list, the DN escapes and their round trip, and the
// search's time budget on the hand clock.
#include "interfaces/ldap/ldap_entries.h"

#include <gtest/gtest.h>

#include <string>

#include "../accounts/account_fixture.h"
#include "../hand_clock.h"
#include "interfaces/ldap/ldap_dn.h"
#include "interfaces/ldap/ldap_search.h"
#include "tests/test_util.h"

namespace {
using ldap_entries = account_world;
}  // namespace

// Both sides lower-cased (the two-byte UTF-8 letters too); initial and
// final compare as many bytes as the filter value has; an empty entry
// value contains nothing; present ignores the filter value.
TEST(ldap_compare_value, match_kinds) {
    using k = ldap_match_kind;
    struct {
        k kind;
        const char* entry;
        const char* filter;
        bool matches;
    } cases[] = {
        {k::initial, "Annabel", "ANNA", true},
        {k::initial, "Ann", "anna", false},
        {k::initial, "Ärger", "äR", true},
        {k::any, "Johanna", "NN", true},
        {k::any, "", "", false},
        {k::any, "Anna", "x", false},
        {k::final, "Berg", "ERG", true},
        {k::final, "erg", "berg", false},
        {k::equality, "Anna", "anna", true},
        {k::equality, "Anna B", "anna", false},
        {k::greater_or_equal, "Miller", "M", true},
        {k::greater_or_equal, "Berg", "M", false},
        {k::greater_or_equal, "M", "m", true},
        {k::less_or_equal, "Berg", "M", true},
        {k::less_or_equal, "M", "M", true},
        {k::less_or_equal, "Miller", "M", false},
        {k::less_or_equal, "", "M", true},
        {k::present, "x", "ignored", true},
        {k::present, "", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ldap_compare_value(c.kind, str(c.entry), str(c.filter)), c.matches)
            << static_cast<int>(c.kind) << " " << c.entry << " " << c.filter;
}

// The name formats of the domain, else of the system; a name alone stands
// for itself; an address-book row without names is its company.
TEST_F(ldap_entries, display_and_split_names) {
    db_table& book = memory_table(table_id::adrbook);
    auto entry = [&](const char* first, const char* last, const char* company) {
        int32_t r = book.new_row(false);
        book.set(r, str("first"), str(first), db_write::none);
        book.set(r, str("name"), str(last), db_write::none);
        book.set(r, str("company"), str(company), db_write::none);
        return r;
    };
    const int32_t both = entry("Anna", "Berg", "Acme"), first = entry("Anna", "", "Acme"),
                  last = entry("", "Berg", "Acme"), company = entry("", "", "Acme");
    struct {
        const char* domain_format;
        const char* system_format;
        const char* name;
    } formats[] = {
        {"", "", "Anna Berg"},           {"l_space_f", "", "Berg Anna"},  {"f_comma_l", "", "Anna, Berg"},
        {"l_comma_f", "", "Berg, Anna"}, {"", "l_comma_f", "Berg, Anna"}, {"other", "l_comma_f", "Anna Berg"},
    };
    for (const auto& f : formats) {
        memory_table(table_id::domains).set(domain, str("display_format"), str(f.domain_format), db_write::none);
        setting(setting_nameformat, f.system_format);
        EXPECT_EQ(text(adrbook_display_name(domain, both)), f.name) << f.domain_format << "/" << f.system_format;
    }
    EXPECT_EQ(text(adrbook_display_name(domain, first)), "Anna");
    EXPECT_EQ(text(adrbook_display_name(domain, last)), "Berg");
    EXPECT_EQ(text(adrbook_display_name(domain, company)), "Acme");
    str given("kept"), surname("kept");
    adrbook_split_name(first, given, surname);
    EXPECT_EQ(text(given) + "/" + text(surname), "kept/Anna");
    adrbook_split_name(both, given, surname);
    EXPECT_EQ(text(given) + "/" + text(surname), "Anna/Berg");
    // Extensions and synced contacts: no company fallback.
    set_ext(a40, "first_name", "");
    set_ext(a40, "display_name", "");
    EXPECT_EQ(text(ldap_display_name(domain, {ldap_entry_kind::extension, a40})), "");
    set_ext(a40, "first_name", "Olaf");
    EXPECT_EQ(text(ldap_display_name(domain, {ldap_entry_kind::extension, a40})), "Olaf");
}

TEST(first_email_address, first_entry_that_parses) {
    struct {
        const char* list;
        const char* address;
    } cases[] = {
        {"ann@example.com", "ann@example.com"},
        {"nonsense;;Ann <ann@example.com>;bob@example.com", "ann@example.com"},
        {" ; ", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(text(first_email_address(str(c.list))), c.address) << c.list;
}

// Escapes only where a character asks for them; '=' and NUL alone never
// do; unescaping takes every escaped byte back and leaves hexadecimal
// pairs as they are.
TEST(ldap_dn, escape_and_unescape) {
    struct {
        std::string value;
        std::string escaped;
    } cases[] = {
        {"Anna Berg", "Anna Berg"},
        {"#1", "\\#1"},
        {"a#1", "a#1"},
        {"Smith, John", "Smith\\, John"},
        {"a=b", "a=b"},
        {"a=b,c", "a\\=b\\,c"},
        {" lead", "\\ lead"},
        {"trail ", "trail\\ "},
        {" both ", "\\ both\\ "},
        {"in side", "in side"},
        {"q\"+;<>\\", "q\\\"\\+\\;\\<\\>\\\\"},
        {std::string("nul\0x", 5), std::string("nul\0x", 5)},
        {std::string("nul\0,", 5), std::string("nul\0\\,", 6)},
    };
    for (const auto& c : cases) {
        str value(c.value.data(), static_cast<int>(c.value.size()));
        str escaped = ldap_escape_dn_value(value);
        EXPECT_EQ(text(escaped), c.escaped) << c.value;
        EXPECT_EQ(text(ldap_unescape_dn_value(escaped)), c.value) << c.value;
    }
    EXPECT_EQ(text(ldap_unescape_dn_value(str("Berg\\2c Anna"))), "Berg2c Anna");
    EXPECT_EQ(text(ldap_unescape_dn_value(str("end\\"))), "end\\");
    EXPECT_EQ(text(ldap_remove_escapes(str("a\\\\b"))), "a\\b");
}

// The budget is looked at on every hundredth row only, and then allows up
// to 99 ms (rounded) since the start.
TEST(ldap_search_time_left, every_hundredth_row) {
    use_hand_clock();
    const uint64_t start = hand_clock_ns.load();
    int32_t counter = 0;
    hand_clock_ns += 500000000;  // long spent, but not looked at yet
    for (int i = 1; i < 100; ++i) EXPECT_TRUE(ldap_search_time_left(counter, start)) << i;
    EXPECT_FALSE(ldap_search_time_left(counter, start));
    counter = 0;
    hand_clock_ns = start + 99400000;  // 99.4 ms rounds to 99
    for (int i = 1; i < 100; ++i) ldap_search_time_left(counter, start);
    EXPECT_TRUE(ldap_search_time_left(counter, start));
    hand_clock_ns = start + 99500000;  // 99.5 ms rounds to 100
    for (int i = 1; i < 100; ++i) ldap_search_time_left(counter, start);
    EXPECT_FALSE(ldap_search_time_left(counter, start));
}
