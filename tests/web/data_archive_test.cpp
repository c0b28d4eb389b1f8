// The data archive: the system's writer and a Python reference writer
// against the loader, the byte layout, the build tag, reloads and damage.
#include "web/files/data_archive.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../run_command.h"
#include "../test_sources.h"
#include "core/encoding.h"
#include "core/file.h"
#include "tests/test_util.h"
#include "web/files/archive_writer.h"

namespace {

str archive_of(const std::vector<archive_entry>& entries, bool compressed) {
    str error;
    str archive = write_data_archive(entries, compressed, error);
    EXPECT_TRUE(error.empty()) << text(error);
    return archive;
}

std::string listing_of(const str& archive) {
    str listing;
    EXPECT_TRUE(read_data_archive(archive, listing));
    return text(listing);
}

str default_file(const str& name) {
    auto it = default_files().find(name);
    return it == default_files().end() ? str("<absent>") : it->second;
}

const std::vector<archive_entry> sample = {
    {str("a.txt"), str("abc")},
    {str("empty.js"), str()},
    {str("bom.htm"), str("\xEF\xBB\xBF<p>x</p>")},
    {str("big.bin"), str('q', 70000)},
};
}  // namespace

// The smallest archive: magic, one entry of a.txt with "abc", 16 bytes; the
// plain form lists offsets in the file, the compressed one in the entries.
TEST(data_archive, one_entry_layout_in_both_forms) {
    str plain = archive_of({{str("a.txt"), str("abc")}}, false);
    ASSERT_EQ(plain.length(), 16);
    EXPECT_EQ(text(plain.left(4)), "KXRT");
    EXPECT_EQ(static_cast<uint8_t>(plain.at(4)), 5 ^ archive_key[4]);
    EXPECT_EQ(listing_of(plain), "4: a.txt (3)\n");
    EXPECT_EQ(listing_of(archive_of({{str("a.txt"), str("abc")}}, true)), "0: a.txt (3)\n");
    EXPECT_EQ(text(default_file(str("a.txt"))), "abc");
    // Only the magic: no entries, but a tag.
    str listing;
    EXPECT_TRUE(read_data_archive(str("KXRT"), listing));
    EXPECT_EQ(text(listing), "");
    EXPECT_EQ(text(build_tag()), "7a1fa7c5");  // printf KXRT | md5sum
}

// The system's writer and the reference writer give archives that the
// loader lists identically, in both forms; the build tag is the start of
// md5sum's digest of the file.
TEST(data_archive, reference_writer_and_own_writer_agree) {
    std::string args;
    for (const archive_entry& e : sample) {
        ASSERT_TRUE(write_file(e.content, str(("src_" + text(e.name)).c_str())));
        args += " '" + text(e.name) + "=src_" + text(e.name) + "'";
    }
    std::string key = text(hex_encode(str(archive_key, archive_key_length), false));
    std::string script = test_source_file("web/archive_writer.py");
    for (bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "KXR2" : "KXRT");
        std::string cmd = "python3 '" + script + "'" + (compressed ? "" : " --plain") + " " + key + " ref.dat" + args;
        ASSERT_EQ(run_command(cmd), "");
        str reference = read_file(str("ref.dat"), false);
        str own = archive_of(sample, compressed);
        // The build's tool over a directory of the same files (in name order).
        std::string tool = std::string(CALVORN_ARCHIVE_TOOL) + (compressed ? "" : " --plain") + " tool.dat dir";
        // A subdirectory's files are stored under their path ("css/s.css").
        ASSERT_EQ(run_command("mkdir -p dir/css && for f in src_*; do cp \"$f\" \"dir/${f#src_}\"; done && "
                              "cp src_a.txt dir/css/s.css && " + tool),
                  "");
        std::string sorted = run_command("python3 '" + script + "'" + (compressed ? "" : " --plain") + " " + key +
                                         " sorted.dat a.txt=src_a.txt big.bin=src_big.bin bom.htm=src_bom.htm "
                                         "css/s.css=src_a.txt empty.js=src_empty.js");
        ASSERT_EQ(sorted, "");
        EXPECT_EQ(listing_of(read_file(str("tool.dat"), false)), listing_of(read_file(str("sorted.dat"), false)));
        if (!compressed) {
            EXPECT_EQ(reference, own);
        }
        EXPECT_EQ(listing_of(reference), listing_of(own));
        ASSERT_TRUE(write_file(own, str("calvorn.dat")));
        load_data_archive(false);
        std::string md5 = run_command("md5sum calvorn.dat");
        EXPECT_EQ(text(build_tag()), md5.substr(0, 8));
        for (const archive_entry& e : sample) EXPECT_EQ(default_file(e.name), e.content) << text(e.name);
    }
}

// Later entries of one name win; a reload adds and replaces but keeps the
// names the new archive lacks; a file with another magic changes nothing.
TEST(data_archive, later_entries_win_and_reloads_keep_old_names) {
    str listing;
    ASSERT_TRUE(read_data_archive(archive_of({{str("x"), str("1")}, {str("y"), str("old")}, {str("x"), str("2")}}, false),
                                  listing));
    EXPECT_EQ(text(default_file(str("x"))), "2");
    ASSERT_TRUE(read_data_archive(archive_of({{str("y"), str("new")}}, true), listing));
    EXPECT_EQ(text(default_file(str("x"))), "2");
    EXPECT_EQ(text(default_file(str("y"))), "new");
    str tag = build_tag();
    for (const char* bad : {"", "KXR", "KXRX....", "kxrt"}) {
        EXPECT_FALSE(read_data_archive(str(bad), listing)) << bad;
        ASSERT_TRUE(write_file(str(bad), str("calvorn.dat")));
        load_data_archive(false);
        EXPECT_EQ(build_tag(), tag);
    }
    EXPECT_EQ(text(default_file(str("y"))), "new");
}

// Damage: a last entry cut short is dropped; a zlib stream that fails keeps
// the entries it completed before the damage.
TEST(data_archive, damaged_archives_keep_the_entries_before_the_damage) {
    str plain = archive_of({{str("first"), str("one")}, {str("second"), str("two")}}, false);
    for (int cut = 1; cut < 12; ++cut) {
        str listing;
        ASSERT_TRUE(read_data_archive(plain.left(plain.length() - cut), listing));
        EXPECT_EQ(text(listing), "4: first (3)\n") << cut;
    }
    // Enough entries that the stream spans several 300-byte pieces; then
    // break a byte near its end.
    std::vector<archive_entry> many;
    for (int i = 0; i < 200; ++i)
        many.push_back({str(("f" + std::to_string(i)).c_str()), str(("content " + std::to_string(i * 7919)).c_str())});
    str packed = archive_of(many, true);
    ASSERT_GT(packed.length(), 1200);
    str broken(packed);
    broken.c_str_writable()[broken.length() - 20] ^= 0x55;
    str listing;
    ASSERT_TRUE(read_data_archive(broken, listing));
    std::string lines = text(listing);
    EXPECT_NE(lines.find("0: f0 (9)\n"), std::string::npos);
    EXPECT_EQ(lines.find("f199"), std::string::npos);
    // The writer refuses what its fields cannot hold.
    str error;
    EXPECT_TRUE(write_data_archive({{str('n', 256), str("x")}}, false, error).empty());
    EXPECT_FALSE(error.empty());
}
