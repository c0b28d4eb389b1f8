// Record-id sets: the edge cases of blocks, walks and sharing, and a
// randomised comparison with std::set<int> as the reference model.
#include "core/id_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <random>
#include <set>
#include <vector>

#include "core/invariants.h"
#include "core/log.h"
#include "tests/log_capture.h"
#include "tests/test_util.h"

namespace {

// Steps a const iterator upwards until it equals end_const(), so comparing the result checks
// order, membership and the end of the walk together.
std::vector<int> up(const id_set& s) {
    std::vector<int> out;
    for (auto it = s.begin(); it != s.end_const(); ++it) out.push_back(*it);
    return out;
}

// A reverse walk is stepped with --, not ++: rbegin() stands on the highest id and -- moves to the
// next lower one, until it equals rend().
std::vector<int> down(const id_set& s) {
    std::vector<int> out;
    for (auto it = s.rbegin(); it != s.rend(); --it) out.push_back(*it);
    return out;
}

// Inserts one id at a time in the order given, so a test controls the insertion history as well as
// the contents.
id_set make(std::initializer_list<int> ids) {
    id_set s;
    for (int id : ids) s.insert(id);
    return s;
}

}  // namespace

TEST(id_set, empty_set) {
    id_set s;
    EXPECT_TRUE(s.begin() == s.end_const());
    EXPECT_TRUE(s.rbegin() == s.rend());
    EXPECT_EQ(s.size(), 0);
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(text(s.to_string()), "[]");
    EXPECT_FALSE(s.contains(0));
    s.clear();
    // Clearing and erasing must both be harmless on a set that holds nothing.
    s.erase(5);
    EXPECT_TRUE(s.empty());
    // A set emptied by erasing equals one that never held an id.
    id_set emptied = make({1, 700});
    // With 256 ids to a block, 1 lies in block 0 and 700 in block 2, so the set goes from two
    // blocks to one and then to none.
    emptied.erase(700);
    emptied.erase(1);
    EXPECT_TRUE(emptied == s);
    EXPECT_TRUE(s == emptied);
    EXPECT_TRUE(emptied.begin() == emptied.end_const());
    EXPECT_EQ(text(emptied.to_string()), "[]");
}

TEST(id_set, block_boundaries_both_directions) {
    // 255 and 256 are neighbours across the edge of blocks 0 and 1, as are 511 and 512 across
    // blocks 1 and 2. They are inserted out of order, so the sorted walk has to come from the set
    // itself.
    id_set s = make({512, 255, 511, 256});
    EXPECT_EQ(up(s), (std::vector<int>{255, 256, 511, 512}));
    EXPECT_EQ(down(s), (std::vector<int>{512, 511, 256, 255}));
    EXPECT_EQ(s.size(), 4);
    // Ids 0, 255 and the largest id.
    id_set t = make({2147483647, 0, 255});
    // The largest int has no successor that fits in an int, so the upward walk must end there
    // without computing id + 1.
    EXPECT_EQ(up(t), (std::vector<int>{0, 255, 2147483647}));
    EXPECT_EQ(down(t), (std::vector<int>{2147483647, 255, 0}));
}

TEST(id_set, erase_empties_block) {
    id_set s = make({255, 256});
    // 256 is the sole id of block 1, so this erase has to drop the whole block. An empty block
    // left behind would upset equality, which expects equal ids to mean equal blocks.
    s.erase(256);
    EXPECT_EQ(s.size(), 1);
    EXPECT_EQ(up(s), std::vector<int>{255});
    // Same ids, same blocks: equal to a set built directly.
    EXPECT_TRUE(s == id_set(255));
}

TEST(id_set, steps_at_the_ends) {
    id_set s = make({3, 17, 300});
    // The end dereferences to -1, which cannot be confused with an id because -1 is refused by
    // insert.
    auto end = s.end_const();
    ++end;
    EXPECT_EQ(*end, -1);  // upwards at the end stays at the end
    auto from_end = s.end_const();
    --from_end;
    EXPECT_EQ(*from_end, 300);  // downwards from the end lands on the highest
    auto low = s.begin();
    --low;
    EXPECT_EQ(*low, -1);  // downwards from the lowest gives the end
    id_set e;
    auto e_end = e.end_const();
    // An empty set has no highest id to land on, so a downward step from its end stays at the end.
    --e_end;
    EXPECT_EQ(*e_end, -1);
}

