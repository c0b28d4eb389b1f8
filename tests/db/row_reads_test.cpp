// What a piece of kept work read row by row: it stays current through
// changes of columns it did not read, and stops being current when a cell
// it read, its set of rows or a row as a whole changed.  Checked against a
// model that keeps the read cells themselves.
#include "db/row_reads.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "db/db_table.h"
#include "db/read_record.h"

namespace {

// Two followed tables: "people" (rows read one by one) and "pictures"
// (their rows found by the indexed "owner").
struct followed_tables : testing::Test {
    db_table people{false}, pictures{false};
    db_table* tables[2] = {&people, &pictures};
    column_reads columns;

    void SetUp() override {
        for (const char* c : {"name", "department", "last_call", "notes"}) people.add_plain_column(str(c));
        pictures.add_indexed_column(str("owner"), true);
        for (const char* c : {"size", "content"}) pictures.add_plain_column(str(c));
        for (int i = 0; i < 4; ++i) people.new_row(false);
        columns.follow(tables);
    }
    std::vector<uint64_t> read_stamps() { return {columns.stamp(0), columns.stamp(1)}; }
    // The work: the name and department of `person`, the sizes of its
    // pictures; its columns looked up by name while the scope is open.
    std::string make(row_reads& reads, int person) {
        noting_columns scope(columns);
        reads.start(tables);
        reads.row(0, person);
        std::string out = std::string(people.get(person, str("name")).view()) + "/" +
                          std::string(people.get(person, str("department")).view());
        const str owner(person, 0);
        reads.rows_where(1, pictures.column_index(str("owner")), owner);
        for (int32_t p : pictures.select(str("owner"), owner))
            out += ":" + std::string(pictures.get(p, str("size")).view());
        return out;
    }
};

TEST_F(followed_tables, a_change_of_an_unread_column_keeps_the_work_and_a_read_one_does_not) {
    row_reads reads;
    const int person = 2;
    make(reads, person);
    int picture = pictures.new_row(false);
    struct step {
        const char* what;
        bool current;  // the work after the change
        void (*apply)(followed_tables& t, int person, int picture);
    } steps[] = {
        {"the picture's first row", false,
         [](followed_tables& t, int person, int picture) {
             t.pictures.set(picture, str("owner"), str(person, 0), db_write::none);
         }},
        {"its content, unread", true,
         [](followed_tables& t, int, int picture) {
             t.pictures.set(picture, str("content"), str("bytes"), db_write::none);
         }},
        {"its size, read", false,
         [](followed_tables& t, int, int picture) {
             t.pictures.set(picture, str("size"), str("150"), db_write::none);
         }},
        {"the person's last call, unread", true,
         [](followed_tables& t, int person, int) {
             t.people.set(person, str("last_call"), str("41"), db_write::none);
         }},
        {"another person's name, a read column of a row not read", true,
         [](followed_tables& t, int person, int) {
             t.people.set(person + 1, str("name"), str("Bob"), db_write::none);
         }},
        {"the person's name", false,
         [](followed_tables& t, int person, int) { t.people.set(person, str("name"), str("Ann"), db_write::none); }},
        {"another person removed", true, [](followed_tables& t, int person, int) { t.people.delete_row(person + 1); }},
        {"the picture removed", false, [](followed_tables& t, int, int picture) { t.pictures.delete_row(picture); }},
        {"the person removed", false, [](followed_tables& t, int person, int) { t.people.delete_row(person); }},
    };
    for (const step& s : steps) {
        SCOPED_TRACE(s.what);
        make(reads, person);
        EXPECT_TRUE(reads.current(tables, read_stamps(), 0));
        s.apply(*this, person, picture);
        EXPECT_EQ(reads.current(tables, read_stamps(), 0), s.current);
    }
}

// Random changes against a model: work that is still current, however many
// changes ago it was made, is what work made afresh gives.
TEST_F(followed_tables, current_work_makes_what_it_made_through_random_changes) {
    std::mt19937 random(261);
    const char* const person_columns[] = {"name", "department", "last_call", "notes"};
    const char* const picture_columns[] = {"owner", "size", "content"};
    const char* const values[] = {"a", "b", ""};
    struct kept {
        row_reads reads;
        std::string made;
    };
    std::map<int, kept> work;
    for (int person = 1; person <= 4; ++person) work[person].made = make(work[person].reads, person);
    int kept_through = 0, made_again = 0;
    for (int round = 0; round < 3000; ++round) {
        // Mostly cell changes, read and unread, now and then a row made or removed.
        const int what = static_cast<int>(random() % 20);
        if (what == 0) {
            pictures.new_row(false);
        } else if (what == 1 && pictures.row_count() > 0) {
            pictures.delete_row(*pictures.all_rows().begin());
        } else if (what < 12) {
            const int person = 1 + static_cast<int>(random() % 4);
            people.set(person, str(person_columns[random() % 4]), str(values[random() % 3]), db_write::none);
        } else if (pictures.row_count() > 0) {
            const id_set rows = pictures.all_rows();
            int at = static_cast<int>(random() % static_cast<uint32_t>(rows.size()));
            int32_t row = 0;
            for (int32_t r : rows)
                if (at-- == 0) row = r;
            const char* column = picture_columns[random() % 3];
            const str value =
                str(column) == "owner" ? str(1 + static_cast<int>(random() % 4), 0) : str(values[random() % 3]);
            pictures.set(row, str(column), value, db_write::none);
        }
        for (auto& [person, k] : work) {
            if (k.reads.current(tables, read_stamps(), 0)) {
                ++kept_through;
                row_reads afresh;
                ASSERT_EQ(make(afresh, person), k.made) << "round " << round << " person " << person;
            } else {
                ++made_again;
                k.made = make(k.reads, person);
            }
        }
    }
    EXPECT_GT(kept_through, made_again) << "most changes are of cells the work does not read";
}

}  // namespace
