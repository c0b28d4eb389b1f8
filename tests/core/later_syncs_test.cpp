// The syncs that durable passes leave for later: what is synced after the
// pass, in which order, each once, and everything before a stop.
#include "core/later_syncs.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/file.h"
#include "core/named_mutex.h"
#include "tests/fsync_record.h"
#include "tests/test_thread.h"
#include "tests/test_util.h"

namespace {
std::string working_directory() {
    char cwd[PATH_MAX];
    return getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" : std::string();
}

// What was synced, the working directory taken off.
std::vector<std::string> synced_here() {
    const std::string here = working_directory();
    std::vector<std::string> out;
    for (const std::string& p : fsync_record()) out.push_back(p.rfind(here, 0) == 0 ? p.substr(here.size()) : p);
    return out;
}

// Each case leaves the process as it found it: locking as it was, nothing
// recorded or held, and the syncs' thread (which a case with locking on
// may start) ended, so that a case with locking off, after it in one
// process, finds no thread to leave its syncs to.
class later_syncs : public testing::Test {
protected:
    void TearDown() override {
        EXPECT_TRUE(wait_for_left_syncs(10000));
        fsync_recording = false;
        fsync_held = nullptr;
        EXPECT_TRUE(comes_true([] { return !thread_named("file-sync"); })) << "the syncs' thread did not end";
        locking_disabled = locking_before_;
    }
    const bool locking_before_ = locking_disabled;
};
}  // namespace

// A pass that leaves its syncs waits for none: its new files and appends
// are synced after it, then the folders that got new names, each once.  A
// file older than the pass is still synced before its rename; a file
// removed since needs nothing.
TEST_F(later_syncs, a_pass_leaves_its_files_and_then_its_folders) {
    locking_disabled = false;  // as after start-up: the syncs have a thread of their own
    ASSERT_TRUE(append_file(str("s"), str("l/j.bin")));
    ASSERT_TRUE(write_file(str("0"), str("l/0.xml")));
    ASSERT_TRUE(wait_for_left_syncs(10000));
    fsync_record().clear();
    fsync_record_threads().clear();
    fsync_recording = true;
    std::vector<std::string> during;
    {
        durable_writes pass(nullptr, durable_end::leaves_syncs);
        ASSERT_TRUE(write_file(str("1"), str("l/1.xml")));
        ASSERT_TRUE(write_file(str("1 again"), str("l/1.xml")));
        ASSERT_TRUE(append_file_by_pass(str("r"), str("l/j.bin")));
        ASSERT_TRUE(append_file_by_pass(str("r"), str("l/j.bin")));
        ASSERT_TRUE(write_file(str("gone"), str("l/gone.xml")));
        ASSERT_TRUE(write_file(str("0 again"), str("m/0.xml")));
        ASSERT_TRUE(write_file(str("0 again"), str("l/0.xml")));  // older than the pass
        during = synced_here();
    }
    remove_file(str("l/gone.xml"), true);
    ASSERT_TRUE(wait_for_left_syncs(10000));
    fsync_recording = false;
    ASSERT_EQ(during.size(), 1u) << testing::PrintToString(during);
    EXPECT_EQ(during[0].rfind("l/.0.xml.", 0), 0u) << during[0];
    const std::vector<std::string> all = synced_here();
    std::vector<std::string> after(all.begin() + 1, all.end());
    // "l/gone.xml" may have gone before the thread came to it.
    std::erase(after, "l/gone.xml");
    EXPECT_EQ(after, (std::vector<std::string>{"l/1.xml", "m/0.xml", "l/j.bin", "l", "m"}));
    // Only the older file's sync was the caller's.
    EXPECT_EQ(fsync_record_threads().size(), all.size());
    for (size_t i = 1; i < fsync_record_threads().size(); ++i) EXPECT_EQ(fsync_record_threads()[i], "file-sync") << i;
    EXPECT_EQ(text(read_file(str("l/1.xml"), true)), "1 again");
    EXPECT_EQ(text(read_file(str("l/j.bin"), true)), "srr");
}

// Before a stop: what waits and what the pass open on the thread wrote so
// far are synced on the calling thread, and nothing waits afterwards.
TEST_F(later_syncs, a_stop_syncs_what_the_open_pass_wrote) {
    locking_disabled = false;
    ASSERT_TRUE(wait_for_left_syncs(10000));
    fsync_record().clear();
    fsync_recording = true;
    {
        durable_writes pass(nullptr, durable_end::leaves_syncs);
        ASSERT_TRUE(write_file(str("b"), str("n/b.xml")));
        sync_left_files();
        EXPECT_EQ(synced_here(), (std::vector<std::string>{"n/b.xml", "n"}));
        EXPECT_TRUE(wait_for_left_syncs(0));
    }
    fsync_recording = false;
    EXPECT_EQ(synced_here(), (std::vector<std::string>{"n/b.xml", "n"}));
}

// A stop while the thread syncs a file: the caller leaves the file's folder
// to the thread, which syncs it after the file, as always.
TEST_F(later_syncs, a_stop_beside_the_thread_syncs_the_folder_after_its_file) {
    locking_disabled = false;
    ASSERT_TRUE(wait_for_left_syncs(10000));
    fsync_record().clear();
    fsync_recording = true;
    fsync_held = "/o/c.xml";
    {
        durable_writes pass(nullptr, durable_end::leaves_syncs);
        ASSERT_TRUE(write_file(str("c"), str("o/c.xml")));
    }
    ASSERT_TRUE(comes_true([] { return fsyncs_waiting == 1; })) << "the thread syncs the file";
    std::thread release = test_thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        fsync_held = nullptr;
    });
    sync_left_files();
    release.join();
    fsync_recording = false;
    EXPECT_EQ(synced_here(), (std::vector<std::string>{"o/c.xml", "o"}));
    EXPECT_TRUE(wait_for_left_syncs(0));
}

// While the process runs on one thread, with locking off, a pass's left
// syncs are the caller's: a thread then would free their bytes beside it
// in the unlocked string pools.
TEST_F(later_syncs, with_locking_off_the_caller_syncs_what_a_pass_leaves) {
    ASSERT_TRUE(locking_disabled);
    fsync_record().clear();
    fsync_record_threads().clear();
    fsync_recording = true;
    std::string thread(16, '\0');
    pthread_getname_np(pthread_self(), thread.data(), thread.size());
    thread.resize(thread.find('\0'));
    {
        durable_writes pass(nullptr, durable_end::leaves_syncs);
        ASSERT_TRUE(write_file(str("1"), str("o/1.xml")));
    }
    fsync_recording = false;
    EXPECT_EQ(synced_here(), (std::vector<std::string>{"o/1.xml", "o"}));
    EXPECT_EQ(fsync_record_threads(), std::vector<std::string>(2, thread));
    EXPECT_TRUE(wait_for_left_syncs(0));
}
