// Tables in memory: row ids, cells, columns, the write policy towards the
// row files (seen through counting hooks), the change hook and object ids.
#include "db/db_table.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/log.h"
#include "tests/log_capture.h"
#include "tests/test_util.h"

namespace {

// What the hooks saw, in call order. The hooks capture nothing, so they reach it through the
// global below.
struct file_log {
    std::vector<int> written;
    std::vector<int> removed;
    std::vector<int> next_ids;
    std::vector<int> hooked;
    std::vector<std::string> replicated;
};
file_log files;

void install_counting_hooks() {
    // Starts from an empty record, so calls made by an earlier test don't count in this one.
    files = file_log{};
    db_row_file_hooks h;
    h.write_row_file = [](const db_table&, int id) {
        files.written.push_back(id);
        return true;
    };
    h.remove_row_file = [](const db_table&, int id) {
        files.removed.push_back(id);
        return true;
    };
    h.write_next_id_file = [](const db_table& t) {
        // Keeps the next id as it stands at the moment of the call, so a test sees which value
        // would go to the file.
        files.next_ids.push_back(t.next_row_id());
        return true;
    };
    // Replaces the whole set of hooks for the process. Nothing here puts the former ones back, so
    // they stay in place for later tests.
    db_row_file_hooks_to_install() = h;
}

void change_hook(const str&, int id) { files.hooked.push_back(id); }

std::vector<int> ids(const id_set& s) {
    std::vector<int> out;
    for (int id : s) out.push_back(id);
    return out;
}

// A persistent table "users" with an indexed and a plain column.
struct users_table : testing::Test {
    db_table t{true};
    void SetUp() override {
        // Comes before load(), which gives the table its name: from then on a persistent table
        // calls the file hooks.
        install_counting_hooks();
        t.add_indexed_column(str("name"), true);
        t.add_plain_column(str("domain"));
        t.load(str("users"));
        t.set_hook(change_hook);
    }
};

}  // namespace

TEST(db_table, new_row_ids_are_not_reused) {
    db_table t(false);
    t.add_plain_column(str("a"));
    EXPECT_EQ(t.new_row(false), 1);
    EXPECT_EQ(t.new_row(false), 2);
    t.delete_row(1);
    // Deletes even the highest id, yet the next row gets 3: the next id is a counter, not the
    // highest row plus one.
    t.delete_row(2);
    EXPECT_EQ(t.new_row(false), 3);
}

TEST(db_table, set_of_a_high_row_raises_next_id) {
    db_table t(false);
    t.add_plain_column(str("a"));
    t.new_row(false);
    t.new_row(false);
    ASSERT_EQ(t.next_row_id(), 3);
    // The next id moves from 3 to 51, so new_row() passes over the unused ids 3 to 49.
    t.set(50, str("a"), str("x"), db_write::none);
    EXPECT_TRUE(t.exists(50));
    EXPECT_EQ(text(t.get(50, str("a"))), "x");
    EXPECT_EQ(t.next_row_id(), 51);
    EXPECT_EQ(t.new_row(false), 51);
}

TEST(db_table, set_without_auto_create_logs_and_drops) {
    db_table t(false);
    t.add_plain_column(str("state"));
    t.load(str("legs"));
    // From here set() no longer makes missing rows.
    t.clear_auto_create();
    log_capture capture(log_category::general, 2);
    t.set(50, str("state"), str("ringing"), db_write::notify);
    std::string log = capture.text();
    EXPECT_NE(log.find("Writing to row 50 which does not exist in table legs, ignoring request"), std::string::npos);
    EXPECT_FALSE(t.exists(50));
    EXPECT_EQ(t.row_count(), 0u);
    // The dropped write leaves no trace: the next id has not gone up to 51 either.
    EXPECT_EQ(t.next_row_id(), 1);
}

TEST(db_table, new_row_skips_rows_that_exist) {
    db_table t(false);
    t.add_plain_column(str("a"));
    t.make_row(1);  // rows read from files do not move the next id by themselves
    t.make_row(2);
    ASSERT_EQ(t.next_row_id(), 1);
    // The counter stands at 1, finds 1 and 2 taken and settles on 3, leaving the next id at 4.
    EXPECT_EQ(t.new_row(false), 3);
    EXPECT_EQ(t.next_row_id(), 4);
}