TEST(id_set, iterator_equality) {
    id_set a = make({1, 2}), b = make({1, 2});
    EXPECT_TRUE(a.end_const() == b.end_const());
    EXPECT_TRUE(a.rend() == b.end());
    // Iterators on two different sets differ even when they stand on the same id of equal sets,
    // whereas the ends of different sets compare equal.
    EXPECT_FALSE(a.find(1) == b.find(1));
    EXPECT_TRUE(a.find(1) == a.begin());
    EXPECT_TRUE(a.find(1) == a.begin_mutable());  // mixed kinds
    EXPECT_TRUE(a.find(7) == a.end_const());
}

TEST(id_set, insert_twice_erase_absent) {
    id_set s;
    s.insert(9);
    // The repeat is tried with one id held and again with two, because only a set of more than one
    // id has a body behind it, and the two forms need their own duplicate check.
    s.insert(9);
    EXPECT_EQ(s.size(), 1);
    s.insert(10);
    s.insert(10);
    EXPECT_EQ(s.size(), 2);
    // 11 would belong to block 0, which exists, while 100000 would belong to block 390, which does
    // not. Both lookups must leave the count alone.
    s.erase(11);
    s.erase(100000);
    EXPECT_EQ(s.size(), 2);
    // -1 is the value of the end position, so inserting or erasing it must change nothing.
    s.insert(-1);
    s.erase(-1);
    EXPECT_FALSE(s.contains(-1));
    EXPECT_EQ(s.size(), 2);
}

TEST(id_set, copies_are_independent) {
    id_set a = make({1, 2, 3, 1000});
    id_set b = a;
    id_set c;
    c = a;
    // Copies may share one body until a write. These two changes to b, one adding to a block and
    // one removing a block, must reach neither a nor c.
    b.insert(4);
    b.erase(1000);
    EXPECT_EQ(up(a), (std::vector<int>{1, 2, 3, 1000}));
    EXPECT_EQ(up(b), (std::vector<int>{1, 2, 3, 4}));
    a.erase(2);
    EXPECT_EQ(up(c), (std::vector<int>{1, 2, 3, 1000}));
    c.clear();
    EXPECT_EQ(up(a), (std::vector<int>{1, 3, 1000}));
    // A walk over one handle is not disturbed by a change through another.
    id_set d = a;
    // The iterator belongs to a, which still holds 1, 3 and 1000 after d loses 3, so the next step
    // has to give 3.
    auto it = a.begin();
    d.erase(3);
    ++it;
    EXPECT_EQ(*it, 3);
}

TEST(id_set, walk_sees_changes_through_its_handle) {
    id_set s = make({1, 5});
    // The walk starts on 1, then 3 joins the current block, 700 opens a new one and 5 goes away.
    // Each step has to look at the set as it is then: 3 and 700 are met, 5 is not.
    auto it = s.begin_mutable();
    s.insert(3);
    s.insert(700);
    s.erase(5);
    std::vector<int> seen{*it};
    for (++it; it != s.end(); ++it) seen.push_back(*it);
    EXPECT_EQ(seen, (std::vector<int>{1, 3, 700}));
}

TEST(id_set, walk_sees_blocks_added_around_it) {
    id_set s = make({300, 5000});
    auto it = s.begin_mutable();
    s.insert(2000);  // a new block between the current one and the next
    s.insert(700);
    // 300 is in block 1, so a new block 0 moves it one place along in the block list. A step that
    // trusted a remembered place would repeat or skip ids.
    s.insert(5);  // a block before the current one shifts its position
    std::vector<int> seen{*it};
    for (++it; it != s.end(); ++it) {
        seen.push_back(*it);
        // 1 lies below the walk, so it does not appear in this upward walk but does in the
        // downward one that follows.
        if (*it == 2000) s.insert(1);  // again below, while on a later block
    }
    EXPECT_EQ(seen, (std::vector<int>{300, 700, 2000, 5000}));
    // Downwards the same.
    auto down_it = s.rbegin_mutable();
    // The downward walk stands on 5000. 4000 opens a block below it and must be met, while 9000
    // lies above the start and must not.
    s.insert(4000);
    s.insert(9000);
    std::vector<int> back{*down_it};
    for (--down_it; down_it != s.rend(); --down_it) back.push_back(*down_it);
    EXPECT_EQ(back, (std::vector<int>{5000, 4000, 2000, 700, 300, 5, 1}));
}

