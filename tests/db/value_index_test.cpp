// Value indexes against a std::map of std::set as the reference model:
// many distinct values (short ones compared in the slot, long ones sharing
// their first bytes), growth, removal with probe runs and shrinking.
#include "db/value_index.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/format.h"

namespace {

using model = std::map<std::string, std::set<int>>;

void check(const value_index& index, const model& m) {
    ASSERT_EQ(index.entry_count(), static_cast<int32_t>(m.size()));
    auto it = m.begin();
    index.for_each([&](const str& value, const id_set& ids) {
        ASSERT_NE(it, m.end());
        ASSERT_EQ(std::string(value.view()), it->first);
        std::vector<int> got;
        for (int id : ids) got.push_back(id);
        ASSERT_EQ(got, std::vector<int>(it->second.begin(), it->second.end()));
        ++it;
    });
    ASSERT_EQ(it, m.end());
    ASSERT_EQ(index.check_invariants(), nullptr);
    for (const auto& [value, ids] : m) {
        const id_set* found = index.find(str(value.data(), static_cast<int>(value.size())));
        ASSERT_NE(found, nullptr) << value;
        ASSERT_EQ(found->size(), static_cast<int64_t>(ids.size()));
    }
}

}  // namespace

TEST(value_index, agrees_with_a_map_of_sets) {
    std::mt19937 rng(31);
    value_index index;
    model m;
    const std::string long_prefix = "sip:0123456789abcdef@";  // longer than a slot's head
    auto random_value = [&](int spread) {
        int n = static_cast<int>(rng() % static_cast<unsigned>(spread));
        switch (rng() % 4) {
            case 0:
                return std::to_string(n);
            case 1:
                return long_prefix + std::to_string(n);
            case 2:
                return std::string(static_cast<size_t>(n % 20), 'x');  // "" and runs of x
            default:
                return "v" + std::to_string(n) + std::string(1, '\0') + "z";
        }
    };
    for (int round = 0; round < 60000; ++round) {
        // Phases of growth and of mass removal, so the table grows and shrinks.
        int phase = (round / 10000) % 2;
        int spread = 3000;
        std::string v = random_value(spread);
        str value(v.data(), static_cast<int>(v.size()));
        int id = 1 + static_cast<int>(rng() % 50);
        if (rng() % 10 < (phase == 0 ? 7u : 2u)) {
            index.add(id, value);
            m[v].insert(id);
        } else {
            // Remove an id that is there, mostly.
            if (!m.empty() && rng() % 4) {
                auto it = m.lower_bound(v);
                if (it == m.end()) it = m.begin();
                v = it->first;
                value = str(v.data(), static_cast<int>(v.size()));
                id = *it->second.begin();
            }
            index.remove(id, value);
            auto it = m.find(v);
            if (it != m.end()) {
                it->second.erase(id);
                if (it->second.empty()) m.erase(it);
            }
        }
        const id_set* found = index.find(value);
        auto want = m.find(v);
        ASSERT_EQ(found != nullptr, want != m.end()) << v;
        if (found) {
            ASSERT_EQ(found->size(), static_cast<int64_t>(want->second.size()));
        }
        if (round % 2000 == 0) check(index, m);
        if (HasFatalFailure()) return;
    }
    check(index, m);
    index.clear();
    EXPECT_EQ(index.entry_count(), 0);
    EXPECT_EQ(index.find(str("1")), nullptr);
    index.add(4, str("1"));
    EXPECT_EQ(index.find(str("1"))->size(), 1);
}

TEST(value_index, values_differing_after_the_head) {
    value_index index;
    str a("abcdefghijklmnopqrstuvwxyz-1");
    str b("abcdefghijklmnopqrstuvwxyz-2");
    str c("abcdefghijklmno");  // exactly the head's size
    str d("abcdefghijklmnop");
    index.add(1, a);
    index.add(2, b);
    index.add(3, c);
    index.add(4, d);
    EXPECT_EQ(*index.find(a)->begin(), 1);
    EXPECT_EQ(*index.find(b)->begin(), 2);
    EXPECT_EQ(*index.find(c)->begin(), 3);
    EXPECT_EQ(*index.find(d)->begin(), 4);
    EXPECT_EQ(index.find(str("abcdefghijklmnopqrstuvwxyz-3")), nullptr);
    index.remove(1, b);  // id not in that set: nothing
    EXPECT_EQ(index.entry_count(), 4);
    index.remove(2, b);
    EXPECT_EQ(index.find(b), nullptr);
    EXPECT_EQ(index.entry_count(), 3);
}

// An entry whose set is emptied through the pointer that `find` returns
// (which the interface forbids) is reported by check_invariants.
TEST(value_index, check_invariants_finds_an_entry_emptied_behind_its_back) {
    value_index index;
    for (int id = 1; id <= 40; ++id) index.add(id, str("v%d", format_arg_int(id % 7)));
    ASSERT_EQ(index.check_invariants(), nullptr);
    auto* ids = const_cast<id_set*>(index.find(str("v3")));
    ASSERT_NE(ids, nullptr);
    id_set kept = *ids;
    ids->clear();
    const char* broken = index.check_invariants();
    EXPECT_STREQ(broken ? broken : "sound", "an entry without ids");
    *ids = kept;
    EXPECT_EQ(index.check_invariants(), nullptr);
    EXPECT_EQ(value_index().check_invariants(), nullptr);
}
