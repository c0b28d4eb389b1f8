// The tar writer and reader: header layout and checksum, padding, the size
// limit and refused names, the reader's name and size rules, and GNU tar as
// the peer that must list and extract what the writer makes and whose
// archives the reader must take.
#include "system/tar_archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "../log_capture.h"
#include "../run_command.h"
#include "core/file.h"

namespace {

std::string tar_text(const str& s) { return std::string(s.view()); }

std::string tar_joined(const std::vector<str>& pieces) {
    std::string out;
    for (const str& p : pieces) out += tar_text(p);
    return out;
}

std::string tar_finished(tar_archive& a) {
    std::vector<str> out;
    a.finish(out);
    return tar_joined(out);
}

bool have_gnu_tar() { return system("tar --version 2>/dev/null | grep -q 'GNU tar'") == 0; }

// A header block with the given name, size field and type.
std::string tar_header(const std::string& name, const std::string& size, char type) {
    std::string h(512, '\0');
    h.replace(0, name.size(), name);
    h.replace(124, size.size(), size);
    h[156] = type;
    return h;
}

}  // namespace

TEST(tar_archive, octal_is_zero_padded_to_its_width) {
    EXPECT_EQ(tar_text(tar_octal(500, 7)), "0000764");
    EXPECT_EQ(tar_text(tar_octal(0, 11)), "00000000000");
    EXPECT_EQ(tar_text(tar_octal(0xffffffffu, 11)), "37777777777");
}

// The directory header: name with "/", fixed modes and owners, checksum as
// the byte sum with the checksum field blank.
TEST(tar_archive, directory_header_fields_and_checksum) {
    tar_archive a;
    a.time = 0x5f000000;
    a.add_directory_header(str("users"));
    ASSERT_EQ(a.pieces.size(), 1u);
    std::string h = tar_text(a.pieces[0]);
    ASSERT_EQ(h.size(), 512u);
    EXPECT_EQ(h.substr(0, 7), std::string("users/\0", 7));
    EXPECT_EQ(h.substr(100, 8), std::string("0040755\0", 8));
    EXPECT_EQ(h.substr(108, 8), std::string("0000764\0", 8));
    EXPECT_EQ(h.substr(116, 8), std::string("0000144\0", 8));
    EXPECT_EQ(h.substr(124, 12), std::string("00000000000\0", 12));
    EXPECT_EQ(h.substr(136, 12), tar_text(tar_octal(0x5f000000, 11)) + std::string(1, '\0'));
    EXPECT_EQ(h[156], '5');
    EXPECT_EQ(h[155], ' ');
    EXPECT_EQ(h[154], '\0');
    std::string blank = h;
    blank.replace(148, 8, 8, ' ');
    unsigned sum = 0;
    for (unsigned char c : blank) sum += c;
    EXPECT_EQ(h.substr(148, 6), tar_text(tar_octal(sum, 6)));
    EXPECT_EQ(h.find_first_not_of('\0', 157), std::string::npos);
    EXPECT_EQ(a.total, 512u);
}

// Content padding to the block: 1 byte gets 511 zeros, 512 none, an empty
// content a bare header; an empty disk file is never added.
TEST(tar_archive, contents_are_padded_to_whole_blocks) {
    struct {
        int length;
        uint32_t total;
    } cases[] = {{1, 1024}, {511, 1024}, {512, 1024}, {513, 1536}, {0, 512}};
    for (auto& c : cases) {
        tar_archive a;
        a.add_file(str("f"), str(std::string(static_cast<size_t>(c.length), 'x').c_str()));
        EXPECT_EQ(a.total, c.total) << c.length;
        EXPECT_EQ(tar_joined(a.pieces).size(), c.total) << c.length;
    }
    write_file(str(), str("empty.txt"));
    tar_archive a;
    a.add_disk_file(str("empty.txt"));
    a.add_disk_file(str("missing.txt"));
    EXPECT_TRUE(a.pieces.empty());
    EXPECT_TRUE(a.complete);
}

