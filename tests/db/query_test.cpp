// Value indexes, queries and ordered walks.  Most cases run once for every
// combination of indexed columns, since a query must give the same answer
// through an index and through a scan.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/format.h"
#include "db/db_table.h"
#include "tests/test_util.h"

namespace {

// The ids come out in the set's own walk order, so comparing with a vector checks order as well as
// membership. The expected vectors are therefore written in ascending order.
std::vector<int> query_ids(const id_set& s) {
    std::vector<int> out;
    for (int id : s) out.push_back(id);
    return out;
}

// Copies each value into a std::string, so the expected lists can be written as plain literals and
// compared element by element, order included.
std::vector<std::string> texts(const std::vector<str>& v) {
    std::vector<std::string> out;
    for (const str& s : v) out.emplace_back(s.view());
    return out;
}

// The first three are column names of the fixture below. No table here ever adds the column none,
// so it stands for an unknown column.
const str a("a"), b("b"), c("c"), none("none");

// A table whose columns a, b and c are indexed as the bits of the parameter
// say (bit 0 for a).
struct query : testing::TestWithParam<int> {
    // googletest builds a new fixture object for every test and parameter, so each case starts
    // with an empty table.
    db_table t{false};
    void SetUp() override {
        // Each mask leaves a nonzero number when its bit is set. Parameter 5, for example, indexes
        // a and c and leaves b without an index.
        t.add_indexed_column(a, GetParam() & 1);
        t.add_indexed_column(b, GetParam() & 2);
        t.add_indexed_column(c, GetParam() & 4);
    }
    // Writes all three columns, so an empty string here is a written empty value, not an untouched
    // cell. The caller picks the id, which lets tests leave gaps and add rows out of order.
    void row(int id, const char* va, const char* vb, const char* vc) {
        t.set(id, a, str(va), db_write::none);
        t.set(id, b, str(vb), db_write::none);
        t.set(id, c, str(vc), db_write::none);
    }
};

// The upper bound is excluded: the parameters are 0 to 7, from no index at all to all three
// columns indexed.
INSTANTIATE_TEST_SUITE_P(index_masks, query, testing::Range(0, 8));

}  // namespace

TEST_P(query, missing_column_matches_nothing) {
    row(1, "x", "y", "z");
    // Row 1 meets the conditions on known columns in the calls with several conditions, so the
    // unknown column is what must make the answer empty. Even the empty value must not match it,
    // unlike an unwritten cell of a known column.
    EXPECT_EQ(t.find(none, str("x")), 0);
    EXPECT_EQ(t.find2(a, str("x"), none, str("")), 0);
    EXPECT_EQ(t.find4(a, str("x"), b, str("y"), c, str("z"), none, str("")), 0);
    EXPECT_TRUE(t.select(none, str("")).empty());
    EXPECT_TRUE(t.select2(none, str(""), a, str("x")).empty());
    EXPECT_TRUE(t.select3(a, str("x"), b, str("y"), none, str("")).empty());
    EXPECT_TRUE(t.select_not(none, str("q")).empty());
    EXPECT_EQ(t.count(none, str("")), 0);
    EXPECT_EQ(t.count(a, str("x"), none, str("")), 0);
    EXPECT_FALSE(t.find_prefix(a, str("x"), none, str("")));
    EXPECT_FALSE(t.find_prefix(none, str("x"), a, str("")));
    // The vector starts with an entry to show that the call empties its output even when it has
    // nothing to list.
    std::vector<str> out{str("stale")};
    t.distinct_values(none, out);
    EXPECT_TRUE(out.empty());
    // Were an unknown column read as holding the empty value, both deletes would remove row 1.
    t.delete_where(none, str(""));
    t.delete_where2(a, str("x"), none, str(""));
    EXPECT_EQ(t.row_count(), 1u);
    EXPECT_EQ(t.find_last(none, str("")), 0);
    EXPECT_EQ(t.next_same(1, none), 0);
    EXPECT_EQ(t.prev_same2(1, a, none), 0);
}

