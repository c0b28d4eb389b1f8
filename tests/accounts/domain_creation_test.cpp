// Creating domains, replacing their names and the default star codes.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "db/schema.h"
#include "system/registry.h"

namespace {

std::string domain_text(const str& s) { return std::string(s.view()); }

std::vector<str> host_list(std::initializer_list<const char*> names) {
    std::vector<str> out;
    for (const char* n : names) out.emplace_back(n);
    return out;
}

// The names of a domain's alias rows, in row order.
std::vector<std::string> alias_names(int32_t domain) {
    std::vector<std::string> out;
    db_table& aliases = memory_table(table_id::domain_alias);
    for (int id : aliases.select(str("domain"), str(domain, 0))) out.push_back(domain_text(aliases.get(id, str("name"))));
    return out;
}

// Both tables and registry are process-wide, so they are rebuilt before each test; the row counts
// checked further down rely on starting from no domains at all.
struct domain_creation : testing::Test {
    void SetUp() override {
        init_tables();
        reset_registry_for_test();
    }
};

TEST_F(domain_creation, a_new_domain_with_its_defaults) {
    // The first name is given in mixed case on purpose: it is stored and found in lower case. It
    // also becomes the primary name in the domain row, while both names get an alias row in the
    // order given.
    EXPECT_EQ(domain_text(create_domain(host_list({"PBX.Example.com", "pbx2.example.com"}))), "ok");
    int32_t d = find_domain_exact(str("pbx.example.com"));
    ASSERT_NE(d, 0);
    // A lookup goes through the aliases, so the second name leads to the same id as the primary
    // one.
    EXPECT_EQ(find_domain_exact(str("pbx2.example.com")), d);
    db_table& domains = memory_table(table_id::domains);
    EXPECT_EQ(domain_text(domains.get(d, str("name"))), "pbx.example.com");
    EXPECT_EQ(alias_names(d), (std::vector<std::string>{"pbx.example.com", "pbx2.example.com"}));
    struct column_case {
        const char* column;
        const char* value;
    };
    const column_case cases[] = {
        {"prov_user", "admin"}, {"cfn_timeout", "10"},   {"mb_timeout", "30"},   {"mb_pinsize", "4"},
        {"mb_prefix", "8"},     {"mb_size", "20"},       {"orbits", "*"},        {"code_callcell", "*00"},
        {"code_c3", "*608"},    {"code_cfat", "*607"},   {"code_dndt", "*606"},  {"code_clrvm", "*99"},
        {"record_start", "*93"}, {"record_end", "*94"},  {"code_page", ""},      {"code_mixin", ""},
    };
    for (const column_case& c : cases) EXPECT_EQ(domain_text(domains.get(d, str(c.column))), c.value) << c.column;
    // Provisioning secrets: "a:" and fresh random text, different per domain.
    str pass = domains.get(d, str("prov_pass")), pin = domains.get(d, str("prov_pin"));
    // 18 is the two characters "a:" plus 16 random ones, and 12 is "a:" plus 10 digits. These are
    // ASSERTs because the loop below indexes the pin from 2 to 11 and must not run on a shorter
    // text.
    ASSERT_EQ(pass.length(), 18);
    ASSERT_EQ(pin.length(), 12);
    EXPECT_EQ(domain_text(pass.left(2)), "a:");
    EXPECT_EQ(domain_text(pin.left(2)), "a:");
    for (int i = 2; i < 12; ++i) EXPECT_TRUE(pin.at(i) >= '0' && pin.at(i) <= '9');
    // A second domain is needed to show that the password is drawn per domain rather than being a
    // constant with the right shape.
    ASSERT_EQ(domain_text(create_domain(host_list({"other.example"}))), "ok");
    int32_t other = find_domain_exact(str("other.example"));
    EXPECT_NE(domain_text(domains.get(other, str("prov_pass"))), domain_text(pass));
}

TEST_F(domain_creation, fifty_eight_star_codes) {
    // The codes are written straight to id 7 without create_domain, so names, mailbox defaults and
    // provisioning secrets do not enter the count.
    set_default_star_codes(7);
    db_table& domains = memory_table(table_id::domains);
    int codes = 0;
    // The loop goes over the columns of the table rather than a list of codes, so a default added
    // or dropped anywhere changes the total and this number has to be updated with it.
    for (const str& column : domains.column_names())
        if (!domains.get(7, column).empty()) ++codes;
    EXPECT_EQ(codes, 58);
}

TEST_F(domain_creation, refusals_write_nothing) {
    // This leaves exactly one domain row and one alias row, the baseline for the counts after each
    // refusal.
    ASSERT_EQ(domain_text(create_domain(host_list({"taken.example"}))), "ok");
    struct refusal_case {
        std::vector<str> names;
        const char* word;
    };
    // In the cases with two names the fault is often in the second, so a creation that wrote names
    // while checking them would leave the first behind. "TAKEN.example" with "bad_name" answers
    // "name", not "exists": the form of the whole list is checked before any name is looked up.
    // "Taken.Example" shows that the lookup ignores case.
    const refusal_case cases[] = {
        {host_list({}), "empty"},
        {host_list({"good.example", "bad..example"}), "name"},
        {host_list({"TAKEN.example", "bad_name"}), "name"},  // form before use
        {host_list({"new.example", "Taken.Example"}), "exists"},
    };
    for (const refusal_case& c : cases) {
        EXPECT_EQ(domain_text(create_domain(c.names)), c.word);
        // Counting after every case keeps the cases independent: a row left by one would also make
        // the following ones fail.
        EXPECT_EQ(memory_table(table_id::domains).row_count(), 1u) << c.word;
        EXPECT_EQ(memory_table(table_id::domain_alias).row_count(), 1u) << c.word;
    }
    // The same name twice passes and gives two aliases.
    EXPECT_EQ(domain_text(create_domain(host_list({"twice.example", "twice.example"}))), "ok");
    // The check for a name in use looks at stored aliases, not at the rest of the list, so a
    // repeated name is not refused.
    EXPECT_EQ(alias_names(find_domain_exact(str("twice.example"))).size(), 2u);
}

TEST_F(domain_creation, names_replaced) {
    ASSERT_EQ(domain_text(create_domain(host_list({"a.example", "b.example"}))), "ok");
    ASSERT_EQ(domain_text(create_domain(host_list({"c.example"}))), "ok");
    int32_t a = find_domain_exact(str("a.example"));
    // The list swaps the order and repeats a name the domain already holds. Its own names do not
    // count as taken, the first one becomes primary, and "B.example" is stored in lower case.
    EXPECT_EQ(domain_text(set_domain_names(a, host_list({"B.example", "a.example"}))), "ok");
    EXPECT_EQ(alias_names(a), (std::vector<std::string>{"b.example", "a.example"}));
    EXPECT_EQ(domain_text(memory_table(table_id::domains).get(a, str("name"))), "b.example");
    // "c.example" belongs to the second domain, so the whole list is refused and "d.example" is
    // not stored either. Unlike create_domain, which tells "name" from "exists", set_domain_names
    // answers "invalid" for both a taken and a malformed name.
    EXPECT_EQ(domain_text(set_domain_names(a, host_list({"d.example", "c.example"}))), "invalid");
    EXPECT_EQ(domain_text(set_domain_names(a, host_list({"-d.example"}))), "invalid");
    EXPECT_EQ(domain_text(set_domain_names(a, host_list({}))), "empty");
    // The three refusals above must leave the list as the successful call set it.
    EXPECT_EQ(alias_names(a), (std::vector<std::string>{"b.example", "a.example"}));
    // No domain has id 99. The call has to be refused before anything is written, since a write
    // could otherwise bring a nameless domain row into being, which the next line rules out.
    EXPECT_EQ(domain_text(set_domain_names(99, host_list({"e.example"}))), "invalid");
    EXPECT_FALSE(memory_table(table_id::domains).exists(99));
    // The three answers cover a name of the domain itself, a name of another domain and a name
    // nobody holds; only the second is not free.
    EXPECT_TRUE(domain_alias_free_for(a, str("a.example")));
    EXPECT_FALSE(domain_alias_free_for(a, str("c.example")));
    EXPECT_TRUE(domain_alias_free_for(a, str("free.example")));
}

// A rename replaces the primary name and keeps the others; a name that is
// invalid or another domain's is refused as at creation, changing nothing.
TEST_F(domain_creation, renamed_with_the_checks_of_a_new_domain) {
    ASSERT_EQ(domain_text(create_domain(host_list({"a.example", "b.example"}))), "ok");
    ASSERT_EQ(domain_text(create_domain(host_list({"c.example"}))), "ok");
    int32_t a = find_domain_exact(str("a.example"));
    // The new name is compared without regard to case, so "C.example" collides with the other
    // domain's "c.example". rename_domain uses the words of create_domain here, not the "invalid"
    // of set_domain_names.
    EXPECT_EQ(domain_text(rename_domain(a, str("C.example"))), "exists");
    EXPECT_EQ(domain_text(rename_domain(a, str("<script>"))), "name");
    EXPECT_EQ(domain_text(rename_domain(a, str(""))), "name");
    EXPECT_EQ(alias_names(a), (std::vector<std::string>{"a.example", "b.example"}));
    // Renaming to the present primary name is accepted, because a domain's own alias is not a
    // conflict.
    EXPECT_EQ(domain_text(rename_domain(a, str("a.example"))), "ok");
    EXPECT_EQ(domain_text(rename_domain(a, str("D.example"))), "ok");
    // The new name takes the first place of the old one, so "b.example" stays second and the alias
    // order still begins with the primary name.
    EXPECT_EQ(alias_names(a), (std::vector<std::string>{"d.example", "b.example"}));
    EXPECT_EQ(domain_text(memory_table(table_id::domains).get(a, str("name"))), "d.example");
    // The replaced name is released: it no longer leads to any domain and could be given to
    // another one.
    EXPECT_EQ(find_domain_exact(str("a.example")), 0);
    // An alias of its own may become the primary name.
    EXPECT_EQ(domain_text(rename_domain(a, str("b.example"))), "ok");
    // The old primary "d.example" is dropped as in any rename, and "b.example" moves up without
    // being listed twice, so two names shrink to one.
    EXPECT_EQ(alias_names(a), (std::vector<std::string>{"b.example"}));
}

}  // namespace
