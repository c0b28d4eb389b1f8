// Configuration documents: Config elements found in any case and prefix,
// their commands on rows, tables, settings and directories, and the status
// of the download.
#include "interfaces/soap/remote_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "../log_capture.h"
#include "core/file.h"
#include "soap_fixture.h"
#include "system/registry.h"

namespace {

using remote_config = soap_world;

// The size is handed over with the data, so the document needs no closing NUL. A status other than
// 200 plays a failed download that still has a body.
void apply(const std::string& document, int32_t status = 200) {
    on_config_available(status, str(document.data(), static_cast<int>(document.size())));
}

}  // namespace

TEST_F(remote_config, rows_tables_and_settings) {
    log_capture log(log_category::webserver, 2);
    ctrl_write_setting(setting_random, str("0123456789abcdef0123456789abcdef"));  // lets the settings file be saved
    db_table& book = memory_table(table_id::adrbook);
    int32_t kept = row(table_id::adrbook, {{"name", "kept"}});
    int32_t gone = row(table_id::adrbook, {{"name", "gone"}});
    // Element and setting names match in any case but table names only exactly, so the Adrbook
    // entry must not write "no". An entry whose only column has an empty name deletes its row,
    // while an empty name beside named columns leaves the row in place. Row 0 and the unknown
    // column must not stop the commands after them.
    apply(
        "<?xml version=\"1.0\"?>\n<c:config xmlns:c=\"urn:c\">\n"
        "  <SetEntry table=\"adrbook\" row=\"" +
        std::to_string(kept) +
        "\">"
        "<Column name=\"name\">first</Column><column name=\"name\">a &amp; b</column><Column name=\"\">x</Column>"
        "<Column name=\"colour\">red</Column></SetEntry>\n"
        "  <setentry table=\"adrbook\" row=\"" +
        std::to_string(gone) +
        "\"><Column name=\"\">x</Column></setentry>\n"
        "  <SetEntry table=\"adrbook\" row=\"0\"><Column name=\"name\">zero</Column></SetEntry>\n"
        "  <SetEntry table=\"Adrbook\" row=\"" +
        std::to_string(kept) +
        "\"><Column name=\"name\">no</Column></SetEntry>\n"
        "  <SETSETTING name=\"SOAP_Trusted_IP\">10.0.0.0/8</SETSETTING>\n"
        "  <SetSetting name=\"no_such_setting\">1</SetSetting>\n"
        "</c:config><Other><Config/></Other>");
    // Both name columns are applied in document order, so the later value stands, with its entity
    // decoded.
    EXPECT_EQ(text(book.get(kept, str("name"))), "a & b");
    EXPECT_FALSE(book.exists(gone));
    // Of the two rows only the kept one is left, and row 0 has not created a new one.
    EXPECT_EQ(book.row_count(), 1u);
    EXPECT_EQ(text(ctrl_read_registry(setting_soap_trusted_ip)), "10.0.0.0/8");
    // find gives a position, 0 or more for a hit: the setting has also reached the file on disk.
    EXPECT_GE(read_file(settings_file_name, true).find(str("10.0.0.0/8")), 0);

    // A failed download changes nothing; DeleteTable takes the rows of a
    // table open to access only.
    apply("<Config><DeleteTable table=\"adrbook\"/><SetSetting name=\"soap_trusted_ip\">x</SetSetting></Config>", 404);
    EXPECT_NE(log.text().find("Loading Configuration: Server returned 404"), std::string::npos);
    EXPECT_EQ(book.row_count(), 1u);
    // admins stands first, so the emptied adrbook also shows that the document is worked through
    // past it.
    apply("<Config><DeleteTable table=\"admins\"/><DeleteTable table=\"adrbook\"/></Config>");
    EXPECT_EQ(book.row_count(), 0u);
}

// DeleteDirectory clears files below the working directory only; "."
// directories stay whole, directories stay, and a link goes without its
// target.
TEST_F(remote_config, directories) {
    log_capture log(log_category::soap, 3);
    for (const char* file : {"tree/a", "tree/.b", "tree/sub/c", "tree/sub/deep/d", "tree/.keep/e", "outside/f"})
        ASSERT_TRUE(write_file(str("1"), str(file)));
    // A link's target is read from the link's own directory, so ../outside means the directory
    // next to tree.
    ASSERT_EQ(symlink("../outside", "tree/link"), 0);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The third path would lead back into the working directory, yet its .. step is enough to have
    // it refused; outside/f, checked at the end, shows this.
    apply(
        "<Config><DeleteDirectory>../tree</DeleteDirectory><DeleteDirectory>/etc</DeleteDirectory>"
        "<DeleteDirectory>tree/../outside</DeleteDirectory></Config>");
    EXPECT_TRUE(file_exists(str("tree/a")));
    EXPECT_NE(log.text().find("Config: directory ../tree outside the working directory"), std::string::npos);
    EXPECT_NE(log.text().find("Config: directory /etc outside the working directory"), std::string::npos);
    apply("<Config><DeleteDirectory>" + std::string(cwd) + "/tree</DeleteDirectory></Config>");
    for (const char* file : {"tree/a", "tree/.b", "tree/sub/c", "tree/sub/deep/d"})
        EXPECT_FALSE(file_exists(str(file))) << file;
    EXPECT_TRUE(is_directory(str("tree/sub/deep")));
    EXPECT_TRUE(file_exists(str("tree/.keep/e")));
    struct stat st;
    // lstat asks about the link itself; stat would also fail for a link left behind whose target
    // is gone.
    EXPECT_NE(lstat("tree/link", &st), 0);
    EXPECT_TRUE(file_exists(str("outside/f")));
}
