// The syncs that durable passes leave for later: what waits, in which
// order, each once, and the sync of everything before a stop.
#include "core/later_syncs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "core/file.h"
#include "tests/fsync_record.h"
#include "tests/test_util.h"

namespace {
std::string working_directory() {
    char cwd[PATH_MAX];
    return getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" : std::string();
}

// Takes and syncs everything that waits: the paths, in the order synced.
std::vector<std::string> sync_what_waits() {
    std::vector<std::string> taken;
    left_sync next;
    while (take_left_sync(next)) {
        taken.push_back(next.path);
        EXPECT_EQ(sync_left(next), 0) << next.path;
    }
    return taken;
}
}  // namespace

// Two passes that leave their syncs: while they run only the file older
// than the second one is synced (before its rename); afterwards their new
// files and appends wait in the order first left, each once, and then the
// folders that got new names.  A file removed since needs nothing.
TEST(later_syncs, passes_leave_their_files_and_then_their_folders_each_once) {
    ASSERT_FALSE(syncs_left());
    ASSERT_TRUE(append_file(str("s"), str("l/j.bin")));
    fsync_record().clear();
    fsync_recording = true;
    {
        durable_writes pass(nullptr, durable_end::leaves_syncs);
        ASSERT_TRUE(write_file(str("1"), str("l/1.xml")));
        ASSERT_TRUE(append_file_by_pass(str("r"), str("l/j.bin")));
    }
    EXPECT_TRUE(fsync_record().empty()) << testing::PrintToString(fsync_record());
    {
        durable_writes pass(nullptr, durable_end::leaves_syncs);
        ASSERT_TRUE(write_file(str("2"), str("l/2.xml")));
        ASSERT_TRUE(write_file(str("gone"), str("l/gone.xml")));
        ASSERT_TRUE(append_file_by_pass(str("r"), str("l/j.bin")));
    }
    {
        durable_writes pass(nullptr, durable_end::leaves_syncs);
        ASSERT_TRUE(write_file(str("1 again"), str("l/1.xml")));  // older than this pass: synced before its rename
    }
    fsync_recording = false;
    ASSERT_EQ(fsync_record().size(), 1u);
    EXPECT_NE(fsync_record()[0].find("/l/.1.xml."), std::string::npos) << fsync_record()[0];
    remove_file(str("l/gone.xml"), true);
    EXPECT_TRUE(syncs_left());
    EXPECT_EQ(sync_what_waits(), (std::vector<std::string>{"l/1.xml", "l/j.bin", "l/2.xml", "l/gone.xml", "l/"}));
    EXPECT_FALSE(syncs_left());
    EXPECT_EQ(text(read_file(str("l/1.xml"), true)), "1 again");
}

// Before a stop: what waits and what the pass open on the thread wrote so
// far are synced, files first; nothing waits afterwards.
TEST(later_syncs, a_stop_syncs_what_waits_and_the_open_pass) {
    const std::string here = working_directory();
    {
        durable_writes pass(nullptr, durable_end::leaves_syncs);
        ASSERT_TRUE(write_file(str("a"), str("m/a.xml")));
    }
    fsync_record().clear();
    fsync_recording = true;
    {
        durable_writes pass(nullptr, durable_end::leaves_syncs);
        ASSERT_TRUE(write_file(str("b"), str("n/b.xml")));
        sync_left_files();
        EXPECT_FALSE(syncs_left());
    }
    fsync_recording = false;
    EXPECT_EQ(fsync_record(), (std::vector<std::string>{here + "m/a.xml", here + "n/b.xml", here + "m", here + "n"}));
    EXPECT_FALSE(syncs_left());
}
