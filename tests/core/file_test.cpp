// Whole-file access: reading, replacing, appending, listing, and the checks
// on names that come from outside.
#include "core/file.h"
#include "core/serving_writer.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <thread>

#include "core/file_work.h"
#include "core/format.h"
#include "core/later_syncs.h"
#include "core/log.h"
#include "core/named_mutex.h"
#include "core/str_pool.h"
#include "tests/file_size_limit.h"
#include "tests/fsync_record.h"
#include "tests/test_util.h"

namespace {

// The files of a directory, "." and ".." excepted, sorted.
std::vector<std::string> names_in(const char* dir) {
    std::vector<dir_entry> list;
    read_directory(list, str(dir));
    std::vector<std::string> names;
    for (const dir_entry& e : list) names.emplace_back(e.name.view());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(file, read_missing_empty_and_special_files) {
    logging_active = true;
    set_log_length(-1);
    clear_log();
    set_log_level(log_category::general, str("9"));
    EXPECT_TRUE(read_file(str("missing.txt"), false).empty());
    EXPECT_TRUE(read_file(str(""), false).empty());
    // An open failure is never logged.
    log_lock.lock("test", 1);
    EXPECT_EQ(log_entries_size(), 0);
    log_lock.unlock("test", 2);

    ASSERT_TRUE(write_file(str(""), str("empty.txt")));
    EXPECT_TRUE(read_file(str("empty.txt"), false).empty());
    EXPECT_FALSE(file_exists(str("empty.txt")));

    // /proc files report size 0 and are read to their end.
    str status = read_file(str("/proc/self/status"), false);
    EXPECT_GT(status.length(), 100);
    EXPECT_GE(status.find(str("Name:")), 0);
}

TEST(file, write_creates_directories_and_backslashes_land_alike) {
    ASSERT_TRUE(write_file(str("one"), str("a/b/c.txt")));
    EXPECT_TRUE(is_directory(str("a")));
    EXPECT_TRUE(is_directory(str("a/b")));
    EXPECT_EQ(text(read_file(str("a/b/c.txt"), false)), "one");
    ASSERT_TRUE(write_file(str("two"), str("a\\b\\c.txt")));
    EXPECT_EQ(text(read_file(str("a/b/c.txt"), false)), "two");
    EXPECT_EQ(file_size(str("a\\b\\c.txt")), 3);
    EXPECT_TRUE(file_exists(str("a/b/c.txt")));
    EXPECT_FALSE(is_directory(str("a/b/c.txt")));
    EXPECT_GT(file_mtime(str("a/b/c.txt")), 1600000000);
    // No temporary file stays behind.
    EXPECT_EQ(names_in("a/b"), std::vector<std::string>{"c.txt"});

    make_parent_directories(str("/tmp/../tmp/x/y/z"));
    make_parent_directories(str("p//q///r"));
    EXPECT_TRUE(is_directory(str("p/q")));
    EXPECT_FALSE(is_directory(str("p/q/r")));
}

TEST(file, write_empty_truncates_and_large_data_is_complete) {
    ASSERT_TRUE(write_file(str("old contents"), str("f.txt")));
    ASSERT_TRUE(write_file(str(""), str("f.txt")));
    EXPECT_EQ(file_size(str("f.txt")), 0);

    // More than one write piece.
    str big(static_cast<unsigned char>('x'), 600000);
    big.set_at(599999, 'y');
    ASSERT_TRUE(write_file(big, str("big.bin")));
    str back = read_file(str("big.bin"), false);
    EXPECT_EQ(back.length(), 600000);
    EXPECT_TRUE(back.equals(big));
}

TEST(file, write_keeps_permissions_and_follows_links) {
    ASSERT_TRUE(write_file(str("secret"), str("key.pem")));
    chmod("key.pem", 0600);
    ASSERT_TRUE(write_file(str("new secret"), str("key.pem")));
    struct stat st;
    ASSERT_EQ(stat("key.pem", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    ASSERT_TRUE(write_file(str("target"), str("real/file.txt")));
    ASSERT_EQ(symlink("real/file.txt", "link.txt"), 0);
    ASSERT_TRUE(write_file(str("through the link"), str("link.txt")));
    struct stat ls;
    ASSERT_EQ(lstat("link.txt", &ls), 0);
    EXPECT_TRUE(S_ISLNK(ls.st_mode));
    EXPECT_EQ(text(read_file(str("real/file.txt"), false)), "through the link");
}

// A write that fails part way (the file-size limit stands in for a full
// disk) returns false, logs, and leaves the old contents in place.
TEST(file, failed_write_keeps_the_old_file) {
    logging_active = true;
    set_log_length(-1);
    set_log_level(log_category::general, str("1"));
    ASSERT_TRUE(write_file(str("the old contents"), str("row.xml")));

    file_size_limit small(4096);
    ASSERT_TRUE(small.set());
    EXPECT_FALSE(write_file(str(static_cast<unsigned char>('n'), 100000), str("row.xml")));
    EXPECT_EQ(text(read_file(str("row.xml"), false)), "the old contents");
    EXPECT_EQ(names_in("."), std::vector<std::string>{"row.xml"});

    log_lock.lock("test", 1);
    ASSERT_GE(log_entries_size(), 1);
    EXPECT_EQ(text(global_log().entries.back().text), "Could not write row.xml: File too large");
    log_lock.unlock("test", 2);

    // Appending may leave part of the data, and says so.
    EXPECT_FALSE(append_file(str(static_cast<unsigned char>('a'), 100000), str("log.txt")));
}

// A durable pass syncs every file it replaces (or appends to) before the
// rename makes it count; the files new to the pass (however often the pass
// rewrites them, whatever an inner pass made, by the name a rename gave
// them) each once by their names when it ends, and then each folder it
// wrote into once, however many files went there.  Writes outside a pass
// sync nothing.
TEST(file, a_durable_pass_syncs_its_files_and_then_each_folder_once) {
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    const std::string here = std::string(cwd) + "/";
    fsync_record().clear();
    fsync_recording = true;
    ASSERT_TRUE(write_file(str("outside"), str("t/0.xml")));
    std::vector<std::string> during;
    {
        durable_writes pass;
        ASSERT_TRUE(write_file(str("1"), str("t/1.xml")));
        ASSERT_TRUE(write_file(str("2"), str("t/2.xml")));
        ASSERT_TRUE(write_file(str("2 again"), str("t/2.xml")));
        ASSERT_TRUE(write_file(str("7"), str("t/index.txt")));
        ASSERT_TRUE(write_file(str("0 again"), str("t/0.xml")));
        {
            durable_writes inner;
            ASSERT_TRUE(write_file(str("x"), str("u/1.xml")));
        }
        ASSERT_TRUE(write_file(str("moved"), str("t/3.xml")));
        rename_file(str("t/3.xml"), str("t/4.xml"));
        ASSERT_TRUE(append_file(str("j"), str("t/index/0.bin")));
        during = fsync_record();
    }
    fsync_recording = false;
    // The file older than the pass while it still had its temporary name,
    // beside the target; the appended one under its own.
    ASSERT_EQ(during.size(), 2u) << testing::PrintToString(during);
    EXPECT_EQ(during[0].rfind(here + "t/.0.xml.", 0), 0u) << during[0];
    EXPECT_TRUE(during[0].ends_with(".tmp")) << during[0];
    EXPECT_EQ(during[1], here + "t/index/0.bin");
    std::vector<std::string> at_end(fsync_record().begin() + static_cast<long>(during.size()), fsync_record().end());
    EXPECT_EQ(at_end,
              (std::vector<std::string>{here + "t/1.xml", here + "t/2.xml", here + "t/4.xml", here + "t/index.txt",
                                        here + "u/1.xml", here + "t", here + "u", here + "t/index"}));
    EXPECT_EQ(text(read_file(str("t/2.xml"), true)), "2 again");
    EXPECT_EQ(text(read_file(str("t/0.xml"), true)), "0 again");
}

// Appends to files that exist change no folder.  One by the pass syncs its
// file once when the pass ends, however many appends it took; a plain one
// syncs before it returns; a file removed since is passed over.
TEST(file, appends_sync_their_file_and_by_the_pass_once_at_its_end) {
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    const std::string here = std::string(cwd) + "/";
    for (const char* name : {"j/0.bin", "j/1.bin", "j/gone.bin"}) ASSERT_TRUE(append_file(str("s"), str(name)));
    fsync_record().clear();
    fsync_recording = true;
    std::vector<std::string> during;
    {
        durable_writes pass;
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(append_file_by_pass(str("r"), str("j/0.bin")));
        ASSERT_TRUE(append_file(str("r"), str("j/1.bin")));
        ASSERT_TRUE(append_file_by_pass(str("r"), str("j/gone.bin")));
        remove_file(str("j/gone.bin"), true);
        during = fsync_record();
    }
    fsync_recording = false;
    EXPECT_EQ(during, std::vector<std::string>{here + "j/1.bin"});
    EXPECT_EQ(fsync_record(), (std::vector<std::string>{here + "j/1.bin", here + "j/0.bin"}));
    EXPECT_EQ(text(read_file(str("j/0.bin"), true)), "srrr");
}

// A batch's work runs on the file-work threads only once the process runs
// its threads and takes its locks, as after start-up.  A case leaves the
// process as it found it: once its batches' work has ended, the locks go
// back to what they were, so that a case of the start-up after it in one
// process still finds them off.
struct write_batch_thread : testing::Test {
    void SetUp() override { locking_disabled = false; }
    void TearDown() override {
        EXPECT_TRUE(comes_true(file_work_idle)) << "a batch's file work did not end";
        locking_disabled = locking_before_;
    }
    const bool locking_before_ = locking_disabled;
};

// While start-up runs on one thread, without locks, a batch makes no
// thread of its own: the caller writes its files in place, unsynced, and
// the close syncs them.
TEST(file, a_write_batch_of_the_start_up_writes_in_place) {
    ASSERT_TRUE(locking_disabled);
    fsync_record().clear();
    fsync_recording = true;
    write_batch batch;
    const int renames_before = renames_here;
    {
        write_batch_scope scope(batch);
        ASSERT_TRUE(write_file(str("1"), str("s/1.xml")));
    }
    EXPECT_EQ(renames_here - renames_before, 1);
    EXPECT_EQ(batch.waiting(), 0);
    EXPECT_FALSE(batch.finished());
    batch.close();
    fsync_recording = false;
    EXPECT_TRUE(batch.succeeded());
    ASSERT_EQ(fsync_record().size(), 1u) << testing::PrintToString(fsync_record());
    EXPECT_EQ(fsync_record()[0].rfind("syncfs ", 0), 0u);
    EXPECT_EQ(text(read_file(str("s/1.xml"), true)), "1");
}

// Inside a write batch the files go to the batch's work on the file-work
// threads: the caller replaces none of them and its durable pass syncs
// none of them.  The work syncs a file older than the batch before its
// rename, leaves the files the batch creates (and their rewrites) to the
// one sync of the file system at the end, and the batch finishes once that
// has returned.  Appends and a file with a mode are written at once, as
// outside a batch.
TEST_F(write_batch_thread, a_write_batch_writes_its_files_on_a_thread_and_syncs_them_once) {
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    const std::string here = std::string(cwd) + "/";
    ASSERT_TRUE(write_file(str("old"), str("b/old.xml")));
    ASSERT_TRUE(write_file(str("log"), str("c/log.bin")));
    fsync_record().clear();
    fsync_record_threads().clear();
    fsync_recording = true;
    // The work waits at its first file until the pass has ended.
    rename_held = "b/1.xml";
    std::vector<std::string> in_pass;
    {
        write_batch batch;
        {
            durable_writes pass;
            const int renames_before = renames_here;
            {
                write_batch_scope scope(batch);
                ASSERT_TRUE(write_file(str("1"), str("b/1.xml")));
                ASSERT_TRUE(write_file(str("1 again"), str("b/1.xml")));
                ASSERT_TRUE(write_file(str("2"), str("n/2.xml")));
                ASSERT_TRUE(write_file(str("old again"), str("b/old.xml")));
                ASSERT_TRUE(append_file(str("+"), str("c/log.bin")));
                ASSERT_TRUE(append_file_by_pass(str("+"), str("c/log.bin")));
                ASSERT_TRUE(write_file_mode(str("s"), str("s/secret"), 0600));
            }
            EXPECT_EQ(renames_here - renames_before, 1) << "the caller replaced a file of the batch";
            ASSERT_TRUE(write_file(str("3"), str("b/3.xml")));
        }
        {
            std::lock_guard<std::mutex> hold(fsync_record_lock());
            in_pass = fsync_record();
        }
        rename_held = nullptr;
        EXPECT_FALSE(batch.closed());
        batch.close();
        ASSERT_TRUE(comes_true([&] { return batch.finished(); }));
        EXPECT_TRUE(batch.succeeded());
        EXPECT_TRUE(batch.unwritten().empty());
    }
    fsync_recording = false;
    const std::vector<std::string> prefixes = {here + "s/.secret.", here + "b/3.xml", here + "s", here + "b"};
    ASSERT_EQ(in_pass.size(), prefixes.size()) << testing::PrintToString(fsync_record());
    for (size_t i = 0; i < prefixes.size(); ++i) EXPECT_EQ(in_pass[i].rfind(prefixes[i], 0), 0u) << in_pass[i];
    const std::vector<std::string> all = fsync_record();
    EXPECT_EQ(std::count_if(all.begin(), all.end(),
                            [&](const std::string& p) { return p.rfind(here + "b/.old.xml.", 0) == 0; }),
              1)
        << testing::PrintToString(all);
    for (const std::string& path : all) {
        EXPECT_EQ(path.find("/b/.1.xml."), std::string::npos) << path;
        EXPECT_EQ(path.find("/n/.2.xml."), std::string::npos) << path;
    }
    EXPECT_EQ(all.back(), "syncfs " + std::string(cwd));
    // Every sync after the pass's own was the batch's, on the file work.
    ASSERT_EQ(fsync_record_threads().size(), all.size());
    for (size_t i = in_pass.size(); i < all.size(); ++i) EXPECT_EQ(fsync_record_threads()[i], "file-work") << all[i];
    EXPECT_EQ(text(read_file(str("b/1.xml"), true)), "1 again");
    EXPECT_EQ(text(read_file(str("n/2.xml"), true)), "2");
    EXPECT_EQ(text(read_file(str("b/old.xml"), true)), "old again");
    EXPECT_EQ(text(read_file(str("c/log.bin"), true)), "log++");
}

// A batch lives on until its work has ended, however soon its owner is
// gone: here the batch is closed and destroyed while its work syncs one
// file and another thread, which settles a second file, writes that one
// itself (held at its rename).  The work's step then finds the second
// file still being written and ends; the batch must outlive it until the
// other thread is done and the last step has synced (AddressSanitizer
// sees a use after it was freed).
TEST_F(write_batch_thread, a_batch_outlives_its_owner_while_another_thread_writes_its_file) {
    ASSERT_TRUE(write_file(str("old"), str("o/0.xml")));
    fsync_held = ".tmp";     // the older file's sync before its rename
    rename_held = "o/1.xml";  // the other thread's rename of the new file
    std::thread other;
    {
        write_batch batch;
        {
            write_batch_scope scope(batch);
            ASSERT_TRUE(write_file(str("0"), str("o/0.xml")));
            ASSERT_TRUE(write_file(str("1"), str("o/1.xml")));
        }
        ASSERT_TRUE(comes_true([] { return fsyncs_waiting == 1; })) << "the batch's work did not sync its file";
        other = std::thread([] { settle_batched_file(str("o/1.xml")); });
        ASSERT_TRUE(comes_true([] { return renames_waiting == 1; })) << "the other thread did not write its file";
        batch.close();
    }
    fsync_held = nullptr;
    ASSERT_TRUE(comes_true(file_work_idle)) << "the batch's step did not end";
    rename_held = nullptr;
    other.join();
    ASSERT_TRUE(comes_true(file_work_idle));
    EXPECT_EQ(text(read_file(str("o/0.xml"), true)), "0");
    EXPECT_EQ(text(read_file(str("o/1.xml"), true)), "1");
}

// The serving writer (a batch of durable files), as the disk sees its
// answer: the answer's files are written beside their targets and synced,
// its append synced, and only then are they renamed and their folder
// synced, once; the answer is settled after that folder's sync, so a held
// sync of the folder holds the answer, and every sync is made on the
// file-work threads, never the serving thread's.  A file
// with a mode goes to the writer too.
TEST_F(write_batch_thread, the_serving_writer_settles_an_answer_once_its_files_and_folder_are_synced) {
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    const std::string here = std::string(cwd) + "/";
    ASSERT_TRUE(write_file(str("old"), str("d/old.xml")));
    ASSERT_TRUE(write_file(str("log"), str("d/log.bin")));
    ASSERT_TRUE(write_file(str("gone"), str("d/gone.xml")));
    fsync_record().clear();
    fsync_record_threads().clear();
    fsync_recording = true;
    fsync_held = "/d";  // the folder's sync takes its time
    serving_writer batch;
    const int renames_before = renames_here;
    {
        durable_writes pass;  // as the serving thread's
        serving_writer_scope scope(batch);
        ASSERT_TRUE(write_file(str("new"), str("d/new.xml")));
        ASSERT_TRUE(write_file(str("old again"), str("d/old.xml")));
        ASSERT_TRUE(write_file_mode(str("secret"), str("d/secret"), 0600));
        ASSERT_TRUE(append_file(str("+"), str("d/log.bin")));
        remove_file(str("d/gone.xml"), true);
    }
    EXPECT_EQ(renames_here, renames_before) << "the serving thread replaced a file";
    EXPECT_EQ(batch.handed(), 5u);
    ASSERT_TRUE(comes_true([] { return fsyncs_waiting == 1; })) << "the folder's sync did not begin";
    EXPECT_EQ(batch.settled(), 0u) << "the answer was settled before its folder was synced";
    EXPECT_EQ(text(read_file(str("d/old.xml"), true)), "old again");
    fsync_held = nullptr;
    ASSERT_TRUE(comes_true([&] { return batch.settled() == 5; }));
    fsync_recording = false;
    EXPECT_EQ(batch.failure_between(1, 5), 0);
    std::vector<std::string> synced;
    for (const std::string& p : fsync_record()) synced.push_back(p.rfind(here, 0) == 0 ? p.substr(here.size()) : p);
    // Three new contents and the append, in any order, then the folder, once.
    ASSERT_EQ(synced.size(), 5u) << testing::PrintToString(synced);
    EXPECT_EQ(synced.back(), "d");
    for (const char* file : {"d/.new.xml.", "d/.old.xml.", "d/.secret.", "d/log.bin"})
        EXPECT_EQ(std::count_if(synced.begin(), synced.end() - 1,
                                [&](const std::string& p) { return p.rfind(file, 0) == 0; }),
                  1)
            << file << " in " << testing::PrintToString(synced);
    for (const std::string& thread : fsync_record_threads())
        EXPECT_EQ(thread, "file-work") << "synced on " << thread;
    EXPECT_EQ(text(read_file(str("d/new.xml"), true)), "new");
    EXPECT_EQ(text(read_file(str("d/log.bin"), true)), "log+");
    struct stat st;
    ASSERT_EQ(stat("d/secret", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(path_exists(str("d/gone.xml")));
    batch.close();
}

// The syncs of a round go side by side: while the sync of "k/held" waits
// (as on a busy disk), the others are made by the file-work threads and
// the caller; the call returns once the last has, with each descriptor's
// error in the order given (EBADF for a descriptor that is none).
TEST_F(write_batch_thread, the_syncs_of_a_round_are_made_side_by_side) {
    std::vector<int> descriptors;
    for (const char* name : {"k/held", "k/b", "k/c", "k/d"}) {
        ASSERT_TRUE(write_file(str("x"), str(name)));
        descriptors.push_back(open(name, O_RDONLY));
        ASSERT_GE(descriptors.back(), 0);
    }
    descriptors.push_back(-1);
    fsync_record().clear();
    fsync_recording = true;
    fsync_held = "/k/held";
    std::vector<int> errors;
    std::thread round([&] { errors = sync_side_by_side(descriptors); });
    ASSERT_TRUE(comes_true([] {
        std::lock_guard<std::mutex> hold(fsync_record_lock());
        return fsync_record().size() >= 3;
    })) << "the other syncs waited for the held one";
    // The held one may begin after the others ended (its thread ran last).
    EXPECT_TRUE(comes_true([] { return fsyncs_waiting == 1; })) << "the held sync did not begin";
    fsync_held = nullptr;
    round.join();
    fsync_recording = false;
    EXPECT_EQ(errors, (std::vector<int>{0, 0, 0, 0, EBADF}));
    EXPECT_TRUE(thread_named("file-work"));
    for (size_t i = 0; i + 1 < descriptors.size(); ++i) close(descriptors[i]);
}

namespace {
// The paths synced while recording below the folder, relative to the
// working directory, in order.
std::vector<std::string> synced_below(const std::string& folder) {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return {};
    const std::string here = std::string(cwd) + "/";
    std::vector<std::string> synced;
    std::lock_guard<std::mutex> hold(fsync_record_lock());
    for (const std::string& p : fsync_record())
        if (p.rfind(here + folder, 0) == 0) synced.push_back(p.substr(here.size()));
    return synced;
}

// An answer of one file, "p/first.xml", whose folder's sync is held: the
// answers handed over meanwhile wait for the next round.
void hold_the_writer(serving_writer& batch) {
    fsync_held = "/p";
    {
        serving_writer_scope scope(batch);
        ASSERT_TRUE(write_file(str("first"), str("p/first.xml")));
    }
    ASSERT_TRUE(comes_true([] { return fsyncs_waiting == 1; })) << "the first answer's folder sync did not begin";
}
}  // namespace

// Group commit: the answers that came while the writer synced go into its
// next round together, as a database's commit takes every transaction
// that waits.  Each file of the round is written once with its latest
// contents (eight answers rewrite "g/shared.xml": the last one's stays),
// each file and the file all eight appended to synced once, their folder
// once, and no answer of the round leaves before that folder's sync: then
// all leave together.  A replaced file's previous inode is kept, emptied,
// as the folder's spare temporary file and written as the next version.
TEST_F(write_batch_thread, the_answers_that_wait_are_committed_together_with_one_sync_per_file_and_folder) {
    ASSERT_TRUE(write_file(str("log"), str("g/log.bin")));
    ASSERT_TRUE(write_file(str("old"), str("g/shared.xml")));
    serving_writer batch;
    ASSERT_NO_FATAL_FAILURE(hold_the_writer(batch));
    const uint64_t first_answer = batch.handed();
    for (int n = 0; n < 8; ++n) {
        serving_writer_scope scope(batch);
        ASSERT_TRUE(write_file(str("row %d", format_arg_int(n)), str("g/%d.xml", format_arg_int(n))));
        ASSERT_TRUE(write_file(str("shared by %d", format_arg_int(n)), str("g/shared.xml")));
        ASSERT_TRUE(append_file(str("+"), str("g/log.bin")));
    }
    EXPECT_EQ(text(read_file(str("g/shared.xml"), true)), "shared by 7");
    fsync_record().clear();
    fsync_recording = true;
    fsync_held = "/g";  // the first answer goes on; the round's folder waits
    ASSERT_TRUE(comes_true([&] { return batch.settled() == first_answer; }));
    ASSERT_TRUE(comes_true([] { return fsyncs_waiting == 1; })) << "the round's folder sync did not begin";
    EXPECT_EQ(batch.settled(), first_answer) << "an answer left before its folder was synced";
    fsync_held = nullptr;
    ASSERT_TRUE(comes_true([&] { return batch.settled() == batch.handed(); }));
    fsync_recording = false;
    EXPECT_EQ(batch.failure_between(1, batch.handed()), 0);
    const std::vector<std::string> synced = synced_below("g");
    // Eight new files, the shared one, the append, then the folder.
    ASSERT_EQ(synced.size(), 11u) << testing::PrintToString(synced);
    EXPECT_EQ(synced.back(), "g");
    for (int n = 0; n < 8; ++n) {
        const std::string temporary = "g/." + std::to_string(n) + ".xml.";
        EXPECT_EQ(std::count_if(synced.begin(), synced.end(),
                                [&](const std::string& p) { return p.rfind(temporary, 0) == 0; }),
                  1)
            << temporary;
        EXPECT_EQ(text(read_file(str("g/%d.xml", format_arg_int(n)), true)), "row " + std::to_string(n));
    }
    EXPECT_EQ(std::count(synced.begin(), synced.end(), "g/log.bin"), 1);
    EXPECT_EQ(text(read_file(str("g/shared.xml"), true)), "shared by 7");
    EXPECT_EQ(text(read_file(str("g/log.bin"), true)), "log++++++++");
    // The previous "g/shared.xml" stays as the folder's spare temporary
    // file, and its inode is the next version's: no inode is freed and
    // made again for a rewritten row.
    const auto temporaries = [] {
        std::vector<std::string> found;
        for (const std::string& name : names_in("g"))
            if (is_temporary_file_name(str(name.c_str()))) found.push_back("g/" + name);
        return found;
    };
    const std::vector<std::string> spare = temporaries();
    ASSERT_EQ(spare.size(), 1u) << testing::PrintToString(names_in("g"));
    EXPECT_EQ(names_in("g").size(), 11u) << "a second name or a temporary file stayed";
    struct stat kept;
    ASSERT_EQ(stat(spare[0].c_str(), &kept), 0);
    EXPECT_EQ(kept.st_size, 0) << "the spare keeps the old file's bytes";
    {
        serving_writer_scope scope(batch);
        ASSERT_TRUE(write_file(str("shared again"), str("g/shared.xml")));
    }
    ASSERT_TRUE(comes_true([&] { return batch.settled() == batch.handed(); }));
    struct stat rewritten;
    ASSERT_EQ(stat("g/shared.xml", &rewritten), 0);
    EXPECT_EQ(rewritten.st_ino, kept.st_ino) << "the rewrite made a new inode";
    EXPECT_EQ(text(read_file(str("g/shared.xml"), true)), "shared again");
    EXPECT_EQ(temporaries().size(), 1u);
    // A stop removes the spares.
    write_held_files();
    EXPECT_TRUE(temporaries().empty()) << testing::PrintToString(temporaries());
    batch.close();
}

// A round that fails at a folder's sync refuses every answer with a file
// in that folder, whichever answer the file came from, and leaves none of
// them on the disk: the replaced file is back, the new ones lose their
// names, no temporary file or second name stays, and each is marked for
// the serving thread to undo.  An answer of the same round in another
// folder goes through.
TEST_F(write_batch_thread, a_folder_sync_that_fails_refuses_every_answer_of_the_round_in_that_folder) {
    ASSERT_TRUE(write_file(str("old"), str("q/old.xml")));
    serving_writer batch;
    ASSERT_NO_FATAL_FAILURE(hold_the_writer(batch));
    struct answer {
        std::vector<const char*> files;
        uint64_t first = 0, last = 0;
    } answers[] = {{{"q/a.xml", "q/old.xml"}}, {{"q/b.xml"}}, {{"r/c.xml"}}};
    for (answer& a : answers) {
        a.first = batch.handed() + 1;
        serving_writer_scope scope(batch);
        for (const char* file : a.files) ASSERT_TRUE(write_file(str("new"), str(file)));
        a.last = batch.handed();
    }
    fsync_failing = "/q";
    fsync_held = nullptr;
    ASSERT_TRUE(comes_true([&] { return batch.settled() == batch.handed(); }));
    fsync_failing = nullptr;
    EXPECT_EQ(batch.failure_between(answers[0].first, answers[0].last), EIO);
    EXPECT_EQ(batch.failure_between(answers[1].first, answers[1].last), EIO);
    EXPECT_EQ(batch.failure_between(answers[2].first, answers[2].last), 0);
    EXPECT_EQ(text(read_file(str("q/old.xml"), true)), "old");
    EXPECT_EQ(names_in("q"), std::vector<std::string>{"old.xml"});
    EXPECT_EQ(text(read_file(str("r/c.xml"), true)), "new");
    std::vector<std::string> unsaved;
    for (const str& path : batch.take_unsaved()) unsaved.push_back(text(path));
    std::sort(unsaved.begin(), unsaved.end());
    EXPECT_EQ(unsaved, (std::vector<std::string>{"q/a.xml", "q/b.xml", "q/old.xml"}));
    for (const str& path : {str("q/a.xml"), str("q/b.xml"), str("q/old.xml")}) batch.undone(path);
    batch.close();
}

// An answer with a file that cannot be written fails whole: none of its
// files replaces its target, the failure is told with its error, the file
// is marked for the serving thread to undo and held no more; until that is
// done, every change of it fails too (a later answer that writes it, and
// a write outside the writer), and so does the rest of that answer.  An
// answer beside it that touches none of it succeeds.
TEST_F(write_batch_thread, an_answer_with_a_file_that_fails_fails_whole) {
    ASSERT_TRUE(write_file(str("a file"), str("e/file")));
    ASSERT_TRUE(write_file(str("old"), str("e/old.xml")));
    serving_writer batch;
    {
        serving_writer_scope scope(batch);
        ASSERT_TRUE(write_file(str("new"), str("e/old.xml")));
        ASSERT_TRUE(write_file(str("x"), str("e/file/under.xml")));
    }
    {
        serving_writer_scope scope(batch);
        ASSERT_TRUE(write_file(str("b"), str("e/b.xml")));
    }
    ASSERT_TRUE(comes_true([&] { return batch.settled() == 3; }));
    EXPECT_EQ(batch.failure_between(1, 2), ENOTDIR);
    EXPECT_EQ(batch.failure_between(3, 3), 0);
    EXPECT_EQ(text(read_file(str("e/old.xml"), true)), "old") << "a file of the failed answer replaced its target";
    EXPECT_EQ(text(read_file(str("e/b.xml"), true)), "b");
    std::vector<std::string> unsaved;
    for (const str& path : batch.take_unsaved()) unsaved.push_back(text(path));
    std::sort(unsaved.begin(), unsaved.end());
    EXPECT_EQ(unsaved, (std::vector<std::string>{"e/file/under.xml", "e/old.xml"}));
    EXPECT_TRUE(batch.take_unsaved().empty()) << "each failed file is told once";
    {
        serving_writer_scope scope(batch);
        ASSERT_TRUE(write_file(str("c"), str("e/c.xml")));
        ASSERT_TRUE(write_file(str("y"), str("e/file/under.xml")));
    }
    ASSERT_TRUE(comes_true([&] { return batch.settled() == 5; }));
    EXPECT_EQ(batch.failure_between(4, 5), ENOTDIR);
    EXPECT_FALSE(path_exists(str("e/c.xml"))) << "the rest of an answer carrying the failed change was written";
    EXPECT_FALSE(write_file(str("z"), str("e/file/under.xml"))) << "written before the change was undone";
    ASSERT_EQ(unlink("e/file"), 0);
    EXPECT_FALSE(write_file(str("z"), str("e/file/under.xml")));
    batch.undone(str("e/file/under.xml"));
    batch.undone(str("e/old.xml"));
    EXPECT_TRUE(write_file(str("z"), str("e/file/under.xml")));
    batch.forget_failures_through(5);
    EXPECT_EQ(batch.failure_between(1, 5), 0);
    batch.close();
}

// A file is one file to a batch however its path begins: handed over as
// "./a/1.xml" (a restore joins its names to "."), it reads as "a/1.xml",
// is listed in "a" and is taken back by that name.
TEST_F(write_batch_thread, a_held_file_is_found_by_its_path_without_dot_slash) {
    rename_held = "a/1.xml";
    serving_writer batch;
    {
        serving_writer_scope scope(batch);
        ASSERT_TRUE(write_file(str("one"), str("./a/1.xml")));
        ASSERT_TRUE(write_file(str("two"), str("./a/2.xml")));
    }
    EXPECT_EQ(text(read_file(str("a/1.xml"), true)), "one");
    EXPECT_TRUE(file_exists(str("a/2.xml")));
    remove_file(str("a/2.xml"), true);
    rename_held = nullptr;
    std::vector<dir_entry> listed;
    read_directory_names(listed, str("a"));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(text(listed[0].name), "1.xml");
    ASSERT_TRUE(comes_true([&] { return batch.settled() == batch.handed(); }));
    EXPECT_FALSE(path_exists(str("a/2.xml")));
}

// A file that the batch's thread has not written yet reads, lists and
// rewrites for everybody as if it were written: a reader gets the contents
// the batch holds (the file in writing too), a listing or a rewrite writes
// it first; a removed one is never written.
TEST_F(write_batch_thread, a_file_a_write_batch_holds_is_written_before_anybody_touches_it) {
    rename_held = "h/first.xml";
    write_batch batch;
    {
        write_batch_scope scope(batch);
        for (const char* name : {"h/first.xml", "h/read.xml", "h/gone.xml", "h/replaced.xml", "h/d/listed.xml"})
            ASSERT_TRUE(write_file(str(name), str(name)));
    }
    ASSERT_TRUE(comes_true([] { return renames_waiting == 1; })) << "the thread did not begin with the first file";
    EXPECT_EQ(batch.waiting(), 4);
    EXPECT_EQ(text(read_file(str("h/read.xml"), true)), "h/read.xml");
    EXPECT_EQ(text(read_file(str("h/first.xml"), true)), "h/first.xml");
    EXPECT_TRUE(file_exists(str("h/read.xml")));
    EXPECT_EQ(file_size(str("h/read.xml")), 10);
    EXPECT_TRUE(path_exists(str("h/read.xml")));
    int32_t size = 0, mtime = 0;
    str part;
    EXPECT_TRUE(read_file_part(str("h/read.xml"), 2, 4, size, mtime, part));
    EXPECT_EQ(text(part), "read");
    EXPECT_EQ(size, 10);
    EXPECT_GT(mtime, 0);
    EXPECT_FALSE(path_exists(str("h/never.xml")));
    remove_file(str("h/gone.xml"), true);
    EXPECT_TRUE(write_file(str("new"), str("h/replaced.xml")));
    std::vector<dir_entry> listed;
    read_directory_names(listed, str("h/d"));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(text(listed[0].name), "listed.xml");
    EXPECT_EQ(batch.waiting(), 1) << "only the file that was read is still held";
    EXPECT_FALSE(batch.finished());
    rename_held = nullptr;
    batch.close();
    ASSERT_TRUE(comes_true([&] { return batch.finished(); }));
    EXPECT_TRUE(batch.succeeded());
    EXPECT_EQ(text(read_file(str("h/first.xml"), true)), "h/first.xml");
    EXPECT_FALSE(path_exists(str("h/gone.xml")));
    EXPECT_EQ(text(read_file(str("h/replaced.xml"), true)), "new");
}

// Before the process ends every file a batch holds is written, the one in
// writing too.
TEST_F(write_batch_thread, a_process_that_ends_writes_what_its_write_batches_hold) {
    rename_held = "w/first.xml";
    write_batch batch;
    {
        write_batch_scope scope(batch);
        ASSERT_TRUE(write_file(str("1"), str("w/first.xml")));
        ASSERT_TRUE(write_file(str("2"), str("w/second.xml")));
    }
    ASSERT_TRUE(comes_true([] { return renames_waiting == 1; }));
    std::thread disk([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        rename_held = nullptr;
    });
    write_held_files();
    disk.join();
    EXPECT_EQ(batch.waiting(), 0);
    EXPECT_EQ(text(read_file(str("w/first.xml"), true)), "1");
    EXPECT_EQ(text(read_file(str("w/second.xml"), true)), "2");
}

// The batch's sync leaves its caller free while the disk takes its time;
// the batch finishes once it has returned.
TEST_F(write_batch_thread, a_write_batch_syncs_beside_its_caller) {
    syncfs_held = true;
    write_batch batch;
    {
        write_batch_scope scope(batch);
        ASSERT_TRUE(write_file(str("x"), str("x/1.xml")));
    }
    batch.close();
    EXPECT_TRUE(batch.closed());
    EXPECT_TRUE(comes_true([] { return syncfs_waiting == 1; })) << "the sync did not start";
    EXPECT_FALSE(batch.finished());
    EXPECT_FALSE(batch.succeeded());
    syncfs_held = false;
    EXPECT_TRUE(comes_true([&] { return batch.finished(); }));
    EXPECT_TRUE(batch.succeeded());
    EXPECT_EQ(text(read_file(str("x/1.xml"), true)), "x");
}

// A write of the batch that fails is reported once the batch finishes.
TEST_F(write_batch_thread, a_write_batch_reports_the_files_it_could_not_write) {
    ASSERT_TRUE(write_file(str("a file"), str("f/file")));
    write_batch batch;
    {
        write_batch_scope scope(batch);
        ASSERT_TRUE(write_file(str("x"), str("f/file/under.xml")));
        ASSERT_TRUE(write_file(str("y"), str("f/good.xml")));
    }
    batch.close();
    ASSERT_TRUE(comes_true([&] { return batch.finished(); }));
    EXPECT_FALSE(batch.succeeded());
    const std::vector<str> unwritten = batch.unwritten();
    ASSERT_EQ(unwritten.size(), 1u);
    EXPECT_EQ(text(unwritten[0]), "f/file/under.xml");
    EXPECT_EQ(text(read_file(str("f/good.xml"), true)), "y");
}

TEST(file, special_files_are_written_in_place) {
    // A device is never replaced by a regular file, and a failing device
    // write is reported.
    EXPECT_FALSE(write_file(str("data"), str("/dev/full")));
    struct stat st;
    ASSERT_EQ(stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_TRUE(write_file(str("data"), str("/dev/null")));
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    // A directory can't be written.
    ASSERT_EQ(mkdir("dir", 0777), 0);
    EXPECT_FALSE(write_file(str("x"), str("dir")));
    EXPECT_TRUE(is_directory(str("dir")));
}

TEST(file, append) {
    EXPECT_TRUE(append_file(str("ab"), str("x/log.txt")));
    EXPECT_TRUE(append_file(str(""), str("x/log.txt")));
    EXPECT_TRUE(append_file(str("cd"), str("x\\log.txt")));
    EXPECT_EQ(text(read_file(str("x/log.txt"), false)), "abcd");
}

TEST(file, read_part) {
    ASSERT_TRUE(write_file(str("0123456789"), str("part.bin")));
    int32_t size = 0, mtime = 0;
    str data;
    ASSERT_TRUE(read_file_part(str("part.bin"), 3, 4, size, mtime, data));
    EXPECT_EQ(size, 10);
    EXPECT_GT(mtime, 0);
    EXPECT_EQ(text(data), "3456");
    data.clear();
    ASSERT_TRUE(read_file_part(str("part.bin"), 8, 100, size, mtime, data));
    EXPECT_EQ(text(data), "89");
    data.clear();
    ASSERT_TRUE(read_file_part(str("part.bin"), 20, 100, size, mtime, data));
    EXPECT_TRUE(data.empty());
    EXPECT_FALSE(read_file_part(str("part.bin"), 0, 0, size, mtime, data));
    EXPECT_FALSE(read_file_part(str("missing"), 0, 10, size, mtime, data));
    data.clear();
    ASSERT_TRUE(read_file_part(str("/proc/self/status"), 0, 5, size, mtime, data));
    EXPECT_EQ(text(data), "Name:");
    EXPECT_GT(size, 5);
}

TEST(file, read_directory_follows_links_and_accepts_trailing_slash) {
    ASSERT_TRUE(write_file(str("12345"), str("d/file.txt")));
    ASSERT_TRUE(write_file(str("x"), str("target/inner.txt")));
    ASSERT_EQ(mkdir("d/sub", 0777), 0);
    // A relative link target is taken relative to the link's directory.
    ASSERT_EQ(symlink("../target", "d/link"), 0);
    std::vector<dir_entry> list;
    list.push_back(dir_entry{str("kept"), false, 0});
    read_directory(list, str("d/"));
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(text(list[0].name), "kept");
    struct stat target;
    ASSERT_EQ(stat("target", &target), 0);
    for (const dir_entry& e : list) {
        EXPECT_NE(text(e.name), ".");
        EXPECT_NE(text(e.name), "..");
        if (e.name == "file.txt") {
            EXPECT_FALSE(e.is_directory);
            EXPECT_EQ(e.size, 5u);
        }
        if (e.name == "sub") {
            EXPECT_TRUE(e.is_directory);
        }
        if (e.name == "link") {
            EXPECT_TRUE(e.is_directory);
            EXPECT_EQ(e.size, static_cast<uint32_t>(target.st_size));
        }
    }
    size_t before = list.size();
    read_directory(list, str("missing"));
    EXPECT_EQ(list.size(), before);
}

TEST(file, remove_and_rename) {
    logging_active = true;
    set_log_length(-1);
    set_log_level(log_category::general, str("1"));
    ASSERT_TRUE(write_file(str("a"), str("a.txt")));
    ASSERT_TRUE(write_file(str("b"), str("b.txt")));
    rename_file(str("a.txt"), str("b.txt"));
    EXPECT_EQ(text(read_file(str("b.txt"), false)), "a");
    EXPECT_FALSE(file_exists(str("a.txt")));
    remove_file(str("b.txt"), false);
    EXPECT_FALSE(file_exists(str("b.txt")));

    remove_file(str("gone.txt"), true);
    log_lock.lock("test", 1);
    EXPECT_EQ(log_entries_size(), 0);
    log_lock.unlock("test", 2);
    remove_file(str("gone.txt"), false);
    rename_file(str("gone.txt"), str("other.txt"));
    log_lock.lock("test", 3);
    ASSERT_EQ(log_entries_size(), 2);
    EXPECT_EQ(text(global_log().entries[0].text), "Cannot remove file gone.txt");
    EXPECT_EQ(text(global_log().entries[1].text),
              "Cannot rename file gone.txt to other.txt: No such file or directory");
    log_lock.unlock("test", 4);

    // A zero byte would shorten the path the operating system sees.
    ASSERT_TRUE(write_file(str("keep"), str("x")));
    remove_file(str("x\0/../y", 7), true);
    EXPECT_TRUE(file_exists(str("x")));
}

TEST(file, unix_path) {
    EXPECT_EQ(text(unix_path(str("a\\b\\c"))), "a/b/c");
    EXPECT_EQ(text(unix_path(str("a\0b", 3))), "ab");
    EXPECT_EQ(text(unix_path(str("plain/path"))), "plain/path");
}

TEST(file, safe_join_path_refuses_escapes) {
    struct {
        const char* name;
        int length;
        const char* joined;  // empty: refused
    } cases[] = {
        {"../x", -1, ""},
        {"/etc/passwd", -1, ""},
        {"a\\..\\b", -1, ""},
        {"\\etc\\passwd", -1, ""},
        {"a/../../b", -1, ""},
        {"..", -1, ""},
        {"a/..", -1, ""},
        {"", -1, ""},
        {"a\0/../b", 7, ""},
        {"ok\0", 3, ""},
        {"file.txt", -1, "base/file.txt"},
        {"sub\\file.txt", -1, "base/sub/file.txt"},
        {"a..b/..c/d..", -1, "base/a..b/..c/d.."},
        {"./x", -1, "base/./x"},
    };
    for (const auto& c : cases) {
        str name = c.length < 0 ? str(c.name) : str(c.name, c.length);
        EXPECT_EQ(text(safe_join_path(str("base"), name)), c.joined) << c.name;
    }
    EXPECT_EQ(text(safe_join_path(str("base/"), str("f"))), "base/f");
    // A refused name gives an empty path, which every function refuses.
    EXPECT_FALSE(write_file(str("x"), safe_join_path(str("base"), str("../escape"))));
    EXPECT_FALSE(file_exists(str("escape")));
}

// The memory report of a dump goes through write_file.
TEST(file, memory_dump_report) {
    str keep("a string that owns a block");
    dump_everything();
    str report = read_file(str("dump/info.txt"), false);
    EXPECT_GT(report.find_char(':'), 0);
    std::vector<std::string> names = names_in("dump");
    if (pools_enabled()) {
        EXPECT_GT(names.size(), 1u);  // one file per used block
    }
    for (const std::string& n : names) EXPECT_EQ(n.find(".tmp"), std::string::npos);
}

// A temporary file that a killed run left (the same pid again, as pid 1 in
// a container gets) does not block the writes of a later run.
TEST(file, a_leftover_temporary_file_of_the_same_pid_blocks_no_write) {
    // Made directly, so that no write of this process moves the counter.
    for (int counter = 0; counter < 50; ++counter) {
        std::string leftover = ".f.xml." + std::to_string(getpid()) + "-" + std::to_string(counter) + ".tmp";
        FILE* f = fopen(leftover.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fclose(f);
    }
    for (int i = 0; i < 50; ++i) EXPECT_TRUE(write_file(str("new"), str("f.xml"))) << i;
    EXPECT_EQ(text(read_file(str("f.xml"), false)), "new");
}

// Only the names of interrupted writes are removed, in the directory itself.
TEST(file, stale_temporary_files_are_removed) {
    const char* ours[] = {".pbx.xml.17-0.tmp", ".7.xml.1-3.tmp", ".pbx.xml.1-k3v9a0qz-12.tmp", "d/.0.bin.123-4.tmp"};
    const char* others[] = {".x.tmp",      "a.1-2.tmp", ".x.1-2.tmp.bak", ".x.ab-2.tmp", ".x.1-A-2.tmp",
                            ".x.1-2-.tmp", ".1-2.tmp",  "pbx.xml",        "d/keep.xml"};
    for (const char* name : ours) ASSERT_TRUE(write_file(str("x"), str(name))) << name;
    for (const char* name : others) ASSERT_TRUE(write_file(str("x"), str(name))) << name;
    mkdir(".dir.1-2.tmp", 0700);
    EXPECT_EQ(remove_stale_temporary_files(str(".")), 3);
    EXPECT_EQ(remove_stale_temporary_files(str("d")), 1);
    for (const char* name : ours) EXPECT_FALSE(file_exists(str(name))) << name;
    for (const char* name : others) EXPECT_TRUE(file_exists(str(name))) << name;
    EXPECT_TRUE(is_directory(str(".dir.1-2.tmp")));
    EXPECT_EQ(names_in("."),
              std::vector<std::string>({".1-2.tmp", ".dir.1-2.tmp", ".x.1-2-.tmp", ".x.1-2.tmp.bak", ".x.1-A-2.tmp",
                                        ".x.ab-2.tmp", ".x.tmp", "a.1-2.tmp", "d", "pbx.xml"}));
}
