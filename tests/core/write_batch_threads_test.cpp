// A write batch between threads: one thread hands it files while the
// batch's own thread writes them and other threads read, list and remove
// them.  Each thread makes its own strings of what the batch holds, which
// ThreadSanitizer watches here.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/file.h"
#include "core/serving_writer.h"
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

// The serving writer between threads: answers handed over one after
// another while its thread commits them in rounds, other threads read and
// list their files, and another writes some of them itself, which first
// commits what the writer holds of them on its own thread.  Every answer
// is settled; only the answers with a file that cannot be written fail,
// each whole; the rest are on the disk.
TEST(write_batch_threads, the_serving_writer_commits_answers_beside_readers_and_writers) {
    locking_disabled = false;
    ASSERT_TRUE(write_file(str("a file"), str("s/file")));
    constexpr int answers = 40;
    std::atomic<bool> serving{true};
    std::atomic<int> wrong{0};
    serving_writer batch;
    std::vector<std::thread> others;
    others.emplace_back([&] {
        while (serving.load()) {
            // A file reads whole or not at all, never half replaced.
            for (int i = 0; i < 20; ++i) {
                const str text = read_file(str("s/%d.xml", format_arg_int(i)), true);
                if (!text.empty() && !text.view().starts_with("answer")) ++wrong;
            }
            std::vector<dir_entry> listed;
            read_directory_names(listed, str("s"));
        }
    });
    others.emplace_back([&] {
        for (int n = 0; serving.load(); ++n)
            write_file(str("answer of the other thread"), str("s/%d.xml", format_arg_int(n % 20)));
    });
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    for (int a = 0; a < answers; ++a) {
        const uint64_t first = batch.handed() + 1;
        {
            serving_writer_scope scope(batch);
            if (a % 10 == 9) {
                ASSERT_TRUE(write_file(str("own"), str("s/own%d.xml", format_arg_int(a))));
                ASSERT_TRUE(write_file(str("x"), str("s/file/under.xml")));
            } else {
                for (int k = 0; k < 3; ++k)
                    ASSERT_TRUE(
                        write_file(str("answer %d", format_arg_int(a)), str("s/%d.xml", format_arg_int((a + k) % 20))));
                ASSERT_TRUE(append_file(str("+"), str("s/log.bin")));
            }
        }
        ranges.emplace_back(first, batch.handed());
        if (a % 10 == 9) {
            // The failed file is undone (here: nothing in memory to undo).
            while (batch.settled() < batch.handed()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            for (const str& path : batch.take_unsaved()) batch.undone(path);
        }
    }
    for (int n = 0; n < 3000 && batch.settled() < batch.handed(); ++n)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    serving = false;
    for (std::thread& t : others) t.join();
    ASSERT_EQ(batch.settled(), batch.handed());
    for (int a = 0; a < answers; ++a) {
        const int error = batch.failure_between(ranges[a].first, ranges[a].second);
        EXPECT_EQ(error, a % 10 == 9 ? ENOTDIR : 0) << "answer " << a;
        if (a % 10 == 9) {
            EXPECT_FALSE(path_exists(str("s/own%d.xml", format_arg_int(a)))) << a;
        }
    }
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(read_file(str("s/log.bin"), true).length(), answers - answers / 10);
    batch.close();
    for (int n = 0; n < 1000 && !batch.finished(); ++n) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(batch.finished());
}

// A thread beside the serving one that lists a folder, or settles a file,
// that an answer still open holds waits for that answer's round: were the
// file committed alone at once, it would stay on the disk when a later
// file of its answer fails, and the refused answer would leave it.
TEST(write_batch_threads, a_reader_beside_an_open_answer_waits_for_it_and_its_refusal_leaves_nothing) {
    locking_disabled = false;
    struct reader_case {
        const char* folder;
        void (*read)(const str& folder);
    };
    const reader_case cases[] = {
        {"beside_list", [](const str& folder) {
             std::vector<dir_entry> listed;
             read_directory_names(listed, folder);
         }},
        {"beside_settle", [](const str& folder) { settle_batched_file(str("%s/own.xml", format_arg_str(folder))); }},
    };
    for (const reader_case& c : cases) {
        SCOPED_TRACE(c.folder);
        const str folder(c.folder);
        ASSERT_TRUE(write_file(str("a file"), str("%s/file", format_arg_str(folder))));
        serving_writer writer;
        const uint64_t first = writer.handed() + 1;
        std::atomic<bool> read{false};
        std::thread beside;
        {
            serving_writer_scope scope(writer);
            ASSERT_TRUE(write_file(str("own"), str("%s/own.xml", format_arg_str(folder))));
            beside = std::thread([&] {
                c.read(folder);
                read = true;
            });
            // Committed alone, the file would be settled at once: the
            // reader has this long to do that, and must not.
            for (int n = 0; n < 50 && writer.settled() < first; ++n)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_LT(writer.settled(), first);
            EXPECT_FALSE(read.load());
            ASSERT_TRUE(write_file(str("x"), str("%s/file/under.xml", format_arg_str(folder))));
        }
        beside.join();
        for (int n = 0; n < 1000 && writer.settled() < writer.handed(); ++n)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(writer.settled(), writer.handed());
        EXPECT_EQ(writer.failure_between(first, writer.handed()), ENOTDIR);
        EXPECT_FALSE(path_exists(str("%s/own.xml", format_arg_str(folder))));
        for (const str& path : writer.take_unsaved()) writer.undone(path);
        writer.close();
        for (int n = 0; n < 1000 && !writer.finished(); ++n)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(writer.finished());
    }
}