// The limit leaves out single entries (later smaller ones still fit) and
// marks the archive incomplete; end blocks that do not fit empty the result.
TEST(tar_archive, limit_refuses_entries_and_end_blocks) {
    log_capture log(log_category::webserver, 9);
    tar_archive a;
    a.limit = 2048;
    a.add_file(str("a"), str(std::string(600, 'a').c_str()));
    a.add_directory_header(str("users"));
    EXPECT_TRUE(a.complete);
    a.add_directory_header(str("trunks"));
    EXPECT_FALSE(a.complete);
    EXPECT_EQ(a.total, 2048u);
    EXPECT_NE(log.text().find("tar: Cannot add file because it would exceed the total size"), std::string::npos);
    std::vector<str> out{str("stale")};
    a.finish(out);
    EXPECT_TRUE(out.empty());

    tar_archive b;
    b.limit = 1536;
    b.add_file(str("big"), str(std::string(1100, 'b').c_str()));
    b.add_file(str("small"), str());
    EXPECT_EQ(b.total, 512u);
    EXPECT_EQ(tar_finished(b).size(), 1536u);
}

// Names the header cannot hold, or the reader would refuse, are refused.
TEST(tar_archive, names_that_do_not_fit_are_refused) {
    log_capture log(log_category::webserver, 9);
    for (const std::string& name : {std::string(99, 'n'), std::string("a b"), std::string("\x80"), std::string()}) {
        tar_archive a;
        a.add_file(str(name.c_str()), str("x"));
        EXPECT_TRUE(a.pieces.empty()) << name;
        EXPECT_FALSE(a.complete) << name;
    }
    tar_archive a;
    a.add_file(str(std::string(98, 'n').c_str()), str("x"));
    EXPECT_TRUE(a.complete);
    a.add_directory_header(str(std::string(98, 'd').c_str()));  // 99 with the "/"
    EXPECT_FALSE(a.complete);
    std::map<str, str> files;
    tar_read_files(str(tar_finished(a).c_str(), static_cast<int>(a.total)), files);
    EXPECT_EQ(files.size(), 1u);
}

TEST(tar_archive, size_field_rules) {
    struct {
        const char* field;
        int32_t value;
    } cases[] = {
        {"00000000012", 10},  {"         12", 10}, {"0000000001 ", 8},
        {"0000000001\0", -1}, {"0000000008 ", -1}, {"17777777777", 0x7fffffff},
        {"20000000000", -1},  {"77777777777", -1}, {"0000000000x", -1},
    };
    for (auto& c : cases) EXPECT_EQ(tar_parse_octal(str(c.field, 11)), c.value) << c.field;
}

TEST(tar_archive, entry_name_rules) {
    struct {
        std::string header;
        const char* name;
    } cases[] = {
        {std::string("pbx.xml\0", 8), "pbx.xml"},
        {std::string(98, 'a') + std::string(1, '\0'), nullptr},  // 98 bytes: valid
        {std::string(99, 'a') + std::string(1, '\0'), ""},       // no NUL in 99 bytes
        {std::string("a b\0", 4), ""},
        {std::string("\x7f\0", 2), "\x7f"},
        {std::string("\x80\0", 2), ""},
        {std::string(1, '\0'), ""},
    };
    for (auto& c : cases) {
        std::string h = c.header + std::string(512 - c.header.size(), '\0');
        std::string want = c.name ? c.name : std::string(98, 'a');
        EXPECT_EQ(tar_text(tar_entry_name(str(h.c_str(), 512))), want);
    }
}

