// Row files: exact bytes of both forms, reading back, the table directory at
// load, the next-id file, the column cipher (checked against openssl) and
// whole rows surviving a kill in the middle of writes.
#include "db/row_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/encoding.h"
#include "core/file.h"
#include "core/format.h"
#include "core/setting_list.h"
#include "tests/file_size_limit.h"
#include "tests/test_util.h"

namespace {

const char* secret_setting = "";
void read_setting(int index, str& out) { out = index == setting_random ? str(secret_setting) : str(); }

struct row_files : testing::Test {
    db_table t{true};
    void SetUp() override {
        db_row_file_hooks_to_install() = row_file_services();
        set_db_setting_reader(read_setting);
        secret_setting = "c2VjcmV0LWluc3RhbGwta2V5";  // "secret-install-key"
        declare(t);
        t.load(str("users"));
    }
    static void declare(db_table& table) {
        table.add_indexed_column(str("alias"), true);
        table.add_plain_column(str("domain"));
        table.add_column(str("pin"), false, true);
    }
    void reload(db_table& table) {
        declare(table);
        table.load(str("users"));
    }
};

const std::string declaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";

TEST_F(row_files, xml_form_golden_bytes_and_read_back) {
    t.add_column(str("pin"), false, false);  // plain here, for exact bytes
    int id = t.new_row(false);
    t.set(id, str("alias"), str("a<b&\"c'"), db_write::none);
    t.set(id, str("domain"), str("1"), db_write::silent);
    EXPECT_EQ(text(read_file(str("users/1.xml"), false)),
              declaration + "<row><alias>a&lt;b&amp;&quot;c&apos;</alias><domain>1</domain></row>");
    db_table again{true};
    reload(again);
    again.add_column(str("pin"), false, false);
    EXPECT_EQ(text(again.get(id, str("alias"))), "a<b&\"c'");
    EXPECT_EQ(again.find(str("alias"), str("a<b&\"c'")), id);
    EXPECT_EQ(again.next_row_id(), 2);
}

TEST_F(row_files, empty_rows_in_both_forms) {
    t.add_column(str("pin"), false, false);
    int id = t.new_row(false);
    t.mark_dirty(id);
    t.write_row(id, false);
    EXPECT_EQ(text(read_file(str("users/1.xml"), false)), declaration + "<row/>");
    t.set_binary_format(true);
    t.mark_dirty(id);
    t.write_row(id, false);
    EXPECT_EQ(text(read_file(str("users/1.xml"), false)), "TLVB");
    db_table again{true};
    reload(again);
    EXPECT_TRUE(again.exists(id));
    EXPECT_EQ(text(again.get(id, str("alias"))), "");
}

TEST_F(row_files, tlvb_form_golden_bytes) {
    t.add_column(str("pin"), false, false);
    t.set_binary_format(true);
    int id = t.new_row(false);
    t.set(id, str("domain"), str("1"), db_write::none);
    t.set(id, str("alias"), str(std::string("x\0y", 3).data(), 3), db_write::silent);
    std::string want(
        "TLVB\x00\x05"
        "alias\x00\x00\x00\x03x\0y\x00\x06"
        "domain\x00\x00\x00\x01"
        "1",
        4 + 2 + 5 + 4 + 3 + 13);
    EXPECT_EQ(text(read_file(str("users/1.xml"), false)), want);
    // Object ids come first, raw.
    t.mark_dirty(id);
    t.set_object_id(id, str("ABCDEFGHIJKL"));
    std::string with_id = text(read_file(str("users/1.xml"), false));
    EXPECT_EQ(with_id.substr(0, 4 + 2 + 3 + 4 + 12), std::string("TLVB\x00\x03_id\x00\x00\x00\x0c"
                                                                 "ABCDEFGHIJKL",
                                                                 25));
    db_table again{true};
    reload(again);
    EXPECT_EQ(text(again.get(id, str("alias"))), std::string("x\0y", 3));
    EXPECT_EQ(text(again.find_object_id(str("ABCDEFGHIJKL"))), "1");
}

TEST_F(row_files, truncated_and_malformed_files) {
    // The last value declares 9 bytes, 2 are there.
    write_file(str(std::string("TLVB\x00\x06"
                               "domain\x00\x00\x00\x09"
                               "ab",
                               18)
                       .data(),
                   18),
               str("users/4.xml"));
    write_file(str("<?xml version=\"1.0\"?><other><alias>x</alias></other>"), str("users/5.xml"));
    write_file(str(""), str("users/6.xml"));
    write_file(str("TLVB\x00"), str("users/8.xml"));
    for (const char* name : {"users/0.xml", "users/-3.xml", "users/abc.xml", "users/7.txt", "users/07.xml"})
        write_file(str("TLVB"), str(name));
    write_file(str("120"), str("users/index.txt"));
    db_table again{true};
    reload(again);
    // What the damaged files 4 and 5 would give is not the stored row: they
    // make no row, and their ids are quarantined.
    for (int damaged : {4, 5}) {
        EXPECT_FALSE(again.exists(damaged)) << damaged;
        EXPECT_TRUE(again.quarantined(damaged)) << damaged;
    }
    EXPECT_FALSE(again.exists(6));
    EXPECT_FALSE(again.quarantined(6));
    EXPECT_TRUE(again.exists(8));
    EXPECT_EQ(again.row_count(), 1u);
    EXPECT_EQ(again.next_row_id(), 120);
    // The damaged files are kept aside; the empty one and the bare magic are
    // no damage.
    EXPECT_EQ(text(read_file(str("users/quarantine/4.xml"), true)), std::string("TLVB\x00\x06"
                                                                                "domain\x00\x00\x00\x09"
                                                                                "ab",
                                                                                18));
    EXPECT_EQ(text(read_file(str("users/quarantine/5.xml"), true)),
              "<?xml version=\"1.0\"?><other><alias>x</alias></other>");
    for (int whole : {6, 8}) EXPECT_FALSE(path_exists(str("users/quarantine/%d.xml", format_arg_int(whole)))) << whole;
}

// A quarantined row is never rewritten or removed, and nothing brings it
// back into the table but a repaired file: no write creates it (in a table
// that makes rows on write), no new row takes its id, and a reload reads
// the repaired file.
TEST_F(row_files, a_quarantined_row_keeps_its_file_until_it_is_repaired) {
    const std::string damaged = "<?xml version=\"1.0\"?><other><alias>x</alias></other>";
    write_file(str(damaged.c_str()), str("users/3.xml"));
    write_file(str("2"), str("users/index.txt"));
    db_table users{true};
    reload(users);
    ASSERT_TRUE(users.quarantined(3));
    EXPECT_EQ(users.next_row_id(), 4) << "past the quarantined id";
    users.set(3, str("alias"), str("new"), db_write::notify);
    users.write_row(3, true);
    users.delete_row(3);
    users.clear_row(3);
    EXPECT_FALSE(users.exists(3));
    EXPECT_EQ(text(read_file(str("users/3.xml"), true)), damaged);
    EXPECT_EQ(users.new_row(true), 4);
    // Repaired by hand, it is a row again at the next load.
    write_file(str("<row><alias>fixed</alias></row>"), str("users/3.xml"));
    reload(users);
    EXPECT_FALSE(users.quarantined(3));
    EXPECT_EQ(text(users.get(3, str("alias"))), "fixed");
}

// What counts as damage, and the copies it leaves: once per content, the
// content of an earlier copy never replaced.
TEST_F(row_files, damaged_files_are_copied_aside_once_per_content) {
    const std::pair<std::string, const char*> damaged[] = {
        {"<?xml version=\"1.0\"?>\r\n<row><alias>x</alias><dom", "an unclosed start tag"},
        {"<row><alias>x</alias>", "element <row> is not closed"},
        {"<users><alias>x</alias></users>", "its root element is <users>, not <row>"},
        {"garbage", "text outside the root element"},
        {std::string("TLVB\x00\x05"
                     "alias\x00\x00",
                     13),
         "an item cut short at byte 4"},
        {std::string("TLVB\x00\x05"
                     "alias\x00\x00\x00\x01"
                     "xy\x00",
                     17),
         "an item cut short at byte 16"},
    };
    for (const auto& [content, problem] : damaged)
        EXPECT_EQ(text(row_file_problem(str(content.data(), static_cast<int>(content.size())))).find(problem), 0u)
            << problem;
    const std::string whole[] = {"<row/>", "<?xml version=\"1.0\"?>\r\n<row><a>&amp;</a></row>\r\n", "TLVB",
                                 std::string("TLVB\x00\x01"
                                             "a\x00\x00\x00\x00",
                                             11)};
    for (const std::string& content : whole)
        EXPECT_EQ(text(row_file_problem(str(content.data(), static_cast<int>(content.size())))), "") << content;

    EXPECT_FALSE(keep_damaged_row_file(str("users"), 9, str("<row/>")));
    EXPECT_FALSE(keep_damaged_row_file(str("users"), 9, str()));
    EXPECT_TRUE(keep_damaged_row_file(str("users"), 9, str("<row>a")));
    EXPECT_TRUE(keep_damaged_row_file(str("users"), 9, str("<row>a")));
    EXPECT_TRUE(keep_damaged_row_file(str("users"), 9, str("<row>b")));
    EXPECT_EQ(text(read_file(str("users/quarantine/9.xml"), true)), "<row>a");
    EXPECT_EQ(text(read_file(str("users/quarantine/9.2.xml"), true)), "<row>b");
    EXPECT_FALSE(path_exists(str("users/quarantine/9.3.xml")));
    // The folder is no row of the table.
    db_table again{true};
    reload(again);
    EXPECT_EQ(again.row_count(), 0u);
}

TEST_F(row_files, next_id_file_cases) {
    struct {
        const char* content;
        int row;
        int want;
    } cases[] = {{"0", 0, 1},     {"abc", 0, 1},     {"120", 7, 120}, {"5", 9, 10}, {"-4", 0, 1},
                 {"17\n", 0, 17}, {"17\r\n", 0, 17}, {" 8", 0, 8},    {"9x", 0, 9}, {"99999999999", 0, 2147483647}};
    for (const auto& c : cases) {
        write_file(str(c.content), str("users/index.txt"));
        remove_file(str("users/7.xml"), true);
        remove_file(str("users/9.xml"), true);
        if (c.row) write_file(str("TLVB"), str("users/%d.xml", format_arg_int(c.row)));
        db_table again{true};
        reload(again);
        EXPECT_EQ(again.next_row_id(), c.want) << c.content;
    }
    // A delete writes the next id before the row's file goes.
    int id = t.new_row(true);
    t.delete_row(id);
    EXPECT_EQ(text(read_file(str("users/index.txt"), false)), std::to_string(t.next_row_id()));
}

TEST_F(row_files, encrypted_columns) {
    int id = t.new_row(false);
    t.set(id, str("alias"), str("x"), db_write::silent);
    std::string xml = text(read_file(str("users/1.xml"), false));
    // An empty encrypted value is its IV alone: 24 Base64 characters.
    size_t at = xml.find("<pin encrypted=\"true\">");
    ASSERT_NE(at, std::string::npos) << xml;
    std::string b64 = xml.substr(at + 22, xml.find("</pin>") - at - 22);
    EXPECT_EQ(b64.size(), 24u);
    EXPECT_EQ(b64.substr(22), "==");
    t.set(id, str("pin"), str("1234"), db_write::silent);
    str first = read_file(str("users/1.xml"), false);
    t.mark_dirty(id);
    t.write_row(id, false);
    str second = read_file(str("users/1.xml"), false);
    EXPECT_NE(text(first), text(second));  // fresh IV
    EXPECT_EQ(text(parse_row_file(first)[str("pin")]), "1234");
    EXPECT_EQ(text(parse_row_file(second)[str("pin")]), "1234");
    db_table again{true};
    reload(again);
    EXPECT_EQ(text(again.get(id, str("pin"))), "1234");
    // The binary form flags the item and stores IV and cipher text raw.
    t.set_binary_format(true);
    t.mark_dirty(id);
    t.write_row(id, false);
    std::string tlvb = text(read_file(str("users/1.xml"), false));
    EXPECT_NE(tlvb.find(std::string("\x80\x03pin\x00\x00\x00\x14", 9)), std::string::npos);
    EXPECT_EQ(text(read_row_column(t, id, str("pin"))), "1234");
    // Values of columns no longer declared are still readable.
    EXPECT_EQ(text(read_row_column(t, id, str("alias"))), "x");
    // Another install secret cannot read them.
    secret_setting = "b3RoZXI=";
    EXPECT_NE(text(decrypt_value(encrypt_value(str("1234")).left(16) + str("zzzz"))), "1234");
    EXPECT_EQ(text(decrypt_value(str("short"))), "");
}

// Older data keeps values in columns the table no longer declares: the
// loaded row drops them, the stored file still answers for them, in both
// forms; a missing file, a missing column and an unnamed table read empty.
TEST_F(row_files, stored_columns_beyond_the_declaration) {
    write_file(str("<?xml version=\"1.0\"?><row><alias>201</alias><teach>*</teach></row>"), str("users/3.xml"));
    db_table again{true};
    reload(again);
    EXPECT_EQ(text(again.get(3, str("teach"))), "");
    EXPECT_EQ(text(again.read_stored_column(3, str("teach"))), "*");
    EXPECT_EQ(text(again.read_stored_column(3, str("alias"))), "201");
    EXPECT_EQ(text(again.read_stored_column(3, str("pcall"))), "");
    EXPECT_EQ(text(again.read_stored_column(4, str("teach"))), "");
    EXPECT_EQ(text(again.read_stored_column(0, str("teach"))), "");
    str tlvb("TLVB");
    append_tlvb_item(tlvb, str("barge"), str("202 203"), false);
    write_file(tlvb, str("users/4.xml"));
    EXPECT_EQ(text(again.read_stored_column(4, str("barge"))), "202 203");
    db_table unnamed{true};
    EXPECT_EQ(text(unnamed.read_stored_column(4, str("barge"))), "");
}

std::string hex(const str& s) {
    static const char* d = "0123456789abcdef";
    std::string out;
    for (char c : s.view()) {
        out += d[(static_cast<unsigned char>(c) >> 4)];
        out += d[c & 15];
    }
    return out;
}

TEST_F(row_files, cipher_matches_openssl) {
    std::string plain = "The quick brown fox jumps over the lazy dog, 37 bytes+";
    str stored = encrypt_value(str(plain.data(), static_cast<int>(plain.size())));
    ASSERT_EQ(stored.length(), static_cast<int>(plain.size()) + 16);
    write_file(stored.mid(16), str("cipher.bin"));
    std::string cmd = "openssl enc -d -aes-128-cfb -K " + hex(column_cipher_key().left(16)) + " -iv " +
                      hex(stored.left(16)) + " -nopad -in cipher.bin -out plain.bin 2>&1";
    ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
    EXPECT_EQ(text(read_file(str("plain.bin"), false)), plain);
    // The key: the decoded secret XOR the program's constant, 16 bytes.
    EXPECT_EQ(column_cipher_key().length(), 18);
}

// A row whose file could not be written is back as its file holds it: a
// new one is gone, a stored one reads its stored values; the next write
// stores what it is then.
TEST_F(row_files, failed_write_puts_the_row_back_as_its_file_holds_it) {
    int id = t.new_row(false);
    // A directory where the row file should go makes the write fail (a new
    // row writes no next-id file, so the table folder is made here).
    mkdir("users", 0755);
    mkdir("users/1.xml", 0755);
    EXPECT_FALSE(t.set(id, str("alias"), str("lost"), db_write::silent));
    EXPECT_FALSE(t.exists(id));
    rmdir("users/1.xml");
    EXPECT_TRUE(t.set(id, str("alias"), str("kept"), db_write::silent));
    EXPECT_FALSE(t.row(id).dirty);
    // No byte may be written (the file-size limit at 0 stands in for a
    // full disk): the stored row keeps its stored value.
    {
        file_size_limit no_room(0);
        ASSERT_TRUE(no_room.set());
        EXPECT_FALSE(t.set(id, str("alias"), str("changed"), db_write::silent));
    }
    EXPECT_EQ(text(t.get(id, str("alias"))), "kept");
    db_table again{true};
    reload(again);
    EXPECT_EQ(text(again.get(id, str("alias"))), "kept");
}

// A row whose file could not be written is not passed on to replication:
// the other servers would hold what this one lost.  A write that succeeds
// passes it on.
namespace {
std::vector<std::string> replicated;
void record_replication(const str&, int id, const str&, const std::map<str, str>& values) {
    auto it = values.find(str("alias"));
    replicated.push_back(std::to_string(id) + ":" + (it == values.end() ? "" : text(it->second)));
}
}  // namespace

TEST_F(row_files, only_written_rows_are_replicated) {
    db_replication_hooks hooks;
    hooks.replicate_row = record_replication;
    db_replication_hooks_to_install() = hooks;
    set_replication_mode(true);
    int id = t.new_row(false);
    mkdir("users", 0755);
    mkdir("users/1.xml", 0755);
    t.set(id, str("alias"), str("lost"), db_write::silent);
    EXPECT_FALSE(t.exists(id));
    EXPECT_TRUE(replicated.empty());
    rmdir("users/1.xml");
    t.set(id, str("alias"), str("kept"), db_write::silent);
    EXPECT_EQ(replicated, std::vector<std::string>{"1:kept"});
    set_replication_mode(false);
    db_replication_hooks_to_install() = db_replication_hooks();
}

// A child writes rows as fast as it can and reports each finished id through
// a pipe; it is killed in the middle.  Every reported row must load whole:
// written one by one, and written in durable passes of a few rows each, as
// the control half writes them (a row counts as finished when its pass has
// ended; the files new to a pass take their names before their sync).
TEST(row_files_crash, kill_during_writes_loses_no_finished_row) {
    db_row_file_hooks_to_install() = row_file_services();
    struct run {
        const char* table;
        int rows_per_pass;  // 0: no pass
        int reports;        // before the kill
    };
    for (const run& r : {run{"crash", 0, 400}, run{"crash-passes", 8, 40}}) {
        SCOPED_TRACE(r.table);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(fds[0]);
            db_table t{true};
            t.add_indexed_column(str("alias"), true);
            t.set_binary_format(true);
            t.load(str(r.table));
            for (int i = 0; i < 1000000;) {
                int32_t done = 0;
                {
                    std::optional<durable_writes> pass;
                    if (r.rows_per_pass) pass.emplace();
                    for (int n = 0; n < std::max(r.rows_per_pass, 1); ++n, ++i) {
                        int id = t.new_row(false);
                        t.set(id, str("alias"), str("value-%d-padding-padding-padding", format_arg_int(id)),
                              db_write::silent);
                        // Rewrites of earlier rows, so old files are replaced while killed.
                        if (id > 5)
                            t.set(id - 5, str("alias"), str("again-%d", format_arg_int(id - 5)), db_write::silent);
                        done = id > 5 ? id - 5 : 0;
                    }
                }
                if (write(fds[1], &done, sizeof done) != sizeof done) _exit(1);
            }
            _exit(0);
        }
        close(fds[1]);
        int32_t last = 0, v;
        int reads = 0;
        while (reads < r.reports && read(fds[0], &v, sizeof v) == sizeof v) {
            last = v;
            ++reads;
        }
        kill(child, SIGKILL);
        int status;
        waitpid(child, &status, 0);
        while (read(fds[0], &v, sizeof v) == sizeof v) last = v;
        close(fds[0]);
        ASSERT_GT(last, 0);
        db_table t{true};
        t.add_indexed_column(str("alias"), true);
        t.load(str(r.table));
        for (int id = 1; id <= last; ++id) {
            ASSERT_TRUE(t.exists(id)) << id;
            EXPECT_EQ(text(t.get(id, str("alias"))), text(str("again-%d", format_arg_int(id)))) << id;
        }
        // Every file present is whole: a rewritten row holds the old or the new
        // value, never a cut one.
        for (int id = last + 1; t.exists(id); ++id) {
            std::string v = text(t.get(id, str("alias")));
            EXPECT_TRUE(v == text(str("again-%d", format_arg_int(id))) ||
                        v == text(str("value-%d-padding-padding-padding", format_arg_int(id))))
                << id << " " << v;
        }
    }
}

}  // namespace
