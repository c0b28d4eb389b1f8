// The names, addresses, display names and caller numbers of accounts, over
// the real schema.
#include <gtest/gtest.h>

#include <string>

#include "db/schema.h"
#include "system/registry.h"
#include "accounts/account_names.h"

namespace {

std::string name_text(const str& s) { return std::string(s.view()); }

void name_cells(db_table& t, int id, std::initializer_list<std::pair<const char*, const char*>> cells) {
    for (auto& [c, v] : cells) t.set(id, str(c), str(v), db_write::none);
}

// Domain 2 "pbx.example" (ani "030 1234-0 fax:999"), domain 4 "other.example".
// Account 1: extension "100" (kind row 5, Ann Lee); 2: hunt group "sales"
// whose primary alias lies in domain 4 while users.domain is empty; 3: CO
// line of trunk 9; 4: agent group with its own ani; 5: extension whose
// names are empty; 6: conference.
struct account_names : testing::Test {
    void SetUp() override {
        init_tables();
        reset_registry_for_test();
        name_cells(memory_table(table_id::domains), 2, {{"name", "pbx.example"}, {"ani", "fax:999 030/1234-0"}});
        name_cells(memory_table(table_id::domains), 4, {{"name", "other.example"}});
        db_table& users = memory_table(table_id::users);
        db_table& aliases = memory_table(table_id::user_alias);
        name_cells(users, 1, {{"type", "extensions"}, {"id", "5"}, {"domain", "2"}, {"alias", "1"}});
        name_cells(aliases, 1, {{"user", "1"}, {"domain", "2"}, {"name", "100"}});
        name_cells(memory_table(table_id::extensions), 5, {{"first_name", "Ann"}, {"display_name", "Lee"}});
        name_cells(users, 2, {{"type", "hunts"}, {"id", "3"}, {"alias", "2"}});
        name_cells(aliases, 2, {{"user", "2"}, {"domain", "4"}, {"name", "sales"}});
        name_cells(memory_table(table_id::hunts), 3, {{"display", "Sales Team"}});
        name_cells(users, 3, {{"type", "colines"}, {"id", "8"}, {"domain", "2"}});
        name_cells(memory_table(table_id::colines), 8, {{"trunk", "9"}});
        name_cells(memory_table(table_id::trunks), 9, {{"name", "Carrier"}});
        name_cells(users, 4, {{"type", "acds"}, {"domain", "2"}, {"ani", "sip:1 7777"}});
        name_cells(users, 5, {{"type", "extensions"}, {"id", "6"}, {"domain", "2"}, {"alias", "5"}});
        name_cells(aliases, 5, {{"user", "5"}, {"domain", "2"}, {"name", "105"}});
        name_cells(memory_table(table_id::extensions), 6, {{"first_name", ""}});
        name_cells(users, 6, {{"type", "conferences"}, {"id", "2"}, {"domain", "2"}});
        name_cells(memory_table(table_id::conferences), 2, {{"name", ""}});
    }
};

TEST_F(account_names, names_addresses_and_uris) {
    EXPECT_EQ(name_text(account_name(1)), "100");
    EXPECT_EQ(name_text(account_name(0)), "");
    EXPECT_EQ(name_text(account_name(99)), "");
    EXPECT_EQ(name_text(domain_name(2)), "pbx.example");
    EXPECT_EQ(name_text(account_address(1)), "100@pbx.example");
    EXPECT_EQ(name_text(account_address(2)), "sales@other.example");  // the alias's domain
    EXPECT_EQ(name_text(account_sip_uri(1)), "sip:100@pbx.example");
    EXPECT_EQ(name_text(account_name_addr(1)), "\"Ann Lee\" <sip:100@pbx.example>");
}

TEST_F(account_names, domain_is_repaired_once_from_the_alias) {
    db_table& users = memory_table(table_id::users);
    EXPECT_EQ(account_domain(2), 4);
    EXPECT_EQ(name_text(users.get(2, str("domain"))), "4");
    EXPECT_EQ(account_domain(1), 2);
    EXPECT_EQ(account_domain(0), 0);
    EXPECT_EQ(account_domain(99), 0);
    EXPECT_FALSE(users.exists(99));
}

TEST_F(account_names, display_names_by_kind_and_format) {
    struct format_case {
        const char* format;
        const char* first;
        const char* last;
        const char* shown;
    };
    const format_case cases[] = {
        {"", "Ann", "Lee", "Ann Lee"},          {"l_space_f", "Ann", "Lee", "Lee Ann"},
        {"f_comma_l", "Ann", "Lee", "Ann, Lee"}, {"l_comma_f", "Ann", "Lee", "Lee, Ann"},
        {"l_comma_f", "", "Lee", "Lee"},         {"f_comma_l", "Ann", "", "Ann"},
        {"", "", "", "100"},                     {"other", "Ann", "Lee", "Ann Lee"},
    };
    db_table& extensions = memory_table(table_id::extensions);
    for (const format_case& c : cases) {
        memory_table(table_id::domains).set(2, str("display_format"), str(c.format), db_write::none);
        name_cells(extensions, 5, {{"first_name", c.first}, {"display_name", c.last}});
        EXPECT_EQ(name_text(account_display_name(1)), c.shown) << c.format << "|" << c.first << "|" << c.last;
    }
    memory_table(table_id::domains).set(2, str("display_format"), str(), db_write::none);
    ctrl_write_registry(setting_nameformat, str("l_space_f"), false);
    name_cells(extensions, 5, {{"first_name", "Ann"}, {"display_name", "Lee"}});
    EXPECT_EQ(name_text(account_display_name(1)), "Lee Ann");
    EXPECT_EQ(name_text(account_display_name(2)), "Sales Team");
    EXPECT_EQ(name_text(account_display_name(3)), "Carrier");
    EXPECT_EQ(name_text(account_display_name(6)), "");  // no fall-back for conferences
    EXPECT_EQ(name_text(account_display_name(99)), "");
}

TEST_F(account_names, caller_numbers) {
    db_table& users = memory_table(table_id::users);
    // The domain's list: the fax entry is skipped, separators removed.
    EXPECT_EQ(name_text(account_ani(1)), "03012340");
    users.set(1, str("ani"), str("fax:555"), db_write::none);
    EXPECT_EQ(name_text(account_ani(1)), "");  // qualified only: no fall-back
    users.set(1, str("ani"), str("fax:555 +49-30-555"), db_write::none);
    EXPECT_EQ(name_text(account_ani(1)), "+4930555");
    users.set(1, str("acdani"), str("4"), db_write::none);
    EXPECT_EQ(name_text(account_ani(1)), "+4930555");  // use_acd_dp not set
    memory_table(table_id::extensions).set(5, str("use_acd_dp"), str("true"), db_write::none);
    EXPECT_EQ(name_text(account_ani(1)), "7777");
    EXPECT_EQ(name_text(first_plain_ani(2, str("  a:1  Office "))), "office");
    EXPECT_EQ(name_text(first_plain_ani(2, str(""))), "");
}

}  // namespace