TEST(db_table, delete_all_starts_ids_again) {
    db_table t(false);
    t.add_indexed_column(str("a"), true);
    // Gives ids 1 to 2000, which cover two pages, with three different values in the index.
    for (int i = 0; i < 2000; ++i) t.set(t.new_row(false), str("a"), str(i % 3, 0), db_write::none);
    t.delete_all();
    EXPECT_EQ(t.row_count(), 0u);
    EXPECT_EQ(t.first(), 0);
    EXPECT_EQ(t.find(str("a"), str("1")), 0);
    // The column keeps its, now empty, index.
    EXPECT_EQ(text(t.index_stats()), "{\"idx\":1,\"size\":0,\"col\":1,\"lookup\":{\"a\":0}}");
    // Unlike deleting rows one by one, delete_all() sets the next id back to 1.
    EXPECT_EQ(t.new_row(false), 1);
    // A new row is indexed at once under the empty value, before any cell is set.
    EXPECT_EQ(t.find(str("a"), str("")), 1);
}

TEST(db_table, new_indexed_column_on_existing_rows) {
    db_table t(false);
    t.add_plain_column(str("a"));
    for (int i = 0; i < 5; ++i) t.set(t.new_row(false), str("a"), str("v"), db_write::none);
    // Row 3000 is in another page than rows 1 to 5, so adding a column has to reach the rows of
    // every page.
    t.set(3000, str("a"), str("w"), db_write::none);
    t.add_indexed_column(str("b"), true);
    // Rows that existed before the column are entered in its index with the empty value, so a
    // lookup finds them without a set().
    EXPECT_EQ(ids(t.select(str("b"), str(""))), (std::vector<int>{1, 2, 3, 4, 5, 3000}));
    for (int id = t.first(); id != 0; id = t.next(id)) {
        EXPECT_EQ(text(t.get(id, str("b"))), "");
        EXPECT_EQ(t.row(id).column_count, 2);
    }
    EXPECT_EQ(text(t.get(3000, str("a"))), "w");  // values survive the growth
    t.set(2, str("b"), str("x"), db_write::none);
    EXPECT_EQ(t.find(str("b"), str("x")), 2);
}

TEST(db_table, redeclaring_drops_and_rebuilds_the_index) {
    db_table t(false);
    t.add_indexed_column(str("a"), true);
    t.set(1, str("a"), str("x"), db_write::none);
    t.set(2, str("a"), str("y"), db_write::none);
    // Declaring an existing column again changes its index and keeps its position and values.
    t.add_indexed_column(str("a"), false);
    EXPECT_EQ(text(t.index_stats()), "{\"idx\":3,\"size\":2,\"col\":1,\"lookup\":{}}");
    EXPECT_EQ(t.column_index(str("a")), 0);
    // Added while there is no index. The rebuild below must read the rows themselves to pick it
    // up.
    t.set(3, str("a"), str("x"), db_write::none);
    EXPECT_EQ(ids(t.select(str("a"), str("x"))), (std::vector<int>{1, 3}));  // by a scan now
    t.add_indexed_column(str("a"), true);
    EXPECT_EQ(ids(t.select(str("a"), str("x"))), (std::vector<int>{1, 3}));
    // After three rows, idx equals the next row id, 4, and size the row count, 3; the lookup gives
    // the number of different values in the index, here "x" and "y".
    EXPECT_EQ(text(t.index_stats()), "{\"idx\":4,\"size\":3,\"col\":1,\"lookup\":{\"a\":2}}");
}

