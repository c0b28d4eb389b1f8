// The database load at start: the corrupt-database test, the emptied call
// tables, the sanity checks and repairs with their one-time upgrades, and the
// runtime state prepared from the stored tables.  Each case works in a fresh
// directory of its own under the test's working directory, with the real
// schema and the start-up services that the owners install.
#include "system/database_load.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include "../log_capture.h"
#include "accounts/account_names.h"
#include "app/wiring.h"
#include "billing/rate_plans.h"
#include "calls/co_line_legs.h"
#include "case_directory.h"
#include "core/clock.h"
#include "core/format.h"
#include "db/row_file.h"
#include "db/schema.h"
#include "system/ipfilter.h"
#include "system/registry.h"
#include "system/runtime_state.h"
#include "system/sanity_checks.h"
#include "tests/test_util.h"

namespace {

// Checks that the column exists before writing, so a misspelt column name is reported as a failure
// with its table. The check doesn't stop the write. The cells go in one after the other, each with
// its own notification, so whatever listens to the table sees the row half filled until the last
// one. The texts are plain pointers: a temporary such as std::to_string(first).c_str() lasts just
// until the call returns, which is long enough here.
void set_cells(db_table& t, int id, std::initializer_list<std::pair<const char*, const char*>> cells) {
    for (auto& [c, v] : cells) {
        EXPECT_GE(t.column_index(str(c)), 0) << t.name().view() << "." << c;
        t.set(id, str(c), str(v), db_write::notify);
    }
}
// Hands back text and nothing else, so an empty result alone doesn't show that the row is there.
// Where that matters, the cases ask exists() as well.
std::string cell(table_id t, int id, const char* column) { return text(memory_table(t).get(id, str(column))); }

// Replaces the file's bytes behind the tables' back: the rows in memory keep their old values
// until a load reads the file again. The temporary stream is closed at the end of the statement,
// so the content is written out when the function returns.
void write_text(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}
// A fresh working directory named after the case, with the start-up
// services installed as start-up installs them.
struct database_load : testing::Test {
    // The directory to go back to after the case. It lies outside the case's own working
    // directory, which one case below relies on when it builds an absolute path from it.
    char home[PATH_MAX] = {};
    void SetUp() override {
        // A fatal assertion inside a helper ends just that helper. The macro makes it end SetUp
        // too, because otherwise the case would go on and write its files in whatever directory it
        // happens to be in.
        ASSERT_NO_FATAL_FAILURE(enter_fresh_case_directory(
            std::string("dbload_") + testing::UnitTest::GetInstance()->current_test_info()->name(), home));
        settings_file_name = str("pbx.xml");
        // Every service as start-up installs it, but the tables in memory
        // only until `with_files`.
        install_wiring();
        // This has to follow install_wiring, so that the empty hooks are the last ones set. Cases
        // that call init_tables directly therefore start from empty tables and leave no row files,
        // and with_files puts the real hooks back.
        db_row_file_hooks_to_install() = db_row_file_hooks();
    }
    // The next case makes its directory relative to the working directory, so a case that stayed
    // in its own would nest the following ones inside it.
    void TearDown() override { EXPECT_EQ(chdir(home), 0); }
    // The tables with their files, under the settings of a new settings file
    // (plus the given elements).
    void with_files(const std::string& settings) {
        // The order matters. The row file hooks must be in place before init_tables uses them. The
        // first init_settings makes sure that pbx.xml exists with its closing tag, the given
        // elements are spliced in before that tag, and the second init_settings reads them.
        // Without the closing tag, find would give npos and insert would throw.
        db_row_file_hooks_to_install() = row_file_services();
        init_settings();
        std::string file = case_file_text("pbx.xml");
        file.insert(file.find("</pbx-config>"), settings);
        write_text("pbx.xml", file);
        init_settings();
        init_tables();
    }
};

// More than half of the counted PINs (integer percent) stops the start.
TEST_F(database_load, corrupt_verdict) {
    // The pairs sit around the limit: 5 of 10 and 1 of 2 are exactly 50 percent and pass, while 2
    // of 3 (66) and 51 of 100 are above it and stop. Zero rows must pass as well, which rules out
    // a plain division by the row count.
    struct {
        int32_t rows, bad;
        bool corrupt;
    } cases[] = {{0, 0, false}, {10, 5, false}, {3, 2, true}, {1, 1, true}, {2, 1, false}, {100, 51, true}};
    for (auto& c : cases) EXPECT_EQ(pins_look_corrupt(c.rows, c.bad), c.corrupt) << c.rows << "/" << c.bad;
}

// Fills the extensions table with the three kinds of PIN and asks for the verdict on the whole
// table. The bytes ff and fe cannot occur in UTF-8, which makes the bad PINs no text.
TEST_F(database_load, pins_that_are_no_text_count_as_bad) {
    struct {
        int good, bad, empty;
        bool corrupt;
    } cases[] = {
        {5, 5, 0, false},                    // 50 %: continues
        {1, 2, 0, true},                     // 66 %: stops
        {0, 0, 3, false},                    // empty PINs are good
        {0, 1, 1, false}, {0, 0, 0, false},  // no extension at all
    };
    for (auto& c : cases) {
        // The counts hold only if the table starts empty: without this, the second case (3 rows)
        // would still see rows 4 to 10 of the first.
        init_tables();
        db_table& ext = memory_table(table_id::extensions);
        int id = 1;
        for (int i = 0; i < c.good; ++i) ext.set(id++, str("mb_pin"), str("1234"), db_write::none);
        for (int i = 0; i < c.bad; ++i) ext.set(id++, str("mb_pin"), str("\xff\xfe\x80"), db_write::none);
        // The first name is written merely to make the row exist with its PIN empty. The case of
        // one bad and one empty PIN depends on such rows being counted: 1 of 2 is 50 percent and
        // continues, whereas leaving the empty one out would give 1 of 1 and a stop.
        for (int i = 0; i < c.empty; ++i) ext.set(id++, str("first_name"), str("x"), db_write::none);
        EXPECT_EQ(database_seems_corrupt(), c.corrupt) << c.good << " " << c.bad << " " << c.empty;
    }
}

TEST_F(database_load, the_corrupt_stop_exits_with_status_1) {
    // With this style the child process starts the test program anew and comes through SetUp
    // again, instead of being forked from the middle of the running test. The exit therefore ends
    // the child and the parent goes on to compare the status.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(stop_corrupt_database(), testing::ExitedWithCode(1), "");
}

// No call survives a load: legs and call objects go with their files, and
// the call appearances of the removed legs are freed.
TEST_F(database_load, the_call_tables_are_emptied_with_their_files) {
    // Both settings are needed so that legs and call objects get row files at all. Without files
    // there would be nothing on disk for the load to remove.
    with_files("<write_legs_to_fs>true</write_legs_to_fs><write_cobjs_to_fs>true</write_cobjs_to_fs>");
    // The call tables make no row on a write: their rows are made new.
    db_table& legs = memory_table(table_id::legs);
    // The three rows get the ids 1 to 3, which the file names legs/1.xml and legs/3.xml below
    // count on.
    for (const char* from : {"a", "b", "c"}) set_cells(legs, legs.new_row(false), {{"from", from}});
    set_cells(memory_table(table_id::cobjs), memory_table(table_id::cobjs).new_row(false), {{"from", "c"}});
    // Trunk 1, account 4 and alias 1 exist so that call appearance 4 has a trunk and an owner. The
    // load also runs the orphan checks, and without these rows it would delete the appearance
    // instead of freeing it. Its leg 2 is one of the three legs that go.
    set_cells(memory_table(table_id::trunks), 1, {{"name", "t"}, {"hf", "{from}"}});
    set_cells(memory_table(table_id::users), 4, {{"alias", "1"}, {"type", "colines"}, {"id", "4"}});
    set_cells(memory_table(table_id::user_alias), 1, {{"user", "4"}, {"name", "400"}, {"type", "acc"}, {"trunk", "1"}});
    set_cells(memory_table(table_id::colines), 4, {{"trunk", "1"}, {"leg", "2"}, {"user", "9"}, {"ts", "1"}});
    // Shows that the files were written in the first place, since otherwise finding them missing
    // after the load would prove nothing.
    ASSERT_FALSE(case_file_text("legs/3.xml").empty());
    ASSERT_FALSE(case_file_text("cobjs/1.xml").empty());
    load_database();
    EXPECT_EQ(memory_table(table_id::legs).row_count(), 0u);
    EXPECT_EQ(memory_table(table_id::cobjs).row_count(), 0u);
    EXPECT_TRUE(case_file_text("legs/3.xml").empty());
    EXPECT_TRUE(case_file_text("legs/1.xml").empty());
    EXPECT_TRUE(case_file_text("cobjs/1.xml").empty());
    EXPECT_TRUE(memory_table(table_id::colines).exists(4));
    for (const char* column : {"user", "ts", "leg"}) EXPECT_EQ(cell(table_id::colines, 4, column), "") << column;
}

// The stored billing plans are rated from the start: the load reads every
// plan's rate table from its row file into the rate index.
TEST_F(database_load, the_stored_rate_plans_are_loaded) {
    with_files("");
    db_table& plans = memory_table(table_id::billcfg);
    int32_t first = plans.new_row(false), second = plans.new_row(false);
    // The first line of the table is a comment and the second a rate: label, prefix, price, a
    // number of seconds and the connect charge 0.05 that is checked below. The prefix +491 matches
    // the number +4917012345. In the other plan the last field "i" puts the rate into the inbound
    // index.
    set_cells(plans, first, {{"name", "Standard"}, {"rates", "# rates\nGermany mobile,+491,0.19,60,0.05\n"}});
    set_cells(plans, second, {{"name", "Inbound"}, {"rates", "In,*,0.01,30,,i\n"}});
    set_cells(memory_table(table_id::domains), 1, {{"name", "pbx.example"}, {"bill_plan", std::to_string(first).c_str()}});
    // Takes the plan out of the index while its row stays stored. A rate found after the load can
    // then come only from the load itself and not from the writes above.
    remove_rate_plan(first);
    load_database();
    found_rate rate;
    ASSERT_TRUE(find_rate(1, true, str("+4917012345"), rate));
    EXPECT_EQ(text(rate.label), "Germany mobile");
    EXPECT_EQ(text(rate.connect_charge.to_str()), "0.05");
    ASSERT_NE(find_rate_plan(second), nullptr);
    EXPECT_EQ(find_rate_plan(second)->inbound_index.size(), 1u);
}

// A damaged row file is copied aside and its row quarantined: the row stays
// out of service, its file is never rewritten, and the start-up checks keep
// the rows that point at it (or that it points at), with a log line, so that
// repairing the file restores the account whole.  Here a user row cut short
// (its alias and its hunt group would go as orphans) and an extension row
// with a wrong root element (its password would be rewritten away).
TEST_F(database_load, a_damaged_row_file_survives_the_checks) {
    // At version 5.1.0 neither upgrade step runs, so the changes seen below come from the damage
    // handling and not from an upgrade.
    with_files("<version>5.1.0</version>");
    set_cells(memory_table(table_id::domains), 1, {{"name", "one.example"}});
    // Two accounts, damaged at different ends. Account 1 is a hunt group whose user row will be
    // unreadable, leaving alias 1 and hunt row 1 without a partner. Account 2 keeps its user row
    // but loses the extension row that it points at.
    set_cells(memory_table(table_id::users), 1, {{"alias", "1"}, {"domain", "1"}, {"type", "hunts"}, {"id", "1"}});
    set_cells(memory_table(table_id::user_alias), 1, {{"user", "1"}, {"domain", "1"}, {"name", "100"}});
    set_cells(memory_table(table_id::hunts), 1, {{"display", "h"}});
    set_cells(memory_table(table_id::users), 2,
              {{"alias", "2"}, {"domain", "1"}, {"type", "extensions"}, {"id", "1"}});
    set_cells(memory_table(table_id::user_alias), 2, {{"user", "2"}, {"domain", "1"}, {"name", "200"}});
    set_cells(memory_table(table_id::extensions), 1, {{"password", "pass-200"}, {"first_name", "Ann"}});
    std::string whole_user = case_file_text("users/1.xml");
    // Keeps three characters of the tag, so the file ends in "<al". This is the unclosed start tag
    // that the log line expected below names.
    std::string cut = whole_user.substr(0, whole_user.find("<alias>") + 3);
    write_text("users/1.xml", cut);
    std::string whole_extension = case_file_text("extensions/1.xml");
    std::string renamed = whole_extension;
    // Swaps the opening and the closing root tag, so the file remains well-formed XML and differs
    // from a good row file just in the name of its root. The second character of the tag tells
    // which of the two is being replaced.
    for (const char* tag : {"<row>", "</row>"}) {
        size_t at = renamed.find(tag);
        ASSERT_NE(at, std::string::npos) << tag;
        renamed.replace(at, strlen(tag), tag[1] == '/' ? "</extension>" : "<extension>");
    }
    write_text("extensions/1.xml", renamed);
    log_capture log(log_category::general, 2);
    // The rows in memory are still whole at this point; the load reads the files again and meets
    // the damage there.
    load_database();
    EXPECT_FALSE(memory_table(table_id::users).exists(1));
    EXPECT_TRUE(memory_table(table_id::users).quarantined(1));
    EXPECT_FALSE(memory_table(table_id::extensions).exists(1));
    EXPECT_TRUE(memory_table(table_id::extensions).quarantined(1));
    // Comparing with the damaged text, not the good one, catches a rewrite of either kind: one
    // that empties the row and one that tidies the file up.
    EXPECT_EQ(case_file_text("users/1.xml"), cut) << "a quarantined row is never rewritten";
    EXPECT_EQ(case_file_text("extensions/1.xml"), renamed) << "a quarantined row is never rewritten";
    EXPECT_EQ(case_file_text("users/quarantine/1.xml"), cut);
    EXPECT_EQ(case_file_text("extensions/quarantine/1.xml"), renamed);
    EXPECT_NE(log.text().find("Row file users/1.xml is damaged (an unclosed start tag at byte "), std::string::npos)
        << log.text();
    EXPECT_NE(log.text().find("Row file extensions/1.xml is damaged (its root element is <extension>"),
              std::string::npos)
        << log.text();
    // What points at them, and what they point at, stays.
    for (int alias : {1, 2}) EXPECT_TRUE(memory_table(table_id::user_alias).exists(alias)) << alias;
    // With user 1 out of service, no account names hunt row 1, which would normally make it an
    // orphan. The damaged account row may be the one that names it, so it is kept, and the log
    // says so as "Keeping account 1".
    EXPECT_TRUE(memory_table(table_id::hunts).exists(1));
    EXPECT_TRUE(memory_table(table_id::users).exists(2));
    EXPECT_NE(log.text().find("Keeping user alias 100: it points at row 1 of users, whose file is damaged"),
              std::string::npos)
        << log.text();
    EXPECT_NE(log.text().find("Keeping user 2: it points at row 1 of extensions, whose file is damaged"),
              std::string::npos)
        << log.text();
    EXPECT_NE(log.text().find("Keeping account 1: no account names it, but 1 account rows are damaged"),
              std::string::npos)
        << log.text();
    // A new row never takes a quarantined id.
    EXPECT_NE(memory_table(table_id::users).new_row(false), 1);
    // Repaired files bring both accounts back whole.
    write_text("users/1.xml", whole_user);
    write_text("extensions/1.xml", whole_extension);
    // The same load that set the quarantine lifts it once the files can be read. The hunt group,
    // the aliases and the password come back with their old values, which shows that nothing
    // pointing at the damaged rows was lost in between.
    load_database();
    EXPECT_EQ(cell(table_id::users, 1, "type"), "hunts");
    EXPECT_EQ(cell(table_id::user_alias, 1, "name"), "100");
    EXPECT_EQ(cell(table_id::hunts, 1, "display"), "h");
    EXPECT_EQ(cell(table_id::extensions, 1, "password"), "pass-200");
    EXPECT_EQ(cell(table_id::user_alias, 2, "name"), "200");
    EXPECT_FALSE(memory_table(table_id::users).quarantined(1));
}

// Appearances are matched by their leg column. Row 1 holds leg 3 and loses user, ts and leg, but
// keeps trunk 2, which belongs to its configuration. Row 2 holds leg 4 and stays untouched. Adding
// the three cells together makes one comparison cover them: a leftover in one of them makes the
// sum non-empty.
TEST_F(database_load, releasing_a_leg_frees_only_its_call_appearances) {
    init_tables();
    set_cells(memory_table(table_id::colines), 1, {{"leg", "3"}, {"user", "9"}, {"ts", "5"}, {"trunk", "2"}});
    set_cells(memory_table(table_id::colines), 2, {{"leg", "4"}, {"user", "8"}, {"ts", "6"}});
    release_leg_co_lines(3);
    EXPECT_EQ(cell(table_id::colines, 1, "user") + cell(table_id::colines, 1, "ts") + cell(table_id::colines, 1, "leg"),
              "");
    EXPECT_EQ(cell(table_id::colines, 1, "trunk"), "2");
    EXPECT_EQ(cell(table_id::colines, 2, "leg"), "4");
    EXPECT_EQ(cell(table_id::colines, 2, "user"), "8");
}

// An older database: version 1.9.9, names in "display_name" only, legacy
// settings in the settings file.  The first load upgrades it; a second
// load changes no file.
TEST_F(database_load, the_upgrades_of_an_older_version_run_once) {
    // The three elements besides the version are values that the upgrade moves out of the settings
    // file into the domain row, so they must be in the file before the load.
    with_files(
        "<version>1.9.9</version><record_start>08:00</record_start><record_end>18:00</record_end>"
        "<mailbox_call>*97</mailbox_call>");
    set_cells(memory_table(table_id::domains), 1, {{"name", "one.example"}, {"prov_pass", "secret"}});
    set_cells(memory_table(table_id::users), 1, {{"alias", "1"}, {"domain", "1"}, {"type", "extensions"}, {"id", "1"}});
    set_cells(memory_table(table_id::user_alias), 1, {{"user", "1"}, {"domain", "1"}, {"name", "100"}});
    set_cells(memory_table(table_id::extensions), 1,
              {{"display_name", "Ann Lee Smith"}, {"password", "pw"}, {"mb_pin", "4321"}});
    load_database();
    str version;
    ctrl_read_registry(setting_version, version);
    EXPECT_EQ(text(version), "5.1.0");
    // The display name is split at its first space: "Ann Lee Smith" becomes the first name "Ann"
    // and the rest "Lee Smith". The web password was not set and takes over the SIP password.
    EXPECT_EQ(cell(table_id::extensions, 1, "first_name"), "Ann");
    EXPECT_EQ(cell(table_id::extensions, 1, "display_name"), "Lee Smith");
    EXPECT_EQ(cell(table_id::extensions, 1, "web_pass"), "pw");
    EXPECT_EQ(cell(table_id::domains, 1, "record_start"), "08:00");
    EXPECT_EQ(cell(table_id::domains, 1, "record_end"), "18:00");
    EXPECT_EQ(cell(table_id::domains, 1, "mailbox_call"), "*97");
    EXPECT_EQ(cell(table_id::domains, 1, "prov_pass"), "m:secret");
    EXPECT_EQ(cell(table_id::domains, 1, "code_cm"), "*54");
    std::string settings = case_file_text("pbx.xml");
    EXPECT_EQ(settings.find("record_start"), std::string::npos);
    EXPECT_EQ(settings.find("<mailbox_call>"), std::string::npos);
    EXPECT_NE(settings.find("<version>5.1.0</version>"), std::string::npos);

    std::map<std::string, std::string> before, after;
    // The snapshots map file names to contents for the whole directory, so a row that is rewritten
    // differently, a new file and a removed one would each make them differ.
    case_files_snapshot(".", before);
    load_database();
    case_files_snapshot(".", after);
    EXPECT_EQ(before, after);
    EXPECT_EQ(cell(table_id::extensions, 1, "display_name"), "Lee Smith");
}

// The version thresholds: the 1.x step below 200, the 5.1 step below 500.
TEST_F(database_load, version_steps_follow_the_stored_version) {
    // Worked through: "1.9.9" counts as 199 and takes both steps, so the name is split. "2.0.4" is
    // 204, takes just the later step and leaves the first name empty. "6.0.0" is 600 and is not
    // lowered to 5.1.0. An empty version counts as 0 and is treated as the oldest.
    struct {
        const char* version;
        const char* first_name;
        const char* after;
    } cases[] = {
        {"1.9.9", "Ann", "5.1.0"}, {"2.0.4", "", "5.1.0"}, {"5.1.0", "", "5.1.0"},
        {"6.0.0", "", "6.0.0"},    {"", "Ann", "5.1.0"},
    };
    for (auto& c : cases) {
        init_tables();
        ctrl_write_setting(setting_version, str(c.version));
        set_cells(memory_table(table_id::users), 1, {{"alias", "1"}, {"type", "extensions"}, {"id", "1"}});
        set_cells(memory_table(table_id::user_alias), 1, {{"user", "1"}, {"name", "100"}, {"trunk", "1"}});
        set_cells(memory_table(table_id::extensions), 1, {{"first_name", ""}, {"display_name", "Ann Lee"}});
        database_sanity_checks();
        str version;
        ctrl_read_registry(setting_version, version);
        EXPECT_EQ(text(version), c.after) << c.version;
        EXPECT_EQ(cell(table_id::extensions, 1, "first_name"), c.first_name) << c.version;
    }
    // The numbers of the version fill the hundreds, tens and ones: 5.1.0 gives 500 + 10 + 0. Empty
    // parts take no place, so in "..1" the 1 is the first number and gives 100, not 1.
    EXPECT_EQ(data_version(str("5.1.0")), 510);
    EXPECT_EQ(data_version(str("2.0.4")), 204);
    EXPECT_EQ(data_version(str("")), 0);
    EXPECT_EQ(data_version(str("..1")), 100);
}

// Rows 5 and 9 share an address and both lack a domain. They merge into row 5, and the user lists
// "12 7" and "7 30" become one list without the double 7. The order "12 30 7" is that of texts,
// not numbers. The domain 4 is taken from account 12, the one listed account that has a row.
TEST_F(database_load, phone_rows_without_domain_merge_into_the_lowest) {
    init_tables();
    log_capture log(log_category::general, 0);
    set_cells(memory_table(table_id::users), 12, {{"domain", "4"}});
    db_table& macs = memory_table(table_id::macs);
    set_cells(macs, 5, {{"adr", "0004f2000001"}, {"user", "12 7"}});
    set_cells(macs, 9, {{"adr", "0004f2000001"}, {"user", "7 30"}});
    set_cells(macs, 11, {{"adr", "0004f2000002"}});
    set_cells(macs, 12, {{"adr", "0004f2000003"}, {"domain", "4"}, {"user", "1"}});
    // A row without domain above a row of its address that has one goes as a
    // duplicate and is not written back.
    set_cells(macs, 14, {{"adr", "0004f2000003"}, {"user", "12"}});
    database_sanity_checks();
    EXPECT_FALSE(macs.exists(9));
    EXPECT_FALSE(macs.exists(11));
    // The lists are compared as plain text, so a change in how the merged ids are sorted shows up
    // here too.
    EXPECT_EQ(cell(table_id::macs, 5, "user"), "12 30 7");
    EXPECT_EQ(cell(table_id::macs, 5, "domain"), "4");
    EXPECT_EQ(cell(table_id::macs, 12, "user"), "1");
    EXPECT_FALSE(macs.exists(14));
    EXPECT_EQ(log.text().find("Fix domain for MAC 0004f2000003"), std::string::npos);
    EXPECT_NE(log.text().find("Delete MAC 0004f2000002 because there is no user linked to it"), std::string::npos);
    EXPECT_NE(log.text().find("Fix domain for MAC 0004f2000001"), std::string::npos);
    EXPECT_NE(log.text().find("Database sanity check: Deleting MAC row 9, a duplicate of 0004f2000001"),
              std::string::npos);
}

// A value without a prefix is taken as set by hand and gets "m:". One that already carries "a:" or
// "m:" is left alone, so repeated starts do not stack prefixes. An empty one is generated and
// marked "a:".
TEST_F(database_load, provisioning_credentials_carry_a_prefix) {
    init_tables();
    db_table& domains = memory_table(table_id::domains);
    struct {
        const char* value;
        const char* expect;  // "" for a fresh random value
    } cases[] = {{"plain", "m:plain"}, {"a:x1", "a:x1"}, {"m:y2", "m:y2"}, {"", ""}};
    int id = 1;
    // Case n becomes domain row n, and the second loop counts the ids again in the same order. The
    // password and the PIN start from the same value, so both go through the same rule.
    for (auto& c : cases) set_cells(domains, id++, {{"prov_pass", c.value}, {"prov_pin", c.value}, {"name", "d"}});
    database_sanity_checks();
    id = 1;
    for (auto& c : cases) {
        std::string pass = cell(table_id::domains, id, "prov_pass");
        std::string pin = cell(table_id::domains, id, "prov_pin");
        if (*c.expect) {
            EXPECT_EQ(pass, c.expect);
            EXPECT_EQ(pin, c.expect);
        } else {
            // Two characters of prefix and 16 generated ones make 18; for the PIN it is two and
            // ten digits. The digit search therefore starts at position 2, behind the prefix.
            EXPECT_EQ(pass.size(), 18u);
            EXPECT_EQ(pass.substr(0, 2), "a:");
            EXPECT_EQ(pin.size(), 12u);
            EXPECT_EQ(pin.find_first_not_of("0123456789", 2), std::string::npos) << pin;
        }
        // None of the rows set these two columns, so they show that the defaults are filled in
        // whatever the credentials were.
        EXPECT_EQ(cell(table_id::domains, id, "prov_user"), "admin");
        EXPECT_EQ(cell(table_id::domains, id, "code_connect"), "*601");
        ++id;
    }
}

// Alias rows are repaired one after the other, and a repair can depend on an earlier one. Row 7 is
// renamed from tel:123 to +123; row 8 has the same name but finds +123 taken, so it keeps tel:123
// and just its display becomes +123.
TEST_F(database_load, aliases_get_types_numbers_and_displays) {
    init_tables();
    log_capture log(log_category::general, 0);
    set_cells(memory_table(table_id::domains), 1, {{"name", "one.example"}});
    set_cells(memory_table(table_id::users), 1, {{"alias", "1"}, {"domain", "1"}});
    db_table& aliases = memory_table(table_id::user_alias);
    struct {
        const char* name;
        const char* user;
        const char* domain;
        const char* trunk;
        bool kept;
        const char* type;
        const char* final_name;
        const char* display;
    } cases[] = {
        // An empty display gets the name's display form (the number itself
        // in a domain without country code), a given one stays as it is
        // (and names the alias again through the domain's numbers).
        {"+49", "1", "1", "", true, "did", "+49", "+49"},
        {"123", "1", "1", "", true, "acc", "123", "12-3"},
        {"123456", "1", "1", "", true, "did", "123456", "123456"},
        {"555", "77", "1", "3", true, "acc", "555", "555"},           // missing account, trunk alias
        {"556", "77", "1", "", false, "", "", ""},                    // missing account
        {"557", "1", "9", "", true, "acc", "557", "557"},             // domain fixed from the account
        {"tel:123", "1", "1", "", true, "did", "+123", "+123"},       // renamed
        {"tel:123", "1", "1", "", true, "did", "tel:123", "+123"},    // +123 taken now
    };
    // The ids follow the table above, so "123" is row 2 and "557" is row 6. The separate checks
    // after the loops use these numbers, and inserting a case in the middle would shift them.
    int id = 1;
    for (auto& c : cases)
        set_cells(aliases, id++, {{"name", c.name}, {"user", c.user}, {"domain", c.domain}, {"trunk", c.trunk}});
    set_cells(aliases, 2, {{"display", "12-3"}});
    database_sanity_checks();
    id = 1;
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(aliases.exists(id), c.kept);
        if (c.kept) {
            EXPECT_EQ(cell(table_id::user_alias, id, "type"), c.type);
            EXPECT_EQ(cell(table_id::user_alias, id, "name"), c.final_name);
            EXPECT_EQ(cell(table_id::user_alias, id, "display"), c.display);
        }
        ++id;
    }
    EXPECT_EQ(cell(table_id::user_alias, 6, "domain"), "1");
    EXPECT_NE(log.text().find("User alias 556 points to non-existing user 77: Removing alias."), std::string::npos);
    // The alias that was repaired is 557, whose domain 9 does not exist. The line names +49
    // because that is alias 1, the one account 1 gives as its own.
    EXPECT_NE(log.text().find("User +49 had an alias without domain, fixing it"), std::string::npos) << log.text();
}

