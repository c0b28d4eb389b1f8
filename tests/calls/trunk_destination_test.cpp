// The destination rules of a trunk, one table of cases over a small world:
// domain 1 (the trunk's, numbers +44), domain 2 (another tenant), domain 3
// (empty).
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "calls/call_account_services.h"
#include "calls/trunk_destination.h"
#include "db/row_domain.h"
#include "db/schema.h"
#include "system/registry.h"

namespace {

// Runs find_trunk_destination over a table of cases and compares the domain, account, alias and
// destination it returns. Small fakes answer the alias lookups, number conversions and account
// questions; the fixture installs them before the test and takes them out after it. For each case,
// world() rebuilds the tables from the case's rules, flags and leg count and returns the trunk to
// ask about. The two alias fakes read this map, keyed by domain and name, so SetUp has to fill it
// before a case runs.
std::map<std::pair<int32_t, std::string>, found_account> destination_aliases;

// A miss gives a default found_account, the same answer as destination_global, so "not found"
// looks alike on both paths.
found_account destination_alias(int32_t domain, const str& name) {
    auto it = destination_aliases.find({domain, std::string(name.view())});
    return it == destination_aliases.end() ? found_account{} : it->second;
}
found_account destination_global(const str& name) {
    // The map is ordered by domain first, so a name present in several domains would be found in
    // the lowest one.
    for (auto& [key, found] : destination_aliases)
        if (key.second == name.view()) return found;
    return found_account{};
}
// Has to agree with the aliases of SetUp: account 40 is the only one filed under domain 2. The
// global-trunk case expects domain 2 for "+4930555" because of this answer.
int32_t destination_account_domain(int32_t account) { return account == 40 ? 2 : account == 0 ? 0 : 1; }
// Resolves the default account of the "!" cases: "reception" is user 2, whose alias column holds
// 502, hence the expected {1, 2, 502}.
int32_t destination_find_account(int32_t domain, const str& name) { return domain == 1 && name == "reception" ? 2 : 0; }
// Domain 1 dials its own numbers with the trunk prefix 0.
str destination_local(int32_t, const str& number) {
    // "+442079460013" becomes "02079460013", the form that the patterns of the cases are written
    // against. A number without +44 passes unchanged.
    return number.left(3) == "+44" ? "0" + number.mid(3) : number;
}
str destination_global_trunk(int32_t, int32_t, const str& number) {
    // Reverses destination_local for one leading zero: "0301234" becomes "+44301234". A number
    // starting with "00" is left alone, as is one that starts with another digit, such as "200".
    return number.at(0) == '0' && number.at(1) != '0' ? "+44" + number.mid(1) : number;
}
// Accepts lower-case letters, digits and the four signs + - _ . only; an upper-case letter, a
// blank or an empty name is refused.
bool destination_valid_name(const str& name) {
    for (int i = 0; i < name.length(); ++i) {
        int c = name.at(i);
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '_' || c == '.'))
            return false;
    }
    return !name.empty();
}

// One row of the table. The cases are filled by position, so a new field in the middle shifts the
// values of every row.
struct destination_case {
    const char* name;
    const char* rules;
    int32_t trunk_domain;
    const char* flags;  // "g" global, "o" inter-office, "e" use_epid
    const char* defaa;
    int legs_on_trunk;
    const char* called;
    const char* to;
    const char* caller;
    const char* diversion;
    trunk_destination expected;
};

struct trunk_destination_fixture : testing::Test {
    void SetUp() override {
        reset_registry_for_test();
        destination_aliases.clear();
        // The pair is account, then alias row. The expected results list domain, account, alias
        // and destination, so this entry shows up there as {1, 20, 200, ...}.
        destination_aliases[{1, "+442079460018"}] = {20, 200};
        destination_aliases[{1, "200"}] = {21, 201};
        destination_aliases[{1, "500"}] = {22, 202};
        destination_aliases[{1, "sales"}] = {23, 203};
        // Names 100 to 109 belong to accounts 30 to 39 and aliases 300 to 309, so the digit a
        // pattern captures can be read off the result: "103" gives account 33 and alias 303.
        for (int x = 0; x < 10; ++x) destination_aliases[{1, "10" + std::to_string(x)}] = {30 + x, 300 + x};
        destination_aliases[{2, "+4930555"}] = {40, 400};
        call_account_services& a = call_account_services_to_install();
        a.find_account_alias = destination_alias;
        a.find_account_global = destination_global;
        a.valid_account_name = destination_valid_name;
        call_number_services& n = call_number_services_to_install();
        n.to_local_number = destination_local;
        n.to_global_number_trunk = destination_global_trunk;
        db_account_services& d = db_account_services_to_install();
        d.account_domain = destination_account_domain;
        d.find_account = destination_find_account;
    }
    void TearDown() override {
        call_account_services_to_install() = call_account_services{};
        call_number_services_to_install() = call_number_services{};
        // Only the two hooks set in SetUp are cleared here; the other members of this struct keep
        // their values, unlike the two structs above, which are replaced whole.
        db_account_services_to_install().account_domain = nullptr;
        db_account_services_to_install().find_account = nullptr;
    }