TEST(id_set, stale_step_stays_and_logs) {
    id_set s = make({10, 600});
    auto it = s.begin_mutable();
    s.erase(10);  // block 0 is gone
    log_capture capture(log_category::general, 2);
    ++it;
    // Once its block is gone the iterator keeps its old id and does not jump to 600. A loop that
    // erases the current id before stepping can therefore stay where it is instead of reaching the
    // end.
    EXPECT_EQ(*it, 10);
    --it;
    EXPECT_EQ(*it, 10);
    auto c = s.begin();
    // Builds a const iterator directly on an id the set no longer holds, to get a stale step of
    // the const kind as well.
    c = id_set::const_iterator(&s, 10);
    ++c;
    std::string log = capture.text();
    // Three stale steps were taken and three numbers must show up in the log. The checks do not
    // tie a number to a step or fix their order.
    EXPECT_NE(log.find("resultset #2"), std::string::npos);
    EXPECT_NE(log.find("resultset #4"), std::string::npos);
    EXPECT_NE(log.find("resultset #1"), std::string::npos);
}

TEST(id_set, intersection_of_disjoint_common_blocks) {
    id_set a = make({1, 3, 5, 300});
    id_set b = make({2, 4, 6, 301});
    // Both sets have blocks 0 and 1 but share no id in either, so each common block comes out
    // empty. Such blocks have to be left out for the result to equal a fresh set.
    id_set r = id_set::intersection(a, b);
    EXPECT_TRUE(r.empty());
    EXPECT_TRUE(r == id_set());
    id_set c = make({3, 300, 301, 9000});
    id_set r2 = id_set::intersection(a, c);
    // Now 3 and 300 are common, and block 35 with 9000 exists on one side only.
    EXPECT_EQ(r2.size(), 2);
    EXPECT_EQ(up(r2), (std::vector<int>{3, 300}));
}

TEST(id_set, equal_after_different_histories) {
    id_set a, b;
    for (int i = 0; i < 2000; i += 3) a.insert(i);
    // The second set is filled downwards with every number and then thinned to the multiples of 3,
    // so both hold the same 667 ids by different routes.
    for (int i = 1998; i >= 0; --i) b.insert(i);
    for (int i = 0; i < 2000; ++i)
        if (i % 3 != 0) b.erase(i);
    EXPECT_TRUE(a == b);
    b.erase(0);
    EXPECT_FALSE(a == b);
    // Swapping 0 for 1 brings the count back to 667, so equality cannot rest on the counts and
    // must compare the ids.
    b.insert(1);
    EXPECT_FALSE(a == b);
}

TEST(id_set, to_string) {
    EXPECT_EQ(text(make({300, 3, 17}).to_string()), "[3,17,300]");
    EXPECT_EQ(text(id_set(0).to_string()), "[0]");
}

TEST(id_set, union_shares_with_empty_side) {
    id_set a = make({1, 2, 3});
    id_set e;
    id_set u = id_set::union_of(a, e);
    EXPECT_TRUE(u == a);
    // The union with an empty set may reuse the body of the other side, so a write to the result
    // must not show in a.
    u.insert(99);
    EXPECT_EQ(a.size(), 3);
}

TEST(id_set, set_algebra_with_itself) {
    id_set s = make({1, 2, 300, 70000});
    // The argument is the set being changed, so the source must not be disturbed while it is read.
    s.insert_all(s);
    EXPECT_EQ(up(s), (std::vector<int>{1, 2, 300, 70000}));
    EXPECT_TRUE(id_set::intersection(s, s) == s);
    EXPECT_TRUE(id_set::union_of(s, s) == s);
    id_set copy = s;
    // Here the source shrinks as it is read if the two are not kept apart. The copy taken just
    // before must still hold its four ids.
    s.erase_all(s);
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(copy.size(), 4);
    copy.erase_all(copy);
    EXPECT_TRUE(copy.empty());
}

TEST(id_set, insert_range_and_erase_at) {
    id_set src = make({5, 6, 7, 900, 901});
    id_set dst = make({1});
    // The range is half open: from 6 up to but without 901, which adds 6, 7 and 900.
    dst.insert_range(src.find(6), src.find(901));
    EXPECT_EQ(up(dst), (std::vector<int>{1, 6, 7, 900}));
    dst.insert_range(dst.begin(), dst.end_const());  // over itself
    EXPECT_EQ(dst.size(), 4);
    dst.erase_at(dst.find(7));
    EXPECT_EQ(up(dst), (std::vector<int>{1, 6, 900}));
}

