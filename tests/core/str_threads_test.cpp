// Strings, named mutexes and wait events used from several threads at once,
// with locking on as after start-up.  Run under ThreadSanitizer too: a race
// on a buffer's user count, its text or a lock record shows up there even
// when the texts happen to survive.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/named_mutex.h"
#include "core/str.h"
#include "core/str_pool.h"
#include "core/wait_event.h"

namespace {

std::string std_text(const str& s) { return std::string(s.view()); }

bool file_exists(const char* name) { return access(name, F_OK) == 0; }

// Texts of several size classes, made of blank-separated words so that
// fields have something to find.
std::string make_text(int index, int length) {
    std::string t;
    int word = 0;
    while (static_cast<int>(t.size()) < length) {
        if (!t.empty()) t += ' ';
        t += "w" + std::to_string(index) + "-" + std::to_string(word++);
    }
    t.resize(static_cast<size_t>(length));
    if (t.back() == ' ') t.back() = 'z';
    return t;
}

std::vector<std::string> split_words(const std::string& t) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < t.size()) {
        size_t end = t.find(' ', at);
        if (end == std::string::npos) end = t.size();
        words.push_back(t.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

// Hands strings from one thread to another: the receiver destroys what the
// sender's rings still share.
struct mailbox {
    named_mutex lock;
    wait_event arrived;
    std::deque<std::pair<str, std::string>> items;

    void post(str s, std::string expected) {
        lock.lock("post", 1);
        items.emplace_back(std::move(s), std::move(expected));
        lock.unlock("post", 1);
        arrived.signal();
    }
    // Takes every waiting item; false when none came.
    bool take(std::deque<std::pair<str, std::string>>& out, uint32_t ms) {
        if (arrived.wait(ms) != wait_result::signalled) return false;
        lock.lock("take", 1);
        out.swap(items);
        lock.unlock("take", 1);
        return true;
    }
};

constexpr int thread_count = 4;

void shared_rings_stay_intact(unsigned string_lock_level) {
    const int lengths[] = {5, 31, 40, 200, 990, 1000, 5000, 9000};
    std::vector<std::string> refs;
    std::vector<std::vector<std::string>> words;
    std::vector<str> bases;
    for (int i = 0; i < 8; ++i) {
        refs.push_back(make_text(i, lengths[i]));
        words.push_back(split_words(refs.back()));
        bases.emplace_back(refs.back().data(), static_cast<int>(refs.back().size()));
    }
    locking_disabled = false;
    string_lock.set_level(string_lock_level);

    mailbox boxes[thread_count];
    std::atomic<int> failures{0};
    std::atomic<int> running{thread_count};
    auto worker = [&](int t) {
        std::deque<std::pair<str, std::string>> inbox;
        auto drain = [&] {
            for (auto& [s, expected] : inbox)
                if (s.view() != expected) ++failures;
            inbox.clear();  // destroys strings whose rings other threads share
        };
        for (int i = 0; i < 2000; ++i) {
            size_t b = static_cast<size_t>(t + i) % bases.size();
            const std::string& ref = refs[b];
            int len = static_cast<int>(ref.size());
            str c(bases[b]);
            int from = (i * 37) % len;
            int n = 1 + (i * 11) % 64;
            str sub = c.substr(from, n);
            const std::vector<std::string>& w = words[b];
            size_t k = static_cast<size_t>(i) % w.size();
            str field = c.field(static_cast<int>(k), ' ');
            str grown(c);
            grown += "+tail";
            grown += static_cast<char>('0' + t);
            str assigned;
            assigned = sub;
            assigned = field;
            assigned = c;
            std::string_view whole(ref);
            if (c.view() != whole) ++failures;
            if (sub.view() != whole.substr(static_cast<size_t>(from), static_cast<size_t>(n))) ++failures;
            if (field.view() != w[k]) ++failures;
            if (grown.view().substr(0, ref.size()) != whole ||
                grown.view().substr(ref.size()) != "+tail" + std::string(1, static_cast<char>('0' + t)))
                ++failures;
            if (assigned.view() != whole) ++failures;
            if (i % 8 == 0) {
                boxes[(t + 1) % thread_count].post(sub, ref.substr(static_cast<size_t>(from), static_cast<size_t>(n)));
                boxes[(t + 2) % thread_count].post(std::move(field), w[k]);
            }
            if (i % 32 == 0 && boxes[t].take(inbox, 0)) drain();
        }
        --running;
        // Keep taking until every sender is done and the box is empty.
        for (;;) {
            bool got = boxes[t].take(inbox, 10);
            drain();
            if (!got && running.load() == 0) {
                boxes[t].lock.lock("final", 1);
                bool empty = boxes[t].items.empty();
                boxes[t].lock.unlock("final", 1);
                if (empty) break;
            }
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) threads.emplace_back(worker, t);
    for (std::thread& th : threads) th.join();

    EXPECT_EQ(failures.load(), 0);
    for (size_t b = 0; b < bases.size(); ++b) {
        EXPECT_EQ(std_text(bases[b]), refs[b]);
        EXPECT_EQ(bases[b].count_references(), 1) << "every copy has let go";
    }
    EXPECT_FALSE(file_exists("mutex.txt")) << "no lock report at level " << string_lock_level;
}

}  // namespace

TEST(str_threads, shared_rings_stay_intact) { shared_rings_stay_intact(0); }

// With the string lock traced, the pools' slow paths that take it must
// pair every lock with its unlock: no report is written.
TEST(str_threads, shared_rings_stay_intact_with_the_string_lock_traced) { shared_rings_stay_intact(1); }

// A long string dropped by one thread while another thread reads a short
// substring of it: the remaining ring member belongs to the reader, so its
// ring is never moved to a smaller block under it.
TEST(str_threads, ring_shrink_never_moves_a_ring_another_thread_reads) {
    locking_disabled = false;
    constexpr int rounds = 100;
    str handoff;
    wait_event handed, reading, dropped;
    int failures = 0;

    std::thread reader([&] {
        for (int r = 0; r < rounds; ++r) {
            if (handed.wait(10000) != wait_result::signalled) {
                ++failures;
                return;
            }
            str mine(std::move(handoff));
            std::string expected = std::string(10, static_cast<char>('a' + r % 26));
            const char* where = mine.view().data();
            int capacity = mine.buffer_size();
            reading.signal();
            // Read while the owner drops the long string, and after.
            bool seen_drop = false;
            for (int spins = 0; spins < 1000000 && !seen_drop; ++spins) {
                seen_drop = dropped.wait(0) == wait_result::signalled;
                if (std_text(mine) != expected) ++failures;
            }
            if (!seen_drop && dropped.wait(10000) != wait_result::signalled) ++failures;
            if (std_text(mine) != expected) ++failures;
            if (mine.view().data() != where || mine.buffer_size() != capacity) ++failures;
            if (mine.count_references() != 1) ++failures;
        }
    });

    for (int r = 0; r < rounds; ++r) {
        std::string text(1000, '.');
        text.replace(100, 10, std::string(10, static_cast<char>('a' + r % 26)));
        auto* long_text = new str(text.data(), static_cast<int>(text.size()));
        str own_piece = long_text->substr(100, 10);
        handoff = own_piece;
        own_piece.clear();
        handed.signal();
        ASSERT_EQ(reading.wait(10000), wait_result::signalled);
        delete long_text;  // the reader's piece is left alone in the ring
        dropped.signal();
    }
    reader.join();
    EXPECT_EQ(failures, 0);
}

// Four threads copy, cut and drop one string at once: the count of its
// buffer's users must come back to 1 and no text may change.
TEST(str_threads, four_threads_copy_one_string) {
    const std::string text = make_text(7, 300);
    str source(text.data(), static_cast<int>(text.size()));
    locking_disabled = false;
    std::atomic<int> failures{0};
    auto worker = [&](int t) {
        std::vector<str> held;
        for (int i = 0; i < 20000; ++i) {
            str c(source);
            str piece = c.substr(t * 10, 50);
            if (i % 16 == 0) held.push_back(piece);
            if (held.size() > 64) held.erase(held.begin(), held.begin() + 32);
            if (piece.view() != std::string_view(text).substr(static_cast<size_t>(t) * 10, 50)) ++failures;
            if (i % 64 == 0) {
                c += "!";  // a write un-shares the copy only
                if (c.view().substr(0, text.size()) != text) ++failures;
            }
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) threads.emplace_back(worker, t);
    for (std::thread& th : threads) th.join();
    locking_disabled = true;
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(std_text(source), text);
    EXPECT_EQ(source.count_references(), 1);
}

namespace {
// The blocks each size class holds, as the memory report counts them.
std::vector<int64_t> class_totals() {
    std::vector<int64_t> t;
    for (int k = 0; k < size_class_count; ++k) {
        int64_t size;
        int32_t count;
        get_buffer_count(k, size, count);
        t.push_back(count);
    }
    return t;
}
}  // namespace

// Blocks taken on one thread and given back on another pass through the
// threads' own lists; the counters of the memory report stay exact: every
// change of them is a batch carved from the C heap.
TEST(str_pool_threads, counters_stay_exact_across_threads) {
    std::vector<int64_t> before = class_totals();
    int32_t string_bytes = string_memory_bytes();
    uint64_t heap_bytes = malloc_bytes_total();
    locking_disabled = false;
    mailbox boxes[thread_count];
    std::atomic<int> running{thread_count};
    auto worker = [&](int t) {
        std::deque<std::pair<str, std::string>> inbox;
        std::vector<void*> blocks;
        for (int i = 0; i < 5000; ++i) {
            size_t n = 1 + static_cast<size_t>((i * 131 + t * 17) % 9000);
            blocks.push_back(str::malloc(n));
            if (blocks.size() > 200) {
                for (void* p : blocks) str::free(p);
                blocks.clear();
            }
            if (i % 4 == 0) {
                std::string expected = make_text(t, 1 + (i % 700));
                boxes[(t + 1) % thread_count].post(str(expected.data(), static_cast<int>(expected.size())),
                                                   expected);
            }
            if (i % 16 == 0 && boxes[t].take(inbox, 0)) inbox.clear();
        }
        for (void* p : blocks) str::free(p);
        --running;
        while (running.load() > 0 || boxes[t].take(inbox, 0)) {
            boxes[t].take(inbox, 1);
            inbox.clear();
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) threads.emplace_back(worker, t);
    for (std::thread& th : threads) th.join();
    locking_disabled = true;
    std::vector<int64_t> after = class_totals();
    int64_t carved = 0, carved_with_headers = 0;
    for (int k = 0; k < size_class_count; ++k) {
        int64_t blocks = after[static_cast<size_t>(k)] - before[static_cast<size_t>(k)];
        carved += blocks * size_class_capacity(k);
        carved_with_headers += blocks * (size_class_capacity(k) + 32);
    }
    EXPECT_EQ(string_memory_bytes() - string_bytes, carved);
    if (pools_enabled()) {
        EXPECT_EQ(static_cast<int64_t>(malloc_bytes_total() - heap_bytes), carved_with_headers);
    }
}

// Spans go back to the kernel while four threads take, fill, check and
// release blocks of every small class: no block in use is unmapped or
// handed out twice (each thread finds its texts intact), and the counters
// still add up to the spans that stay.
TEST(str_pool_threads, idle_spans_go_back_while_threads_allocate) {
    std::vector<int64_t> before = class_totals();
    int32_t string_bytes = string_memory_bytes();
    uint64_t heap_bytes = malloc_bytes_total();
    locking_disabled = false;
    std::atomic<int> running{thread_count};
    std::atomic<int> broken{0};
    auto worker = [&](int t) {
        std::deque<std::pair<str, std::string>> held;
        for (int i = 0; i < 20000; ++i) {
            std::string expected = make_text(t * 100000 + i, 1 + (i * 37 + t) % 3000);
            held.emplace_back(str(expected.data(), static_cast<int>(expected.size())), expected);
            // Bursts: the window grows to 2 000 strings and falls back.
            if (held.size() > static_cast<size_t>(i % 4000 < 2000 ? 2000 : 50)) {
                while (held.size() > 50) {
                    if (held.front().first.view() != held.front().second) ++broken;
                    held.pop_front();
                }
            }
        }
        for (const auto& [text, expected] : held)
            if (text.view() != expected) ++broken;
        --running;
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) threads.emplace_back(worker, t);
    int64_t given = 0;
    while (running.load() > 0) given += give_back_idle_blocks();
    for (std::thread& th : threads) th.join();
    given += give_back_idle_blocks();
    locking_disabled = true;
    EXPECT_EQ(broken.load(), 0);
    if (pools_enabled()) {
        EXPECT_GT(given, 0);
        std::vector<int64_t> after = class_totals();
        int64_t carved = 0, carved_with_headers = 0;
        for (int k = 0; k < size_class_count; ++k) {
            int64_t blocks = after[static_cast<size_t>(k)] - before[static_cast<size_t>(k)];
            carved += blocks * size_class_capacity(k);
            carved_with_headers += blocks * (size_class_capacity(k) + 32);
        }
        EXPECT_EQ(string_memory_bytes() - string_bytes, carved);
        EXPECT_EQ(static_cast<int64_t>(malloc_bytes_total() - heap_bytes), carved_with_headers);
    }
}

// Counting under a named mutex at each tracing level: no increment is lost,
// no two threads are inside at once, nested locking and ownership checks
// hold, and nothing is reported.
TEST(named_mutex_threads, mutual_exclusion_at_each_level) {
    locking_disabled = false;
    for (unsigned level : {0u, 1u, 2u}) {
        SCOPED_TRACE("level " + std::to_string(level));
        named_mutex m;
        m.set_level(level);
        long counter = 0;
        int inside = -1;
        int overlaps = 0;
        constexpr int per_thread = 5000;
        auto worker = [&](int t) {
            for (int i = 0; i < per_thread; ++i) {
                m.lock("worker", 1);
                m.lock("worker", 2);
                m.must_own("worker", 3);
                if (inside != -1) ++overlaps;
                inside = t;
                ++counter;
                if (inside != t) ++overlaps;
                inside = -1;
                m.unlock("worker", 4);
                m.unlock("worker", 5);
                m.must_not_own("worker", 6);
            }
        };
        std::vector<std::thread> threads;
        for (int t = 0; t < thread_count; ++t) threads.emplace_back(worker, t);
        for (std::thread& th : threads) th.join();
        EXPECT_EQ(counter, long{thread_count} * per_thread);
        EXPECT_EQ(overlaps, 0);
        if (level > 0) {
            EXPECT_EQ(m.record_back(0).depth, 0);
        }
    }
    EXPECT_FALSE(file_exists("mutex.txt"));
}

// Two threads hand a turn back and forth; then a burst of signals before the
// consumer looks is consumed one wait per signal.
TEST(wait_event_threads, ping_pong_and_bursts) {
    locking_disabled = false;  // the events' registry is shared by the threads
    wait_event ping, pong;
    constexpr int rounds = 2000;
    int pong_failures = 0;
    std::thread partner([&] {
        for (int i = 0; i < rounds; ++i) {
            if (ping.wait(10000) != wait_result::signalled) ++pong_failures;
            pong.signal();
        }
    });
    int ping_failures = 0;
    for (int i = 0; i < rounds; ++i) {
        ping.signal();
        if (pong.wait(10000) != wait_result::signalled) ++ping_failures;
    }
    partner.join();
    EXPECT_EQ(ping_failures, 0);
    EXPECT_EQ(pong_failures, 0);

    wait_event burst;
    burst.prepare();
    constexpr int signals = 500;
    std::vector<std::thread> senders;
    for (int t = 0; t < thread_count; ++t)
        senders.emplace_back([&burst] {
            for (int i = 0; i < signals; ++i) wait_event_signal(burst.id());
        });
    int received = 0;
    for (int i = 0; i < thread_count * signals; ++i)
        if (burst.wait(10000) == wait_result::signalled) ++received;
    for (std::thread& th : senders) th.join();
    EXPECT_EQ(received, thread_count * signals);
    EXPECT_EQ(burst.wait(10), wait_result::timed_out);
}