    // The tables of one case: users 1..5 of domain 1, alias 203 "sales",
    // the trunk (returned) and its legs.
    static int32_t world(const destination_case& c) {
        // Starts every case from new tables. The expected accounts 2, 4 and 5 are row ids, so rows
        // left from an earlier case would shift them.
        init_tables();
        db_table& users = memory_table(table_id::users);
        struct user_row {
            const char* type;
            const char* disabled;
            const char* epid;
        };
        // The order gives the ids. User 3 is a disabled hunt group placed before the enabled user
        // 4, so that "!" without a default account has to skip it; user 5 alone has an EPID.
        const user_row rows[] = {{"extensions", "", ""},
                                 {"attendants", "", ""},
                                 {"hunts", "true", ""},
                                 {"hunts", "", ""},
                                 {"extensions", "", "ep-77"}};
        for (const user_row& r : rows) {
            int id = users.new_row(false);
            users.set(id, str("type"), str(r.type), db_write::none);
            users.set(id, str("domain"), str("1"), db_write::none);
            users.set(id, str("disabled"), str(r.disabled), db_write::none);
            users.set(id, str("epid"), str(r.epid), db_write::none);
            // Makes the alias of a user found by its row recognisable: users 2, 4 and 5 are
            // expected back with aliases 502, 504 and 505.
            users.set(id, str("alias"), str(500 + id, 0), db_write::none);
        }
        db_table& aliases = memory_table(table_id::user_alias);
        while (!aliases.exists(203)) aliases.new_row(false);
        aliases.set(203, str("name"), str("sales"), db_write::none);
        db_table& domains = memory_table(table_id::domains);
        while (!domains.exists(3)) domains.new_row(false);
        // Only domain 1 gets a default account. Domain 3 has a row but no users, which lets "!"
        // come up empty there.
        domains.set(1, str("defaa"), str(c.defaa), db_write::none);
        db_table& trunks = memory_table(table_id::trunks);
        int trunk = trunks.new_row(false);
        trunks.set(trunk, str("domain"), str(c.trunk_domain, 0), db_write::none);
        trunks.set(trunk, str("glob"), str("row"), db_write::none);
        trunks.set(trunk, str("country_code"), str("44"), db_write::none);
        trunks.set(trunk, str("dial_extension"), str(c.rules), db_write::none);
        str flags(c.flags);
        if (flags.contains_char('g')) trunks.set(trunk, str("global"), str("true"), db_write::none);
        if (flags.contains_char('o')) trunks.set(trunk, str("interoffice"), str("true"), db_write::none);
        if (flags.contains_char('e')) trunks.set(trunk, str("use_epid"), str("true"), db_write::none);
        db_table& legs = memory_table(table_id::legs);
        // These rows feed the rule with flag c: with four legs "^[0-4]$" matches and yields "100",
        // with five it fails and the next item "200" is taken.
        for (int i = 0; i < c.legs_on_trunk; ++i) legs.set(legs.new_row(false), str("trunk"), str(trunk, 0), db_write::none);
        return trunk;
    }
};

