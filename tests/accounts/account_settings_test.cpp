// Account settings read by kind, the capture switch that runs out, and the
// audio and tone languages with their fallbacks.
#include <gtest/gtest.h>

#include "../hand_clock.h"
#include "accounts/account_settings.h"
#include "db/schema.h"
#include "system/registry.h"

namespace {

// Fills the in-memory tables through this helper and reads the settings back through the account
// and domain getters. Each test starts with new tables, a reset registry and the wall clock held
// at 1700000000 seconds, a shared value that TearDown sets to 0 again. Reading is not always
// passive: a read of pcap can empty the stored cell, so that test looks at the cell after the
// read.
void settings_cells(db_table& t, int id, std::initializer_list<std::pair<const char*, const char*>> cells) {
    for (auto& [c, v] : cells) t.set(id, str(c), str(v), db_write::none);
}

// Account 1: extension (kind row 7) of domain 2; account 2: a CO line; 3:
// kind "Extensions" (another case); 4: a hunt group whose kind row is
// missing.
struct account_settings : testing::Test {
    void SetUp() override {
        init_tables();
        reset_registry_for_test();
        hand_wall_ms = 1700000000000;
        db_table& users = memory_table(table_id::users);
        settings_cells(users, 1, {{"type", "extensions"}, {"id", "7"}, {"domain", "2"}, {"dial_plan", "9"}});
        // Uses id 7 like account 1 but has another type. A lookup that ignored the type would land
        // on the extension row and give its empty dial_plan instead of 4.
        settings_cells(users, 2, {{"type", "colines"}, {"id", "7"}, {"dial_plan", "4"}});
        // The type is compared with its case, so this account does not count as an extension:
        // first_name reads empty and dial_plan comes from the users row.
        settings_cells(users, 3, {{"type", "Extensions"}, {"id", "7"}, {"dial_plan", "5"}});
        settings_cells(users, 4, {{"type", "hunts"}, {"id", "3"}, {"dial_plan", "6"}});
        settings_cells(memory_table(table_id::extensions), 7, {{"first_name", "Ann"}, {"lang_audio", "de"}});
    }
    void TearDown() override { hand_wall_ms = 0; }
};

TEST_F(account_settings, kind_row_first_then_users_row) {
    struct setting_case {
        int32_t account;
        const char* column;
        const char* value;
    };
    const setting_case cases[] = {
        {1, "first_name", "Ann"},
        {1, "dial_plan", ""},  // the extension row declares it: its empty cell wins
        {2, "dial_plan", "4"},
        {3, "dial_plan", "5"},
        {3, "first_name", ""},
        {4, "dial_plan", "6"},  // hunts do not declare it
        {4, "display", ""},     // hunts declare it; the kind row is missing
        {1, "no_such_column", ""},
        {0, "dial_plan", ""},
        {99, "dial_plan", ""},
    };
    for (const setting_case& c : cases)
        EXPECT_EQ(get_account_setting(c.account, str(c.column)), c.value) << c.account << " " << c.column;
}

TEST_F(account_settings, capture_runs_out_when_read) {
    db_table& extensions = memory_table(table_id::extensions);
    struct capture_case {
        const char* stored;
        const char* read;
        const char* kept;
    };
    // The end time must lie after the clock: 1700003600.000 still runs, while 1700000000.000,
    // equal to now, has run out. Text that is neither "true" nor an end time followed by a period
    // reads as empty and is cleared as well.
    const capture_case cases[] = {
        {"true", "true", "true"},
        {"1700003600.000 3600", "true", "1700003600.000 3600"},
        {"1699999999.999 60", "", ""},
        {"1700000000.000 60", "", ""},
        {"yes", "", ""},
        {"1700003600.000", "", ""},
        {"-1700003600.000 60", "", ""},
        {"", "", ""},
    };
    for (const capture_case& c : cases) {
        extensions.set(7, str("pcap"), str(c.stored), db_write::none);
        // This read has to come before the check of the cell, because it does the clearing. A
        // running capture reads as "true" while its stored text stays.
        EXPECT_EQ(get_account_setting(1, str("pcap")), c.read) << c.stored;
        EXPECT_EQ(extensions.get(7, str("pcap")), c.kept) << c.stored;
    }
}

TEST_F(account_settings, languages_fall_back_to_the_system_and_en) {
    db_table& domains = memory_table(table_id::domains);
    settings_cells(domains, 2, {{"lang_audio", "fr"}, {"lang_tones", "uk"}});
    // The account's own "de" wins over the "fr" of its domain. Account 0 and the CO line have no
    // language of their own and get the domain's.
    EXPECT_EQ(get_account_audio_language(1, 2), "de");
    EXPECT_EQ(get_account_audio_language(0, 2), "fr");
    EXPECT_EQ(get_account_audio_language(2, 2), "fr");
    EXPECT_EQ(get_domain_tones_language(2), "uk");
    ctrl_write_registry(setting_language_audio, str("es"), false);
    ctrl_write_registry(setting_language_tones, str("it"), false);
    // Domain 5 has no row, so the registry value applies.
    EXPECT_EQ(get_domain_audio_language(5), "es");
    EXPECT_EQ(get_domain_tones_language(5), "it");
    // With the registry values empty too, the last resort is "en".
    ctrl_write_registry(setting_language_audio, str(""), false);
    ctrl_write_registry(setting_language_tones, str(""), false);
    EXPECT_EQ(get_domain_audio_language(5), "en");
    EXPECT_EQ(get_domain_tones_language(5), "en");
}

}  // namespace
