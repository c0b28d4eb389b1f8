// Row writes on a full disk: a small tmpfs in a mount namespace of the
// test's own (tests/small_disk.h), filled to the last byte.  Rows (and
// next-id files) whose writes fail wait in their tables, say why in the log,
// read as they were changed, and reach their files in a durable flush pass
// as soon as a write succeeds again, or when the pass runs on its own (the
// keep-alive tick and every stop run it).
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <map>
#include <string>
#include <vector>

#include "core/file.h"
#include "db/db_table.h"
#include "db/disk_table.h"
#include "db/row_file.h"
#include "db/unwritten_rows.h"
#include "tests/fsync_record.h"
#include "tests/log_capture.h"
#include "tests/small_disk.h"
#include "tests/test_util.h"

namespace {

struct full_disk : testing::Test {
    db_table regs{true};
    disk_table cdr;
    // The next row id of the last fresh start read by stored_registrations.
    int stored_next_id = 0;

    void SetUp() override {
        std::string why = enter_small_disk(256);
        ASSERT_EQ(why, "") << "a full disk is made in a tmpfs of a mount namespace of the test's own";
        db_row_file_hooks_to_install() = row_file_services();
        for (const char* column : {"from", "to", "expires"}) regs.add_plain_column(str(column));
        regs.load(str("registrations"));
        cdr.add_column(str("user"), true);
        cdr.add_column(str("duration"), false);
        cdr.read_index(str("cdr"));
    }
    void TearDown() override {
        fsync_recording = false;
        leave_small_disk();
    }
    // The registration rows as a fresh start reads them: (from, expires).
    std::vector<std::pair<std::string, std::string>> stored_registrations() {
        db_table again{true};
        for (const char* column : {"from", "to", "expires"}) again.add_plain_column(str(column));
        again.load(str("registrations"));
        stored_next_id = again.next_row_id();
        std::vector<std::pair<std::string, std::string>> rows;
        for (int id = again.first(); id != 0; id = again.next(id))
            rows.emplace_back(text(again.get(id, str("from"))), text(again.get(id, str("expires"))));
        return rows;
    }
};

// A REGISTER acknowledged while the disk is full stays queued, and the next
// write that succeeds brings every waiting row to the disk, durably.
TEST_F(full_disk, rows_wait_for_room_and_go_with_the_next_write_that_succeeds) {
    int first = regs.new_row(false);
    regs.set(first, str("from"), str("sip:100@a"), db_write::notify);
    int call = cdr.new_row(false);
    cdr.set(call, str("user"), str("100"), true);
    ASSERT_TRUE(fill_small_disk());

    log_capture log(log_category::general, 1);
    int second = regs.new_row(false);
    regs.set(second, str("from"), str("sip:200@a"), db_write::notify);
    regs.set(first, str("expires"), str("300"), db_write::notify);
    int call2 = cdr.new_row(false);
    cdr.set(call2, str("user"), str("200"), false);
    cdr.set(call2, str("duration"), str("61"), true);
    EXPECT_TRUE(regs.row_unwritten(first));
    EXPECT_TRUE(regs.row_unwritten(second));
    EXPECT_TRUE(unwritten_rows_waiting());
    EXPECT_NE(log.text().find("Could not write registrations/2.xml: No space left on device"), std::string::npos)
        << log.text();
    EXPECT_NE(log.text().find("Row 2 of table registrations could not be written; it waits"), std::string::npos)
        << log.text();
    EXPECT_FALSE(file_exists(str("registrations/2.xml")));
    // A waiting disk row reads as it was changed, not as its old file.
    EXPECT_EQ(text(cdr.get(call, str("duration"))), "");
    EXPECT_EQ(text(cdr.get(call2, str("duration"))), "61");
    // While the disk stays full, a pass gives up at its first write.
    EXPECT_FALSE(flush_unwritten_rows());
    EXPECT_TRUE(regs.row_unwritten(first));

    ASSERT_EQ(unlink("filler"), 0);
    fsync_record().clear();
    fsync_recording = true;
    int third = regs.new_row(false);
    regs.set(third, str("from"), str("sip:300@a"), db_write::notify);
    fsync_recording = false;
    EXPECT_FALSE(unwritten_rows_waiting());
    EXPECT_FALSE(regs.row_unwritten(first));
    EXPECT_EQ(stored_registrations(), (std::vector<std::pair<std::string, std::string>>{
                                          {"sip:100@a", "300"}, {"sip:200@a", ""}, {"sip:300@a", ""}}));
    EXPECT_EQ(stored_next_id, 4);
    std::map<str, str> written = parse_row_file(read_file(str("cdr/2.xml"), true));
    EXPECT_EQ(text(written[str("duration")]), "61");
    EXPECT_EQ(text(written[str("user")]), "200");
    // The pass synced the file it replaced before its rename, the files
    // new to it by their names at its end, then each folder once.
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    const std::string here = std::string(cwd) + "/";
    auto synced = [&](const std::string& path) {
        int n = 0;
        for (const std::string& p : fsync_record()) n += p.rfind(here + path, 0) == 0;
        return n;
    };
    EXPECT_EQ(synced("registrations/.1.xml."), 1);
    for (const char* file : {"registrations/2.xml", "cdr/2.xml"}) EXPECT_EQ(synced(file), 1) << file;
    int folders = 0;
    for (const std::string& p : fsync_record()) folders += p == here + "registrations" || p == here + "cdr";
    EXPECT_EQ(folders, 2);
}

// With no write after the room came back, the pass that the keep-alive
// tick and every stop run writes what waits.
TEST_F(full_disk, the_flush_pass_writes_what_waits_without_another_write) {
    ASSERT_TRUE(fill_small_disk());
    int id = regs.new_row(false);
    regs.set(id, str("from"), str("sip:100@a"), db_write::notify);
    ASSERT_TRUE(unwritten_rows_waiting());
    ASSERT_EQ(unlink("filler"), 0);
    EXPECT_TRUE(flush_unwritten_rows());
    EXPECT_FALSE(unwritten_rows_waiting());
    EXPECT_EQ(stored_registrations(), (std::vector<std::pair<std::string, std::string>>{{"sip:100@a", ""}}));
    EXPECT_EQ(stored_next_id, 2);
}

}  // namespace