// Randomised against std::set<int>: every operation on both, walks compared
// in both directions after each round.
TEST(id_set, agrees_with_std_set) {
    // The fixed seed makes a failing round repeat on the next run.
    std::mt19937 rng(12345);
    // With four sets, i equals j in about one round in four, so operations of a set on itself are
    // covered too.
    constexpr int sets = 4;
    id_set ours[sets];
    std::set<int> model[sets];
    // Ranges chosen to make dense blocks, sparse blocks and block edges.
    auto random_id = [&]() {
        // The cases give ids in the first three blocks, ids spread over 391 blocks, the first or
        // last id of one of 40 blocks, and ids from nearly the whole int range.
        switch (rng() % 4) {
            case 0:
                return static_cast<int>(rng() % 600);
            case 1:
                return static_cast<int>(rng() % 100000);
            case 2:
                return static_cast<int>(256 * (rng() % 40) + (rng() % 2 ? 255 : 0));
            default:
                return static_cast<int>(rng() % 2147483647u);
        }
    };
    for (int round = 0; round < 20000; ++round) {
        int i = static_cast<int>(rng() % sets), j = static_cast<int>(rng() % sets);
        int id = random_id();
        switch (rng() % 12) {
            case 0:
            case 1:
            case 2:
                ours[i].insert(id);
                model[i].insert(id);
                break;
            case 3:
            case 4: {
                // Erase an id that is there, when there is one.
                if (!model[i].empty() && rng() % 2) {
                    // An id drawn from a wide range is seldom held, so the next higher held id is
                    // taken, wrapping to the lowest when there is none above.
                    auto it = model[i].lower_bound(id);
                    if (it == model[i].end()) it = model[i].begin();
                    id = *it;
                }
                ours[i].erase(id);
                model[i].erase(id);
                break;
            }
            case 5: {
                id_set u = id_set::union_of(ours[i], ours[j]);
                std::set<int> m;
                std::set_union(model[i].begin(), model[i].end(), model[j].begin(), model[j].end(),
                               std::inserter(m, m.end()));
                ASSERT_EQ(up(u), std::vector<int>(m.begin(), m.end()));
                ASSERT_EQ(u.size(), static_cast<int64_t>(m.size()));
                // Keeping the result half of the time lets later rounds work on bodies that
                // union_of built.
                if (rng() % 2) {
                    ours[i] = u;
                    model[i] = m;
                }
                break;
            }
            case 6: {
                id_set r = id_set::intersection(ours[i], ours[j]);
                std::set<int> m;
                std::set_intersection(model[i].begin(), model[i].end(), model[j].begin(), model[j].end(),
                                      std::inserter(m, m.end()));
                ASSERT_EQ(up(r), std::vector<int>(m.begin(), m.end()));
                ASSERT_EQ(r.size(), static_cast<int64_t>(m.size()));
                // The size computed on its own must agree with the set that intersection builds.
                ASSERT_EQ(id_set::intersection_size(ours[i], ours[j]), static_cast<int64_t>(m.size()));
                if (rng() % 2) {
                    ours[i] = r;
                    model[i] = m;
                }
                break;
            }
            case 7:
                ASSERT_EQ(ours[i] == ours[j], model[i] == model[j]);
                break;
            case 8:
                ours[i] = ours[j];  // shared body; later writes must un-share
                model[i] = model[j];
                break;
            case 9:
                if (rng() % 2) {
                    ours[i].insert_all(ours[j]);
                    model[i].insert(model[j].begin(), model[j].end());
                } else {
                    ours[i].erase_all(ours[j]);
                    // A copy: i and j may name the same set.
                    const std::set<int> gone = model[j];
                    for (int x : gone) model[i].erase(x);
                }
                break;
            case 10:
                ASSERT_EQ(ours[i].contains(id), model[i].count(id) == 1);
                // An absent id gives the end position, which reads as -1.
                ASSERT_EQ(*ours[i].find(id), model[i].count(id) ? id : -1);
                break;
            default:
                // This case comes up once in twelve rounds and clears once in fifty of those,
                // about 33 times in all, so the sets have time to grow.
                if (rng() % 50 == 0) {
                    ours[i].clear();
                    model[i].clear();
                }
                break;
        }
        ASSERT_EQ(ours[i].size(), static_cast<int64_t>(model[i].size()));
        if (round % 16 == 0) {
            // All four sets are compared, not just the one changed, because a write through a
            // shared body would show up in another set.
            for (int k = 0; k < sets; ++k) {
                ASSERT_EQ(up(ours[k]), std::vector<int>(model[k].begin(), model[k].end()));
                ASSERT_EQ(down(ours[k]), std::vector<int>(model[k].rbegin(), model[k].rend()));
                ASSERT_EQ(ours[k].check_invariants(), nullptr);
            }
        }
    }
}