TEST(db_table, set_row_skips_undeclared_columns) {
    db_table t(false);
    t.add_plain_column(str("a"));
    t.add_plain_column(str("b"));
    // The undeclared name sorts last in the map; the count of 2 below shows that it was left out
    // while both declared cells were stored.
    std::map<str, str> values{{str("a"), str("1")}, {str("zz"), str("2")}, {str("b"), str("3")}};
    t.set_row(7, values, true);
    std::map<str, str> out;
    t.get_row(7, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(text(out[str("a")]), "1");
    EXPECT_EQ(text(out[str("b")]), "3");
    // The map still holds row 7's cells. Reading a missing row has to empty it, or the caller
    // would take old values for row 8's.
    t.get_row(8, out);
    EXPECT_TRUE(out.empty());
}

TEST(db_table, undeclared_and_bad_ids_read_as_empty) {
    db_table t(false);
    t.add_plain_column(str("a"));
    t.set(1, str("a"), str("x"), db_write::none);
    t.set_object_id(1, str("abcdefghijkl"));
    EXPECT_EQ(text(t.get(1, str("_id"))), "");  // the object id is not a column
    EXPECT_EQ(text(t.get(1, str(""))), "");
    EXPECT_EQ(text(t.get(2, str("a"))), "");
    EXPECT_EQ(t.column_index(str("A")), -1);  // names are case-sensitive
    // The cell in place reads the same, and the missing ones as the one empty text.
    EXPECT_EQ(text(t.cell(1, str("a"))), "x");
    // Compared by address: cell() returns a reference, and for anything missing it is the one
    // shared empty text.
    EXPECT_EQ(&t.cell(1, str("_id")), &empty_str);
    EXPECT_EQ(&t.cell(2, str("a")), &empty_str);
    // Ids start at 1. Even with rows made on demand, 0 and negative ids make none, and the calls
    // below on them change nothing.
    t.set(0, str("a"), str("x"), db_write::none);
    t.set(-4, str("a"), str("x"), db_write::none);
    EXPECT_FALSE(t.exists(0));
    EXPECT_FALSE(t.exists(-4));
    EXPECT_EQ(t.row_count(), 1u);
    t.delete_row(0);
    t.delete_row(-4);
    t.mark_dirty(0);
    EXPECT_EQ(t.row_count(), 1u);
}

TEST(db_table, row_ids_stop_at_the_largest) {
    db_table t(false);
    t.add_plain_column(str("a"));
    t.set(INT_MAX, str("a"), str("x"), db_write::none);
    // One past INT_MAX would overflow, so the next id stays at the largest. That row exists, so
    // new_row() has no id to give and returns 0.
    EXPECT_EQ(t.next_row_id(), INT_MAX);
    EXPECT_EQ(t.new_row(false), 0);  // no id left, no row made
    EXPECT_EQ(t.row_count(), 1u);
    EXPECT_EQ(t.last(), INT_MAX);
    // INT_MAX is slot 1023 of the last possible page, so a step up must stop without computing an
    // id or slot beyond it.
    EXPECT_EQ(t.next(INT_MAX), 0);
    EXPECT_EQ(t.prev(INT_MAX), 0);
}

TEST(db_table, columns_and_encryption_flags) {
    db_table t(false);
    t.add_column(str("pin"), false, true);
    t.add_plain_column(str("alias"));
    t.add_indexed_column(str("domain"), true);
    // A column without a name is ignored; the count below stays at 3.
    t.add_plain_column(str(""));
    EXPECT_TRUE(t.is_encrypted(str("pin")));
    EXPECT_FALSE(t.is_encrypted(str("alias")));
    EXPECT_FALSE(t.is_encrypted(str("nothing")));
    // Replaces the encryption flag of the existing column instead of adding a second one.
    t.add_column(str("pin"), false, false);
    EXPECT_FALSE(t.is_encrypted(str("pin")));
    EXPECT_EQ(t.column_count(), 3);
    EXPECT_EQ(t.column_index(str("domain")), 2);
    std::vector<str> names = t.column_names();
    ASSERT_EQ(names.size(), 3u);
    // Names come back sorted, while column_index() follows the order of declaration: "pin" is
    // column 0 but the last name. Don't use a place in this list as a column index.
    EXPECT_EQ(text(names[0]), "alias");
    EXPECT_EQ(text(names[1]), "domain");
    EXPECT_EQ(text(names[2]), "pin");
}

TEST(db_table, many_columns_all_found) {
    db_table t(false);
    for (int i = 0; i < 300; ++i) t.add_plain_column(str("col%d", format_arg_int(i)));
    // A column's index is its place in the order of declaration, and has to stay so while the
    // table grows to 300 columns.
    for (int i = 0; i < 300; ++i) ASSERT_EQ(t.column_index(str("col%d", format_arg_int(i))), i);
    EXPECT_EQ(t.column_index(str("col300")), -1);
}

TEST_F(users_table, changed_value_with_write_writes_once) {
    int id = t.new_row(false);
    EXPECT_TRUE(files.written.empty());
    t.set(id, str("name"), str("alice"), db_write::notify);
    t.set(id, str("name"), str("alice"), db_write::notify);  // unchanged: stays clean
    EXPECT_EQ(files.written, std::vector<int>{id});
    // The hook runs for both calls although the file was written once: notify announces the set
    // even when the value stays the same.
    EXPECT_EQ(files.hooked, (std::vector<int>{id, id}));
}

TEST_F(users_table, empty_value_on_missing_row_makes_a_clean_row) {
    t.set(9, str("domain"), str(""), db_write::none);
    ASSERT_TRUE(t.exists(9));
    // A new row's cells are already empty, so storing an empty value changes nothing and the row
    // stays clean. write_row() then skips the file but still calls the hook.
    EXPECT_FALSE(t.row(9).dirty);
    t.write_row(9, true);
    EXPECT_TRUE(files.written.empty());
    EXPECT_EQ(files.hooked, std::vector<int>{9});
}

TEST_F(users_table, batched_cells_are_written_once) {
    t.set(4, str("name"), str("bob"), db_write::none);
    t.set(4, str("domain"), str("1"), db_write::none);
    EXPECT_TRUE(t.row(4).dirty);
    EXPECT_TRUE(files.hooked.empty());  // notify only goes with write
    // The first call writes the row and clears its dirty flag, so the second finds nothing to
    // write. Both cells reach the file in one write.
    t.write_row(4, true);
    t.write_row(4, true);
    EXPECT_EQ(files.written, std::vector<int>{4});
    EXPECT_FALSE(t.row(4).dirty);
}

TEST_F(users_table, new_row_with_write_writes_and_notifies) {
    int id = t.new_row(true);
    EXPECT_EQ(files.written, std::vector<int>{id});
    EXPECT_EQ(files.hooked, std::vector<int>{id});
    // The row's own file gives the next id: no next-id file is replaced.
    EXPECT_EQ(files.next_ids, std::vector<int>{});
}

TEST_F(users_table, next_id_file_only_when_it_changes) {
    t.set(5, str("name"), str("x"), db_write::none);
    t.set(3, str("name"), str("y"), db_write::none);  // below the next id
    t.delete_row(3);
    // Setting row 5 moves the next id from 1 to 6. Setting row 3 and deleting it leave it there,
    // so the file is replaced once, with 6.
    EXPECT_EQ(files.next_ids, std::vector<int>{6});
    EXPECT_EQ(t.saved_next_id(), 6);
}

TEST_F(users_table, delete_removes_file_and_notifies) {
    // The silent policy writes the file without calling the hook; the one hook call checked below
    // comes from delete_row().
    t.set(2, str("name"), str("x"), db_write::silent);
    t.delete_row(2);
    EXPECT_EQ(files.removed, std::vector<int>{2});
    EXPECT_EQ(files.hooked, std::vector<int>{2});
    EXPECT_EQ(t.find(str("name"), str("x")), 0);
    t.write_row(77, false);  // a missing row: its file is removed, quietly
    EXPECT_EQ(files.removed, (std::vector<int>{2, 77}));
}

TEST_F(users_table, clear_row_empties_and_writes) {
    t.set(2, str("name"), str("x"), db_write::none);
    t.set(2, str("domain"), str("d"), db_write::silent);
    t.clear_row(2);
    EXPECT_EQ(text(t.get(2, str("name"))), "");
    EXPECT_EQ(text(t.get(2, str("domain"))), "");
    // The row stays, and its index entry moves from "x" to the empty value.
    EXPECT_EQ(t.find(str("name"), str("")), 2);
    // One write comes from the silent set and one from clear_row(), which also accounts for the
    // single hook call.
    EXPECT_EQ(files.written, (std::vector<int>{2, 2}));
    EXPECT_EQ(files.hooked, std::vector<int>{2});
}

TEST_F(users_table, delete_all_removes_every_file) {
    t.set(1, str("name"), str("a"), db_write::silent);
    t.set(1500, str("name"), str("b"), db_write::silent);
    t.delete_all();
    // Each row's file is removed by its own call, in ascending id order and across pages: 1 is in
    // page 0, 1500 in page 1.
    EXPECT_EQ(files.removed, (std::vector<int>{1, 1500}));
    EXPECT_EQ(files.hooked, (std::vector<int>{1, 1500}));
    EXPECT_EQ(t.next_row_id(), 1);
    EXPECT_EQ(t.new_row(false), 1);
}

TEST(db_table, volatile_tables_write_nothing) {
    install_counting_hooks();
    db_table t(false);
    t.add_plain_column(str("a"));
    t.load(str("cobjs"));
    t.set_hook(change_hook);
    int id = t.new_row(true);
    t.set(id, str("a"), str("x"), db_write::notify);
    t.delete_row(id);
    EXPECT_TRUE(files.written.empty());
    EXPECT_TRUE(files.removed.empty());
    EXPECT_TRUE(files.next_ids.empty());
    // For a table that isn't persistent, notify doesn't reach the change hook either.
    EXPECT_TRUE(files.hooked.empty());
    t.set_persistent(true);
    // The row was deleted above, so this makes it again under the same id and, with the table now
    // persistent, writes it.
    t.set(id, str("a"), str("y"), db_write::notify);
    EXPECT_EQ(files.written, std::vector<int>{id});
}

TEST(db_table, standby_writes_nothing) {
    install_counting_hooks();
    set_failover_standby_test([] { return true; });
    // Persistent and, after load(), named, so the standby test is what holds back the files and
    // the hook.
    db_table t(true);
    t.add_plain_column(str("a"));
    t.load(str("users"));
    t.set_hook(change_hook);
    int id = t.new_row(true);
    t.set(id, str("a"), str("x"), db_write::notify);
    t.delete_row(id);
    EXPECT_TRUE(files.written.empty());
    EXPECT_TRUE(files.removed.empty());
    EXPECT_TRUE(files.next_ids.empty());
    EXPECT_TRUE(files.hooked.empty());
    // The standby test applies to the whole process; left in place, it would keep tables in later
    // tests from writing.
    set_failover_standby_test(nullptr);
}

namespace {
int made_ids = 0;
str test_object_id() {
    ++made_ids;
    // The first call formats "00010123456789" and cuts it to 12 bytes, "000101234567". The counter
    // in front makes each id different.
    return str("%04d0123456789", format_arg_int(made_ids)).left(12);
}
}  // namespace

TEST_F(users_table, object_ids_in_replication_mode) {
    // Applies to the whole process, so it is switched off again at the end of the test.
    set_replication_mode(true);
    set_object_id_maker(test_object_id);
    db_replication_hooks r;
    r.replicate_row = [](const str& table, int id, const str& oid, const std::map<str, str>& values) {
        files.replicated.push_back(std::string(table.view()) + ":" + std::to_string(id) + ":" +
                                   std::string(oid.view()) + ":" + std::to_string(values.size()));
    };
    r.replicate_row_deleted = [](const str& table, int id, const str& oid) {
        files.replicated.push_back("deleted " + std::string(table.view()) + ":" + std::to_string(id) + ":" +
                                   std::string(oid.view()));
    };
    db_replication_hooks_to_install() = r;

    t.set(3, str("name"), str("x"), db_write::silent);
    EXPECT_EQ(text(t.object_id(3)), "000101234567");
    EXPECT_EQ(text(t.find_object_id(str("000101234567"))), "3");
    ASSERT_EQ(files.replicated.size(), 1u);
    // The 2 is the number of values passed on: all columns of the row go out, including "domain",
    // which was not set.
    EXPECT_EQ(files.replicated[0], "users:3:000101234567:2");
    // Writing again keeps the object id.
    t.set(3, str("name"), str("y"), db_write::silent);
    EXPECT_EQ(text(t.object_id(3)), "000101234567");
    EXPECT_EQ(made_ids, 1);

    // A new object id replaces the old key; setting it alone writes no file.
    size_t writes = files.written.size();
    t.set_object_id(3, str("AAAABBBBCCCC"));
    EXPECT_EQ(files.written.size(), writes);
    EXPECT_EQ(text(t.find_object_id(str("000101234567"))), "");
    EXPECT_EQ(text(t.find_object_id(str("AAAABBBBCCCC"))), "3");
    // The key holds bytes 5 to 12 of the object id first and bytes 1 to 4 after them.
    EXPECT_EQ(text(object_id_key(str("AAAABBBBCCCC"))), "BBBBCCCCAAAA");
    // Only the first 12 bytes count.
    EXPECT_EQ(text(t.find_object_id(str("AAAABBBBCCCCDD"))), "3");
    // Row 99 doesn't exist, so nothing may be entered. The text is exactly 12 bytes long, so its
    // length isn't what makes the lookup fail.
    t.set_object_id(99, str("nothing-here"));
    EXPECT_EQ(text(t.find_object_id(str("nothing-here"))), "");

    t.delete_row(3);
    // The replication hook still gets the object id of the deleted row, so the id must be read
    // before the row is gone.
    EXPECT_EQ(files.replicated.back(), "deleted users:3:AAAABBBBCCCC");
    EXPECT_EQ(text(t.find_object_id(str("AAAABBBBCCCC"))), "");

    // After the whole table is deleted no object id names a row, even when
    // a new row takes an old id.
    t.set(1, str("name"), str("z"), db_write::silent);
    // Makes sure the id can be found before the delete; otherwise the last check would pass
    // without proving anything.
    ASSERT_FALSE(t.find_object_id(t.object_id(1)).empty());
    str old = t.object_id(1);
    t.delete_all();
    // Row 1 exists again, so an entry left over for the old object id would lead to the wrong row.
    t.set(1, str("name"), str("w"), db_write::none);
    EXPECT_EQ(text(t.find_object_id(old)), "");
    set_replication_mode(false);
}

TEST(db_table, delete_rows_walks_its_own_copy) {
    db_table t(false);
    t.add_indexed_column(str("a"), true);
    for (int i = 1; i <= 600; ++i) t.set(i, str("a"), str(i % 2 ? "odd" : "even"), db_write::none);
    id_set odd = t.select(str("a"), str("odd"));  // shares the index's own set
    // Deleting a row takes it out of the index's set. A walk over that same set would have it
    // change underfoot, so delete_rows() has to walk a copy.
    t.delete_rows(odd);
    EXPECT_EQ(t.row_count(), 300u);
    EXPECT_EQ(odd.size(), 300);  // the caller's set is unchanged
    EXPECT_EQ(t.find(str("a"), str("odd")), 0);
    t.delete_rows(t.all_rows());
    EXPECT_EQ(t.row_count(), 0u);
}

TEST(db_table, unnamed_tables_touch_no_files) {
    install_counting_hooks();
    db_table t(true);  // persistent, but never loaded under a name
    t.add_plain_column(str("a"));
    t.set_hook(change_hook);
    t.set(1, str("a"), str("x"), db_write::notify);
    t.delete_row(1);
    EXPECT_TRUE(files.written.empty());
    EXPECT_TRUE(files.removed.empty());
    EXPECT_TRUE(files.next_ids.empty());
    // Without a name the files are left alone, but the hook still runs, once for the set and once
    // for the delete.
    EXPECT_EQ(files.hooked, (std::vector<int>{1, 1}));
}

// The journal names each change after a stamp, newest first, with the cell's
// column or -1 for a row as a whole; it cannot tell once it dropped changes
// after the stamp, nor across a change of the table's shape.
TEST(db_table, the_journal_names_the_rows_changed_since_a_stamp) {
    db_table t(false);
    t.add_plain_column(str("a"));
    t.add_plain_column(str("b"));
    const int b = t.column_index(str("b"));
    std::vector<std::pair<int, int>> seen;
    // Gives the changes through seen and returns whether the answer is complete. After false, seen
    // must not be relied on.
    auto since = [&](uint64_t stamp) {
        seen.clear();
        return t.changes_since(stamp, [&](int id, int column) { seen.emplace_back(id, column); });
    };
    EXPECT_FALSE(since(t.change_stamp())) << "no journal kept yet";
    t.keep_journal();
    const uint64_t start = t.change_stamp();
    EXPECT_TRUE(since(start));
    EXPECT_TRUE(seen.empty());
    t.set(3, str("b"), str("x"), db_write::none);  // made with its cell
    t.set(3, str("b"), str("y"), db_write::none);
    t.set(3, str("b"), str("y"), db_write::none);  // the same value: no change
    const uint64_t middle = t.change_stamp();
    t.delete_row(3);
    EXPECT_TRUE(since(start));
    // Read backwards: the delete, then the change from "x" to "y" with its column, then the making
    // of the row. The cell set on creation has no entry of its own, and the repeated "y" has none
    // at all.
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{3, -1}, {3, b}, {3, -1}}));
    EXPECT_TRUE(since(middle));
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{3, -1}}));
    // The values alternate so that each set is a real change with its own entry. Together they
    // fill the journal and push out the delete that followed the middle stamp.
    for (uint32_t n = 0; n < db_table::journal_entries; ++n)
        t.set(1, str("a"), str(n % 2 ? "p" : "q"), db_write::none);
    EXPECT_FALSE(since(middle)) << "changes dropped";
    const uint64_t late = t.change_stamp();
    t.set(2, str("a"), str("z"), db_write::none);  // made with its cell
    EXPECT_TRUE(since(late));
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{2, -1}}));
    t.add_plain_column(str("c"));
    EXPECT_FALSE(since(late)) << "across a change of shape";
    // The change of shape spoils older stamps only; one taken after it works again.
    EXPECT_TRUE(since(t.change_stamp()));
}