TEST_P(query, never_written_cells_match_the_empty_value) {
    // This row has no cell written at all, while row 5 gets just b. Both must therefore match the
    // empty value in a and c, and in b only the new row would.
    int id = t.new_row(false);
    t.set(5, b, str("q"), db_write::none);
    EXPECT_EQ(t.find(a, str("")), id);
    EXPECT_EQ(query_ids(t.select(a, str(""))), (std::vector<int>{id, 5}));
    EXPECT_EQ(t.find2(a, str(""), b, str("q")), 5);
    EXPECT_EQ(t.count(c, str("")), 2);
}

TEST_P(query, case_and_value_order) {
    row(1, "abd", "", "");
    row(2, "ab", "", "");
    row(3, "abc", "", "");
    row(4, "AB", "", "");
    // Matching is by exact case: "Ab" finds neither "AB" nor "ab". The listing below is in byte
    // order, capitals before small letters and a prefix before the longer value, not in the order
    // of the rows.
    EXPECT_EQ(t.find(a, str("ab")), 2);
    EXPECT_EQ(t.find(a, str("Ab")), 0);
    std::vector<str> out;
    t.distinct_values(a, out);
    if (GetParam() & 1)
        EXPECT_EQ(texts(out), (std::vector<std::string>{"AB", "ab", "abc", "abd"}));
    else
        EXPECT_TRUE(out.empty());  // only an indexed column lists its values
}

TEST_P(query, first_match_is_the_lowest_id) {
    // The highest id is written first, so an answer in order of insertion would give 2000 instead
    // of 7. Row 7 differs in c, which moves the answer to 9 as soon as z is asked for.
    row(2000, "x", "y", "z");
    row(7, "x", "y", "w");
    row(9, "x", "y", "z");
    row(1500, "x", "y", "z");
    EXPECT_EQ(t.find(a, str("x")), 7);
    EXPECT_EQ(t.search(a, str("x")), 7);
    EXPECT_EQ(t.find2(a, str("x"), c, str("z")), 9);
    EXPECT_EQ(t.search2(c, str("z"), a, str("x")), 9);
    EXPECT_EQ(t.find3(a, str("x"), b, str("y"), c, str("z")), 9);
    EXPECT_EQ(t.search3(c, str("z"), b, str("y"), a, str("x")), 9);
    // Column a is named twice with the same value, which must not change the answer.
    EXPECT_EQ(t.find4(a, str("x"), b, str("y"), c, str("z"), a, str("x")), 9);
    EXPECT_EQ(t.find_last(a, str("x")), 2000);
    EXPECT_EQ(t.find_last2(c, str("w"), a, str("x")), 7);
    EXPECT_EQ(t.find_last3(a, str("x"), b, str("y"), c, str("z")), 2000);
}

TEST_P(query, changing_a_value_moves_the_row) {
    row(1, "old", "", "");
    row(2, "keep", "", "");
    t.set(1, a, str("new"), db_write::none);
    EXPECT_EQ(t.find(a, str("old")), 0);
    EXPECT_EQ(t.find(a, str("new")), 1);
    std::vector<str> out;
    t.distinct_values(a, out);
    if (GetParam() & 1) {
        EXPECT_EQ(texts(out), (std::vector<std::string>{"keep", "new"}));
        // The number counts the distinct values in the index of a. It would be 3 if the entry for
        // "old" stayed behind after its last row moved to "new".
        EXPECT_NE(text(t.index_stats()).find("\"a\":2"), std::string::npos);
    }
}

TEST_P(query, selects_agree_with_every_index_choice) {
    const char* va[] = {"p", "q"};
    const char* vb[] = {"r", "s", ""};
    // Odd ids get q, multiples of 3 get r, and multiples of 5 get u. Row 15 is q, r, u and so
    // belongs to want2 and want3; row 57 is q, r, t and belongs to want2 alone.
    for (int id = 1; id <= 3000; id += 7) row(id, va[id % 2], vb[id % 3], id % 5 ? "t" : "u");
    std::vector<int> want2, want3, want_not;
    for (int id = 1; id <= 3000; id += 7) {
        if (id % 2 == 1 && id % 3 == 0) want2.push_back(id);
        if (id % 2 == 1 && id % 3 == 0 && id % 5 == 0) want3.push_back(id);
        // Rows with an empty b count as different from r. Row 8 is one: 8 % 3 is 2, which picks
        // the empty string.
        if (id % 3 != 0) want_not.push_back(id);
    }
    EXPECT_EQ(query_ids(t.select2(a, str("q"), b, str("r"))), want2);
    EXPECT_EQ(query_ids(t.select2(b, str("r"), a, str("q"))), want2);
    EXPECT_EQ(query_ids(t.select3(a, str("q"), b, str("r"), c, str("u"))), want3);
    EXPECT_EQ(query_ids(t.select3(c, str("u"), a, str("q"), b, str("r"))), want3);
    EXPECT_EQ(query_ids(t.select_not(b, str("r"))), want_not);
    EXPECT_EQ(t.count(a, str("q"), b, str("r")), static_cast<int>(want2.size()));
    // One value absent: empty, whichever columns are indexed.
    EXPECT_TRUE(t.select2(a, str("q"), b, str("absent")).empty());
    EXPECT_TRUE(t.select3(a, str("absent"), b, str("r"), c, str("u")).empty());
}

