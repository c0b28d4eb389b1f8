// Row pages: the chain of used slots and the id-order walks and steps of a
// table, with a std::set of ids as the reference model.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <random>
#include <set>
#include <vector>

#include "core/invariants.h"
#include "db/db_table.h"

namespace {

// Id 0 is what next() gives when there is nothing further, so it ends the walk and can't be a row
// id. A chain that looped would hang here instead of failing a check.
std::vector<int> walk_up(const db_table& t) {
    std::vector<int> out;
    for (int id = t.first(); id != 0; id = t.next(id)) out.push_back(id);
    return out;
}

std::vector<int> walk_down(const db_table& t) {
    std::vector<int> out;
    for (int id = t.last(); id != 0; id = t.prev(id)) out.push_back(id);
    return out;
}

// Relies on set() making a row that is missing, and on column "a" being declared already, which
// the fixture's SetUp does.
void add_rows(db_table& t, std::initializer_list<int> rows) {
    for (int id : rows) t.set(id, str("a"), str("x"), db_write::none);
}

// The chain invariants of a page holding exactly the slots of `used`.
void check_chain(const db_page& p, const std::set<int>& used) {
    // A failed ASSERT leaves only this helper, not the test that called it. A caller that loops
    // must look at HasFatalFailure() itself.
    ASSERT_EQ(p.count, static_cast<int>(used.size()));
    if (used.empty()) {
        // The ends of an empty page are crossed, first beyond the highest slot and last at 0, so a
        // loop from first to last runs zero times.
        EXPECT_EQ(p.first, db_page_slots);
        EXPECT_EQ(p.last, 0);
        return;
    }
    ASSERT_EQ(p.first, *used.begin());
    ASSERT_EQ(p.last, *used.rbegin());
    // Empty slots inside the chain carry links too. With rows in 1, 5 and 9, next[1] to next[4]
    // are 5 and next[5] to next[8] are 9.
    for (int s = p.first; s < p.last; ++s) ASSERT_EQ(p.next[s], *used.upper_bound(s)) << "slot " << s;
    // The link out of the last row has no fixed value; it just must not lead back into the page.
    ASSERT_GT(p.next[p.last], p.last);
    // The mirror case: prev[2] to prev[5] are 1 and prev[6] to prev[9] are 5. Starting one past
    // first guarantees a used slot below s, so std::prev has an element to reach.
    for (int s = p.first + 1; s <= p.last; ++s) ASSERT_EQ(p.prev[s], *std::prev(used.lower_bound(s))) << "slot " << s;
    ASSERT_LT(p.prev[p.first], p.first);
    ASSERT_EQ(p.check_invariants(), nullptr);
}

struct page_table : testing::Test {
    db_table t{false};
    void SetUp() override { t.add_plain_column(str("a")); }
};

}  // namespace

TEST_F(page_table, empty_table) {
    EXPECT_EQ(t.first(), 0);
    EXPECT_EQ(t.last(), 0);
    EXPECT_EQ(t.row_count(), 0u);
    EXPECT_TRUE(t.all_rows().empty());
}

TEST_F(page_table, steps_between_pages) {
    // Pages span 1024 ids, so 5 lies in page 0 and 3000 in page 2 (2048 to 3071). The steps
    // between them have to pass over page 1.
    add_rows(t, {5, 3000});
    EXPECT_EQ(t.next(5), 3000);
    EXPECT_EQ(t.prev(3000), 5);
    EXPECT_EQ(t.next(3000), 0);
    EXPECT_EQ(t.prev(5), 0);
    // Page 1 holds no rows: the step does not look further.
    EXPECT_EQ(t.next(1500), 0);
    EXPECT_EQ(t.prev(1500), 0);
    EXPECT_EQ(t.row_count(), 2u);
}

TEST_F(page_table, steps_from_a_row_just_deleted) {
    add_rows(t, {3, 7, 9});
    t.delete_row(7);
    // The slot of a deleted row still leads to its neighbours as long as the page holds other
    // rows, so a loop may delete the row it stands on and then call next().
    EXPECT_EQ(t.next(7), 9);
    EXPECT_EQ(t.prev(7), 3);
    t.delete_row(9);  // the last slot of the page
    EXPECT_EQ(t.next(9), 0);
    EXPECT_EQ(t.prev(9), 3);
    add_rows(t, {12});
    t.delete_row(3);  // the first slot of the page
    EXPECT_EQ(t.next(3), 12);
    EXPECT_EQ(t.prev(3), 0);
}

TEST_F(page_table, deleting_the_only_row_of_a_page) {
    add_rows(t, {100, 2000, 5000});
    // Row 2000 is alone in page 1 (1024 to 2047). A walk that deletes as it goes must therefore
    // fetch the next id before the delete, or it would end early here.
    t.delete_row(2000);
    EXPECT_EQ(t.next(2000), 0);  // its page is gone, although 5000 follows
    EXPECT_EQ(t.prev(2000), 0);
    EXPECT_EQ(t.next(100), 5000);
    EXPECT_EQ(t.prev(5000), 100);
}

