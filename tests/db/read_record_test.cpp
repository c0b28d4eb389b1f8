// Change stamps and read records: every change of a table's contents gives
// it a new stamp and nothing else does, and a `reading_into` scope records
// each table looked up, once, with its stamp at the lookup, in every open
// scope.
#include "db/read_record.h"

#include <gtest/gtest.h>

#include "db/db_table.h"
#include "db/schema.h"

namespace {

// Checks when a table's change stamp moves and what a reading scope writes into its record. The
// fixture's table takes a list of operations one after another, and the stamp is compared before
// and after each. A second test compares the stamps of two tables, and the last nests two scopes
// and checks both records after lookups made before, inside and between them.
struct stamped_table : testing::Test {
    db_table t{false};
    int row = 0;
    void SetUp() override {
        t.add_indexed_column(str("name"), true);
        t.add_plain_column(str("domain"));
        row = t.new_row(false);
        // The domain cell stays unset, so the first step's write of "3" is a real change.
        t.set(row, str("name"), str("anna"), db_write::none);
    }
};

// Each case changes what a reader can see, or does not.
TEST_F(stamped_table, each_change_and_only_a_change_renews_the_stamp) {
    // The steps share one table and depend on their order: the second repeats the "3" the first
    // stored, and row 77 must be created before it can be deleted, then deleted before it can be
    // absent.
    struct step {
        const char* what;
        bool changes;
        void (*apply)(db_table& t, int row);
    } steps[] = {
        {"a changed cell", true, [](db_table& t, int row) { t.set(row, str("domain"), str("3"), db_write::none); }},
        {"the same value again", false,
         [](db_table& t, int row) { t.set(row, str("domain"), str("3"), db_write::none); }},
        {"an unknown column", false,
         [](db_table& t, int row) { t.set(row, str("nothing"), str("x"), db_write::none); }},
        {"reads and a query", false,
         [](db_table& t, int row) {
             (void)t.get(row, str("name"));
             (void)t.select(str("name"), str("anna"));
             (void)t.row_count();
         }},
        {"a dirty mark and a write", false,
         [](db_table& t, int row) {
             // The stamp follows the contents a reader sees, so neither the dirty mark nor the
             // write may move it.
             t.mark_dirty(row);
             t.write_row(row, true);
         }},
        {"a cell of a new row", true, [](db_table& t, int) { t.set(77, str("name"), str("ben"), db_write::none); }},
        {"a new row", true, [](db_table& t, int) { t.new_row(false); }},
        {"a deleted row", true, [](db_table& t, int) { t.delete_row(77); }},
        {"a deleted row that is not there", false, [](db_table& t, int) { t.delete_row(77); }},
        {"a row cleared", true, [](db_table& t, int row) { t.clear_row(row); }},
        {"rows deleted by a condition", true,
         [](db_table& t, int) { t.delete_where(str("name"), str()); }},
        {"a new column", true, [](db_table& t, int) { t.add_plain_column(str("building")); }},
        {"an object id", true,
         [](db_table& t, int) { t.map_object_id(t.new_row(false), str("0123456789ab")); }},
        {"every row deleted", true, [](db_table& t, int) { t.delete_all(); }},
        {"a quarantined row", true, [](db_table& t, int) { t.quarantine_row(500); }},
        {"a load", true, [](db_table& t, int) { t.load(str("people")); }},
    };
    for (const step& s : steps) {
        SCOPED_TRACE(s.what);
        const uint64_t before = t.change_stamp();
        s.apply(t, row);
        EXPECT_EQ(t.change_stamp() != before, s.changes);
        // The inequality above would also accept a stamp that went backwards; this rules that out,
        // while equality stays allowed for steps that change nothing.
        EXPECT_GE(t.change_stamp(), before);
    }
}

// A table made later never shows a stamp that an earlier one had.
TEST(change_stamps, a_new_table_has_a_stamp_no_table_had) {
    db_table first(false);
    first.add_plain_column(str("a"));
    // Taken after a column was added, so the second table must exceed a stamp that has already
    // moved on. Counting separately from the same start in each table would fail here.
    const uint64_t seen = first.change_stamp();
    db_table second(false);
    EXPECT_GT(second.change_stamp(), seen);
}

TEST(read_records, a_scope_records_each_lookup_once_in_every_open_scope) {
    read_record outer_record, inner_record;
    (void)memory_table(table_id::users);  // outside every scope: not recorded
    {
        reading_into outer(outer_record);
        // This lookup is itself recorded, which puts users first in the outer record; the later
        // lookup in the inner scope adds no second entry there.
        const uint64_t users_stamp = memory_table(table_id::users).change_stamp();
        {
            reading_into inner(inner_record);
            (void)memory_table(table_id::extensions);
            (void)memory_table(table_id::users);
            note_setting_read(5, str("x"));
            note_setting_read(5, str("x"));
        }
        (void)memory_table(table_id::domains);
        // The domains lookup came after the inner scope closed, so it is missing here.
        ASSERT_EQ(inner_record.tables.size(), 2u);
        EXPECT_EQ(inner_record.tables[0].first, table_id::extensions);
        EXPECT_EQ(inner_record.tables[1].first, table_id::users);
        EXPECT_EQ(inner_record.tables[1].second, users_stamp);
        ASSERT_EQ(inner_record.settings.size(), 1u);
        EXPECT_EQ(inner_record.settings[0].second, str("x"));
    }
    // Order is that of first lookup: users directly, extensions through the inner scope, then
    // domains.
    ASSERT_EQ(outer_record.tables.size(), 3u);
    EXPECT_EQ(outer_record.tables[0].first, table_id::users);
    EXPECT_EQ(outer_record.tables[1].first, table_id::extensions);
    EXPECT_EQ(outer_record.tables[2].first, table_id::domains);
    // The setting was noted only while the inner scope was open, yet it reaches the outer record
    // too.
    EXPECT_EQ(outer_record.settings.size(), 1u);
    EXPECT_FALSE(reading_open());
    // The record still holds three tables and a setting at this point, so being empty afterwards
    // shows that opening the scope clears it.
    reading_into again(outer_record);
    EXPECT_TRUE(outer_record.empty()) << "a scope starts its record afresh";
}

}  // namespace
