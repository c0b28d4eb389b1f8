// Row writes on a full disk: a small tmpfs in a mount namespace of the
// test's own (tests/small_disk.h), filled to the last byte.  Memory holds
// what the disk holds: a row whose write fails is back as its file holds
// it (a new row is gone), in a memory table and in a disk table alike, no
// write of it is made later on its own, and the log tells the first
// failure of the episode at level 1 and the end of the episode once a
// write succeeds again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "core/file.h"
#include "db/db_table.h"
#include "db/disk_table.h"
#include "db/row_file.h"
#include "tests/log_capture.h"
#include "tests/small_disk.h"
#include "tests/test_util.h"

namespace {

struct full_disk : testing::Test {
    db_table regs{true};
    disk_table cdr;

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
    void TearDown() override { leave_small_disk(); }
    // The registration rows as a fresh start reads them: (from, expires).
    static std::vector<std::pair<std::string, std::string>> stored_registrations() {
        db_table again{true};
        for (const char* column : {"from", "to", "expires"}) again.add_plain_column(str(column));
        again.load(str("registrations"));
        std::vector<std::pair<std::string, std::string>> rows;
        for (int id = again.first(); id != 0; id = again.next(id))
            rows.emplace_back(text(again.get(id, str("from"))), text(again.get(id, str("expires"))));
        return rows;
    }
    static int lines_with(const std::string& log, const std::string& part) {
        int n = 0;
        for (size_t at = log.find(part); at != std::string::npos; at = log.find(part, at + 1)) ++n;
        return n;
    }
};

// A REGISTER's row, a changed registration and a call record while not a
// byte is free: each write fails, each row reads as its file holds it (the
// new ones are gone), and nothing of them reaches the disk later.
TEST_F(full_disk, a_row_whose_write_fails_is_back_as_its_file_holds_it) {
    int first = regs.new_row(false);
    ASSERT_TRUE(regs.set(first, str("from"), str("sip:100@a"), db_write::notify));
    int call = cdr.new_row(false);
    cdr.set(call, str("user"), str("100"), false);
    ASSERT_TRUE(cdr.write_row(call));
    ASSERT_TRUE(fill_small_disk());

    log_capture log(log_category::general, 1);
    int second = regs.new_row(false);
    EXPECT_FALSE(regs.set(second, str("from"), str("sip:200@a"), db_write::notify));
    EXPECT_FALSE(regs.exists(second)) << "a new row that was never stored";
    EXPECT_FALSE(regs.set(first, str("expires"), str("300"), db_write::notify));
    EXPECT_EQ(text(regs.get(first, str("expires"))), "") << "the change that was not stored";
    EXPECT_EQ(text(regs.get(first, str("from"))), "sip:100@a");
    int call2 = cdr.new_row(false);
    cdr.set(call2, str("user"), str("200"), false);
    cdr.set(call2, str("duration"), str("61"), false);
    EXPECT_FALSE(cdr.write_row(call2));
    EXPECT_FALSE(cdr.exists(call2));
    EXPECT_EQ(cdr.find(str("user"), str("200")), 0);
    cdr.set(call, str("user"), str("101"), false);
    EXPECT_FALSE(cdr.write_row(call));
    EXPECT_EQ(text(cdr.get(call, str("user"))), "100");
    EXPECT_EQ(cdr.find(str("user"), str("100")), call);
    const std::string full = log.text();
    EXPECT_EQ(lines_with(full, "Could not write registrations/2.xml: No space left on device"), 1) << full;
    EXPECT_EQ(lines_with(full, "Could not"), 1) << "one line of the episode at level 1:\n" << full;

    ASSERT_EQ(unlink("filler"), 0);
    int third = regs.new_row(false);
    EXPECT_TRUE(regs.set(third, str("from"), str("sip:300@a"), db_write::notify));
    EXPECT_EQ(lines_with(log.text(), "Files are written again"), 1) << log.text();
    EXPECT_EQ(stored_registrations(),
              (std::vector<std::pair<std::string, std::string>>{{"sip:100@a", ""}, {"sip:300@a", ""}}));
    EXPECT_EQ(text(parse_row_file(read_file(str("cdr/1.xml"), true))[str("user")]), "100");
    EXPECT_FALSE(path_exists(str("cdr/2.xml")));
}

// A next-id file that could not be replaced counts as not saved: the next
// change saves it, so that no id handed out comes again after a restart.
TEST_F(full_disk, a_next_id_that_was_not_saved_is_saved_by_the_next_change) {
    int row = regs.new_row(false);
    ASSERT_TRUE(regs.set(row, str("from"), str("sip:100@a"), db_write::notify));
    regs.save_next_id();
    const int32_t saved = regs.saved_next_id();
    ASSERT_TRUE(fill_small_disk());
    regs.new_row(false);
    regs.new_row(false);
    regs.save_next_id();
    EXPECT_EQ(regs.saved_next_id(), saved);
    ASSERT_EQ(unlink("filler"), 0);
    regs.save_next_id();
    EXPECT_EQ(regs.saved_next_id(), regs.next_row_id());
    EXPECT_EQ(next_id_of_text(read_file(str("registrations/index.txt"), true)), regs.next_row_id());
}

}  // namespace