TEST_P(query, select_result_is_a_value) {
    row(1, "x", "", "");
    row(2, "x", "", "");
    id_set result = t.select(a, str("x"));
    // Neither change may reach the table: if the result shared its contents with the index of a,
    // the next select would show 99 and lack 1.
    result.insert(99);
    result.erase(1);
    EXPECT_EQ(query_ids(t.select(a, str("x"))), (std::vector<int>{1, 2}));
    // Taken before row 3 arrives and row 1 leaves the value, so it must keep showing 1 and 2 while
    // a new select shows 2 and 3.
    id_set earlier = t.select(a, str("x"));
    row(3, "x", "", "");
    t.set(1, a, str("y"), db_write::none);
    EXPECT_EQ(query_ids(earlier), (std::vector<int>{1, 2}));
    EXPECT_EQ(query_ids(t.select(a, str("x"))), (std::vector<int>{2, 3}));
    // Deleting while walking a result is safe: the result does not change.
    int walked = 0;
    for (int id : t.select(a, str("x"))) {
        t.delete_row(id);
        ++walked;
    }
    EXPECT_EQ(walked, 2);
    EXPECT_EQ(t.count(a, str("x")), 0);
}

TEST_P(query, delete_where_every_row) {
    for (int id = 1; id <= 1200; ++id) row(id, "x", id % 2 ? "y" : "z", "");
    // Odd ids hold y, so 600 of the 1200 rows go. The other 600 share x and an empty c, and the
    // second delete takes them all.
    t.delete_where2(a, str("x"), b, str("y"));
    EXPECT_EQ(t.row_count(), 600u);
    EXPECT_EQ(t.find2(a, str("x"), b, str("y")), 0);
    t.delete_where2(a, str("x"), c, str(""));
    EXPECT_EQ(t.row_count(), 0u);
    std::vector<str> out;
    t.distinct_values(a, out);
    EXPECT_TRUE(out.empty());  // no entry left for the deleted value
    if (GetParam() & 1) {
        EXPECT_NE(text(t.index_stats()).find("\"a\":0"), std::string::npos);
    }
    row(5, "x", "1", "2");
    row(6, "x", "1", "3");
    t.delete_where3(a, str("x"), b, str("1"), c, str("3"));
    EXPECT_EQ(query_ids(t.all_rows()), std::vector<int>{5});
    // No row can hold both x and y in a, so this deletes nothing and row 5 stays. All conditions
    // must hold, even two on one column.
    t.delete_where4(a, str("x"), b, str("1"), c, str("2"), a, str("y"));
    EXPECT_EQ(t.row_count(), 1u);
    t.delete_where(c, str("2"));
    EXPECT_EQ(t.row_count(), 0u);
}

TEST_P(query, find_prefix) {
    row(1, "k", "1", "");
    row(2, "k", "123", "");
    row(3, "j", "12", "");
    // The first pair is matched exactly and the second as a prefix, so an empty prefix accepts any
    // b as long as some row has the value in a.
    EXPECT_TRUE(t.find_prefix(a, str("k"), b, str("")));
    EXPECT_FALSE(t.find_prefix(a, str("m"), b, str("")));
    EXPECT_TRUE(t.find_prefix(a, str("k"), b, str("12")));  // 123 matches, 1 does not
    t.delete_row(2);
    // Of the k rows only row 1 is left, and its "1" is shorter than the prefix. Row 3 holds "12"
    // but under j, where the next check finds it: a value equal to the prefix counts.
    EXPECT_FALSE(t.find_prefix(a, str("k"), b, str("12")));
    EXPECT_TRUE(t.find_prefix(a, str("j"), b, str("12")));
}

