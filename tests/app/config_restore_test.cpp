// The configuration backup and restore with the real tables, settings file
// and database load: a backup that GNU tar lists with the archive's owners
// and modes, restores of our own and of GNU tar's archives, the limit that
// fails a backup instead of dropping entries, and archives that are refused
// before anything is wiped.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "../log_capture.h"
#include "../run_command.h"
#include "case_directory.h"
#include "app/wiring.h"
#include "core/file.h"
#include "db/row_file.h"
#include "db/schema.h"
#include "system/config_backup.h"
#include "system/registry.h"

namespace {

std::string restore_text(const str& s) { return std::string(s.view()); }

std::string trunk_name(int id) { return restore_text(memory_table(table_id::trunks).get(id, str("name"))); }

void name_trunk(int id, const char* name) {
    memory_table(table_id::trunks).set(id, str("name"), str(name), db_write::notify);
}

std::string backup_bytes() {
    std::vector<str> pieces;
    config_backup(pieces);
    std::string out;
    for (const str& p : pieces) out += restore_text(p);
    return out;
}

bool restore_have_gnu_tar() { return system("tar --version 2>/dev/null | grep -q 'GNU tar'") == 0; }

// A fresh working directory with the tables on their files and one trunk
// "alpha" stored, plus an audio prompt the restore must not touch.
struct config_restore_case : testing::Test {
    char home[PATH_MAX] = {};
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(enter_fresh_case_directory(
            std::string("restore_") + testing::UnitTest::GetInstance()->current_test_info()->name(), home));
        settings_file_name = str("pbx.xml");
        // The restart after a restore opens the ports the settings name:
        // none here.
        const std::string sip = "<ip_sip_udp_port></ip_sip_udp_port><ip_sip_tcp_port></ip_sip_tcp_port>";
        write_file(str(("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<pbx-config>" + closed_port_settings(sip) + sip +
                        "</pbx-config>")
                           .c_str()),
                   str("pbx.xml"));
        install_wiring();
        db_row_file_hooks_to_install() = row_file_services();
        init_settings();
        init_tables();
        name_trunk(1, "alpha");
        ASSERT_FALSE(case_file_text("trunks/1.xml").empty());
        write_file(str("prompt"), str("audio_en/hello.wav"));
    }
    void TearDown() override { EXPECT_EQ(chdir(home), 0); }
};

}  // namespace

TEST_F(config_restore_case, backup_lists_with_gnu_tar_and_restores) {
    std::string archive = backup_bytes();
    ASSERT_FALSE(archive.empty());
    if (restore_have_gnu_tar()) {
        std::ofstream("../pbx_backup.tar", std::ios::binary) << archive;
        int status = 0;
        std::string listing = run_command("tar -tvf ../pbx_backup.tar 2>&1", &status);
        EXPECT_EQ(status, 0) << listing;
        EXPECT_NE(listing.find("-rw-r--r-- 500/100"), std::string::npos) << listing;
        EXPECT_NE(listing.find(" pbx.xml\n"), std::string::npos) << listing;
        EXPECT_NE(listing.find(" trunks/1.xml\n"), std::string::npos) << listing;
        // Every table directory, also those that do not exist on disk.
        EXPECT_NE(listing.find("drwxr-xr-x 500/100"), std::string::npos) << listing;
        for (const char* d : {"accesslist/", "users/", "wipers/", "dial_plan_entry/"})
            EXPECT_NE(listing.find(std::string(" ") + d + "\n"), std::string::npos) << d;
    }
    name_trunk(1, "changed");
    name_trunk(2, "extra");
    log_capture log(log_category::general, 0);
    EXPECT_TRUE(config_restore(str(archive.data(), static_cast<int>(archive.size()))));
    EXPECT_NE(log.text().find("Configuration: Successfully loaded configuration"), std::string::npos) << log.text();
    EXPECT_EQ(trunk_name(1), "alpha");
    EXPECT_FALSE(memory_table(table_id::trunks).exists(2));
    EXPECT_TRUE(case_file_text("trunks/2.xml").empty());
    EXPECT_EQ(case_file_text("audio_en/hello.wav"), "prompt");
}