// The reader: end blocks skipped, a later file replaces an earlier one, an
// empty file is stored, a directory stops the reading, the v7 type NUL is a
// regular file, and a content cut short is a bad archive.
TEST(tar_archive, read_files_cases) {
    log_capture log(log_category::general, 9);
    struct {
        std::string archive;
        std::map<std::string, std::string> files;
        const char* message;
    } cases[] = {
        {tar_header("a", "00000000001", '0') + "1" + std::string(511, '\0') + std::string(1024, '\0') +
             tar_header("a", "00000000001", '0') + "2" + std::string(511, '\0') + tar_header("e", "00000000000", '0'),
         {{"a", "2"}, {"e", ""}},
         nullptr},
        {tar_header("v7", "00000000002", '\0') + "ok" + std::string(510, '\0'), {{"v7", "ok"}}, nullptr},
        {tar_header("a", "00000000001", '0') + "1" + std::string(511, '\0') + tar_header("d/", "00000000000", '5') +
             tar_header("b", "00000000001", '0') + "2" + std::string(511, '\0'),
         {{"a", "1"}},
         "Configuration: Cannot read tar file d/"},
        {tar_header("a", "00000000020", '0') + "short", {}, "Configuration: This is not a tar file"},
        {tar_header("a", "0000000002x", '0'), {}, "Configuration: This is not a tar file"},
        {std::string(511, '\0'), {}, "Configuration: This is not a tar file"},
        {std::string(1, 'x') + std::string(511, '\1'), {}, "Configuration: This is not a tar file"},
        {std::string(), {}, nullptr},
    };
    int n = 0;
    for (auto& c : cases) {
        // A line of its own between the cases, so that no message is a repeat.
        log_message(log_category::general, 0, "case %d", format_arg_int(++n));
        clear_log();
        std::map<str, str> files;
        tar_read_files(str(c.archive.data(), static_cast<int>(c.archive.size())), files);
        std::map<std::string, std::string> got;
        for (auto& [k, v] : files) got[tar_text(k)] = tar_text(v);
        EXPECT_EQ(got, c.files);
        if (c.message)
            EXPECT_NE(log.text().find(c.message), std::string::npos) << c.message;
        else
            EXPECT_EQ(log.text(), "");
    }
}

// GNU tar lists the writer's archive with its owners and modes and extracts
// every entry; the reader takes GNU tar's archives in gnu and v7 format.
TEST(tar_archive, gnu_tar_is_the_peer) {
    if (!have_gnu_tar()) GTEST_SKIP() << "GNU tar is not installed";
    ASSERT_EQ(system("rm -rf tarpeer && mkdir -p tarpeer/in/d/e tarpeer/out"), 0);
    ASSERT_EQ(chdir("tarpeer/in"), 0);
    write_file(str("hello\n"), str("d/e/f.xml"));
    write_file(str(std::string(512, 'z').c_str()), str("d/g.xml"));
    tar_archive a;
    a.add_disk_file(str("d/g.xml"));
    a.add_directory_tree(str("d"));
    std::string archive = tar_finished(a);
    ASSERT_EQ(chdir("../.."), 0);
    std::ofstream("tarpeer/ours.tar", std::ios::binary) << archive;
    int status = 0;
    std::string listing = run_command("tar -tvf tarpeer/ours.tar 2>&1", &status);
    EXPECT_EQ(status, 0) << listing;
    EXPECT_NE(listing.find("drwxr-xr-x 500/100"), std::string::npos) << listing;
    EXPECT_NE(listing.find("-rw-r--r-- 500/100"), std::string::npos) << listing;
    EXPECT_NE(listing.find(" d/e/f.xml"), std::string::npos) << listing;
    run_command("tar -xf tarpeer/ours.tar -C tarpeer/out", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(tar_text(read_file(str("tarpeer/out/d/e/f.xml"), true)), "hello\n");

    for (const char* format : {"gnu", "v7"}) {
        std::string made = std::string("tarpeer/") + format + ".tar";
        run_command(
            "cd tarpeer/in && tar --format=" + std::string(format) + " -cf ../" + format + ".tar d/e/f.xml d/g.xml",
            &status);
        ASSERT_EQ(status, 0) << format;
        std::map<str, str> files;
        tar_read_files(read_file(str(made.c_str()), true), files);
        ASSERT_EQ(files.size(), 2u) << format;
        EXPECT_EQ(tar_text(files[str("d/e/f.xml")]), "hello\n") << format;
        EXPECT_EQ(files[str("d/g.xml")].length(), 512) << format;
    }
}
