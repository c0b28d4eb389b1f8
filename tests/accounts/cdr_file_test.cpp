// The CDR file's header line, written before the first record of a new or
// empty file.
#include "accounts/cdr_file.h"

#include <gtest/gtest.h>

#include <string>

#include "core/file.h"
#include "system/registry.h"

namespace {

// Appends records with append_cdr_csv_line and reads the whole file back through this helper, so a
// missing or repeated header shows up in the comparison.
std::string file(const char* name) { return std::string(read_file(str(name), true).view()); }

TEST(cdr_file, header_before_the_first_record_only) {
    reset_registry_for_test();
    ctrl_write_registry(setting_cdr_field_seperator, str(";"), false);
    const std::string header =
        "domain;primary_cid;call_id;from;to;dir;type;start;connect;end;trunk;local;remote;recloc;cmc;ipadr;cqdr;"
        "ivr_ext;ivr_user\r\n";
    ASSERT_TRUE(append_cdr_csv_line(str(" cdr/new/dir/a.csv\r\n"), str("1;x\r\n")));
    // The same path without the blank and line end used above reaches the same file, so paths are
    // trimmed.
    ASSERT_TRUE(append_cdr_csv_line(str("cdr/new/dir/a.csv"), str("2;y\r\n")));
    EXPECT_EQ(file("cdr/new/dir/a.csv"), header + "1;x\r\n2;y\r\n");
    ASSERT_TRUE(write_file(str(), str("empty.csv")));
    ASSERT_TRUE(append_cdr_csv_line(str("empty.csv"), str("3\r\n")));
    EXPECT_EQ(file("empty.csv"), header + "3\r\n");
    // Nothing is left of this path after trimming, so the call fails.
    EXPECT_FALSE(append_cdr_csv_line(str(" \t\r\n"), str("4\r\n")));
    // The header follows the separator in force at the time of the call.
    ctrl_write_registry(setting_cdr_field_seperator, str(","), false);
    EXPECT_EQ(std::string(cdr_file_header().view()).substr(0, 19), "domain,primary_cid,");
}

}  // namespace
