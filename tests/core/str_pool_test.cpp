// The buffer pools: size classes, batch refills, large blocks, counters,
// ring compression, the general allocator, the memory report and dumps.
//
// Counter tests that depend on batches carved from the C heap skip in the
// sanitizer build, where every block is its own allocation.
#include "core/str_pool.h"

#include <dirent.h>
#include <sys/mman.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/named_mutex.h"
#include "core/str.h"
#include "tests/core/str_test_util.h"

namespace {

// Cases about the pools' own blocks: a build without the pools (the
// sanitizer builds, CALVORN_POOLS off) gives every block its own malloc and
// does not have them.
#ifdef CALVORN_POOLS
#define POOLS_TEST(suite, name) TEST(suite, name)
#else
#define POOLS_TEST(suite, name) [[maybe_unused]] void suite##_##name()
#endif

struct counters {
    int32_t string_bytes = string_memory_bytes();
    uint64_t malloc_bytes = malloc_bytes_total();
    uint64_t freed_bytes = freed_bytes_total();
    int32_t large = large_buffer_count_now();
};

int32_t class_total(int k) {
    int64_t size;
    int32_t count;
    get_buffer_count(k, size, count);
    return count;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(str_pool, size_classes) {
    const struct {
        int64_t bytes;
        int k;
    } cases[] = {
        {0, 0},
        {1, 0},
        {32, 0},
        {33, 1},
        {96, 1},
        {97, 2},
        {224, 2},
        {225, 3},
        {8160, 7},
        {8161, 8},
        {67108832, 20},
        {67108833, 21},
        {int64_t{1} << 40, 21},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(size_class_of(c.bytes), c.k);
    }
    for (int k = 0; k < size_class_count; ++k) EXPECT_EQ(size_class_capacity(k), (1 << (k + 6)) - 32) << k;
}

TEST(str_pool, string_capacity_is_the_smallest_class) {
    const struct {
        int length;
        int capacity;
    } cases[] = {{1, 32}, {32, 32}, {33, 96}, {1000, 2016}, {8160, 8160}, {8161, 16352}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(str(nullptr, c.length).buffer_size(), c.capacity);
    }
}

// The first block of an empty free list carves a whole batch: 8 KiB for the
// classes below 8 KiB, one block above.  Releasing changes no counter.
// A refill maps a span of 64 KiB (one block from 64 KiB up) and carves all
// of it.
POOLS_TEST(str_pool, refills_carve_spans) {
    const struct {
        int k;
        int blocks;
    } cases[] = {{0, 1024}, {1, 512}, {3, 128}, {6, 16}, {7, 8}, {9, 2}, {10, 1}, {12, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.k);
        const int capacity = size_class_capacity(c.k);
        // Holding strings here allocates nothing else: the loop only takes
        // blocks of class k (the free ones that earlier cases of the process
        // gave back first).
        constexpr int most = 1 << 20;
        auto held = std::make_unique<str[]>(most);
        int32_t total = class_total(c.k);
        counters before;
        int taken = 0;
        while (class_total(c.k) == total && taken < most) held[taken++] = str(nullptr, capacity);
        ASSERT_LT(taken, most);
        EXPECT_EQ(class_total(c.k), total + c.blocks);
        counters after;
        EXPECT_EQ(after.malloc_bytes - before.malloc_bytes, uint64_t(c.blocks) * uint64_t(capacity + 32));
        EXPECT_EQ(after.string_bytes - before.string_bytes, c.blocks * capacity);
        EXPECT_EQ(after.freed_bytes, before.freed_bytes);
        // The strings go back; the array that held them (a block of its
        // own) stays until the counters are read.
        for (int i = 0; i < taken; ++i) held[i] = str();
        counters released;
        EXPECT_EQ(released.malloc_bytes, after.malloc_bytes) << "a release keeps the block on a free list";
        EXPECT_EQ(released.string_bytes, after.string_bytes);
        EXPECT_EQ(released.freed_bytes, after.freed_bytes);
        EXPECT_EQ(class_total(c.k), total + c.blocks);
    }
}

bool mapped(const void* p) {
    unsigned char resident;
    auto page = reinterpret_cast<uintptr_t>(p) & ~uintptr_t{4095};
    return mincore(reinterpret_cast<void*>(page), 4096, &resident) == 0;
}

// After a burst: the spans whose blocks are all free again go back to the
// kernel (unmapped, out of the counters); a span with one block still in
// use stays, with that block's text intact, and the free blocks beside it
// serve the next requests.
POOLS_TEST(str_pool, idle_spans_go_back_to_the_kernel) {
    const struct {
        int k;
        int count;
    } cases[] = {{3, 4000}, {9, 64}, {12, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.k);
        const int capacity = size_class_capacity(c.k);
        auto burst = std::make_unique<str[]>(static_cast<size_t>(c.count));
        for (int i = 0; i < c.count; ++i) burst[i] = str(nullptr, capacity);
        const void* first = burst[0].view().data();
        str survivor = burst[c.count / 2];
        memcpy(const_cast<char*>(survivor.view().data()), "still here", 10);
        counters before;
        int32_t total = class_total(c.k);
        burst.reset();
        const int64_t given = give_back_idle_blocks();
        counters after;
        const int64_t span = std::max<int64_t>(65536, int64_t{capacity} + 32);
        // Most of the burst: not the survivor's span, not the blocks the
        // thread keeps on its own list (other classes may give back too).
        const int64_t of_class = int64_t{total - class_total(c.k)} * (capacity + 32);
        EXPECT_GE(of_class, int64_t{capacity + 32} * c.count - 8 * span);
        EXPECT_GE(given, of_class);
        EXPECT_EQ(static_cast<int64_t>(before.malloc_bytes - after.malloc_bytes), given);
        EXPECT_EQ(static_cast<int64_t>(after.freed_bytes - before.freed_bytes), given);
        EXPECT_GT(before.string_bytes, after.string_bytes);
        EXPECT_TRUE(mapped(survivor.view().data()));
        EXPECT_EQ(std::string(survivor.view().substr(0, 10)), "still here");
        if (c.k == 12) {
            EXPECT_FALSE(mapped(first)) << "a span of one block goes with it";
        }
        EXPECT_EQ(give_back_idle_blocks(), 0) << "nothing idle is left";
        str next(nullptr, capacity);
        EXPECT_EQ(next.length(), capacity);
    }
}

// Blocks of 1 MiB and more are mapped one at a time and unmapped when
// released: a large text leaves no memory behind, and the class's count
// follows the blocks that exist.  512 KiB blocks stay in their pool.
POOLS_TEST(str_pool, blocks_of_a_megabyte_go_back_to_the_system) {
    for (const int k : {14, 17, 20}) {
        SCOPED_TRACE(k);
        const int32_t total = class_total(k);
        counters before;
        {
            str big(nullptr, size_class_capacity(k));
            EXPECT_EQ(class_total(k), total + 1);
            EXPECT_EQ(string_memory_bytes() - before.string_bytes, size_class_capacity(k));
        }
        counters after;
        EXPECT_EQ(class_total(k), total);
        EXPECT_EQ(after.string_bytes, before.string_bytes);
        EXPECT_EQ(after.freed_bytes - before.freed_bytes, uint64_t(size_class_capacity(k)) + 32);
    }
    const int32_t kept = class_total(13);
    { str half(nullptr, size_class_capacity(13)); }
    EXPECT_GE(class_total(13), kept);
    EXPECT_GE(class_total(13), 1);
}

POOLS_TEST(str_pool, free_lists_are_last_in_first_out) {
    str a("first");
    str b("second");
    const char* pa = a.view().data();
    const char* pb = b.view().data();
    a.clear();
    b.clear();
    str c("third");
    str d("fourth");
    EXPECT_EQ(c.view().data(), pb);
    EXPECT_EQ(d.view().data(), pa);
}

// Above the largest class blocks come from the C heap in multiples of 32 KiB
// and go back to it when released.
TEST(str_pool, large_blocks) {
    counters before;
    {
        str top(nullptr, 67108832);
        EXPECT_EQ(top.buffer_size(), 67108832);
        EXPECT_EQ(large_buffer_count_now(), before.large);
    }
    counters start;
    {
        str big(nullptr, 67108833);
        EXPECT_EQ(big.buffer_size(), 67108864);
        counters during;
        EXPECT_EQ(during.large, start.large + 1);
        EXPECT_EQ(during.string_bytes - start.string_bytes, 67108864);
        EXPECT_EQ(during.malloc_bytes - start.malloc_bytes, 67108864u + 32);
        EXPECT_EQ(during.freed_bytes, start.freed_bytes);
    }
    counters after;
    EXPECT_EQ(after.large, start.large);
    EXPECT_EQ(after.string_bytes, start.string_bytes);
    EXPECT_EQ(after.freed_bytes - start.freed_bytes, 67108864u + 32);
    int32_t other = -1;
    get_other_count(other);
    EXPECT_EQ(other, after.large);
}

TEST(str_pool, large_requests_round_to_32k) {
    counters start;
    void* p = str::malloc(67108865);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(str::block_size(p), size_t{67108864} + 32768);
    EXPECT_EQ(large_buffer_count_now(), start.large + 1);
    str::free(p);
    EXPECT_EQ(large_buffer_count_now(), start.large);
    EXPECT_EQ(freed_bytes_total() - start.freed_bytes, uint64_t{67108864} + 32768 + 32);
}

// A block whose size does not fit the 32-bit capacity could not be given
// back correctly; such a request stops the process like an exhausted heap.
TEST(str_pool, request_beyond_32_bit_capacity_stops) { EXPECT_DEATH(str::malloc(size_t{1} << 31), "out of memory"); }

// While locking is off the shared lists are taken without their lock: a
// second thread that takes blocks then (a test's thread started without
// switching locking on) would corrupt them at random, so it stops the
// process at once, with the reason.
POOLS_TEST(str_pool, a_second_thread_taking_blocks_with_locking_off_stops) {
    ASSERT_TRUE(locking_disabled);
    std::string here(300, 'a');  // this thread holds its list
    EXPECT_DEATH(std::thread([] { std::vector<std::string> taken(50, std::string(200, 'b')); }).join(),
                 "a second thread takes string blocks while locking is off");
}

// The source of a short substring goes away: the substring's ring moves to
// the smallest block that holds the span of its members.
TEST(str_compress, shrunken_ring_moves_to_a_smaller_block) {
    ASSERT_TRUE(locking_disabled);
    std::string text;
    for (int i = 0; i < 1000; ++i) text += static_cast<char>('a' + i % 26);
    str big = to_str(text);
    ASSERT_EQ(big.buffer_size(), 2016);
    str piece = big.substr(500, 10);
    big.clear();
    EXPECT_EQ(piece.buffer_size(), 32);
    EXPECT_EQ(to_std(piece), text.substr(500, 10));
    EXPECT_EQ(piece.count_references(), 1);
}

// Only a block's last user is moved: while several users remain, the block
// stays and each keeps its text.
TEST(str_compress, block_with_several_users_stays) {
    std::string text;
    for (int i = 0; i < 1000; ++i) text += static_cast<char>('A' + i % 50);
    str big = to_str(text);
    str a = big.substr(300, 20);
    str b = big.substr(310, 40);
    str c = big.substr(320, 0 + 5);
    big.clear();
    EXPECT_EQ(a.buffer_size(), 2016);
    EXPECT_EQ(to_std(a), text.substr(300, 20));
    EXPECT_EQ(to_std(b), text.substr(310, 40));
    EXPECT_EQ(to_std(c), text.substr(320, 5));
    EXPECT_EQ(a.count_references(), 3);
    a.clear();
    b.clear();
    EXPECT_EQ(c.buffer_size(), 32);
    EXPECT_EQ(to_std(c), text.substr(320, 5));
    EXPECT_EQ(c.count_references(), 1);
}

// The span of all remaining members must fit the next smaller class.
TEST(str_compress, span_limit) {
    const struct {
        int start, length;
        int capacity_after;
    } cases[] = {
        {0, 992, 992},   // exactly the capacity of the class below
        {0, 993, 2016},  // one byte more stays
        {8, 32, 32},
        {8, 33, 96},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        str big('x', 1000);
        str piece = big.substr(c.start, c.length);
        big.clear();
        EXPECT_EQ(piece.buffer_size(), c.capacity_after);
        EXPECT_EQ(piece, str('x', c.length));
    }
    // Two short members far apart span too much.
    str big('y', 1000);
    str head = big.left(10);
    str tail = big.right(10);
    big.clear();
    EXPECT_EQ(head.buffer_size(), 2016);
    EXPECT_EQ(tail, str('y', 10));
}

// The last of many users is moved when the others let go.  A block knows
// only the string that last took a share of it: when that one lets go
// while others remain, the last user is not known and the block stays.
TEST(str_compress, last_of_many_users) {
    const struct {
        int substrings;
        bool newest_first;
        int capacity_after;
    } cases[] = {{17, false, 32}, {18, false, 32}, {3, true, 2016}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.substrings);
        str big('z', 1000);
        std::vector<str> pieces;
        pieces.reserve(20);
        for (int i = 0; i < c.substrings; ++i) pieces.push_back(big.substr(i, 10));
        big.clear();
        EXPECT_EQ(pieces[0].buffer_size(), 2016);
        while (pieces.size() > 1) pieces.erase(c.newest_first ? pieces.end() - 1 : pieces.begin());
        EXPECT_EQ(pieces[0].buffer_size(), c.capacity_after);
        EXPECT_EQ(pieces[0], str('z', 10));
    }
}

// A raw pointer into a block may be in use anywhere: such a block stays.
TEST(str_compress, handed_out_blocks_never_move) {
    const struct {
        const char* name;
        void (*hand_out)(str& big, str& piece);
    } cases[] = {
        {"c_str of the source", [](str& big, str&) { (void)big.c_str(); }},
        {"c_str of the piece", [](str&, str& piece) { (void)piece.c_str(); }},
        {"data16", [](str& big, str&) { (void)big.data16(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        str big('q', 1000);
        str piece = big.substr(100, 10);
        c.hand_out(big, piece);
        const char* where = piece.view().data();
        big.clear();
        EXPECT_EQ(piece.buffer_size(), 2016);
        EXPECT_EQ(piece.view().data(), where);
    }
}

// Once the threads run, another thread may read a ring member without the
// lock, so rings are left in place.
TEST(str_compress, not_while_locking_is_on) {
    str big('w', 1000);
    str piece = big.substr(0, 10);
    locking_disabled = false;
    big.clear();
    locking_disabled = true;
    EXPECT_EQ(piece.buffer_size(), 2016);
    EXPECT_EQ(piece, str('w', 10));
}

TEST(str_compress, large_block_moves_into_a_class) {
    counters start;
    str big(nullptr, 67108833);
    for (int i = 0; i < 10; ++i) big.set_at(67108000 + i, 'L');  // touches no other page
    str piece = big.substr(67108000, 10);
    big.clear();
    EXPECT_EQ(piece.buffer_size(), 32);
    EXPECT_EQ(piece, str('L', 10));
    counters after;
    EXPECT_EQ(after.large, start.large);
    EXPECT_EQ(after.freed_bytes - start.freed_bytes, 67108864u + 32);
}

// Results of concatenation are ordinary blocks that may be compressed.
TEST(str_compress, concatenation_result_is_not_handed_out) {
    str big = str('a', 500) + str('b', 500);
    str piece = big.substr(495, 10);
    big.clear();
    EXPECT_EQ(piece.buffer_size(), 32);
    EXPECT_EQ(piece, "aaaaabbbbb");
}

TEST(str_alloc, malloc_and_free) {
    EXPECT_EQ(str::malloc(0), nullptr);
    str::free(nullptr);
    EXPECT_EQ(str::block_size(nullptr), 0u);
    void* p = str::malloc(10);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(str::block_size(p), 32u);
    memset(p, 0xab, 32);
    str::free(p);
    void* q = str::malloc(1000);
    EXPECT_EQ(str::block_size(q), 2016u);
    str::free(q);
}

POOLS_TEST(str_alloc, realloc_within_a_class_keeps_the_pointer) {
    auto* p = static_cast<char*>(str::malloc(30));
    memcpy(p, "0123456789", 10);
    auto* q = static_cast<char*>(str::realloc(p, 20));
    EXPECT_EQ(q, p);
    EXPECT_EQ(str::block_size(q), 20u);
    q = static_cast<char*>(str::realloc(q, 32));
    EXPECT_EQ(q, p);
    EXPECT_EQ(str::block_size(q), 32u);
    str::free(q);
}

TEST(str_alloc, realloc_across_classes_keeps_the_first_bytes) {
    auto* p = static_cast<char*>(str::malloc(30));
    memcpy(p, "0123456789", 10);
    p = static_cast<char*>(str::realloc(p, 10));  // records 10 bytes
    auto* q = static_cast<char*>(str::realloc(p, 500));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(str::block_size(q), 992u);
    EXPECT_EQ(std::string(q, 10), "0123456789");
    memset(q + 10, 'x', 490);
    auto* r = static_cast<char*>(str::realloc(q, 40));
    EXPECT_EQ(str::block_size(r), 96u);
    EXPECT_EQ(std::string(r, 12), "0123456789xx");
    EXPECT_EQ(str::realloc(r, 0), nullptr);
    auto* fresh = str::realloc(nullptr, 5);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(str::block_size(fresh), 32u);
    str::free(fresh);
}

POOLS_TEST(str_alloc, operator_new_uses_the_pools) {
    auto* x = new int64_t(5);
    EXPECT_EQ(str::block_size(x), 32u);
    delete x;
    auto* arr = new char[100];
    EXPECT_EQ(str::block_size(arr), 224u);
    delete[] arr;
}

// Over-aligned types get their alignment; a zero-byte new a unique pointer.
TEST(str_alloc, operator_new_alignment) {
    struct alignas(32) a32 {
        char b[32];
    };
    struct alignas(64) a64 {
        char b[10];
    };
    struct alignas(4096) a4k {
        char b[10];
    };
    for (int i = 0; i < 50; ++i) {
        auto* p = new a32[static_cast<size_t>(i) % 40 + 1];  // blocks of the classes 0 to 5
        auto* q = new a64[3];
        auto* r = new a4k;
        auto* plain = new char[static_cast<size_t>(i) * 13 + 1];  // shifts the free lists
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 32, 0u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(q) % 64, 0u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(r) % 4096, 0u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(plain) % 16, 0u);
        delete[] p;
        delete[] q;
        delete r;
        delete[] plain;
    }
    auto* z1 = new char[0];
    auto* z2 = new char[0];
    EXPECT_NE(z1, nullptr);
    EXPECT_NE(z1, z2);
    delete[] z1;
    delete[] z2;
}

TEST(str_pool, buffer_count_clips_the_index) {
    const struct { int asked, k; } cases[] = {{-5, 0}, {0, 0}, {7, 7}, {20, 20}, {21, 20}, {99, 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        int64_t size = 0;
        int32_t count = -1;
        get_buffer_count(c.asked, size, count);
        EXPECT_EQ(size, int64_t{size_class_capacity(c.k)} + 96);
        EXPECT_EQ(count, class_total(c.k));
    }
}

// Reads a memory report, "sum: capacity/total (21 times) large" on one line;
// false when the text has another form.
struct report {
    long long sum = -1;
    long long capacity[size_class_count] = {};
    long long total[size_class_count] = {};
    long long large = -1;
};

bool parse_report(const std::string& text, report& r) {
    if (text.find('\n') != std::string::npos) return false;
    std::istringstream in(text);
    char colon = 0;
    in >> r.sum >> colon;
    if (colon != ':') return false;
    for (int k = 0; k < size_class_count; ++k) {
        char slash = 0;
        in >> r.capacity[k] >> slash >> r.total[k];
        if (slash != '/') return false;
    }
    in >> r.large;
    if (in.fail()) return false;
    std::string rest;
    in >> rest;
    return rest.empty() && text.substr(0, text.find(':')) == std::to_string(r.sum);
}

TEST(str_pool, memory_report) {
    report r;
    ASSERT_TRUE(parse_report(to_std(str::get_meminfo()), r));
    long long expected_sum = 0;
    for (int k = 0; k < size_class_count; ++k) {
        EXPECT_EQ(r.capacity[k], size_class_capacity(k));
        expected_sum += r.capacity[k] * r.total[k];
    }
    EXPECT_EQ(r.sum, expected_sum);
    EXPECT_EQ(r.large, large_buffer_count_now());
}

TEST(str_pool, quick_dumps_are_numbered) {
    quick_dump();
    quick_dump();
    report r;
    EXPECT_TRUE(parse_report(read_file("dump/quickinfo_1.txt"), r));
    EXPECT_TRUE(parse_report(read_file("dump/quickinfo_2.txt"), r));
}

// Every block in use by strings is written whole, named by its address, its
// user count and the span of its text area.
TEST(str_pool, dump_everything) {
    str marker("dump-marker-0123456789-dump-marker");
    str piece = marker.substr(5, 6);
    dump_everything();
    std::string info = read_file("dump/info.txt");
    report r;
    EXPECT_TRUE(parse_report(info, r)) << info;
#ifdef CALVORN_POOLS
    // Only the pools chain their blocks, so only they can dump each one.
    DIR* d = opendir("dump");
    ASSERT_NE(d, nullptr);
    int found = 0, files = 0;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name.rfind("s", 0) != 0) continue;
        ++files;
        std::string content = read_file("dump/" + name);
        if (content.rfind("dump-marker-0123456789-dump-marker", 0) == 0) {
            ++found;
            const std::string suffix = "-02-000-096.bin";
            EXPECT_TRUE(name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix) << name;
            EXPECT_EQ(content.size(), 96u);
        }
    }
    closedir(d);
    EXPECT_GT(files, 1);
    EXPECT_EQ(found, 1);
#endif
}

}  // namespace