TEST_F(page_table, rows_created_out_of_order) {
    add_rows(t, {9, 3, 6});
    EXPECT_EQ(walk_up(t), (std::vector<int>{3, 6, 9}));
    EXPECT_EQ(walk_down(t), (std::vector<int>{9, 6, 3}));
    // 1023 is the last slot of page 0 and 1024 the first of page 1, so the walk crosses a page
    // border between adjacent ids; 5 has to be linked in between 3 and 6.
    add_rows(t, {1, 1023, 1024, 5});
    EXPECT_EQ(walk_up(t), (std::vector<int>{1, 3, 5, 6, 9, 1023, 1024}));
    EXPECT_EQ(walk_down(t), (std::vector<int>{1024, 1023, 9, 6, 5, 3, 1}));
}

TEST_F(page_table, exists_and_row) {
    add_rows(t, {4});
    EXPECT_FALSE(t.exists(0));
    EXPECT_FALSE(t.exists(-1));
    EXPECT_FALSE(t.exists(5));
    // Row 5 is missing from a page that exists, while 99999 falls in a page without any rows; both
    // ways of missing must give the same answer.
    EXPECT_FALSE(t.exists(99999));
    EXPECT_TRUE(t.exists(4));
    EXPECT_EQ(t.row(4).column_count, 1);
    const db_row& none = t.row(99999);
    EXPECT_EQ(none.column_count, 0);  // the shared empty row has no values
    EXPECT_FALSE(none.dirty);
    // Compared by address: each missing row reads as one shared object, which is why nothing may
    // be written through it.
    EXPECT_EQ(&none, &t.row(5));
}

TEST_F(page_table, steps_from_ids_that_are_not_rows) {
    add_rows(t, {10, 20});
    // Below the page's first row and above its last: exact answers.
    EXPECT_EQ(t.next(2), 10);
    EXPECT_EQ(t.prev(2), 0);
    EXPECT_EQ(t.next(25), 0);
    EXPECT_EQ(t.prev(25), 20);
    // 15 is an empty slot between two rows, answered from the links that such slots keep.
    EXPECT_EQ(t.next(15), 20);
    EXPECT_EQ(t.prev(15), 10);
}

TEST(db_page, chain_follows_random_inserts_and_removes) {
    std::mt19937 rng(7);
    db_page p;
    p.base = 0;
    std::set<int> used;
    for (int round = 0; round < 20000; ++round) {
        // Every third round draws from the whole page, the others from the lowest 40 slots. The
        // narrow range makes slots repeat, so removals come up often.
        int s = static_cast<int>(rng() % (round % 3 == 0 ? db_page_slots : 40));
        if (used.count(s)) {
            // The row leaves the array before remove_slot() runs, and on insertion it is stored
            // before insert_slot(), because the invariants compare the chain with the rows held.
            db_row::destroy(p.rows[s]);
            p.rows[s] = nullptr;
            p.remove_slot(s);
            used.erase(s);
        } else {
            p.rows[s] = db_row::make(0);
            p.insert_slot(s);
            used.insert(s);
        }
        // The full check is costly, so it runs every 50 rounds, and also whenever fewer than three
        // rows remain, where the page empties or its ends meet.
        if (round % 50 == 0 || used.size() < 3) check_chain(p, used);
        if (HasFatalFailure()) return;
    }
    check_chain(p, used);
}

TEST(db_page, copy_is_deep) {
    db_page p;
    p.base = 2048;
    for (int s : {1, 5, 9}) {
        p.rows[s] = db_row::make(2);
        p.rows[s]->values()[1] = str("v");
        // insert_slot() takes the id here, not the slot: 2048 + 5 ends up as slot 5. With base 0,
        // as in the other tests, the two are equal.
        p.insert_slot(2048 + s);
    }
    p.rows[5]->dirty = true;
    db_page q(p);
    EXPECT_EQ(q.count, 3);
    EXPECT_EQ(q.base, 2048);
    // Each page frees its own rows, so a copied pointer would be freed twice.
    EXPECT_NE(q.rows[5], p.rows[5]);
    EXPECT_TRUE(q.rows[5]->dirty);
    EXPECT_TRUE(q.rows[9]->value(1) == str("v"));
    p.rows[9]->values()[1] = str("changed");
    EXPECT_TRUE(q.rows[9]->value(1) == str("v"));
    check_chain(q, {1, 5, 9});
}

