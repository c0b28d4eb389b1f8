// Index files of disk tables: the exact bytes of the next-id file, of the
// journal and of a bucket snapshot; reading damaged and cut files; the
// rebuild from the row files; failed writes; and a writer killed in the
// middle of its work, after which every finished change must be found.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/format.h"
#include "db/disk_table.h"
#include "tests/fsync_record.h"
#include "tests/log_capture.h"
#include "tests/test_util.h"

namespace {

// The bytes of a literal, zero bytes included.
template <size_t n>
std::string bytes(const char (&literal)[n]) {
    return std::string(literal, n - 1);
}
std::string file(const char* path) { return text(read_file(str(path), true)); }

void declare(disk_table& t) {
    t.add_column(str("user"), true);
    t.add_column(str("domain"), true);
    t.add_plain_column(str("note"));
}

void open(disk_table& t, const char* name) {
    declare(t);
    t.read_index(str(name));
}

void remove_index_directory(const char* table) {
    str dir("%s/index", format_arg_str(str(table)));
    remove_directory_files(dir);
    str p = dir;
    p += nul_str;
    rmdir(p.c_str());
}

// Every indexed value of every row, "id:user:domain", for comparing indexes.
std::set<std::string> index_image(disk_table& t, int skip_id) {
    std::set<std::string> out;
    for (int id = t.first(); id; id = t.next(id)) {
        if (id == skip_id) continue;
        out.insert(std::to_string(id) + ":" + text(t.get(id, str("user"))) + ":" + text(t.get(id, str("domain"))));
    }
    return out;
}

TEST(index_files, next_id_file_and_journal_bytes) {
    disk_table t;
    open(t, "cdr");
    int id = t.new_row(false);
    t.set(id, str("user"), str("alice"), true);
    // The row's own file gives the next id: no next-id file is written.
    EXPECT_FALSE(path_exists(str("cdr/index.txt")));
    EXPECT_EQ(file("cdr/index/0.bin"), bytes("r\x00\x00\x00\x01"
                                             "c\x04user"
                                             "s\x00\x00\x00\x00"
                                             "c\x06"
                                             "domain"
                                             "s\x00\x00\x00\x00"
                                             "c\x04user"
                                             "s\x00\x00\x00\x05"
                                             "alice"));
}

TEST(index_files, journal_after_reopen_writes_only_what_changed) {
    {
        disk_table t;
        open(t, "cdr");
        for (int i = 0; i < 5; ++i) t.new_row(true);
    }
    disk_table t;
    open(t, "cdr");
    std::string before = file("cdr/index/0.bin");
    t.set(5, str("user"), str("x"), true);
    EXPECT_EQ(file("cdr/index/0.bin"), before + bytes("r\x00\x00\x00\x05"
                                                      "c\x04user"
                                                      "s\x00\x00\x00\x01x"));
    t.set(5, str("domain"), str("y"), true);
    EXPECT_EQ(file("cdr/index/0.bin"), before + bytes("r\x00\x00\x00\x05"
                                                      "c\x04user"
                                                      "s\x00\x00\x00\x01x"
                                                      "c\x06"
                                                      "domain"
                                                      "s\x00\x00\x00\x01y"));
    t.set(5, str("domain"), str("z"), true);
    EXPECT_EQ(file("cdr/index/0.bin").substr(before.size() + 31), bytes("s\x00\x00\x00\x01z"));
}

TEST(index_files, snapshot_bytes_and_the_journal_after_it) {
    disk_table t;
    open(t, "cdr");
    int a = t.new_row(false);
    t.set(a, str("user"), str("a"), true);
    int b = t.new_row(false);
    t.set(b, str("user"), str("b"), false);
    t.set(b, str("domain"), str("d"), true);
    t.write_bucket(0);
    // Columns in name order, values in byte order, rows ascending.
    std::string snapshot = bytes(
        "c\x06"
        "domain"
        "v\x00\x00\x00\x00"
        "i\x00\x00\x00\x01\x00\x00\x00\x01"
        "v\x00\x00\x00\x01"
        "d"
        "i\x00\x00\x00\x01\x00\x00\x00\x02"
        "c\x04user"
        "v\x00\x00\x00\x01"
        "a"
        "i\x00\x00\x00\x01\x00\x00\x00\x01"
        "v\x00\x00\x00\x01"
        "b"
        "i\x00\x00\x00\x01\x00\x00\x00\x02");
    EXPECT_EQ(file("cdr/index/0.bin"), snapshot);
    // The row last journaled before the snapshot starts with "r" again; the
    // snapshot's last column needs no "c".
    t.set(b, str("user"), str("c"), true);
    EXPECT_EQ(file("cdr/index/0.bin"), snapshot + bytes("r\x00\x00\x00\x02s\x00\x00\x00\x01"
                                                        "c"));
    disk_table again;
    open(again, "cdr");
    EXPECT_EQ(again.find(str("user"), str("c")), b);
    EXPECT_EQ(again.find(str("domain"), str("d")), b);
    EXPECT_EQ(again.find(str("user"), str("b")), 0);
}

TEST(index_files, compaction_bounds_the_journal) {
    disk_table t;
    open(t, "cdr");
    int id = t.new_row(true);
    // 4096 records per declared column (3) before the file is rewritten.
    for (int i = 0; i < 4096 * 3 + 10; ++i) t.set(id, str("user"), str("v%d", format_arg_int(i)), i % 100 == 0);
    t.write_row(id);
    EXPECT_LT(file("cdr/index/0.bin").size(), 1000u);
    disk_table again;
    open(again, "cdr");
    EXPECT_EQ(text(again.get(id, str("user"))), text(t.get(id, str("user"))));
}

TEST(index_files, one_file_per_2048_ids) {
    {
        disk_table t;
        open(t, "cdr");
        t.new_row(true);
        EXPECT_TRUE(file_exists(str("cdr/index/0.bin")));
    }
    // The ids up to 2047 were handed out before.
    ASSERT_TRUE(write_file(str("2047"), str("cdr/index.txt")));
    disk_table t;
    open(t, "cdr");
    EXPECT_EQ(t.new_row(true), 2047);
    EXPECT_FALSE(file_exists(str("cdr/index/1.bin")));
    EXPECT_EQ(t.new_row(true), 2048);
    EXPECT_TRUE(file_exists(str("cdr/index/1.bin")));
    disk_table again;
    open(again, "cdr");
    EXPECT_EQ(text(again.all_rows().to_string()), "[1,2047,2048]");
    EXPECT_EQ(again.next_row_id(), 2049);
}

// Rows written in one durable pass: each new row file and the bucket's
// journal once when the pass ends; a delete's record
// is synced before the row file goes.
TEST(index_files, a_pass_syncs_the_journal_once) {
    disk_table t;
    open(t, "cdr");
    t.new_row(true);  // the journal file exists
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    const std::string journal = std::string(cwd) + "/cdr/index/0.bin";
    auto journal_syncs = [&] { return std::count(fsync_record().begin(), fsync_record().end(), journal); };
    fsync_record().clear();
    fsync_recording = true;
    long during = 0;
    {
        durable_writes pass;
        for (int i = 0; i < 3; ++i) t.set(t.new_row(false), str("note"), str("n"), true);
        during = journal_syncs();
    }
    long after_pass = journal_syncs();
    {
        durable_writes pass;
        t.delete_row(2);
        during += journal_syncs() - after_pass;
    }
    fsync_recording = false;
    EXPECT_EQ(during, 1);  // the delete's
    EXPECT_EQ(after_pass, 1);
    EXPECT_EQ(text(t.all_rows().to_string()), "[1,3,4]");
}

TEST(index_files, deletes_append_or_remove_the_bucket_file) {
    disk_table t;
    open(t, "cdr");
    int a = t.new_row(true);
    int b = t.new_row(true);
    int c = t.new_row(true);
    std::string before = file("cdr/index/0.bin");
    t.delete_row(a);
    EXPECT_EQ(file("cdr/index/0.bin"), before + bytes("r\x00\x00\x00\x01x"));
    t.delete_row(b);
    t.delete_row(c);
    EXPECT_FALSE(file_exists(str("cdr/index/0.bin")));
    EXPECT_EQ(t.bucket(0), nullptr);
    disk_table again;
    open(again, "cdr");
    EXPECT_EQ(again.size(), 0u);
    EXPECT_EQ(again.next_row_id(), 4);
}

// Index files placed by hand before the open; what the open makes of them.
struct read_case {
    const char* what;
    std::string data;
    bool file_kept;
    std::string kept_bytes;  // the file after the open, when kept
    std::string rows;        // "id:user:domain" of every row, by id
    const char* log;         // a line the open must log, or null
};

TEST(index_files, reading_damaged_and_cut_files) {
    std::string base = bytes(
        "c\x04user"
        "v\x00\x00\x00\x01"
        "a"
        "i\x00\x00\x00\x01\x00\x00\x00\x09"
        "c\x06"
        "domain"
        "v\x00\x00\x00\x00"
        "i\x00\x00\x00\x01\x00\x00\x00\x09");
    std::string move_to_b = bytes(
        "r\x00\x00\x00\x09"
        "c\x04user"
        "s\x00\x00\x00\x01"
        "b");
    const read_case cases[] = {
        {"a row set and deleted names no row",
         bytes("r\x00\x00\x00\x01"
               "c\x04user"
               "s\x00\x00\x00\x01"
               "a"
               "c\x06"
               "domain"
               "s\x00\x00\x00\x00x"),
         false, "", "", nullptr},
        {"a file of garbage names no row", "zzzz", false, "", "", nullptr},
        {"a later journal record moves the row", base + move_to_b, true, base + move_to_b, "9:b:", nullptr},
        {"a cut value record is dropped", base + move_to_b.substr(0, 15), true, base + move_to_b.substr(0, 11),
         "9:a:", "Dropped a cut record at byte 54 of index file t3/index/0.bin"},
        {"a cut row record is dropped", base + bytes("r\x00\x00"), true, base, "9:a:", "Dropped a cut record"},
        {"a cut ids record is dropped whole", base + bytes("v\x00\x00\x00\x01qi\x00\x00\x00\x02\x00\x00\x00\x07"), true,
         base + bytes("v\x00\x00\x00\x01q"), "9:a:", "Dropped a cut record"},
        {"damage after whole records", base + "\x01garbage" + move_to_b, true, base,
         "9:a:", "Index file t6/index/0.bin is damaged at byte 43"},
    };
    int n = 0;
    for (const read_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string name = "t" + std::to_string(n++);
        ASSERT_TRUE(
            write_file(str(c.data.data(), static_cast<int>(c.data.size())), str((name + "/index/0.bin").c_str())));
        log_capture capture(log_category::general, 2);
        disk_table t;
        open(t, name.c_str());
        std::string rows;
        for (int id = t.first(); id; id = t.next(id))
            rows += std::to_string(id) + ":" + text(t.get(id, str("user"))) + ":" + text(t.get(id, str("domain")));
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(file_exists(str((name + "/index/0.bin").c_str())), c.file_kept);
        if (c.file_kept) {
            EXPECT_EQ(file((name + "/index/0.bin").c_str()), c.kept_bytes);
        }
        if (c.log) {
            EXPECT_NE(capture.text().find(c.log), std::string::npos) << capture.text();
        }
        // The set of b or a holds row 9 alone; no value keeps a stale id.
        if (!c.rows.empty()) {
            EXPECT_EQ(t.count(str("user"), str("a")) + t.count(str("user"), str("b")), 1);
        }
    }
}

TEST(index_files, columns_naming_different_rows_lead_to_a_rebuild) {
    {
        disk_table t;
        open(t, "cdr");
        for (int i = 0; i < 3; ++i) t.set(t.new_row(false), str("user"), str("u"), true);
    }
    // Row 4 appears in one column only.
    append_file(str(bytes("r\x00\x00\x00\x04"
                          "c\x04user"
                          "s\x00\x00\x00\x01q")
                        .c_str(),
                    17),
                str("cdr/index/0.bin"));
    log_capture capture(log_category::general, 2);
    disk_table t;
    open(t, "cdr");
    EXPECT_NE(capture.text().find("Rebuilding index for table cdr"), std::string::npos);
    EXPECT_EQ(t.size(), 3u);
    EXPECT_EQ(t.find(str("user"), str("q")), 0);
    EXPECT_EQ(t.count(str("user"), str("u")), 3);
}

TEST(index_files, rebuild_gives_the_same_index_and_forgets_vanished_rows) {
    disk_table t;
    open(t, "cdr");
    for (int i = 0; i < 50; ++i) {
        int id = t.new_row(false);
        t.set(id, str("user"), str("u%d", format_arg_int(i % 7)), false);
        t.set(id, str("domain"), str("d%d", format_arg_int(i % 3)), false);
        t.set(id, str("note"), str("n"), true);
    }
    for (int id = 5; id <= 50; id += 5) t.delete_row(id);
    std::set<std::string> image = index_image(t, 0);
    remove_index_directory("cdr");
    {
        disk_table again;
        open(again, "cdr");
        EXPECT_EQ(index_image(again, 0), image);
        EXPECT_TRUE(is_directory(str("cdr/index")));
        EXPECT_FALSE(is_directory(str("cdr/.index-rebuild")));
    }
    // A row file removed behind the table's back: after a rebuild no value
    // set, no count and no walk names its row.
    remove_file(str("cdr/7.xml"), false);
    std::string user7 = text(t.get(7, str("user")));
    t.rebuild_index();
    EXPECT_FALSE(t.exists(7));
    EXPECT_FALSE(t.select(str("user"), str(user7.c_str())).contains(7));
    for (int d = 0; d < 3; ++d) EXPECT_FALSE(t.select(str("domain"), str("d%d", format_arg_int(d))).contains(7));
    EXPECT_EQ(t.size(), 39u);
    disk_table third;
    open(third, "cdr");
    EXPECT_EQ(index_image(third, 0), index_image(t, 0));
}

TEST(index_files, a_missing_next_id_file_does_not_reuse_ids) {
    {
        disk_table t;
        open(t, "cdr");
        for (int i = 0; i < 3; ++i) t.new_row(true);
    }
    remove_file(str("cdr/index.txt"), false);
    disk_table t;
    open(t, "cdr");
    EXPECT_EQ(t.new_row(true), 4);
}

// A bucket file that can be neither appended to nor replaced gives the
// index files up (said at level 4: the file layer says what failed, once
// per episode); the next change once no episode of failed writes lasts
// makes them again from memory, which a later open reads.
TEST(index_files, failed_writes_give_up_the_index_files_until_writes_work_again) {
    disk_table t;
    open(t, "cdr");
    for (int i = 0; i < 3; ++i) t.set(t.new_row(false), str("user"), str("u"), true);
    // A directory where the bucket file should be: appends and snapshots
    // fail alike, as on a full disk.
    remove_file(str("cdr/index/0.bin"), false);
    mkdir("cdr/index/0.bin", 0755);
    int id = t.new_row(false);
    {
        log_capture alarms(log_category::general, 1);
        t.set(id, str("user"), str("late"), true);  // append and snapshot fail: given up
        EXPECT_EQ(alarms.text().find("Index file"), std::string::npos) << alarms.text();
    }
    EXPECT_FALSE(is_directory(str("cdr/index")));
    // No episode of failed writes lasts (the directory in the way was no
    // failing disk): the next change writes the index files again.
    log_capture capture(log_category::general, 4);
    t.set(id, str("domain"), str("d"), true);
    t.set(id, str("note"), str("n"), true);
    EXPECT_TRUE(file_exists(str("cdr/index/0.bin")));
    EXPECT_NE(capture.text().find("Index files of table cdr are written again"), std::string::npos);
    disk_table again;
    open(again, "cdr");
    EXPECT_EQ(again.size(), 4u);
    EXPECT_EQ(again.find(str("user"), str("late")), id);
    EXPECT_EQ(again.find(str("domain"), str("d")), id);
}

TEST(index_files, temporary_files_of_an_interrupted_replacement_are_removed) {
    {
        disk_table t;
        open(t, "cdr");
        t.new_row(true);
    }
    ASSERT_TRUE(write_file(str("c\x04user"), str("cdr/index/.0.bin.123-4.tmp")));
    disk_table t;
    open(t, "cdr");
    EXPECT_EQ(t.size(), 1u);
    EXPECT_FALSE(file_exists(str("cdr/index/.0.bin.123-4.tmp")));
}

TEST(index_files, remove_directory_files_keeps_directories_and_skips_hidden_ones) {
    ASSERT_TRUE(write_file(str("1"), str("d/a")));
    ASSERT_TRUE(write_file(str("1"), str("d/sub/b")));
    ASSERT_TRUE(write_file(str("1"), str("d/.hidden/c")));
    remove_directory_files(str("d"));
    EXPECT_FALSE(file_exists(str("d/a")));
    EXPECT_FALSE(file_exists(str("d/sub/b")));
    EXPECT_TRUE(is_directory(str("d/sub")));
    EXPECT_TRUE(file_exists(str("d/.hidden/c")));
}

// One change made by the writer: announced before it starts, confirmed
// when the table returned.
struct change {
    int32_t done;  // 0 announced, 1 finished
    int32_t kind;  // 0 new row, 1 new domain, 2 delete
    int32_t id;
    int32_t value;
};

struct model_row {
    int user;
    int domain;
};

// A child makes changes as fast as it can, each announced before it starts
// and confirmed when it is done (with `in_passes` each in a durable pass of
// its own, confirmed when the pass has ended, as the control half writes
// call records); it is killed after `finished` confirmations.  The files of
// the table `name` must then give every confirmed change, read from the
// index files, rebuilt from the row files, and after a cut journal record.
void kill_during_changes(const char* name, bool in_passes, int finished_before_kill) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        disk_table t;
        open(t, name);
        std::vector<int> live;
        uint32_t seed = 1;
        auto send = [&](int32_t done, int32_t kind, int32_t id, int32_t value) {
            change c{done, kind, id, value};
            if (write(fds[1], &c, sizeof c) != sizeof c) _exit(1);
        };
        for (int i = 0; i < 1000000; ++i) {
            seed = seed * 1103515245u + 12345u;
            uint32_t r = seed >> 8;
            int kind = live.size() < 10 || r % 10 < 6 ? 0 : r % 10 < 9 ? 1 : 2;
            change done{1, kind, 0, 0};
            {
                std::optional<durable_writes> pass;
                if (in_passes) pass.emplace();
                if (kind == 0) {
                    int id = t.next_row_id();
                    send(0, 0, id, 0);
                    int got = t.new_row(false);
                    if (got != id) _exit(2);
                    t.set(id, str("user"), str("u%d", format_arg_int(id % 13)), false);
                    t.set(id, str("domain"), str("d%d", format_arg_int(id % 5)), false);
                    t.set(id, str("note"), str("note of row %d, long enough to take a while", format_arg_int(id)),
                          true);
                    live.push_back(id);
                    done.id = id;
                } else {
                    size_t at = r % live.size();
                    done.id = live[at];
                    if (kind == 1) {
                        done.value = static_cast<int>(r % 5 + 5);
                        send(0, 1, done.id, done.value);
                        t.set(done.id, str("domain"), str("d%d", format_arg_int(done.value)), true);
                    } else {
                        send(0, 2, done.id, 0);
                        t.delete_row(done.id);
                        live.erase(live.begin() + static_cast<long>(at));
                    }
                }
            }
            send(done.done, done.kind, done.id, done.value);
        }
        _exit(0);
    }
    close(fds[1]);
    std::map<int, model_row> model;
    int in_flight = 0;
    int finished = 0;
    int highest_new = 0;  // the highest id of a finished new row, deleted or not
    change c;
    auto apply = [&](const change& ch) {
        if (!ch.done) {
            in_flight = ch.id;
            return;
        }
        in_flight = 0;
        ++finished;
        if (ch.kind == 0) {
            model[ch.id] = model_row{ch.id % 13, ch.id % 5};
            highest_new = std::max(highest_new, ch.id);
        }
        if (ch.kind == 1) model[ch.id].domain = ch.value;
        if (ch.kind == 2) model.erase(ch.id);
    };
    while (finished < finished_before_kill && read(fds[0], &c, sizeof c) == sizeof c) apply(c);
    kill(child, SIGKILL);
    int status;
    waitpid(child, &status, 0);
    while (read(fds[0], &c, sizeof c) == sizeof c) apply(c);
    close(fds[0]);
    ASSERT_GE(finished, finished_before_kill);

    int added = 0;  // the row added after the rebuild
    auto check = [&](disk_table& t) {
        // No id of a finished row, deleted ones included, comes again.
        EXPECT_GT(t.next_row_id(), highest_new);
        for (const auto& [id, row] : model) {
            if (id == in_flight) continue;
            ASSERT_TRUE(t.exists(id)) << id;
            EXPECT_EQ(text(t.get(id, str("user"))), text(str("u%d", format_arg_int(row.user)))) << id;
            EXPECT_EQ(text(t.get(id, str("domain"))), text(str("d%d", format_arg_int(row.domain)))) << id;
            // The row file is whole.
            EXPECT_EQ(text(t.get(id, str("note"))),
                      text(str("note of row %d, long enough to take a while", format_arg_int(id))))
                << id;
        }
        for (int id = t.first(); id; id = t.next(id))
            if (id != in_flight && id != added) {
                EXPECT_TRUE(model.count(id)) << "deleted row " << id << " is back";
            }
        for (int d = 0; d < 10; ++d) {
            id_set got = t.select(str("domain"), str("d%d", format_arg_int(d)));
            int want = 0;
            for (const auto& [id, row] : model)
                if (id != in_flight && row.domain == d) ++want;
            int have = static_cast<int>(got.size()) - (got.contains(in_flight) ? 1 : 0);
            EXPECT_EQ(have, want) << "d" << d;
        }
    };
    std::set<std::string> image;
    {
        SCOPED_TRACE("index files after the kill");
        disk_table t;
        open(t, name);
        check(t);
        image = index_image(t, in_flight);
    }
    // Rebuilt from the row files: the same answers.
    remove_index_directory(name);
    {
        SCOPED_TRACE("rebuilt");
        disk_table t;
        open(t, name);
        check(t);
        EXPECT_EQ(index_image(t, in_flight), image);
    }
    // A journal whose last record was cut: it loads without that record.
    {
        disk_table t;
        open(t, name);
        added = t.new_row(false);
        t.set(added, str("user"), str("whole"), true);
    }
    str bucket("%s/index/0.bin", format_arg_cstr(name));
    str cut = read_file(bucket, true) + str(bytes("r\x00\x00\x00\x02s\x00\x00\x00\x09xy").c_str(), 12);
    ASSERT_TRUE(write_file(cut, bucket));
    log_capture capture(log_category::general, 1);
    disk_table t;
    open(t, name);
    EXPECT_NE(capture.text().find("Dropped a cut record"), std::string::npos);
    check(t);
    EXPECT_EQ(t.find(str("user"), str("whole")), added);
}

TEST(index_files_crash, kill_during_writes_loses_no_finished_change) {
    struct run {
        const char* table;
        bool in_passes;
        int finished;
    };
    for (const run& r : {run{"crash", false, 1500}, run{"crash-passes", true, 200}}) {
        SCOPED_TRACE(r.table);
        kill_during_changes(r.table, r.in_passes, r.finished);
    }
}

}  // namespace
