// The next row id across a restart, for both kinds of persistent table: a
// table is dropped in the middle of its work (as a kill leaves its files)
// and loaded again, and no id handed out to a row that reached its file, or
// deleted since, is handed out again.  New rows at the top, and deletes
// below the top row, replace no next-id file: the row files give the next
// id.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/format.h"
#include "db/db_table.h"
#include "db/disk_table.h"
#include "db/row_file.h"
#include "tests/test_util.h"

namespace {

// One step: 'n' a new row written at once, 'u' a new row that never reaches
// its file, 'd' a delete of the row with the id after it.
struct step {
    char op;
    int id;
};

struct next_id_case {
    const char* name;
    std::vector<step> steps;
    std::vector<int> rows;  // the written rows after the restart
    int next;               // the next id after the restart
    bool next_id_file;      // whether the steps left a next-id file
};

const next_id_case cases[] = {
    {"new rows at the top", {{'n', 0}, {'n', 0}, {'n', 0}}, {1, 2, 3}, 4, false},
    {"the top row deleted", {{'n', 0}, {'n', 0}, {'n', 0}, {'d', 3}}, {1, 2}, 4, true},
    {"every row deleted one by one", {{'n', 0}, {'n', 0}, {'d', 2}, {'d', 1}}, {}, 3, true},
    {"a row below the top deleted", {{'n', 0}, {'n', 0}, {'d', 1}}, {2}, 3, false},
    {"the oldest row deleted after each new one",
     {{'n', 0}, {'n', 0}, {'n', 0}, {'d', 1}, {'n', 0}, {'d', 2}},
     {3, 4},
     5,
     false},
    {"the top row deleted, then one below it", {{'n', 0}, {'n', 0}, {'n', 0}, {'d', 3}, {'d', 1}}, {2}, 4, true},
    {"a new row that never reached its file", {{'n', 0}, {'u', 0}}, {1}, 2, false},
    {"a new row after one that never reached its file",
     {{'n', 0}, {'u', 0}, {'n', 0}, {'n', 0}},
     {1, 3, 4},
     5,
     true},
    {"rows deleted, then new ones", {{'n', 0}, {'n', 0}, {'d', 2}, {'n', 0}}, {1, 3}, 4, true},
};

void declare_columns(db_table& t) { t.add_plain_column(str("note")); }
void declare_columns(disk_table& t) {
    t.add_column(str("user"), true);
    t.add_plain_column(str("note"));
}
void open_table(db_table& t) {
    declare_columns(t);
    t.load(str("rows"));
}
void open_table(disk_table& t) {
    declare_columns(t);
    t.read_index(str("rows"));
}
void write_note(db_table& t, int id) { t.set(id, str("note"), str("row %d", format_arg_int(id)), db_write::silent); }
void write_note(disk_table& t, int id) { t.set(id, str("note"), str("row %d", format_arg_int(id)), true); }
// The rows that hold a note.  (A disk table's journal may name a row that
// never reached its file: it loads empty.)
template <class Table>
std::vector<int> written_rows(Table& t) {
    std::vector<int> out;
    for (int id = t.first(); id != 0; id = t.next(id))
        if (!t.get(id, str("note")).empty()) out.push_back(id);
    return out;
}
db_table* make_table(db_table*) { return new db_table(true); }
disk_table* make_table(disk_table*) { return new disk_table(); }

template <class Table>
void run_cases() {
    for (const next_id_case& c : cases) {
        SCOPED_TRACE(c.name);
        remove_directory_files(str("rows"));
        {
            // Dropped with no closing work (the destructor writes nothing),
            // as a kill leaves it.
            std::unique_ptr<Table> t(make_table(static_cast<Table*>(nullptr)));
            open_table(*t);
            for (const step& s : c.steps) {
                if (s.op == 'n') write_note(*t, t->new_row(false));
                if (s.op == 'u') t->new_row(false);
                if (s.op == 'd') t->delete_row(s.id);
            }
        }
        std::unique_ptr<Table> again(make_table(static_cast<Table*>(nullptr)));
        open_table(*again);
        EXPECT_EQ(written_rows(*again), c.rows);
        EXPECT_EQ(again->next_row_id(), c.next);
        EXPECT_EQ(path_exists(next_id_file_path(str("rows"))), c.next_id_file);
        for (int id : c.rows) EXPECT_EQ(text(again->get(id, str("note"))), "row " + std::to_string(id));
    }
}

struct next_ids : testing::Test {
    void SetUp() override { db_row_file_hooks_to_install() = row_file_services(); }
    void TearDown() override { db_row_file_hooks_to_install() = db_row_file_hooks(); }
};

TEST_F(next_ids, memory_tables_never_hand_out_a_stored_id_again) { run_cases<db_table>(); }

TEST_F(next_ids, disk_tables_never_hand_out_a_stored_id_again) { run_cases<disk_table>(); }

}  // namespace