TEST_P(query, distinct_values_with_conditions) {
    row(1, "d1", "user", "x");
    row(2, "d2", "group", "x");
    row(3, "d3", "user", "y");
    row(4, "d1", "user", "y");
    std::vector<str> out;
    t.distinct_values2(a, b, str("user"), out);
    std::vector<str> out3;
    // Rows 3 and 4 pass both conditions. Here d1 qualifies through row 4, since row 1 has x in c;
    // in the call before, rows 1 and 4 both give d1, which is listed once.
    t.distinct_values3(a, b, str("user"), c, str("y"), out3);
    std::vector<str> missing{str("stale")};
    t.distinct_values2(a, none, str("user"), missing);
    EXPECT_TRUE(missing.empty());
    // Only the index on the listed column matters. The columns in the conditions may be indexed or
    // not without changing the result.
    if (GetParam() & 1) {
        EXPECT_EQ(texts(out), (std::vector<std::string>{"d1", "d3"}));
        EXPECT_EQ(texts(out3), (std::vector<std::string>{"d1", "d3"}));
    } else {
        EXPECT_TRUE(out.empty());
        EXPECT_TRUE(out3.empty());
    }
}

// Ordered walks.

TEST_P(query, walks_over_one_value) {
    for (int id : {2, 5, 9, 12}) row(id, "x", "", "");
    for (int id : {3, 7}) row(id, "y", "", "");
    EXPECT_EQ(t.find_last(a, str("x")), 12);
    // A step takes the value to look for from the row it starts at, passes over rows with another
    // value, and gives 0 at the end. From 9 it goes back to 5, past row 7, which holds y.
    EXPECT_EQ(t.prev_same(12, a), 9);
    EXPECT_EQ(t.prev_same(9, a), 5);
    EXPECT_EQ(t.prev_same(5, a), 2);
    EXPECT_EQ(t.prev_same(2, a), 0);
    EXPECT_EQ(t.next_same(5, a), 9);
    EXPECT_EQ(t.next_same(12, a), 0);
    EXPECT_EQ(t.next_same(3, a), 7);
    EXPECT_EQ(t.next_same(4, a), 0);  // not a row
    EXPECT_EQ(t.prev_same(4, a), 0);
    EXPECT_EQ(t.find_last(a, str("absent")), 0);
    // A step from a row whose column is empty walks the other empty ones.
    EXPECT_EQ(t.next_same(2, b), 3);
    EXPECT_EQ(t.prev_same(12, b), 9);
}

TEST_P(query, steps_compare_all_named_columns) {
    row(4, "a", "b", "1");
    row(6, "a", "c", "1");
    row(8, "a", "b", "2");
    row(10, "a", "b", "1");
    EXPECT_EQ(t.next_same2(4, a, b), 8);
    EXPECT_EQ(t.prev_same2(8, a, b), 4);
    // From row 4 the walk passes row 6, which differs in b, and row 8, which differs in c. The
    // reversed column order in the next check must not matter.
    EXPECT_EQ(t.next_same3(4, a, b, c), 10);
    EXPECT_EQ(t.prev_same3(10, c, b, a), 4);
    EXPECT_EQ(t.next_same2(10, a, b), 0);
}

TEST_P(query, walks_across_pages) {
    row(1000, "x", "", "");
    row(1030, "x", "", "");
    row(1010, "y", "", "");
    row(5000, "x", "", "");
    // Row 1010 lies between the two but holds y. The later step from 1030 to 5000 crosses a long
    // stretch of ids without rows.
    EXPECT_EQ(t.next_same(1000, a), 1030);
    EXPECT_EQ(t.prev_same(1030, a), 1000);
    EXPECT_EQ(t.next_same(1030, a), 5000);
    EXPECT_EQ(t.prev_same(5000, a), 1030);
    EXPECT_EQ(t.find_last2(a, str("x"), b, str("")), 5000);
    // Ascending and descending walks visit the same rows.
    std::vector<int> upwards, downwards;
    for (int id = t.search(a, str("x")); id != 0; id = t.next_same(id, a)) upwards.push_back(id);
    // Each id goes in at the front, so the descending walk ends up in ascending order and can be
    // compared directly.
    for (int id = t.find_last(a, str("x")); id != 0; id = t.prev_same(id, a)) downwards.insert(downwards.begin(), id);
    EXPECT_EQ(upwards, (std::vector<int>{1000, 1030, 5000}));
    EXPECT_EQ(downwards, upwards);
}

