// The built-in certificates at start-up: made once per installation, kept in
// the certificate table with the keys enciphered, and installed again from
// there by every later start.
#include "system/builtin_certificates.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "crypto/certificate_store.h"
#include "crypto/default_certificates.h"
#include "db/row_file.h"
#include "db/schema.h"
#include "system/registry.h"

namespace {

std::string all_row_files(const std::string& dir) {
    std::string out;
    std::string list = dir + "/list.txt";
    if (system(("ls " + dir + "/*.xml > " + list + " 2>/dev/null").c_str()) != 0) return out;
    std::ifstream names(list);
    std::string name;
    while (std::getline(names, name)) {
        std::ifstream in(name);
        std::stringstream s;
        s << in.rdbuf();
        out += s.str();
    }
    return out;
}

struct builtin_certificates : testing::Test {
    void SetUp() override {
        settings_file_name = str("pbx.xml");
        install_registry_readers();
        install_row_files();
        init_settings();
        init_tables();
    }
};

TEST_F(builtin_certificates, made_once_and_read_again) {
    ASSERT_TRUE(load_builtin_certificates());
    certificate first = builtin_default_certificate();
    certificate first_ec = builtin_ec_certificate();
    ASSERT_FALSE(first.chain_empty());
    ASSERT_TRUE(first.has_private_key());
    ASSERT_TRUE(first_ec.is_ec());
    db_table& table = memory_table(table_id::certificates);
    EXPECT_EQ(table.row_count(), 2u);
    // The stored files keep the keys enciphered.
    std::string files = all_row_files("certificates");
    EXPECT_NE(files.find("BEGIN CERTIFICATE"), std::string::npos);
    EXPECT_EQ(files.find("PRIVATE KEY"), std::string::npos);

    // The next start reads the same material.
    init_tables();
    ASSERT_EQ(memory_table(table_id::certificates).row_count(), 2u);
    ASSERT_TRUE(load_builtin_certificates());
    EXPECT_EQ(builtin_default_certificate().chain(), first.chain());
    EXPECT_EQ(builtin_ec_certificate().chain(), first_ec.chain());
    EXPECT_EQ(certificate_store_get(str("domain"), str("any.host"), false).chain(), first.chain());
    EXPECT_EQ(memory_table(table_id::certificates).row_count(), 2u);

    // Rows that no longer read are made anew, in place.
    db_table& again = memory_table(table_id::certificates);
    int rsa = again.find2(str("type"), str("default"), str("subject"), str(builtin_certificate_subject));
    ASSERT_NE(rsa, 0);
    again.set(rsa, str("private"), str("damaged"), true, false);
    ASSERT_TRUE(load_builtin_certificates());
    EXPECT_NE(builtin_default_certificate().chain(), first.chain());
    EXPECT_EQ(again.row_count(), 2u);
}

}  // namespace
