// The web language of accounts and domains with its fallbacks: the
// extension's setting or the conference room's language, the domain's, the
// system's, "en".
#include "provisioning/languages.h"

#include <gtest/gtest.h>

#include <string>

#include "db/schema.h"
#include "system/registry.h"
#include "tests/test_util.h"

namespace {

// Builds accounts and domains directly as table rows and checks which language the lookups return
// for them. A users row names its kind in "type" and its kind row in "id", so a lookup starting
// from an account number can reach the kind's own column, then the domain's row, then the registry
// setting. Tables and registry are reset before each test, so a language set in one cannot decide
// the result of another.
struct languages : testing::Test {
    void SetUp() override {
        init_tables();
        reset_registry_for_test();
    }
    static int32_t row(table_id id, std::initializer_list<std::pair<const char*, std::string>> cells) {
        db_table& t = memory_table(id);
        int32_t r = t.new_row(false);
        for (auto& [column, value] : cells) t.set(r, str(column), str(value.c_str()), db_write::none);
        return r;
    }
    // An account of the kind, with its kind row holding the column.
    static int32_t account(int32_t domain, const char* kind, table_id kind_table, const char* column,
                           const char* value) {
        // The kind row has to exist first, because its number is stored as text in the "id" cell
        // of the users row.
        int32_t kind_row = row(kind_table, {{column, value}});
        return row(table_id::users,
                   {{"type", kind}, {"id", std::to_string(kind_row)}, {"domain", std::to_string(domain)}});
    }
};

TEST_F(languages, each_source_falls_through_to_the_next) {
    int32_t german = row(table_id::domains, {{"lang_web", "de"}});
    int32_t plain = row(table_id::domains, {{"lang_web", ""}});
    // The kind and kind_table of a case must name the same kind, since the row number in "id" only
    // has meaning within that table.
    struct language_case {
        int32_t domain;
        const char* kind;
        table_id kind_table;
        const char* column;
        const char* value;
        const char* system;  // setting language_web
        const char* expected;
    } cases[] = {
        {plain, "extensions", table_id::extensions, "lang_web", "fr", "en", "fr"},
        {german, "extensions", table_id::extensions, "lang_web", "", "en", "de"},
        {german, "conferences", table_id::conferences, "language", "it", "en", "it"},
        {german, "conferences", table_id::conferences, "language", "", "en", "de"},
        {plain, "conferences", table_id::conferences, "language", "", "nl", "nl"},
        {plain, "conferences", table_id::conferences, "language", "", "", "en"},
        // An attendant has no web language of its own.
        {plain, "attendants", table_id::attendants, "name", "fr", "es", "es"},
    };
    for (const language_case& c : cases) {
        // Written on every pass, so no case inherits the previous system language: the "nl" case
        // is followed by one with an empty setting, which must give "en".
        ctrl_write_registry(setting_language_web, str(c.system), false);
        int32_t a = account(c.domain, c.kind, c.kind_table, c.column, c.value);
        EXPECT_EQ(text(account_language(a)), c.expected) << c.kind << " " << c.value << " " << c.system;
    }
    // No case or domain above uses "sv", so getting it back shows that the system setting was
    // reached.
    ctrl_write_registry(setting_language_web, str("sv"), false);
    EXPECT_EQ(text(account_language(9999)), "sv");  // no such account
    EXPECT_EQ(text(domain_language(german)), "de");
    EXPECT_EQ(text(domain_language(plain)), "sv");
    EXPECT_EQ(text(domain_language(9999)), "sv");
    // Domain 0 is the system.
    EXPECT_EQ(text(domain_language(0)), "sv");
    ctrl_write_registry(setting_language_web, str(""), false);
    EXPECT_EQ(text(system_web_language()), "en");
}

TEST_F(languages, the_audio_language_is_its_own_setting) {
    // The web language differs from "en" here, so a wrong fallback to it would show up as "fr".
    ctrl_write_registry(setting_language_web, str("fr"), false);
    ctrl_write_registry(setting_language_audio, str("de"), false);
    EXPECT_EQ(text(system_audio_language()), "de");
    ctrl_write_registry(setting_language_audio, str(""), false);
    EXPECT_EQ(text(system_audio_language()), "en");  // not the web language
}

}  // namespace