TEST(query_stats, index_stats) {
    db_table t(false);
    t.add_indexed_column(str("alias"), true);
    t.add_plain_column(str("plain"));
    t.add_indexed_column(str("domain"), true);
    EXPECT_EQ(text(t.index_stats()), "{\"idx\":1,\"size\":0,\"col\":3,\"lookup\":{\"alias\":0,\"domain\":0}}");
    t.set(1, str("alias"), str("x"), db_write::none);
    t.set(2, str("alias"), str("y"), db_write::none);
    // Each lookup number counts distinct values, and the plain column has no entry. Domain shows 1
    // because both rows, never written there, share the empty value. Once row 2 also takes x,
    // alias drops from 2 to 1.
    EXPECT_EQ(text(t.index_stats()), "{\"idx\":3,\"size\":2,\"col\":3,\"lookup\":{\"alias\":2,\"domain\":1}}");
    t.set(2, str("alias"), str("x"), db_write::none);
    EXPECT_EQ(text(t.index_stats()), "{\"idx\":3,\"size\":2,\"col\":3,\"lookup\":{\"alias\":1,\"domain\":1}}");
    db_table plain(false);
    plain.add_plain_column(str("x"));
    EXPECT_EQ(text(plain.index_stats()), "{\"idx\":1,\"size\":0,\"col\":1,\"lookup\":{}}");
}

TEST(query_stats, find_last_without_scan_for_an_absent_value) {
    db_table t(false);
    t.add_indexed_column(a, true);
    t.add_plain_column(b);
    t.set(1, a, str("x"), db_write::none);
    // Row 1 meets the condition on b, so the absent value in a alone must give 0. In the next
    // check the unwritten b matches the empty value.
    EXPECT_EQ(t.find_last2(a, str("nothing"), b, str("")), 0);
    EXPECT_EQ(t.find_last2(a, str("x"), b, str("")), 1);
}

TEST(intersections, limits_and_three_ways) {
    id_set x, y, z;
    // The sets hold the multiples of 2, 3 and 5 below 5000, zero included. Two of them meet at
    // multiples of 6, which are 0 to 4998 or 834 ids, and all three at multiples of 30.
    for (int i = 0; i < 5000; i += 2) x.insert(i);
    for (int i = 0; i < 5000; i += 3) y.insert(i);
    for (int i = 0; i < 5000; i += 5) z.insert(i);
    id_set r;
    intersect2_limit(r, x, y, 1);
    EXPECT_EQ(query_ids(r), std::vector<int>{0});
    r.clear();
    // A limit of 0 means no limit: all 834 common ids come back, not an empty set.
    intersect2_limit(r, x, y, 0);
    EXPECT_EQ(r.size(), 834);
    id_set r2;
    r2.insert(6);
    intersect2_limit(r2, x, y, 3);  // not cleared first
    // The 6 put in beforehand is itself a common id, so the set ends with three members, not four.
    EXPECT_EQ(query_ids(r2), (std::vector<int>{0, 6, 12}));
    id_set three;
    intersect3_into(three, z, x, y);
    id_set two;
    intersect2_into(two, x, y);
    std::vector<int> want;
    for (int i = 0; i < 5000; i += 30) want.push_back(i);
    EXPECT_EQ(query_ids(three), want);
    EXPECT_EQ(two.size(), 834);
    id_set lim;
    intersect3_limit(lim, y, z, x, 2);
    EXPECT_EQ(query_ids(lim), (std::vector<int>{0, 30}));
    lim.clear();
    intersect3_limit(lim, x, y, z, 0);
    EXPECT_EQ(query_ids(lim), want);
}
