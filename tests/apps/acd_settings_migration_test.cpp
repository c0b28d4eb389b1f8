// The start-up rewrite of agent groups stored in the older layout: the
// escalation pool, the fall-back destinations as "flag"/"night" pairs, the
// merge of the old agent list, and groups that need nothing.
#include "apps/acd/acd_settings_migration.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "../log_capture.h"
#include "acd_fixture.h"
#include "apps/acd/acd_login.h"
#include "db/row_file.h"

namespace {

// The columns of the older layout that the migration has to empty. The same list adds them to the
// table in stored() and later checks what is left in the file, so a further old column belongs
// here to be covered by both.
constexpr const char* legacy_columns[] = {"agents",         "escagents",       "esctime", "primary_logged_out",
                                          "all_logged_out", "all_unregistered"};

struct acd_migration : acd_world {
    int32_t e201 = 0, e202 = 0, e203 = 0;
    int32_t sales = 0;
    // The tables load without row files; only the group's row is stored.
    void SetUp() override {
        // The hooks must be empty while the base class loads the tables and are replaced only
        // afterwards, so that the later writes reach a row file. Swapping these steps would let
        // the load read files left from an earlier pass.
        db_row_file_hooks_to_install() = db_row_file_hooks();
        acd_world::SetUp();
        db_row_file_hooks_to_install() = row_file_services();
        e201 = extension("201");
        e202 = extension("202");
        e203 = extension("203");
        sales = group("800", "");
    }
    // The hooks outlive the fixture, so empty ones are put back for the tests that follow.
    void TearDown() override {
        acd_world::TearDown();
        db_row_file_hooks_to_install() = db_row_file_hooks();
    }
    // Stores the group's row file with the present and the old columns, as
    // an older version left it; the table in memory knows only the present.
    void stored(const std::map<std::string, std::string>& columns) {
        db_table& acds = memory_table(table_id::acds);
        int32_t row = row_of(sales);
        // The old columns have to exist in the table before values can be set and written under
        // their names.
        for (const char* legacy : legacy_columns) acds.add_plain_column(str(legacy));
        for (const auto& [column, value] : columns)
            acds.set(row, str(column.c_str()), str(value.c_str()), db_write::none);
        // The values above were set with db_write::none, so this one call writes the complete row,
        // old and present columns together.
        acds.write_row(row, false);
        // Blanks the old columns in memory only. The file keeps their values, so the migration can
        // find them nowhere but in the stored row.
        for (const char* legacy : legacy_columns) acds.set(row, str(legacy), str(), db_write::none);
    }
    std::string column(const char* name) const { return get(table_id::acds, row_of(sales), name); }
    // Reads the file, whereas column() reads memory; after stored() the two differ for the old
    // columns.
    std::string on_file(const char* name) const {
        return std::string(memory_table(table_id::acds).read_stored_column(row_of(sales), str(name)).view());
    }
};

TEST_F(acd_migration, old_layouts) {
    struct row {
        const char* what;
        std::map<std::string, std::string> file;
        // Flags and destinations pair up by position in their lists, so the migration appends to
        // both: "night1" and "500" become "night1 #o" and "500 600". Appending to empty lists
        // leaves a leading space, as in " #l" and " 600", and the expected values include it.
        std::map<std::string, std::string> expected;  // present columns afterwards
        std::vector<std::string> log_lines;           // APP up to level 8, in order
        // True where the escalation agents could not be moved, for want of a time or of a free
        // condition slot; their old values then stay in the file instead of being lost.
        bool legacy_left;                             // the file still holds old columns
        // Agents named in both the old and the present list. With "all_agents" 201 202 and
        // "agents" 202 203, 202 is logged out, while 203, which only the old list names, is added
        // and stays logged in.
        std::vector<const char*> logged_out;          // agents logged out of the group
    };
    // Escalation takes the first empty slot of five: with "cond1" in use, the values go to
    // "cond2", "pool2" and "parm2". In a merged agent list "*" and patterns such as "2?3" are kept
    // as they are, but a plain number without an account, such as 999, is dropped.
    const row rows[] = {
        {"escalation into the first free condition slot",
         {{"cond1", "flag"}, {"escagents", "201 202"}, {"esctime", "20"}},
         {{"cond1", "flag"}, {"cond2", "ringing"}, {"pool2", "201 202"}, {"parm2", "20"}, {"ignore_login", "add"}},
         {"Upgraded escalation agents and time for ACD 800"},
         false,
         {}},
        {"escalation agents without a time",
         {{"escagents", "201 202"}},
         {{"cond1", ""}, {"ignore_login", ""}},
         {},
         true,
         {}},
        {"every condition slot in use",
         {{"cond1", "flag"},
          {"cond2", "wait"},
          {"cond3", "calls"},
          {"cond4", "flagn"},
          {"cond5", "ringing"},
          {"escagents", "201"},
          {"esctime", "30"}},
         {{"pool1", ""}, {"pool5", ""}, {"ignore_login", ""}},
         {"Could not upgrade ACD 800 escalation agents"},
         true,
         {}},
        {"all logged out after an existing pair",
         {{"flag", "night1"}, {"night", "500"}, {"all_logged_out", "600"}},
         {{"flag", "night1 #o"}, {"night", "500 600"}, {"ignore_login", "add"}},
         {},
         false,
         {}},
        {"primary logged out into empty lists",
         {{"primary_logged_out", "600"}},
         {{"flag", " #l"}, {"night", " 600"}, {"ignore_login", "add"}},
         {},
         false,
         {}},
        {"the three fall-backs in their order",
         {{"primary_logged_out", "601"}, {"all_logged_out", "602"}, {"all_unregistered", "603"}},
         {{"flag", " #l #o #r"}, {"night", " 601 602 603"}},
         {},
         false,
         {}},
        {"the old list is merged, its listed agents logged out",
         {{"all_agents", "201 202"}, {"agents", "202 203"}},
         {{"all_agents", "201 202 203"}},
         {"ACD 800 Migration: Use agents=202 203 all_agents=201 202", "ACD 800 Migration: Log 202 out",
          "ACD 800 Migration: Change agents from 201 202 to 201 202 203"},
         false,
         {"202"}},
        {"the \"*\" and pattern words stay",
         {{"all_agents", "201 * 2?3 999"}, {"agents", "201"}},
         {{"all_agents", "201 * 2?3"}},
         {"ACD 800 Migration: Log 201 out", "ACD 800 Migration: Change agents from 201 * 2?3 999 to 201 * 2?3"},
         false,
         {"201"}},
        {"an old list that changes nothing is written back once",
         {{"all_agents", "201 * 2?3"}, {"agents", "201"}},
         {{"all_agents", "201 * 2?3"}},
         {"ACD 800 Migration: Log 201 out"},
         false,
         {"201"}},
        {"no old columns",
         {{"all_agents", "201"}, {"flag", "f"}},
         {{"all_agents", "201"}, {"flag", "f"}},
         {},
         false,
         {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        SetUp();
        stored(r.file);
        // Filled only after stored() has set the agent lists; the group was created with an empty
        // list, and an earlier fill would have seen no agents in it.
        agent_acd_cache_fill(e201);
        agent_acd_cache_fill(e202);
        agent_acd_cache_fill(e203);
        // Opened after the set-up, so that the check for no "ACD 800" line sees only what the
        // migration logs.
        log_capture log(log_category::app, 8);
        migrate_acd_settings(domain, sales);
        for (const auto& [name, value] : r.expected) EXPECT_EQ(column(name.c_str()), value) << name;
        std::string text = log.text();
        size_t at = 0;
        for (const std::string& line : r.log_lines) {
            // Each search starts where the previous line was found, which checks the order as well
            // as the presence of the lines. Once a line is missing the loop ends, since a search
            // from npos would fail for the remaining ones too.
            at = text.find(line, at);
            EXPECT_NE(at, std::string::npos) << line << "\n" << text;
            if (at == std::string::npos) break;
        }
        if (r.log_lines.empty()) {
            EXPECT_EQ(text.find("ACD 800"), std::string::npos) << text;
        }
        bool left = false;
        // The file has to be asked: in memory these columns were already blanked by stored(), so a
        // check there could not tell a finished migration from one that did nothing.
        for (const char* legacy : legacy_columns) left = left || !on_file(legacy).empty();
        EXPECT_EQ(left, r.legacy_left);
        for (int32_t agent : {e201, e202, e203}) {
            bool out = false;
            for (const char* name : r.logged_out) out = out || find_account(domain, str(name)) == agent;
            // An agent counts as logged in when the migrated list includes it and the row does not
            // name it as logged out. In rows without an agent list both sides are false.
            EXPECT_EQ(is_acd_agent(agent, sales), !out && acd_has_agent(agent, sales)) << agent;
        }
        // Where old columns remain, the next start finds them again, so a silent second run is
        // expected only of completed rows. Logging the agents in first matters: if "agents" were
        // still in the file, the second run would log 202 out once more.
        if (!r.legacy_left) {
            // The next start: the agents logged in since stay logged in.
            for (int32_t agent : {e201, e202, e203})
                if (acd_has_agent(agent, sales)) acd_agent_login(agent, sales, false);
            log_capture again(log_category::app, 8);
            migrate_acd_settings(domain, sales);
            EXPECT_EQ(again.text().find("ACD 800"), std::string::npos) << again.text();
            for (int32_t agent : {e201, e202, e203})
                EXPECT_EQ(is_acd_agent(agent, sales), acd_has_agent(agent, sales)) << "second start " << agent;
        }
        // Ends each row's world before the next SetUp. GoogleTest calls TearDown once more after
        // the last row, so it has to bear being run twice in succession.
        TearDown();
    }
}

}  // namespace