// An archive of GNU tar (names without "./") restores the same way.
TEST_F(config_restore_case, gnu_tar_archive_restores) {
    if (!restore_have_gnu_tar()) GTEST_SKIP() << "GNU tar is not installed";
    int status = 0;
    run_command("tar --format=gnu -cf ../gnu_backup.tar pbx.xml trunks", &status);
    ASSERT_EQ(status, 0);
    name_trunk(1, "changed");
    log_capture log(log_category::general, 0);
    EXPECT_TRUE(config_restore(
        str(case_file_text("../gnu_backup.tar").c_str(), static_cast<int>(case_file_text("../gnu_backup.tar").size()))));
    EXPECT_NE(log.text().find("Configuration: Successfully loaded configuration"), std::string::npos) << log.text();
    EXPECT_EQ(trunk_name(1), "alpha");
}

// Refused archives change neither the files nor the tables.
TEST_F(config_restore_case, refused_archives_change_nothing) {
    auto header = [](const std::string& name, const std::string& size, char type) {
        std::string h(512, '\0');
        h.replace(0, name.size(), name);
        h.replace(124, size.size(), size);
        h[156] = type;
        return h;
    };
    std::string good = header("trunks/1.xml", "00000000001", '0') + "x" + std::string(511, '\0');
    struct {
        std::string archive;
        const char* message;
    } cases[] = {
        {std::string(), "Configuration: No tar file specified"},
        {good + header("../evil.xml", "00000000001", '0') + "x" + std::string(511, '\0'),
         "Configuration: This is not a tar file ../evil.xml"},
        {good + header("/tmp/evil.xml", "00000000001", '0') + "x" + std::string(511, '\0'),
         "Configuration: This is not a tar file"},
        {good + header("empty.xml", "00000000000", '0'), "Configuration: This is not a tar file empty.xml"},
        {good + header("link", "00000000000", '2'), "Configuration: This is not a tar file link"},
        {good + header("dir", "00000000000", '5'), "Configuration: This is not a tar file dir"},
        {good + header("big.xml", "0000000001x", '0'), "Configuration: Invalid length 0000000001x"},
        {good + header("cut.xml", "00000000100", '0') + "abc", "Configuration: This is not a tar file"},
    };
    std::map<std::string, std::string> before, after;
    case_files_snapshot(".", before);
    for (auto& c : cases) {
        log_capture log(log_category::general, 0);
        EXPECT_FALSE(config_restore(str(c.archive.data(), static_cast<int>(c.archive.size())))) << c.message;
        EXPECT_NE(log.text().find(c.message), std::string::npos) << log.text();
        EXPECT_EQ(log.text().find("Successfully"), std::string::npos);
        EXPECT_EQ(trunk_name(1), "alpha") << c.message;
    }
    case_files_snapshot(".", after);
    EXPECT_EQ(before, after);
    EXPECT_TRUE(case_file_text("../evil.xml").empty());
}

// With max_tar at 2048 and a 600-byte settings file the backup does not fit:
// it fails as a whole with a log line instead of dropping table directories.
TEST_F(config_restore_case, backup_over_max_tar_fails) {
    write_file(str(std::string(600, 's').c_str()), str("small.xml"));
    settings_file_name = str("small.xml");
    ctrl_write_setting(setting_max_tar, str("2048"));
    log_capture log(log_category::webserver, 9);
    EXPECT_TRUE(backup_bytes().empty());
    EXPECT_NE(log.text().find("tar: Cannot add file because it would exceed the total size"), std::string::npos);
    EXPECT_NE(log.text().find("Configuration: No backup made because entries could not be added (max_tar 2048 bytes)"),
              std::string::npos);
    ctrl_write_setting(setting_max_tar, str("2097152"));
    settings_file_name = str("pbx.xml");
}