TEST_F(trunk_destination_fixture, rules_settle_calls_as_administrators_write_them) {
    // A rule item is either a plain name or "!pattern!replacement!flags!", optionally with a
    // fallback name, and items are tried from left to right. For "+442079460020" the pattern sees
    // "02079460020", does not match, and the item "500" settles the call. An expected {} means
    // that every field keeps its default.
    const destination_case cases[] = {
        {"empty rules match the dialled form, back to global", "", 1, "", "", 0, "020-7946-0018", "", "", "",
         {1, 20, 200, str("+442079460018")}},
        {"! takes the domain's default account", "!", 1, "", "reception", 0, "02079469999", "", "", "",
         {1, 2, 502, str("+442079469999")}},
        {"! then the first enabled hunt group", "!", 1, "", "", 0, "02079469999", "", "", "",
         {1, 4, 504, str("+442079469999")}},
        {"! finds the called number's account first", "!", 1, "", "reception", 0, "02079460018", "", "", "",
         {1, 20, 200, str("+442079460018")}},
        {"! in an empty domain gives nothing", "!", 3, "", "", 0, "02079469999", "", "", "", {}},
        {"! on an inter-office trunk keeps the number", "!", 3, "o", "", 0, "02079469999", "", "", "",
         {3, 0, 0, str("+442079469999")}},
        {"a plain name takes every call", "200", 1, "", "", 0, "0301234567", "", "", "", {1, 21, 201, str("200")}},
        {"a pattern sees the dialled form", "!^0207946001([0-9])$!10\\1! 500", 1, "", "", 0, "+442079460013", "", "",
         "", {1, 33, 303, str("103")}},
        {"no match falls to the next item", "!^0207946001([0-9])$!10\\1! 500", 1, "", "", 0, "+442079460020", "", "",
         "", {1, 22, 202, str("500")}},
        {"the leg count, not put into global form", "!^[0-4]$!100!c! 200", 1, "", "", 4, "1", "", "", "",
         {1, 30, 300, str("100")}},
        {"five legs go past the count rule", "!^[0-4]$!100!c! 200", 1, "", "", 5, "1", "", "", "",
         {1, 21, 201, str("200")}},
        {"the caller's display name, blanks as + or %20", "!^Alice+B%2B$!200!fn!", 1, "", "", 0, "1", "",
         "\"Alice BBB\" <sip:99@gw>", "", {1, 21, 201, str("200")}},
        {"i wins over t", "!^(.*)$!\\1!ti!", 1, "", "", 0, "1", "<sip:100@gw>", "", "<sip:500@gw>",
         {1, 22, 202, str("500")}},
        {"the called host in lower case", "!^gw\\.example$!500!fd!", 1, "", "", 0, "1", "",
         "<sip:x@GW.Example>", "", {1, 22, 202, str("500")}},
        {"a global trunk looks in every domain", "", 1, "g", "", 0, "+4930555", "", "", "",
         {2, 40, 400, str("+4930555")}},
        {"inter-office keeps a result that names no account", "!^9(.*)$!\\1!", 1, "o", "", 0, "90301234", "", "", "",
         {1, 0, 0, str("+44301234")}},
        {"inter-office does not keep an empty result", "!^9(.*)$!\\1!", 1, "o", "", 0, "80301234", "", "", "", {}},
        {"a plain item is looked up as EPID", "ep-77", 1, "e", "", 0, "1", "", "", "", {1, 5, 505, str("ep-77")}},
        {"no EPID lookup without a user part", "!^gw$!200!fd!", 1, "e", "", 0, "1", "", "<sip:ep-77@gw>", "",
         {1, 21, 201, str("200")}},
        {"a fallback name, also without match", "!^7(.*)$!\\1!u!sales!", 1, "", "", 0, "812", "", "", "",
         {1, 23, 203, str("sales")}},
        {"nothing matches and no inter-office", "!^7(.*)$!\\1!", 1, "", "", 0, "812", "", "", "", {}},
    };
    for (const destination_case& c : cases) {
        int32_t trunk = world(c);
        trunk_destination got =
            find_trunk_destination(trunk, sip_uri(str("sip:") + str(c.called) + "@gw"), name_addr(str(c.to)),
                                   name_addr(str(c.caller)), name_addr(str(c.diversion)));
        // The checks do not stop the test, so one run reports every failing case, and the case
        // name tells which row it was.
        EXPECT_EQ(got.domain, c.expected.domain) << c.name;
        EXPECT_EQ(got.account, c.expected.account) << c.name;
        EXPECT_EQ(got.alias, c.expected.alias) << c.name;
        EXPECT_EQ(got.destination, c.expected.destination) << c.name;
    }
}

}  // namespace
