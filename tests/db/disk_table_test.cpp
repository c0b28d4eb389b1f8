// Disk tables: cells through the one-row cache, row files in the TLVB form,
// searches over the index only, the shared cursor, deletes, object ids and
// reopening, each checked against the file bytes or a plain model.
#include "db/disk_table.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "core/file.h"
#include "core/format.h"
#include "db/db_table.h"
#include "tests/log_capture.h"
#include "tests/test_util.h"

namespace {

// Both the fixture's table and every reopened one in the fixture tests get their columns here, so
// they agree on the layout. The true flag makes user and domain indexed; note is plain, so its
// values live in the row file and the row cache and no search finds them.
void declare(disk_table& t) {
    t.add_column(str("user"), true);
    t.add_column(str("domain"), true);
    t.add_plain_column(str("note"));
}

// Each test starts with a table opened on the relative directory cdr. Several tests expect the
// first new row to get id 1, so they need that directory to be empty at the start.
struct disk_tables : testing::Test {
    disk_table t;
    void SetUp() override {
        declare(t);
        t.read_index(str("cdr"));
    }
    // A fresh object opened on the same directory.
    void reopen(disk_table& again) {
        // Columns are declared before the index is read, in the same order as in SetUp. The first
        // object stays open meanwhile, so the new one shows only what has reached the files, not
        // what its neighbour holds in memory.
        declare(again);
        again.read_index(str("cdr"));
    }
};

TEST_F(disk_tables, writes_never_create_rows) {
    // Id 5 was never handed out by new_row. Even with the write flag set, the value must be
    // dropped without leaving a file or a row behind.
    t.set(5, str("user"), str("a"), true);
    EXPECT_FALSE(t.exists(5));
    EXPECT_FALSE(file_exists(str("cdr/5.xml")));
    EXPECT_EQ(t.size(), 0u);
}

TEST_F(disk_tables, row_file_holds_only_written_columns_in_tlvb_form) {
    int id = t.new_row(false);
    EXPECT_EQ(id, 1);
    EXPECT_FALSE(file_exists(str("cdr/1.xml")));
    t.set(id, str("domain"), str("1"), true);
    // The count is 4 for the mark, 2 for the name length, 6 for the name, 4 for the value length
    // and 1 for the value, 17 in all. It is passed explicitly because the text holds zero bytes,
    // and the literal is split because a hex escape would otherwise swallow the d of domain.
    std::string expected("TLVB\x00\x06"
                         "domain\x00\x00\x00\x01"
                         "1",
                         17);
    EXPECT_EQ(text(read_file(str("cdr/1.xml"), false)), expected);
    // The row's own file gives the next id: no next-id file is written.
    EXPECT_FALSE(path_exists(str("cdr/index.txt")));
}

TEST_F(disk_tables, cache_drops_unwritten_cells_when_another_row_loads) {
    for (int i = 0; i < 6; ++i) t.new_row(true);
    t.set(5, str("note"), str("written"), true);
    // This value exists only in the cached copy of row 5. Reading row 6 below takes the single
    // cache place, so the next read of row 5 comes from its file again.
    t.set(5, str("note"), str("unwritten"), false);
    EXPECT_EQ(text(t.get(5, str("note"))), "unwritten");
    t.get(6, str("note"));
    EXPECT_EQ(text(t.get(5, str("note"))), "written");
}

TEST_F(disk_tables, indexed_values_come_from_memory) {
    int id = t.new_row(false);
    t.set(id, str("user"), str("alice"), false);
    // The write flag here stores the whole row, including the user value set just before without
    // it.
    t.set(id, str("note"), str("n"), true);
    remove_file(str("cdr/1.xml"), true);
    t.get(t.new_row(true), str("note"));  // another row takes the cache
    EXPECT_EQ(text(t.get(id, str("user"))), "alice");
    // The row file is gone and the cache holds another row, so a plain column reads as empty. An
    // undeclared column reads as empty too.
    EXPECT_EQ(text(t.get(id, str("note"))), "");
    EXPECT_EQ(text(t.get(id, str("nothing"))), "");
}

TEST_F(disk_tables, searches_use_indexed_columns_only) {
    for (int i = 1; i <= 10; ++i) {
        int id = t.new_row(false);
        // Ids 1 to 10 follow the loop counter: odd ids hold odd, and ids 1 to 5 hold low. The
        // expected results below come from these two splits.
        t.set(id, str("user"), str(i % 2 ? "odd" : "even"), false);
        t.set(id, str("domain"), str(i <= 5 ? "low" : "high"), false);
        t.set(id, str("note"), str("x"), true);
    }
    // Every row holds x in note, yet the search answers 0 because it never opens row files.
    EXPECT_EQ(t.find(str("note"), str("x")), 0);
    EXPECT_EQ(t.count(str("note"), str("x")), 0);
    EXPECT_EQ(t.find(str("user"), str("even")), 2);
    // Rows 7 and 9 are both odd and high; a find gives the lowest id.
    EXPECT_EQ(t.find2(str("user"), str("odd"), str("domain"), str("high")), 7);
    EXPECT_EQ(t.find3(str("user"), str("odd"), str("domain"), str("high"), str("user"), str("odd")), 7);
    EXPECT_EQ(t.count(str("user"), str("odd")), 5);
    EXPECT_EQ(t.count2(str("user"), str("even"), str("domain"), str("low")), 2);
    EXPECT_EQ(text(t.select2(str("user"), str("even"), str("domain"), str("low")).to_string()), "[2,4]");
    EXPECT_EQ(text(t.select(str("domain"), str("high")).to_string()), "[6,7,8,9,10]");
    EXPECT_EQ(t.find(str("user"), str("none")), 0);
    {
        log_capture capture(log_category::general, 0);
        EXPECT_EQ(t.count2(str("user"), str("odd"), str("missing"), str("x")), 0);
        // Rows 1, 3 and 5 match the first two conditions, but one undeclared column empties the
        // whole result. The logged line names all the columns of the search, not just the unknown
        // one.
        EXPECT_TRUE(t.select3(str("user"), str("odd"), str("domain"), str("low"), str("gone"), str("x")).empty());
        std::string log = capture.text();
        EXPECT_NE(log.find("Search in cdr for user missing is not implemented (set index)"), std::string::npos);
        EXPECT_NE(log.find("Search in cdr for user domain gone is not implemented (set index)"), std::string::npos);
    }
    // Declared but not indexed: no message.
    log_capture capture(log_category::general, 0);
    EXPECT_EQ(t.count2(str("user"), str("odd"), str("note"), str("x")), 0);
    EXPECT_EQ(capture.text(), "");
}

TEST_F(disk_tables, cursor_walks) {
    for (int i = 1; i <= 10; ++i) {
        int id = t.new_row(false);
        // The two match sets overlap on purpose: user v is in rows 3, 8 and 9, domain d in rows 8,
        // 9 and 10.
        bool match = id == 3 || id == 8 || id == 9;
        t.set(id, str("user"), str(match ? "v" : "w"), true);
        t.set(id, str("domain"), str(id >= 8 ? "d" : "e"), true);
    }
    EXPECT_EQ(t.first_where(str("user"), str("v")), 3);
    // A step names only the row it starts from; the column and value come from the latest search.
    EXPECT_EQ(t.next_where(3), 8);
    EXPECT_EQ(t.next_where(8), 9);
    EXPECT_EQ(t.next_where(9), 0);
    EXPECT_EQ(t.last_where(str("user"), str("v")), 9);
    EXPECT_EQ(t.prev_where(9), 8);
    EXPECT_EQ(t.prev_where(8), 3);
    EXPECT_EQ(t.prev_where(3), 0);
    // Another search moves the cursor: steps go on in the new match set.
    t.first_where(str("domain"), str("d"));  // 8, 9, 10
    EXPECT_EQ(t.next_where(8), 9);
    t.first_where(str("domain"), str("d"));
    // Row 3 is outside the set 8, 9, 10, so the step ends the walk with 0 instead of moving up to
    // 8.
    EXPECT_EQ(t.next_where(3), 0);
    EXPECT_EQ(t.first_where2(str("user"), str("v"), str("domain"), str("d")), 8);
    EXPECT_EQ(t.next_where2(8), 9);
    EXPECT_EQ(t.last_where2(str("user"), str("v"), str("domain"), str("d")), 9);
    EXPECT_EQ(t.first_where3(str("user"), str("v"), str("domain"), str("d"), str("user"), str("v")), 8);
    EXPECT_EQ(t.first_where(str("user"), str("none")), 0);
    // All rows.
    std::vector<int> up, down;
    // Ids start at 1, so 0 can serve as the end mark in both directions.
    for (int id = t.first(); id; id = t.next(id)) up.push_back(id);
    for (int id = t.last(); id; id = t.prev(id)) down.push_back(id);
    EXPECT_EQ(up.size(), 10u);
    EXPECT_EQ(down.front(), 10);
    EXPECT_EQ(down.back(), 1);
    EXPECT_EQ(t.next(4), 5);  // repositioned by id
}

TEST_F(disk_tables, deleting_the_row_a_walk_stands_on_ends_the_walk) {
    for (int i = 0; i < 5; ++i) t.set(t.new_row(false), str("user"), str("v"), true);
    int id = t.first_where(str("user"), str("v"));
    int steps = 0;
    while (id) {
        ++steps;
        t.delete_row(id);
        // The deleted row has left the match set, so the walk has no place to go on from and
        // returns 0 after one step. The four other rows stay until delete_where removes them by
        // value.
        id = t.next_where(id);
    }
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(t.size(), 4u);
    t.delete_where(str("user"), str("v"));
    EXPECT_EQ(t.size(), 0u);
}

TEST_F(disk_tables, ids_are_never_reused) {
    for (int i = 0; i < 4; ++i) t.new_row(true);
    t.delete_all();
    EXPECT_EQ(t.size(), 0u);
    // Ids 1 to 4 are gone, yet numbering goes on at 5 rather than starting over.
    EXPECT_EQ(t.new_row(true), 5);
    disk_table again;
    reopen(again);
    EXPECT_EQ(again.new_row(true), 6);
}

TEST_F(disk_tables, deleting_an_unwritten_row_logs_the_missing_file) {
    int id = t.new_row(false);
    log_capture capture(log_category::general, 1);
    t.delete_row(id);
    // The row leaves memory even though there was no file to remove.
    EXPECT_FALSE(t.exists(id));
    EXPECT_NE(capture.text().find("Cannot remove file cdr/1.xml"), std::string::npos);
}

TEST_F(disk_tables, get_row_and_set_row) {
    int id = t.new_row(false);
    std::map<str, str> values{{str("user"), str("u")}, {str("note"), str("n")}, {str("bogus"), str("b")}};
    t.set_row(id, values);
    t.write_row(id);
    std::map<str, str> out;
    t.get_row(id, out);
    // The map has one entry for each of the three declared columns, with domain empty because it
    // was never set. The undeclared bogus is dropped.
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(text(out[str("user")]), "u");
    EXPECT_EQ(text(out[str("domain")]), "");
    EXPECT_EQ(text(out[str("note")]), "n");
    // The map still holds the three entries of the previous call, so this shows that asking for an
    // absent row clears it.
    t.get_row(99, out);
    EXPECT_TRUE(out.empty());
}

TEST_F(disk_tables, reopened_table_matches_a_model) {
    // A plain model of what the table must hold after random work.
    std::map<int, std::map<std::string, std::string>> model;
    // A fixed seed gives the same sequence of changes on every run, so a failure can be repeated.
    uint32_t seed = 7;
    auto rnd = [&seed](uint32_t n) {
        // The unsigned product wraps modulo 2^32, which is well defined. The result uses the upper
        // 16 bits because the low bits of such a generator repeat after short periods.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (int step = 0; step < 1200; ++step) {
        uint32_t what = rnd(10);
        // Values 0 to 3 add a row, 4 and 5 delete one, and 6 to 9 change a domain. An empty model
        // forces an add, since picking a row would otherwise take a remainder by zero.
        if (what < 4 || model.empty()) {
            int id = t.new_row(false);
            std::string u = "u" + std::to_string(rnd(20));
            t.set(id, str("user"), str(u.c_str()), false);
            t.set(id, str("note"), str("note-%d", format_arg_int(id)), true);
            model[id] = {{"user", u}, {"domain", ""}, {"note", "note-" + std::to_string(id)}};
        } else {
            auto it = model.begin();
            std::advance(it, rnd(static_cast<uint32_t>(model.size())));
            if (what < 6) {
                // The table goes first because erasing the model entry invalidates the iterator
                // that supplies the id.
                t.delete_row(it->first);
                model.erase(it);
            } else {
                std::string d = "d" + std::to_string(rnd(5));
                t.set(it->first, str("domain"), str(d.c_str()), true);
                it->second["domain"] = d;
            }
        }
    }
    disk_table again;
    reopen(again);
    ASSERT_EQ(again.size(), model.size());
    for (auto& [id, row] : model) {
        ASSERT_TRUE(again.exists(id)) << id;
        for (auto& [c, v] : row) EXPECT_EQ(text(again.get(id, str(c.c_str()))), v) << id << " " << c;
    }
    for (int d = 0; d < 5; ++d) {
        std::string v = "d" + std::to_string(d);
        std::set<int> want;
        for (auto& [id, row] : model)
            if (row["domain"] == v) want.insert(id);
        id_set got = again.select(str("domain"), str(v.c_str()));
        // Equal sizes together with the membership check below prove that both sets are the same,
        // without relying on their order.
        EXPECT_EQ(static_cast<size_t>(got.size()), want.size()) << v;
        for (int id : got) EXPECT_TRUE(want.count(id)) << id;
    }
    EXPECT_EQ(again.next_row_id(), t.next_row_id());
}

TEST_F(disk_tables, object_ids_survive_reopen_and_compaction) {
    // The mode is global to the process, so the test switches it off again at its end.
    set_replication_mode(true);
    int a = t.new_row(true);
    int b = t.new_row(true);
    // Object ids are binary and contain zero bytes, hence the explicit length of 4 + 5 + 3 = 12.
    // The literal is split so that the hex escape does not take in the letter a.
    str oid_a("\x5f\x00\x00\x01" "abcde" "\x00\x00\x01", 12);
    str oid_b("\x5f\x00\x00\x02" "fghij" "\x00\x00\x02", 12);
    t.set_object_id(a, oid_a);
    t.set_object_id(b, oid_b);
    // The lookup answers with the row id as text, and with an empty text when no row has the
    // object id.
    EXPECT_EQ(text(t.find_object_id(oid_b)), "2");
    EXPECT_EQ(t.object_id(a), oid_a);
    {
        disk_table again;
        reopen(again);
        EXPECT_EQ(text(again.find_object_id(oid_a)), "1");
        // Compaction rewrites the bucket from memory; the ids stay.
        again.write_bucket(0);
    }
    disk_table third;
    reopen(third);
    EXPECT_EQ(text(third.find_object_id(oid_a)), "1");
    EXPECT_EQ(text(third.find_object_id(oid_b)), "2");
    // A deleted row's object id is found no more.
    third.delete_row(a);
    EXPECT_EQ(text(third.find_object_id(oid_a)), "");
    // A rebuild takes the object ids from the row files into the snapshots.
    third.rebuild_index();
    disk_table fourth;
    reopen(fourth);
    EXPECT_EQ(text(fourth.find_object_id(oid_b)), "2");
    EXPECT_EQ(text(fourth.find_object_id(oid_a)), "");
    set_replication_mode(false);
}

TEST_F(disk_tables, rows_read_in_either_form_without_deciphering) {
    int id = t.new_row(true);
    int second = t.new_row(true);  // the cache now holds the second row
    // An XML row file and a TLVB item flagged enciphered: the values are
    // taken as stored.
    ASSERT_TRUE(write_file(str("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<row><note>a&lt;b</note>"
                               "<user>ignored by the index</user></row>"),
                           str("cdr/1.xml")));
    // This read also moves the cache to row 1. Without that, row 2 would still be cached and the
    // file written for it below would not be read.
    EXPECT_EQ(text(t.get(id, str("note"))), "a<b");
    EXPECT_EQ(text(t.get(id, str("user"))), "");  // indexed: from memory
    // The high bit of the two length bytes is the flag and the rest is the name length, so 80 04
    // means a flagged name of 4 bytes. The total is 4 + 2 + 4 + 4 + 3 = 17.
    std::string flagged("TLVB\x80\x04note\x00\x00\x00\x03xyz", 17);
    ASSERT_TRUE(write_file(str(flagged.data(), static_cast<int>(flagged.size())), str("cdr/2.xml")));
    EXPECT_EQ(text(t.get(second, str("note"))), "xyz");
    // Written back unflagged.
    t.set(second, str("domain"), str("d"), true);
    // The unset user is left out. The mark takes 4 bytes and the domain and note items 13 each,
    // which makes 30.
    EXPECT_EQ(text(read_file(str("cdr/2.xml"), false)),
              std::string("TLVB\x00\x06"
                          "domain\x00\x00\x00\x01"
                          "d\x00\x04note\x00\x00\x00\x03xyz",
                          30));
}

bool standby() { return true; }

TEST_F(disk_tables, a_standby_reads_and_writes_no_row_file) {
    int id = t.new_row(false);
    // The row was made before the switch, so only the write itself is held back. The second table
    // is opened while the switch still holds and therefore starts with no rows and next id 1.
    set_failover_standby_test(standby);
    t.set(id, str("note"), str("n"), true);
    EXPECT_FALSE(file_exists(str("cdr/1.xml")));
    disk_table again;
    reopen(again);
    EXPECT_EQ(again.size(), 0u);
    EXPECT_EQ(again.next_row_id(), 1);
    // The hook is global too; left in place, it would make later tests in the same process run as
    // a standby.
    set_failover_standby_test(nullptr);
}

TEST_F(disk_tables, statistics) {
    disk_table s;
    s.add_column(str("user"), true);
    for (int i = 0; i < 5; ++i) s.add_plain_column(str("p%d", format_arg_int(i)));
    s.add_column(str("domain"), true);
    s.add_plain_column(str("last"));
    s.read_index(str("stats"));
    for (int i = 0; i < 100; ++i) {
        int id = s.new_row(false);
        // The remainders give 5 different users and 2 different domains over the 100 rows.
        s.set(id, str("user"), str("u%d", format_arg_int(i % 5)), false);
        s.set(id, str("domain"), str("d%d", format_arg_int(i % 2)), true);
    }
    // In the running table the values the new rows started with keep their
    // (now empty) entries; the reopened one has none.
    EXPECT_EQ(text(s.index_statistics()), "{\"idx\":101,\"size\":100,\"col\":8,\"lookup\":{\"user\":6,\"domain\":3}}");
    disk_table again;
    again.add_column(str("user"), true);
    for (int i = 0; i < 5; ++i) again.add_plain_column(str("p%d", format_arg_int(i)));
    again.add_column(str("domain"), true);
    again.add_plain_column(str("last"));
    again.read_index(str("stats"));
    // Here idx is the next id after 100 rows, and col counts user, p0 to p4, domain and last.
    EXPECT_EQ(text(again.index_statistics()), "{\"idx\":101,\"size\":100,\"col\":8,\"lookup\":{\"user\":5,\"domain\":2}}");
}

}  // namespace
