// A write batch between threads: one thread hands it files while the
// batch's own thread writes them and other threads read, list and remove
// them.  Each thread makes its own strings of what the batch holds, which
// ThreadSanitizer watches here.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/file.h"
#include "core/format.h"
#include "core/named_mutex.h"

namespace {

constexpr int file_count = 120;
constexpr int rounds = 4;

str name_of(int i) { return str("t/%d.xml", format_arg_int(i)); }

std::string contents_of(int i, int round) {
    return "file " + std::to_string(i) + " round " + std::to_string(round) + std::string(i * 5, 'x');
}

// Whether the text is one that was handed over for file i, or nothing yet.
bool handed_over(int i, const str& text) {
    if (text.empty()) return true;
    const std::string t(text.view());
    for (int round = 0; round < rounds; ++round)
        if (t == contents_of(i, round)) return true;
    return false;
}

}  // namespace

TEST(write_batch_threads, files_handed_over_read_listed_and_removed_from_other_threads) {
    locking_disabled = false;  // as after start-up: the batch has a thread of its own
    std::atomic<bool> handing{true};
    std::atomic<int> wrong{0};
    std::atomic<int> reads{0};
    {
        write_batch batch;
        std::vector<std::thread> others;
        for (int k = 0; k < 2; ++k)
            others.emplace_back([&, k] {
                while (handing.load()) {
                    for (int i = k; i < file_count; i += 5) {
                        if (!handed_over(i, read_file(name_of(i), true))) ++wrong;
                        ++reads;
                    }
                    std::vector<dir_entry> listed;
                    read_directory_names(listed, str("t"));
                    for (const dir_entry& e : listed)
                        if (!e.name.ends_with(".xml") && !is_temporary_file_name(e.name)) ++wrong;
                }
            });
        for (int round = 0; round < rounds; ++round) {
            write_batch_scope scope(batch);
            for (int i = 0; i < file_count; ++i) {
                const std::string c = contents_of(i, round);
                ASSERT_TRUE(write_file(str(c.data(), static_cast<int>(c.size())), name_of(i)));
            }
        }
        // Removed by another thread while the batch may still hold them.
        std::thread remover([] {
            for (int i = 0; i < file_count; i += 10) remove_file(name_of(i), true);
        });
        remover.join();
        for (int n = 0; n < 500 && reads.load() < 4 * file_count; ++n)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        handing = false;
        for (std::thread& t : others) t.join();
        batch.close();
        for (int n = 0; n < 1000 && !batch.finished(); ++n) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(batch.finished());
        EXPECT_TRUE(batch.succeeded());
        EXPECT_TRUE(batch.unwritten().empty());
    }
    EXPECT_EQ(wrong.load(), 0);
    for (int i = 0; i < file_count; ++i) {
        const str text = read_file(name_of(i), true);
        if (i % 10 == 0)
            EXPECT_FALSE(path_exists(name_of(i))) << i;
        else
            EXPECT_EQ(std::string(text.view()), contents_of(i, rounds - 1)) << i;
    }
}