namespace {
// The body behind a set of more than one id (fault injection only).
id_set_body* body_of(const id_set& s) {
    uintptr_t rep;
    // Reads the first bytes of the set object as the pointer to its body. This holds only for a
    // set of more than one id; a smaller one has no body to point at.
    memcpy(&rep, &s, sizeof rep);
    return reinterpret_cast<id_set_body*>(rep);
}

// Three ids in three blocks.
id_set three_blocks() {
    id_set s;
    // The ids fall into blocks 0, 1 and 273, so the corruptions can rely on entries 0 to 2 being
    // in use.
    for (int id : {3, 300, 70000}) s.insert(id);
    return s;
}
}  // namespace

// A body changed behind the set's back is reported by check_invariants, one
// broken rule at a time.
TEST(id_set, check_invariants_finds_a_corrupted_body) {
    struct {
        const char* corruption;
        void (*corrupt)(id_set_body& b);
        const char* expected;
    } cases[] = {
        {"count one too high", [](id_set_body& b) { ++b.count; }, "the count differs from the ids held"},
        {"blocks swapped", [](id_set_body& b) { std::swap(b.keys()[0], b.keys()[1]); },
         "block numbers not strictly ascending"},
        {"a block emptied",
         [](id_set_body& b) {
             // Block 1 held the single id 300. Lowering the count along with it keeps the count
             // right, so the empty block is the one rule broken.
             b.blocks()[1] = id_block{};
             --b.count;
         },
         "an empty block kept"},
        {"blocks beyond the capacity", [](id_set_body& b) { b.used = b.capacity + 1; },
         "more blocks in use than allocated"},
        {"no reference", [](id_set_body& b) { b.refs = 0; }, "a body without references"},
        {"block number past the ids", [](id_set_body& b) { b.keys()[2] = INT32_MAX; },
         "a block number outside the ids"},
    };
    for (const auto& c : cases) {
        id_set s = three_blocks();
        ASSERT_EQ(s.check_invariants(), nullptr);
        id_set_body* b = body_of(s);
        // The whole body, to put back before the set frees it.
        size_t bytes = sizeof(id_set_body) + static_cast<size_t>(b->capacity) * (sizeof(id_block) + sizeof(int32_t));
        // The size was worked out from the capacity while the body was still sound, and covers the
        // header, the blocks and the block numbers behind it.
        std::vector<char> saved(reinterpret_cast<char*>(b), reinterpret_cast<char*>(b) + bytes);
        c.corrupt(*b);
        const char* broken = s.check_invariants();
        // A null answer means nothing was found; it is turned into a word so that a missed
        // corruption reads clearly in the failure.
        EXPECT_STREQ(broken ? broken : "sound", c.expected) << c.corruption;
        memcpy(b, saved.data(), bytes);
        // Shows that the restore was complete, so destroying the set at the end of the round works
        // on a sound body.
        EXPECT_EQ(s.check_invariants(), nullptr) << c.corruption;
    }
    // Sets of no id and of one id have no body, and the check must accept both.
    EXPECT_EQ(id_set().check_invariants(), nullptr);
    EXPECT_EQ(id_set(7).check_invariants(), nullptr);
}

// With the checks built in, the first change after the corruption stops
// the process and names what is broken.
TEST(id_set, a_change_to_a_corrupted_body_stops_the_process) {
    id_set s = three_blocks();
    ++body_of(s)->count;
    if constexpr (invariant_checks) {
        // The statement runs in a child process, so in this process the set still has its three
        // ids and a count of 4.
        EXPECT_DEATH(s.erase(300), "id_set: invariant broken: the count differs from the ids held");
    } else {
        s.erase(300);  // nothing checks in this build
        // The count went from 4 to 3 although two ids are left, which shows that the wrong count
        // was carried along.
        EXPECT_EQ(s.size(), 3);
    }
    // Takes the extra one off in both builds: 4 becomes 3 for three ids, or 3 becomes 2 for the
    // two left after the erase. The set is then sound when it is destroyed.
    --body_of(s)->count;
}