// A secret is replaced when it cannot be used as it stands: "*" for the PIN and the password, and
// a lone c3 byte, the start of an unfinished UTF-8 sequence, for the web password. A usable one
// such as "keep" stays, and app_pass, which was not set, is not invented.
TEST_F(database_load, unusable_secrets_of_extensions_are_replaced) {
    init_tables();
    set_cells(memory_table(table_id::domains), 1, {{"name", "one.example"}});
    set_cells(memory_table(table_id::users), 1, {{"alias", "1"}, {"domain", "1"}, {"type", "extensions"}, {"id", "1"}});
    set_cells(memory_table(table_id::user_alias), 1, {{"user", "1"}, {"domain", "1"}, {"name", "100"}});
    // Keeps the upgrade steps out of the case. The step for old versions fills the web password
    // from the SIP password, which would blur where the new value comes from.
    ctrl_write_setting(setting_version, str("5.1.0"));
    set_cells(memory_table(table_id::extensions), 1,
              {{"mb_pin", "*"},
               {"password", "*"},
               {"web_pass", "\xc3"},
               {"ldap_pass", "keep"},
               {"cfb", "Busy"},
               {"dial_plan", "7"}});
    database_sanity_checks();
    std::string pin = cell(table_id::extensions, 1, "mb_pin");
    EXPECT_EQ(pin.size(), 10u);
    EXPECT_EQ(pin.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_EQ(cell(table_id::extensions, 1, "password").size(), 16u);
    EXPECT_EQ(cell(table_id::extensions, 1, "web_pass").size(), 16u);
    EXPECT_EQ(cell(table_id::extensions, 1, "ldap_pass"), "keep");
    EXPECT_EQ(cell(table_id::extensions, 1, "app_pass"), "");
    EXPECT_EQ(cell(table_id::extensions, 1, "bob"), "true");
    EXPECT_EQ(cell(table_id::extensions, 1, "cfb"), "");
    // The dial plan moves from the extension row to the account row, so the old cell must be empty
    // afterwards and not just copied.
    EXPECT_EQ(cell(table_id::users, 1, "dial_plan"), "7");
    EXPECT_EQ(cell(table_id::extensions, 1, "dial_plan"), "");
}

// Rows whose owner is gone are removed, each with a log line.
TEST_F(database_load, orphans_are_removed_and_logged) {
    init_tables();
    log_capture log(log_category::general, 9);
    set_cells(memory_table(table_id::domains), 1, {{"name", "one.example"}});
    db_table& users = memory_table(table_id::users);
    db_table& aliases = memory_table(table_id::user_alias);
    // Account 2: a hunt group whose row is missing.  Hunt row 5: no account.
    set_cells(users, 2, {{"alias", "2"}, {"domain", "1"}, {"type", "hunts"}, {"id", "8"}});
    set_cells(aliases, 2, {{"user", "2"}, {"domain", "1"}, {"name", "200"}, {"type", "acc"}});
    set_cells(memory_table(table_id::hunts), 5, {{"display", "h"}});
    // Makes sure that the row really was created, so that its absence after the checks means it
    // was deleted.
    ASSERT_TRUE(memory_table(table_id::hunts).exists(5));
    // Coline 6 has no account; coline 7 has one but its trunk is gone.
    set_cells(memory_table(table_id::colines), 6, {{"trunk", "1"}});
    set_cells(users, 3, {{"alias", "3"}, {"domain", "1"}, {"type", "colines"}, {"id", "7"}});
    set_cells(aliases, 3, {{"user", "3"}, {"domain", "1"}, {"name", "300"}, {"type", "acc"}});
    set_cells(memory_table(table_id::colines), 7, {{"trunk", "44"}});
    // Registration 1 has no "to" and is dropped, while registration 2 is complete and stays. The
    // web pages work the same way: page 1 names a missing domain, page 2 a missing account in an
    // existing domain, and page 3 just the existing domain, so it is kept.
    set_cells(memory_table(table_id::registrations), 1, {{"from", "a"}});
    set_cells(memory_table(table_id::registrations), 2, {{"from", "a"}, {"to", "b"}});
    set_cells(memory_table(table_id::webpages), 1, {{"domain", "9"}});
    set_cells(memory_table(table_id::webpages), 2, {{"domain", "1"}, {"user", "42"}});
    set_cells(memory_table(table_id::webpages), 3, {{"domain", "1"}});
    set_cells(memory_table(table_id::fcmregs), 1, {{"user", "99"}});
    // The audio file is missing but its MP3 copy is there. The message goes because of the first,
    // and the copy has to go with it, or it would stay behind with no row naming it.
    set_cells(memory_table(table_id::messages), 1, {{"filename", "recordings/gone.wav"}, {"mp3", "recordings/m.mp3"}});
    mkdir("recordings", 0755);
    write_text("recordings/m.mp3", "x");
    database_sanity_checks();
    EXPECT_FALSE(users.exists(2));
    EXPECT_FALSE(aliases.exists(2));
    EXPECT_FALSE(memory_table(table_id::hunts).exists(5));
    EXPECT_FALSE(memory_table(table_id::colines).exists(6));
    EXPECT_FALSE(memory_table(table_id::colines).exists(7));
    EXPECT_FALSE(users.exists(3));
    EXPECT_FALSE(memory_table(table_id::registrations).exists(1));
    EXPECT_TRUE(memory_table(table_id::registrations).exists(2));
    EXPECT_FALSE(memory_table(table_id::webpages).exists(1));
    EXPECT_FALSE(memory_table(table_id::webpages).exists(2));
    EXPECT_TRUE(memory_table(table_id::webpages).exists(3));
    EXPECT_FALSE(memory_table(table_id::fcmregs).exists(1));
    EXPECT_FALSE(memory_table(table_id::messages).exists(1));
    EXPECT_TRUE(case_file_text("recordings/m.mp3").empty());
    EXPECT_EQ(case_file_text("recordings/index.txt"), " ");
    std::string logged = log.text();
    for (const char* line : {"Database sanity check: Deleting account 5 (type hunts)",
                             "Database sanity check: Deleting account 2 (200@one.example)",
                             "Database sanity check: Deleting coline 6", "Database sanity check: Deleting coline 7",
                             "Deleting message 1 because the associated file recordings/gone.wav is not present",
                             "Database sanity check: Deleting registration 1 (from a to )",
                             "Database sanity check: Deleting web page 1 () of a missing owner",
                             "Database sanity check: Deleting push registration 1 of missing account 99"})
        EXPECT_NE(logged.find(line), std::string::npos) << line << "\n" << logged;
    // What a change cut short leaves is a routine repair, said as such, not
    // an alarm.
    for (const log_entry& e : global_log().entries) {
        // Goes through the log entries themselves because the captured text does not serve to
        // compare a level. Lines that mention a MAC are left out of this check.
        if (!e.text.view().starts_with("Database sanity check: Deleting") ||
            e.text.view().find("MAC") != std::string::npos)
            continue;
        EXPECT_EQ(e.level, 2) << text(e.text);
        EXPECT_NE(e.text.view().find(", left half-done by a change that was cut short before it was acknowledged"),
                  std::string::npos)
            << text(e.text);
    }
}

// The start-up checks delete the MP3 copy of a message whose audio file is
// gone only when the stored name stays below the working directory.
TEST_F(database_load, message_files_outside_the_working_directory_are_never_deleted) {
    init_tables();
    // The directory must exist for the name "recordings/../../outside.mp3" to lead anywhere.
    // Without it, the system could not resolve the path and the file would survive for that reason
    // alone. The name also begins below the working directory, so looking at its start is not
    // enough to judge it.
    mkdir("recordings", 0755);
    write_text("../outside.mp3", "x");
    write_text("inside.mp3", "x");
    std::string absolute = std::string(home) + "/absolute.mp3";
    write_text(absolute, "x");
    db_table& messages = memory_table(table_id::messages);
    const char* names[] = {"../outside.mp3", "recordings/../../outside.mp3", absolute.c_str(), "inside.mp3"};
    int id = 1;
    for (const char* name : names) set_cells(messages, id++, {{"filename", "recordings/gone.wav"}, {"mp3", name}});
    database_sanity_checks();
    // The four rows are deleted whatever their MP3 names say; the names decide just about the
    // files. The deleted inside.mp3 shows that the checks do remove copies, so the files that
    // remain were spared by their location.
    EXPECT_EQ(messages.row_count(), 0u);
    EXPECT_EQ(case_file_text("../outside.mp3"), "x");
    EXPECT_EQ(case_file_text(absolute), "x");
    EXPECT_EQ(case_file_text("inside.mp3"), "") << "a name below the working directory is deleted";
}

// Registration 1 has no domain and takes over 3 from its account. Registration 2 names account 5,
// which does not exist, so there is no domain to learn and the row is removed.
TEST_F(database_load, push_registrations_learn_their_domain) {
    init_tables();
    set_cells(memory_table(table_id::users), 1, {{"alias", "1"}, {"domain", "3"}});
    set_cells(memory_table(table_id::user_alias), 1, {{"user", "1"}, {"domain", "3"}, {"name", "100"}});
    set_cells(memory_table(table_id::domains), 3, {{"name", "three.example"}});
    set_cells(memory_table(table_id::fcmregs), 1, {{"user", "1"}});
    set_cells(memory_table(table_id::fcmregs), 2, {{"user", "5"}});
    database_sanity_checks();
    EXPECT_EQ(cell(table_id::fcmregs, 1, "domain"), "3");
    EXPECT_FALSE(memory_table(table_id::fcmregs).exists(2));
}

// Trunk 1 has none of the header templates, so it gets the whole default set, and that includes
// clearing the hpai it had. Trunk 2 has hf set, which marks its headers as configured, and its
// hpai stays as it is.
TEST_F(database_load, trunks_without_headers_get_the_defaults) {
    init_tables();
    set_cells(memory_table(table_id::trunks), 1, {{"name", "t"}, {"hpai", "x"}});
    set_cells(memory_table(table_id::trunks), 2, {{"name", "u"}, {"hf", "{pai}"}, {"hpai", "x"}});
    database_sanity_checks();
    EXPECT_EQ(cell(table_id::trunks, 1, "hru"), "{request-uri}");
    EXPECT_EQ(cell(table_id::trunks, 1, "hf"), "{from}");
    EXPECT_EQ(cell(table_id::trunks, 1, "ht"), "{to}");
    EXPECT_EQ(cell(table_id::trunks, 1, "hpai"), "");
    EXPECT_EQ(cell(table_id::trunks, 2, "hpai"), "x");
}

// The index files of "cdre" are rebuilt from 9 rows on when more than half
// of them lack "f".
TEST_F(database_load, cdr_index_rebuild_thresholds) {
    // Eight rows are too few even with each "f" empty. Of ten rows, six empty ones are more than
    // half and five are exactly half, which does not count. Nine rows with five empty meet both
    // conditions at their lowest: 5 is more than 4.5.
    struct {
        int rows, empty_f;
        bool rebuilt;
    } cases[] = {{8, 8, false}, {10, 6, true}, {10, 5, false}, {9, 5, true}};
    for (auto& c : cases) {
        // The cases of this loop share one directory, so the rows of the previous case must be
        // gone before with_files opens the table again, or they would be counted too.
        ASSERT_EQ(system("rm -rf cdre"), 0);
        with_files("<version>5.1.0</version>");
        disk_table& cdre = disk_table_of(table_id::cdre);
        for (int i = 0; i < c.rows; ++i) {
            int id = cdre.new_row(false);
            // The start date is given so that the checks have none to fill in here, and write_row
            // then puts the finished row on disk.
            cdre.set(id, str("sd"), str("20260101"), false);
            cdre.set(id, str("f"), str(i < c.empty_f ? "" : "x"), false);
            cdre.write_row(id);
        }
        log_capture log(log_category::general, 2);
        // The log folds a line equal to the previous one: start each case
        // with a line of its own.
        log_add_message_global(log_category::general, 0, 0,
                               str("case %d/%d", format_arg_int(c.rows), format_arg_int(c.empty_f)), str());
        database_sanity_checks();
        EXPECT_EQ(log.text().find("Rebuilding index for table cdre") != std::string::npos, c.rebuilt)
            << c.rows << "/" << c.empty_f << "\n"
            << log.text();
    }
}

// The start time is a quarter of a second after midnight UTC on the first day of the year, so both
// the fraction and the day boundary count: a date taken in a zone west of UTC would be 20251231.
TEST_F(database_load, cdr_start_dates_are_filled_in) {
    with_files("<version>5.1.0</version>");
    disk_table& cdre = disk_table_of(table_id::cdre);
    int id = cdre.new_row(false);
    cdre.set(id, str("s"), str("1767225600.250"), false);  // 2026-01-01 00:00 UTC
    cdre.set(id, str("f"), str("x"), false);
    cdre.write_row(id);
    database_sanity_checks();
    EXPECT_EQ(text(cdre.get(id, str("sd"))), "20260101");
}

// Registrations store their expiry twice: "ad" as wall-clock seconds, which still means something
// after a restart, and "date" as a hexadecimal reading of the running clock, which must be worked
// out again. Row 1 has 30 seconds left and gets a new date. Row 2 has expired and row 3 has no
// "ad" to work from, so both go. Row 4 has no date and is kept although its "ad" has passed.
TEST_F(database_load, runtime_state_is_rebuilt) {
    init_tables();
    db_table& regs = memory_table(table_id::registrations);
    uint64_t now = now_ms();
    set_cells(regs, 1, {{"date", "x"}, {"ad", text(format_seconds_ms(now + 30000)).c_str()}});
    set_cells(regs, 2, {{"date", "x"}, {"ad", text(format_seconds_ms(now - 5000)).c_str()}});
    set_cells(regs, 3, {{"date", "x"}});
    set_cells(regs, 4, {{"ad", text(format_seconds_ms(now - 5000)).c_str()}});
    set_cells(memory_table(table_id::regidx), 1, {{"user", "1"}});
    set_cells(memory_table(table_id::extensions), 1, {{"avail", "busy"}, {"extts", "5"}});
    set_cells(memory_table(table_id::trunks), 1, {{"status", "200"}});
    set_cells(memory_table(table_id::accesslist), 1, {{"adr", "192.0.2.1"}, {"mask", "24"}, {"type", "true"}});
    set_cells(memory_table(table_id::accesslist), 3, {{"adr", "2001:db8::1"}, {"mask", "64"}, {"type", "false"}});
    uint64_t clock_before = clock_ns();
    prepare_runtime_state();
    EXPECT_TRUE(regs.exists(1));
    uint64_t date = hex_to_u64(regs.get(1, str("date")));
    // The expected value is 30 seconds ahead. The lower bound leaves two seconds for the time that
    // passes between reading now and the conversion; the upper bound reads the clock afterwards,
    // so it cannot be too early.
    EXPECT_GE(date, clock_before + 28ull * 1000000000u);
    EXPECT_LE(date, clock_ns() + 30ull * 1000000000u);
    EXPECT_FALSE(regs.exists(2));
    EXPECT_FALSE(regs.exists(3));
    EXPECT_TRUE(regs.exists(4));
    EXPECT_EQ(memory_table(table_id::regidx).row_count(), 0u);
    EXPECT_EQ(cell(table_id::extensions, 1, "avail") + cell(table_id::extensions, 1, "extts"), "");
    EXPECT_EQ(cell(table_id::trunks, 1, "status"), "");
    // The manual entries of the access filter: 192.0.2.0/24 white, 2001:db8::/64 black.
    EXPECT_EQ(ipfilter_check(ip_adr::from_bytes(parse_ip_address(str("192.0.2.77")), 1), ipfilter_transport::http),
              ipfilter_verdict::white);
    EXPECT_EQ(ipfilter_check(ip_adr::from_bytes(parse_ip_address(str("2001:db8::9")), 1), ipfilter_transport::http),
              ipfilter_verdict::black);
    str stats("{\"ipv4_manual[7]\":1,\"ipv6_manual[2]\":1}");
    EXPECT_EQ(ipfilter_statistics_json(), stats);
    // Preparing a second time must leave the counts at 1, which shows that the filter is built
    // anew from the table and not added to.
    prepare_runtime_state();
    EXPECT_EQ(ipfilter_statistics_json(), stats);
}

// A level may be given as a word: "TRUE" counts as 5, a text that is neither a truth value nor a
// number, such as "often", gives 0, and a number is taken as it is. The packets category, which
// the case does not set, ends up at 5.
TEST_F(database_load, log_levels_come_from_the_settings) {
    with_files(
        "<log_event_sip>TRUE</log_event_sip><log_event_media>often</log_event_media>"
        "<log_event_trunk>7</log_event_trunk><version>5.1.0</version>");
    load_database();
    EXPECT_EQ(get_log_level(log_category::sip), 5);
    EXPECT_EQ(get_log_level(log_category::media), 0);
    EXPECT_EQ(get_log_level(log_category::trunk), 7);
    EXPECT_EQ(get_log_level(log_category::packets), 5);
}
}  // namespace
