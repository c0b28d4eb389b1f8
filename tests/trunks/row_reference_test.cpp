// Owning domains of rows and the translation of row references, over the
// real schema with the account services installed: one case table for the
// owning-domain rules, one for the reference forms in both directions, and
// received records written into the local tables.
#include <gtest/gtest.h>

#include <string>

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/installs.h"
#include "core/format.h"
#include "db/row_domain.h"
#include "db/row_references.h"
#include "db/schema.h"
#include "tests/test_util.h"
#include "tests/trunks/trunk_call_world.h"
#include "trunks/installs.h"

namespace {

using trunk_call_world::set_cells;

str oid(const char* tag) { return str("%s-object-id", format_arg_str(str(tag))).left(12); }

struct row_references : testing::Test {
    void SetUp() override {
        init_tables();
        install_accounts();
        install_trunks();
        db_table& domains = memory_table(table_id::domains);
        db_table& aliases = memory_table(table_id::domain_alias);
        db_table& users = memory_table(table_id::users);
        db_table& names = memory_table(table_id::user_alias);
        set_cells(domains, 3, {{"name", "three.example"}});
        set_cells(aliases, 1, {{"domain", "3"}, {"name", "three.example"}});
        set_cells(aliases, 2, {{"domain", "5"}, {"name", "five.example"}});
        // Account 1: extension "100" of domain 3, backed by extensions row 1.
        set_cells(users, 1, {{"alias", "1"}, {"domain", "3"}, {"type", "extensions"}, {"id", "1"}});
        set_cells(names, 1, {{"user", "1"}, {"domain", "3"}, {"name", "100"}});
        memory_table(table_id::extensions).set(1, str("dial_plan"), str(""), db_write::none);
        memory_table(table_id::extensions).set_object_id(1, oid("ext1"));
        users.set_object_id(1, oid("user1"));
        // Account 2: users.domain empty, primary alias "101" in domain 3.
        set_cells(users, 2, {{"alias", "2"}, {"type", "srvflags"}, {"id", "4"}});
        set_cells(names, 2, {{"user", "2"}, {"domain", "3"}, {"name", "101"}});
        users.set_object_id(2, oid("user2"));
        // Account 3: no domain anywhere.  Account 6: "600" of domain 5.
        set_cells(users, 3, {{"type", "hunts"}});
        set_cells(users, 6, {{"alias", "6"}, {"domain", "5"}, {"type", "extensions"}, {"id", "6"}});
        set_cells(names, 6, {{"user", "6"}, {"domain", "5"}, {"name", "600"}});
        set_cells(memory_table(table_id::groups), 1, {{"domain", "4"}});
        set_cells(memory_table(table_id::group_members), 1, {{"ref", "1"}, {"user", "*"}});
        set_cells(memory_table(table_id::group_members), 2, {{"ref", "9"}});
        set_cells(memory_table(table_id::dial_plan), 1, {{"domain", "6"}});
        set_cells(memory_table(table_id::dial_plan_entry), 1, {{"id", "1"}, {"trunk", "12"}});
        set_cells(memory_table(table_id::trunks), 12, {{"name", "t12"}});
        memory_table(table_id::trunks).set_object_id(12, oid("trunk12"));
        set_cells(memory_table(table_id::apptokens), 1, {{"user", "1"}});
        set_cells(memory_table(table_id::certificates), 1, {{"subject", "x"}});
        memory_table(table_id::cobjs).new_row(false);
        disk_table& chist = disk_table_of(table_id::chist);
        int session = chist.new_row(false);
        chist.set(session, str("d"), str("8"), false);
        chist.set(session, str("n"), str("@1"), false);
        chist.write_row(session);
        chist.set_object_id(session, oid("chist1"));
        disk_table& chat = disk_table_of(table_id::chat);
        chat.set(chat.new_row(false), str("r"), str(session, 0), true);
        disk_table& login = disk_table_of(table_id::login);
        login.set(login.new_row(false), str("e"), str("2"), true);
        disk_table& cdr = disk_table_of(table_id::cdr);
        cdr.set(cdr.new_row(false), str("d"), str("9"), true);
        disk_table& gstatm = disk_table_of(table_id::gstatm);
        gstatm.set(gstatm.new_row(false), str("group"), str("1"), true);
    }
};

TEST_F(row_references, owning_domain_rules) {
    struct {
        const char* table;
        int id;
        int domain;
    } cases[] = {
        {"domains", 3, 0},          // the whole system
        {"domain_alias", 2, 0},     // whatever its domain column holds
        {"users", 1, 3},            // own column
        {"users", 3, 0},            // own column empty: no fallback to the alias
        {"users", 2, 0},            //   (checked before login fills it in below)
        {"user_alias", 6, 5},       // own column
        {"extensions", 1, 3},       // the users row of type extensions with id 1
        {"extensions", 7, 0},       // no users row names it
        {"srvflags", 4, 0},         // named by account 2, whose users.domain is empty
        {"group_members", 1, 4},    // the group's domain
        {"group_members", 2, 0},    // its group was deleted
        {"dial_plan_entry", 1, 6},  // the dial plan's domain
        {"chat", 1, 8},             // the d column of its chist row
        {"chist", 1, 8},            // own d column
        {"cdr", 1, 9},              // own d column
        {"apptokens", 1, 3},        // account_domain of its user
        {"gstatm", 1, 3},           // account_domain of its group
        {"certificates", 1, 0},     // the whole system
        {"cobjs", 1, 0},            // no rule
        {"Users", 1, 0},            // names compare exactly
        {"nothing", 1, 0},
        {"login", 1, 3},  // account 2: through its primary alias ...
        {"users", 2, 3},  // ... which is written back into users.domain
    };
    for (auto& c : cases) EXPECT_EQ(row_domain(str(c.table), c.id), c.domain) << c.table << " " << c.id;
}

// Ids to keys and back, per column kind.
TEST_F(row_references, forms_round_trip) {
    struct {
        const char* table;
        int row;
        const char* column;
        const char* value;
        std::string key;   // the form's value
        int domain;        // receiving domain
        const char* back;  // keys to ids
    } cases[] = {
        {"users", 1, "id", "1", text(oid("ext1")), 7, "1"},
        {"group_members", 1, "user", "*", "*", 3, "*"},
        {"group_members", 1, "ref", "1", "", 3, ""},  // group 1 has no object id
        {"dial_plan_entry", 1, "trunk", "12", "t " + text(oid("trunk12")), 3, "12"},
        {"dial_plan_entry", 1, "trunk", "13", "o 13", 3, "13"},
        {"dial_plan_entry", 1, "trunk", "012", "o 012", 3, "012"},
        {"dial_plan_entry", 1, "trunk", "", "o ", 3, ""},
        {"extensions", 1, "hunt_condition", "", "o ", 3, ""},
        {"extensions", 1, "hunt_condition", "2", "s " + text(oid("user2")), 3, "2"},
        {"extensions", 1, "hunt_condition", "1", "o 1", 3, "1"},  // not a service flag
        {"extensions", 1, "cell_night", "", "", 3, ""},
        {"extensions", 1, "cell_night", "abc", "x abc", 3, "abc"},
        {"extensions", 1, "cell_night", "1", "+ 100", 3, "1"},
        {"extensions", 1, "cell_night", "-1", "- 100", 3, "-1"},
        {"extensions", 1, "cell_night", "-x", "x -x", 3, "-x"},
        {"extensions", 1, "loggedout", "1 9", "100 ", 3, "1"},
        {"extensions", 1, "loggedout", "1 2", "100 101", 3, "1 2"},
        {"extensions", 1, "loggedout", "1 6", "100 600", 3, "1"},  // 600 is not in domain 3
        {"chist", 1, "n", "@1", "@100", 3, "@1"},
        {"chist", 1, "e", "@6", "@600", 5, "@6"},
        {"chist", 1, "n", "+49", "+49", 3, "+49"},
        {"chat", 1, "r", "1", text(oid("chist1")), 3, "1"},
        {"apptokens", 1, "user", "1", text(oid("user1")), 3, "1"},
        {"apptokens", 1, "user", "5", "", 3, ""},  // no such account
        {"autocallback", 1, "fuser", "1", "1", 3, "1"},
    };
    for (auto& c : cases) {
        row_record columns{{str(c.column), str(c.value)}, {str("other"), str("kept")}};
        if (std::string(c.table) == "users") columns[str("type")] = str("extensions");
        row_record form = ids_to_keys(str(c.table), c.row, columns);
        EXPECT_EQ(text(form[str(c.column)]), c.key) << c.table << "." << c.column << "=" << c.value;
        EXPECT_EQ(text(form[str("other")]), "kept");
        row_record back = keys_to_ids(str(c.table), c.domain, form);
        EXPECT_EQ(text(back[str(c.column)]), c.back) << c.table << "." << c.column << "=" << c.value;
    }
    // An address in the name forms is resolved as an address.
    EXPECT_EQ(text(account_ref_from_key(str("+ 600@five.example"), 3)), "6");
    EXPECT_EQ(text(account_ref_from_key(str("- 100@nowhere.example"), 3)), "");
    EXPECT_EQ(text(account_ref_from_key(str("garbage"), 3)), "");
}

TEST_F(row_references, domain_columns) {
    row_record users{{str("domain"), str("3")}, {str("type"), str("extensions")}, {str("id"), str("1")}};
    row_record form = ids_to_keys(str("users"), 1, users);
    EXPECT_EQ(form.count(str("domain")), 0u);
    EXPECT_EQ(text(keys_to_ids(str("users"), 7, form)[str("domain")]), "7");
    // Every listed column is in the form, a missing one as its key of "".
    EXPECT_EQ(form.count(str("alias")), 1u);

    row_record admins{{str("name"), str("root")}, {str("domain"), str("3")}};
    row_record admin_form = ids_to_keys(str("admins"), 1, admins);
    EXPECT_EQ(admin_form.count(str("domain")), 0u);
    EXPECT_EQ(keys_to_ids(str("admins"), 0, admin_form).count(str("domain")), 0u);
    EXPECT_EQ(text(keys_to_ids(str("admins"), 5, admin_form)[str("domain")]), "5");

    row_record cdr{{str("d"), str("9")}, {str("w"), str("x")}};
    EXPECT_EQ(ids_to_keys(str("cdr"), 1, cdr).count(str("d")), 0u);
    EXPECT_EQ(text(keys_to_ids(str("cdr"), 2, ids_to_keys(str("cdr"), 1, cdr))[str("d")]), "2");

    row_record any{{str("a"), str("1")}};
    EXPECT_EQ(ids_to_keys(str("autocallback"), 1, any), any);
    EXPECT_EQ(keys_to_ids(str("nothing"), 3, any), any);
}

// A received record updates the row that owns its object id, or makes a new
// row that takes it, so the same record received twice makes one row.
TEST_F(row_references, received_records_are_written) {
    db_table& names = memory_table(table_id::user_alias);
    row_record record{{str("_id"), oid("alias9")},
                      {str("user"), oid("user1")},
                      {str("name"), str("alias9")},
                      {str("nothing"), str("x")}};
    uint32_t before = names.row_count();
    apply_replicated_record(3, str("user_alias"), record);
    apply_replicated_row(3, str("user_alias"), record);
    EXPECT_EQ(names.row_count(), before + 1);
    int id = names.find_object_id(oid("alias9")).to_int();
    ASSERT_GT(id, 0);
    EXPECT_EQ(text(names.get(id, str("user"))), "1");
    EXPECT_EQ(text(names.get(id, str("domain"))), "3");
    EXPECT_EQ(text(names.get(id, str("name"))), "alias9");

    // Without "_id" nothing is written; unknown names store nothing.
    record.erase(str("_id"));
    apply_replicated_record(3, str("user_alias"), record);
    EXPECT_EQ(names.row_count(), before + 1);
    apply_replicated_row(3, str("groups"), record);
    EXPECT_EQ(memory_table(table_id::groups).row_count(), 1u);

    // A disk table reached by name.
    disk_table& stats = disk_table_of(table_id::gstatw);
    row_record stat{{str("_id"), oid("stat1")}, {str("group"), oid("user1")}, {str("week"), str("12")}};
    apply_replicated_row(3, str("gstatw"), stat);
    apply_replicated_row(3, str("gstatw"), stat);
    EXPECT_EQ(stats.size(), 1u);
    int row = stats.find_object_id(oid("stat1")).to_int();
    EXPECT_EQ(text(stats.get(row, str("group"))), "1");
    EXPECT_EQ(text(stats.get(row, str("week"))), "12");
}

// The account lookups that the name forms use: names lower-cased, domains
// by name or alias, disabled accounts not found although their alias exists.
TEST_F(row_references, account_lookups) {
    set_cells(memory_table(table_id::user_alias), 7, {{"user", "7"}, {"domain", "3"}, {"name", "alice"}});
    set_cells(memory_table(table_id::users), 7, {{"alias", "7"}, {"domain", "3"}, {"disabled", "true"}});
    struct {
        const char* address;
        int account;
    } cases[] = {
        {"100@three.example", 1},   {"100@THREE.example", 1},
        {"600@five.example", 6},    {"600@three.example", 0},
        {"Alice@three.example", 0}, {"100", 0},
        {"@three.example", 0},      {"100@", 0},
    };
    for (auto& c : cases) EXPECT_EQ(find_account_by_address(str(c.address)), c.account) << c.address;
    EXPECT_EQ(find_account(3, str("101")), 2);
    EXPECT_TRUE(account_is_service_flag(2));
    EXPECT_FALSE(account_is_service_flag(1));
    EXPECT_FALSE(account_is_service_flag(0));
    EXPECT_EQ(text(account_name(6)), "600");
    EXPECT_EQ(text(account_name(99)), "");
    EXPECT_EQ(account_domain(0), 0);
    EXPECT_EQ(account_domain(99), 0);
    EXPECT_FALSE(memory_table(table_id::users).exists(99));  // no row made by the lookup
}

}  // namespace
