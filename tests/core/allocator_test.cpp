// The global allocation operators: every form of new and delete gives usable,
// correctly aligned memory, also before main.  In the optimised build they
// are served by the string buffer pools; the sanitizer builds check the same
// behaviour against the C library's operators.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <new>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/str.h"

namespace {

// Built by a static initialiser, before main and before the test runner.
struct early_user {
    // The longest name is 57 characters ("name-199" and 49 x's), the shortest 6. Long ones need a
    // heap block of their own, and the growing vector releases its outgrown buffers, so both new
    // and delete already work here before main.
    early_user() {
        for (int i = 0; i < 200; ++i) names.push_back("name-" + std::to_string(i) + std::string(i % 50, 'x'));
        for (int i = 0; i < 200; ++i) index[i] = new int(i * 3);
        text = str("built before main");
    }
    // Runs during static destruction, after main has returned, so the operators must still work
    // then. Only the ints need deleting by hand; the map holds raw pointers to them, while the
    // members free their own memory afterwards.
    ~early_user() {
        for (auto& [k, v] : index) delete v;
    }
    std::vector<std::string> names;
    std::map<int, int*> index;
    str text;
};
// The order of static initialisers across translation units is unspecified, so the allocator
// cannot count on another static object having been constructed before this one asks for memory.
early_user early;

// The size is rounded up to a multiple of the alignment: with A = 32 the 40 bytes become a 64-byte
// object, so array elements stay aligned too.
template <size_t A>
struct alignas(A) aligned_block {
    unsigned char bytes[A + 8];
};

bool aligned_to(const void* p, size_t a) { return reinterpret_cast<uintptr_t>(p) % a == 0; }

// Writes a pattern that depends on seed and offset, modulo 256: with seed 99, byte 30 is 99 + 210
// = 309, stored as 53. Two blocks with different seeds differ at every equal offset, which lets
// check() notice a block written over by another.
void fill(void* p, size_t n, unsigned char seed) {
    auto* b = static_cast<unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(seed + i * 7);
}

bool check(const void* p, size_t n, unsigned char seed) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i] != static_cast<unsigned char>(seed + i * 7)) return false;
    return true;
}

// The ASSERT macros return from the enclosing function, which must therefore return void. A fatal
// failure leaves only this helper, and the caller goes on to its next alignment.
template <size_t A>
void check_over_aligned() {
    SCOPED_TRACE("alignment " + std::to_string(A));
    std::vector<aligned_block<A>*> singles;
    for (int i = 0; i < 20; ++i) {
        auto* b = new aligned_block<A>;
        ASSERT_TRUE(aligned_to(b, A));
        fill(b->bytes, sizeof b->bytes, static_cast<unsigned char>(i));
        singles.push_back(b);
    }
    auto* array = new aligned_block<A>[5];
    ASSERT_TRUE(aligned_to(array, A));
    // Covers the padding of all five elements as well, 5 * 64 = 320 bytes for A = 32, so the whole
    // size asked for must be writable.
    fill(array, sizeof(aligned_block<A>) * 5, 99);
    auto* quiet = new (std::nothrow) aligned_block<A>;
    ASSERT_NE(quiet, nullptr);
    ASSERT_TRUE(aligned_to(quiet, A));
    fill(quiet, sizeof *quiet, 42);
    // Checked only after the array and the nothrow block were written too, so an overlap among any
    // of these blocks shows up here.
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(check(singles[i]->bytes, sizeof singles[i]->bytes, static_cast<unsigned char>(i)));
    EXPECT_TRUE(check(array, sizeof(aligned_block<A>) * 5, 99));
    EXPECT_TRUE(check(quiet, sizeof *quiet, 42));
    for (auto* b : singles) delete b;
    delete[] array;
    // A delete expression uses the ordinary operator even for a block from the nothrow form, so
    // both forms must draw on the same allocator.
    delete quiet;
    // Raw forms with an explicit alignment, sized release included.
    void* raw = operator new (3 * A, std::align_val_t{A});
    EXPECT_TRUE(aligned_to(raw, A));
    fill(raw, 3 * A, 5);
    EXPECT_TRUE(check(raw, 3 * A, 5));
    // The size and alignment must be the ones passed to operator new; a sized release may rely on
    // them to find where the block belongs.
    operator delete (raw, 3 * A, std::align_val_t{A});
}

}  // namespace

