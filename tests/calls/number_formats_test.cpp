// The global form of trunk numbers by number format, a trunk's settings, and
// addresses put into the context of a trunk or tenant.
#include <gtest/gtest.h>

#include "calls/call_account_services.h"
#include "calls/number_formats.h"
#include "core/format.h"
#include "db/schema.h"
#include "system/registry.h"

namespace {

// The national numbering stands in as visible markers, so the table shows
// which rule ran.
str marked_global_cc(const str& cc, const str& ac, const str& number) {
    // Prints country code, area code and number in that order, so an expected
    // "cc(44,20,02079460018)" shows both that the national rules ran and what they were given,
    // with the spaces already removed.
    return str("cc(%s,%s,%s)", format_arg_str(cc), format_arg_str(ac), format_arg_str(number));
}
str marked_global(int32_t domain, const str& number) {
    // A leading 0 gets a fixed "+44", which gives the address test a global number to follow:
    // 02079460018 becomes +442079460018. Other text keeps the marker with its domain.
    if (number.at(0) == '0') return "+44" + number.mid(1);
    return str("g(%d,%s)", format_arg_int(domain), format_arg_str(number));
}
str marked_display(int32_t, const str& number) { return "disp " + number; }
str format_domain_name(int32_t domain) { return domain == 3 ? str("example.com") : str(); }
found_account format_alias(int32_t domain, const str& name) {
    // The pair is the account and the alias row. Row 41 gets the text "Front desk" in the address
    // test; row 51 gets none, so for +4930200 the name has to come from account 50.
    if (domain == 3 && name == "+4930100") return found_account{40, 41};
    if (domain == 3 && name == "+4930200") return found_account{50, 51};
    return found_account{};
}
str format_display(int32_t account) { return account == 50 ? str("Bob Example") : str(); }
int32_t format_book(int32_t, int32_t, const str& number) { return number == "+4930300" ? 9 : 0; }
str format_book_name(int32_t entry) { return entry == 9 ? str("Carol Book") : str(); }

struct number_formats_fixture : testing::Test {
    void SetUp() override {
        init_tables();
        reset_registry_for_test();
        // The setting lists "/" as a fill character, yet the "row" case 020/7946/0018 comes back
        // unchanged, so that format does not drop everything listed here.
        ctrl_write_registry(setting_fill_chars, str(". -()/"), false);
        call_number_services& n = call_number_services_to_install();
        n.to_global_number_cc = marked_global_cc;
        n.to_global_number = marked_global;
        n.format_number_display = marked_display;
        call_account_services& a = call_account_services_to_install();
        a.domain_name = format_domain_name;
        a.find_account_alias = format_alias;
        a.account_display_name = format_display;
        a.find_address_book_entry = format_book;
        a.address_book_display_name = format_book_name;
    }
    void TearDown() override {
        call_number_services_to_install() = call_number_services{};
        call_account_services_to_install() = call_account_services{};
    }
};

// A number that no rule fits comes back exactly as written, with its spaces and dashes, while a
// rule that fits gives "+" and bare digits. A format name that is not known goes to the national
// numbering instead.
TEST_F(number_formats_fixture, every_format_by_its_rules) {
    struct format_case {
        const char* format;
        const char* number;
        const char* cc;
        const char* ac;
        const char* expected;
    };
    // Under "nanpa", 555-0123 has seven digits and becomes +12015550123 with area code 201, but
    // stays as it is with none or with the four-digit 2010. Under "row", 020 7946 0018 swaps its 0
    // for +44, while 7946 0018 needs an area code; "-" says there is none to insert and gives
    // +4479460018. "noplus" takes 442079460018 as already international, whereas "no0" puts the
    // country code in front and keeps a single leading 0: +4402079460018.
    const format_case cases[] = {
        // A global number is never touched, punctuation included.
        {"nanpa", "+44 20 7946 0018", "", "", "+44 20 7946 0018"},
        {"row", "+44 20 7946 0018", "44", "", "+44 20 7946 0018"},
        {"", "+1 (201)", "1", "", "+1 (201)"},
        {"nanpa", "(201) 555-0123", "", "", "+12015550123"},
        {"nanpa2", "1-201-555-0123", "", "", "+12015550123"},
        {"nanpa", "9-201-555-0123", "", "", "+12015550123"},  // eleven digits lose the first, whatever it is
        {"nanpa", "011 44 20 7946 0018", "", "", "+442079460018"},
        {"nanpa", "555-0123", "", "201", "+12015550123"},
        {"nanpa", "555-0123", "", "", "555-0123"},
        {"nanpa", "555-0123", "", "2010", "555-0123"},
        {"nanpa", "55501234", "", "201", "55501234"},    // eight digits
        {"nanpa", "555012345", "", "201", "555012345"},  // nine digits
        {"aus", "0011 44 20 7946 0018", "", "", "+442079460018"},
        {"aus", "02 5550 1234", "", "", "+61255501234"},
        {"aus", "255501234", "", "", "255501234"},
        {"row", "020 7946 0018", "44", "", "+442079460018"},
        {"row2", "0061 2 5550 1234", "44", "", "+61255501234"},
        {"row", "7946 0018", "44", "20", "+442079460018"},
        {"row", "7946 0018", "44", "-", "+4479460018"},
        {"row", "7946 0018", "44", "", "7946 0018"},
        {"row", "0061 2 5550 1234", "", "", "+61255501234"},  // without country code only 00 applies
        {"row", "020 7946 0018", "", "20", "020 7946 0018"},
        {"noplus", "442079460018", "44", "", "+442079460018"},
        {"noplus", "02079460018", "44", "", "+442079460018"},
        {"noplus", "0011442079460018", "44", "", "+442079460018"},
        {"noplus", "011442079460018", "44", "", "+442079460018"},
        {"noplus", "02079460018", "", "", "+02079460018"},
        {"no0", "2079460018", "44", "", "+442079460018"},
        {"no0", "02079460018", "44", "", "+4402079460018"},
        {"no0", "00442079460018", "44", "", "+442079460018"},
        {"no0", "2079460018", "", "", "+2079460018"},
        // Short numbers and letters stay under every format.
        {"nanpa", "12345", "", "201", "12345"},
        {"noplus", "1-2-3-4-5", "44", "", "1-2-3-4-5"},
        {"no0", "20794600a18", "44", "", "20794600a18"},
        {"row", "020/7946/0018", "44", "", "020/7946/0018"},  // "/" is no separator here
        // Any other format: the national rules (country code first).
        {"", "020 7946 0018", "44", "20", "cc(44,20,02079460018)"},
        {"Row", "020 7946 0018", "44", "", "cc(44,,02079460018)"},  // names compare exactly
        {"", "7946 0018", "", "", "79460018"},                     // domain 0: the digits
    };
    // The domain is 0 throughout, so an unknown format without a country code has no numbering to
    // turn to and gives the digits.
    for (const format_case& c : cases)
        EXPECT_EQ(format_number(0, str(c.number), str(c.format), str(c.cc), str(c.ac)), c.expected)
            << c.format << " " << c.number;
    // A domain without country code goes to its numbering.
    EXPECT_EQ(format_number(7, str("7946 0018"), str(), str(), str()), "g(7,79460018)");
}

TEST_F(number_formats_fixture, trunk_codes_fall_back_to_the_domain_as_a_pair) {
    db_table& domains = memory_table(table_id::domains);
    db_table& trunks = memory_table(table_id::trunks);
    int d = domains.new_row(false);
    domains.set(d, str("country_code"), str("44"), db_write::none);
    domains.set(d, str("area_code"), str("20"), db_write::none);
    // This trunk has a country code but no area code; the second one has neither. Mixing this
    // trunk's 61 with the domain's 20 would turn 7946 0018 into +612079460018, a number from two
    // different numberings.
    int own = trunks.new_row(false);
    trunks.set(own, str("glob"), str("row"), db_write::none);
    trunks.set(own, str("domain"), str(d, 0), db_write::none);
    trunks.set(own, str("country_code"), str("61"), db_write::none);
    int inherit = trunks.new_row(false);
    trunks.set(inherit, str("glob"), str("row"), db_write::none);
    trunks.set(inherit, str("domain"), str(d, 0), db_write::none);
    // The trunk's own country code without area code: the domain's area
    // code is not borrowed.
    EXPECT_EQ(format_number_for_trunk(own, str("7946 0018")), "7946 0018");
    // The trunk's own 61 replaces the leading 0, which takes no area code.
    EXPECT_EQ(format_number_for_trunk(own, str("02 5550 1234")), "+61255501234");
    EXPECT_EQ(format_number_for_trunk(inherit, str("7946 0018")), "+442079460018");
    // No trunk row 99 was made, so there is neither a format nor a domain to go by.
    EXPECT_EQ(format_number_for_trunk(99, str("7946 0018")), "79460018");  // domain 0: the digits
}

TEST_F(number_formats_fixture, addresses_in_tenant_and_trunk_context) {
    db_table& domains = memory_table(table_id::domains);
    while (!domains.exists(3)) domains.new_row(false);
    // The prefix dialled for an outside line: "9.020-7946-0018" loses the 9 and its separators,
    // which leaves 02079460018 for the numbering.
    domains.set(3, str("outbound_chars"), str("9"), db_write::none);
    // Rows are added until 41 exists because format_alias returns that fixed number; the domain
    // loop runs up to 3 for the same reason.
    db_table& aliases = memory_table(table_id::user_alias);
    while (!aliases.exists(41)) aliases.new_row(false);
    aliases.set(41, str("text"), str("Front desk"), db_write::none);
    db_table& trunks = memory_table(table_id::trunks);
    int trunk = trunks.new_row(false);
    trunks.set(trunk, str("glob"), str("noplus"), db_write::none);
    trunks.set(trunk, str("country_code"), str("49"), db_write::none);
    struct context_case {
        int32_t trunk;
        const char* address;
        const char* user;
        const char* display;
    };
    // A name found for the converted number is shown: alias text, account name or address book
    // name. "Carol Book" even replaces the sender's "Someone", which survives for +4930400 because
    // nothing is found there. A display that is itself a number, like "123", gives way to the
    // formatted number.
    const context_case cases[] = {
        {0, "<sip:9.020-7946-0018@pbx.local;user=phone>;tag=x", "+442079460018", "disp +442079460018"},
        {0, "\"Alice\" <sip:alice@other>", "g(3,alice)", "Alice"},  // a name keeps its form
        {0, "\"123\" <sip:1+23@other>", "g(3,1+23)", "disp g(3,1+23)"},  // a "+" after a digit
        {trunk, "\"4930100\" <sip:004930100@gw>", "+4930100", "Front desk"},
        {trunk, "<sip:+4930200@gw>", "+4930200", "Bob Example"},
        {trunk, "\"Someone\" <sip:4930300@gw>", "+4930300", "Carol Book"},
        {trunk, "\"Someone\" <sip:4930400@gw>", "+4930400", "Someone"},
    };
    for (const context_case& c : cases) {
        // The host becomes the name of domain 3 wherever the address came from, and the sender's
        // tag and URI parameters such as user=phone are dropped.
        name_addr out = number_in_context(3, c.trunk, name_addr(str(c.address)));
        EXPECT_EQ(out.uri().get_user(), c.user) << c.address;
        EXPECT_EQ(out.uri().host_lowercase(), "example.com") << c.address;
        EXPECT_EQ(out.display_name(), c.display) << c.address;
        EXPECT_EQ(out.tag(), "") << c.address;
        EXPECT_EQ(out.uri().parameter_count(), 0) << c.address;
    }
    // An empty user part: the address comes back as it was.
    name_addr bare(str("<sip:host.example>;tag=1"));
    // Without a user part there is no number to convert, so even the host and the tag stay, unlike
    // in the rows above.
    EXPECT_EQ(number_in_context(3, 0, bare).to_string(), bare.to_string());
}

}  // namespace