// Walks, steps, counts and all_rows against a model, with rows spread over
// many pages and deleted and re-created in random order.
TEST_F(page_table, walks_agree_with_a_model) {
    std::mt19937 rng(99);
    std::set<int> model;
    for (int round = 0; round < 20000; ++round) {
        // The 1 + keeps id 0 out. Every fifth round spreads over 196 pages, the others over the
        // first five, where rows get deleted and made again.
        int id = 1 + static_cast<int>(rng() % (round % 5 == 0 ? 200000 : 5000));
        if (model.count(id)) {
            t.delete_row(id);
            model.erase(id);
            // The id is already out of the model, so both bounds give the first id above it, and
            // the row below is one step before.
            auto above = model.upper_bound(id);
            auto below = model.lower_bound(id);
            // A step from a row just deleted reaches its neighbours while its
            // page holds rows.
            bool page_alive = (above != model.end() && *above / 1024 == id / 1024) ||
                              (below != model.begin() && *std::prev(below) / 1024 == id / 1024);
            // Looking at the two nearest ids is enough, since the model is sorted: if the page
            // holds any row, one of them is in it. After deleting 2000, a remaining 1500 counts,
            // as both divide to 1.
            if (page_alive) {
                int want_next = above == model.end() ? 0 : *above;
                int want_prev = below == model.begin() ? 0 : *std::prev(below);
                ASSERT_EQ(t.next(id), want_next);
                ASSERT_EQ(t.prev(id), want_prev);
            } else {
                ASSERT_EQ(t.next(id), 0);
                ASSERT_EQ(t.prev(id), 0);
            }
        } else {
            t.set(id, str("a"), str("x"), db_write::none);
            model.insert(id);
        }
        ASSERT_EQ(t.row_count(), model.size());
        if (round % 500 == 0) {
            ASSERT_EQ(walk_up(t), std::vector<int>(model.begin(), model.end()));
            ASSERT_EQ(walk_down(t), std::vector<int>(model.rbegin(), model.rend()));
            std::vector<int> all;
            for (int x : t.all_rows()) all.push_back(x);
            ASSERT_EQ(all, std::vector<int>(model.begin(), model.end()));
        }
    }
}

// A chain changed behind the page's back is reported by check_invariants;
// with the checks built in, the next change stops the process.
TEST(db_page, check_invariants_finds_a_corrupted_chain) {
    // Each case breaks a page with rows in slots 1, 5 and 9. Slots 4 and 8 are empty but lie
    // inside the chain, so next[4] must be 5 and prev[8] must be 5; a wrong link there counts as
    // corruption too.
    struct {
        const char* corruption;
        void (*corrupt)(db_page& p);
        const char* expected;
    } cases[] = {
        {"count one too low", [](db_page& p) { --p.count; }, "the count differs from the rows held"},
        {"a next skipping a row", [](db_page& p) { p.next[4] = 9; }, "a slot whose next is not the row after it"},
        {"a prev skipping a row", [](db_page& p) { p.prev[8] = 1; }, "a slot whose prev is not the row before it"},
        {"first on an empty slot", [](db_page& p) { p.first = 2; }, "a chain end without a row"},
        {"last stepping back", [](db_page& p) { p.next[9] = 5; }, "a chain end that steps back into the page"},
        {"a row beyond last",
         [](db_page& p) {
             // Slot 700 lies beyond last, which is 9. The count goes up as well, so it still
             // matches the rows held and the position is the rule broken. Two slots now share one
             // row, so slot 700 must be cleared before the page goes.
             p.rows[700] = p.rows[1];
             ++p.count;
         },
         "a row outside the chain ends"},
    };
    for (const auto& c : cases) {
        db_page p;
        p.base = 0;
        for (int s : {1, 5, 9}) {
            p.rows[s] = db_row::make(1);
            p.insert_slot(s);
        }
        ASSERT_EQ(p.check_invariants(), nullptr);
        db_page saved(p);
        c.corrupt(p);
        const char* broken = p.check_invariants();
        // check_invariants() gives nullptr for a sound page; the word "sound" makes a corruption
        // that went unnoticed show up plainly in the failure.
        EXPECT_STREQ(broken ? broken : "sound", c.expected) << c.corruption;
        // Put the chain back so that the page frees its own rows.
        p.rows[700] = nullptr;
        p.count = saved.count;
        p.first = saved.first;
        p.last = saved.last;
        memcpy(p.next, saved.next, sizeof p.next);
        memcpy(p.prev, saved.prev, sizeof p.prev);
        EXPECT_EQ(p.check_invariants(), nullptr) << c.corruption;
    }
}

TEST(db_page, a_change_to_a_corrupted_chain_stops_the_process) {
    db_page p;
    p.base = 0;
    for (int s : {1, 5, 9}) {
        p.rows[s] = db_row::make(1);
        p.insert_slot(s);
    }
    p.next[7] = 6;  // an empty slot inside the chain that no longer steps to row 9
    // The row is in place before insert_slot(), so the bad link of slot 7 is the one thing wrong.
    p.rows[3] = db_row::make(1);
    if constexpr (invariant_checks) {
        // The death test runs the insertion in a child process. This process's page stays as it
        // was, which is why the link can be mended below and the same insertion then succeeds.
        EXPECT_DEATH(p.insert_slot(3), "db_page: invariant broken: a slot whose next is not the row after it");
    }
    p.next[7] = 9;
    p.insert_slot(3);
    EXPECT_EQ(p.check_invariants(), nullptr);
}