TEST(allocator, zero_bytes_give_distinct_pointers) {
    std::set<void*> seen;
    std::vector<void*> blocks;
    // The blocks stay live until the end of the test, because an address may rightly come back
    // once it has been released.
    for (int i = 0; i < 100; ++i) {
        void* p = operator new(0);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(seen.insert(p).second) << "pointer handed out twice";
        blocks.push_back(p);
    }
    void* a = operator new[](0);
    void* b = operator new[](0);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(a, b);
    operator delete[](a);
    operator delete[](b);
    for (void* p : blocks) operator delete(p);
}

// Many live blocks of mixed sizes never overlap: each keeps its own pattern
// while the others are written, released and taken again.
TEST(allocator, mixed_sizes_keep_their_contents) {
    // A fixed seed gives the same sizes and order on every run with the same library, so a failure
    // can be repeated.
    std::mt19937 rng(7);
    struct block {
        unsigned char* p;
        size_t n;
        unsigned char seed;
    };
    std::vector<block> live;
    // Each round adds 1500 blocks and frees about half of what is live: 1500 falls to 750, 2250 to
    // 1125, 2625 to 1312 and 2812 to 1406. Later rounds thus allocate among blocks of mixed age.
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 1500; ++i) {
            // About one block in five may be up to 70000 bytes, the others up to 600; adding 1
            // keeps the size from being zero.
            size_t n = rng() % 5 == 0 ? 1 + rng() % 70000 : 1 + rng() % 600;
            auto seed = static_cast<unsigned char>(rng());
            auto* p = new unsigned char[n];
            fill(p, n, seed);
            live.push_back({p, n, seed});
        }
        for (const block& b : live) ASSERT_TRUE(check(b.p, b.n, b.seed)) << b.n;
        std::shuffle(live.begin(), live.end(), rng);
        // The loop and the resize must use the same half: of 2625 blocks, those from index 1312 on
        // are freed and then dropped, so no freed pointer stays in the list.
        for (size_t i = live.size() / 2; i < live.size(); ++i) delete[] live[i].p;
        live.resize(live.size() / 2);
    }
    for (const block& b : live) delete[] b.p;
}

TEST(allocator, sized_array_and_nothrow_forms) {
    auto* one = new std::string(300, 'a');
    EXPECT_EQ(*one, std::string(300, 'a'));
    delete one;

    void* sized = operator new(777);
    fill(sized, 777, 1);
    EXPECT_TRUE(check(sized, 777, 1));
    operator delete(sized, 777);

    auto* array = new uint64_t[1000];
    for (int i = 0; i < 1000; ++i) array[i] = static_cast<uint64_t>(i) * 0x9e3779b97f4a7c15ull;
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(array[i], static_cast<uint64_t>(i) * 0x9e3779b97f4a7c15ull);
    EXPECT_TRUE(aligned_to(array, alignof(std::max_align_t)));
    // Elements without a destructor need no stored element count, so the pointer from new[] is the
    // one the operator returned and may be passed to it directly, with the full byte size.
    operator delete[](array, sizeof(uint64_t) * 1000);

    auto* quiet = new (std::nothrow) char[5000];
    ASSERT_NE(quiet, nullptr);
    fill(quiet, 5000, 3);
    EXPECT_TRUE(check(quiet, 5000, 3));
    operator delete[](quiet, std::nothrow);

    void* q = operator new(64, std::nothrow);
    ASSERT_NE(q, nullptr);
    EXPECT_TRUE(aligned_to(q, alignof(std::max_align_t)));
    operator delete(q, std::nothrow);
}

TEST(allocator, over_aligned_new_and_delete) {
    check_over_aligned<32>();
    check_over_aligned<64>();
    check_over_aligned<128>();
    check_over_aligned<4096>();
}

TEST(allocator, static_object_allocated_before_main) {
    // Fatal, because the loop below indexes all 200 names.
    ASSERT_EQ(early.names.size(), 200u);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(early.names[static_cast<size_t>(i)], "name-" + std::to_string(i) + std::string(i % 50, 'x'));
        EXPECT_EQ(*early.index[i], i * 3);
    }
    EXPECT_EQ(std::string(early.text.view()), "built before main");
}
