// The certificates at start: this installation's defaults, the built-in
// authorities of a fresh table (public roots from a certificate bundle),
// openssl's verdict on the default leaf against the generated root, rows
// without subject, the key log file and the default music-on-hold rows.
#include "system/builtin_certificates.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "../log_capture.h"
#include "../run_command.h"
#include "core/file.h"
#include "crypto/certificate_store.h"
#include "crypto/default_certificates.h"
#include "db/schema.h"
#include "system/registry.h"

namespace {
std::string cert_row_text(const str& s) { return std::string(s.view()); }

db_table& certificates() { return memory_table(table_id::certificates); }

// Compares the type column as text, so a row counts only under the exact type given.
int rows_of_type(const char* type) { return certificates().count(str("type"), str(type)); }

// A bundle of two openssl roots, the first one twice.
void make_bundle() {
    // The command writes into the working directory and leaves root_one.pem behind, which a later
    // case reads back as a user's certificate. The bundle holds three PEM blocks but only two
    // distinct certificates, so a load that did not drop repeats would show one row too many.
    run_command(
        "for n in one two; do openssl req -x509 -newkey rsa:1024 -nodes -keyout /dev/null "
        "-subj \"/O=Test/CN=Root $n\" -days 30 -out root_$n.pem 2>/dev/null; done; "
        "cat root_one.pem root_two.pem root_one.pem > bundle.crt");
    set_public_root_bundle_for_test(str("bundle.crt"));
}

class builtin_certificates_test : public testing::Test {
protected:
    // The tables are shared by the whole process, so each case starts them anew; otherwise rows of
    // an earlier case would change the counts by type.
    void SetUp() override {
        init_tables();
        set_public_root_bundle_for_test(str(public_root_bundle));  // an earlier case may have named another
    }
};
}  // namespace

TEST_F(builtin_certificates_test, a_fresh_table_gets_the_authorities_and_the_generated_root) {
    make_bundle();
    // The capture has to exist before the load, because the message checked below is logged during
    // it.
    log_capture log(log_category::general, 9);
    load_certificates(false);
    // The installation's defaults, the two bundle roots once each and the
    // generated root; no phone makers' authorities in this build.
    EXPECT_EQ(rows_of_type("default"), 1);
    EXPECT_EQ(rows_of_type("default_dsa"), 1);
    EXPECT_EQ(rows_of_type("client"), 0);
    // Root one, Root two and the generated root make 3; keeping the repeated Root one would give
    // 4.
    EXPECT_EQ(rows_of_type("server"), 3);
    // A row id of 0 means that no row was found.
    EXPECT_NE(certificates().find(str("subject"), str("Root one")), 0);
    EXPECT_NE(certificates().find(str("subject"), str("Root two")), 0);
    int root = certificates().find(str("subject"), str(own_root_name));
    ASSERT_NE(root, 0);
    EXPECT_TRUE(certificate_store_has(str("server"), str(own_root_name)));
    EXPECT_TRUE(certificate_store_has(str("server"), str("Root two")));
    EXPECT_NE(log.text().find("Not part of this build: the authorities Tuvo Technology AG CA, Polycom Root CA, "
                              "Yealink Equipment Issuing CA, Microsoft IT TLS CA 4"),
              std::string::npos)
        << log.text();

    // openssl accepts the default leaf under the generated root.
    write_file(certificates().get(root, str("public")), str("root.pem"));
    // This row's public text may hold more than the leaf. The openssl x509 step copies just the
    // first certificate of chain.pem to leaf.pem, so the verification has to succeed with root.pem
    // as the given authority.
    int leaf_row = certificates().find(str("subject"), str("default"));
    write_file(certificates().get(leaf_row, str("public")), str("chain.pem"));
    int status = -1;
    std::string out = run_command(
        "openssl x509 -in chain.pem -out leaf.pem && openssl verify -CAfile root.pem leaf.pem 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("leaf.pem: OK"), std::string::npos) << out;

    // The next start reads the same defaults instead of making new ones.
    str before = certificates().get(leaf_row, str("public"));
    // The tables are not emptied before this second load, so unchanged counts also show that it
    // adds no second copy of a row.
    load_certificates(false);
    EXPECT_EQ(rows_of_type("default"), 1);
    // The row is looked up again by subject, since the load may have given the defaults another
    // row id.
    EXPECT_EQ(cert_row_text(certificates().get(certificates().find(str("subject"), str("default")), str("public"))),
              cert_row_text(before));
    EXPECT_EQ(rows_of_type("server"), 3);
}

TEST_F(builtin_certificates_test, the_debian_bundle_serves_as_the_public_roots) {
    if (!file_exists(str(public_root_bundle))) GTEST_SKIP() << public_root_bundle << " is not installed";
    load_certificates(false);
    // A lower bound, because the number of roots depends on the bundle installed on the machine.
    EXPECT_GT(rows_of_type("server"), 50);
}

TEST_F(builtin_certificates_test, user_certificates_keep_the_builtins_away_unless_forced) {
    set_public_root_bundle_for_test(str("missing.crt"));
    make_bundle();
    str pem = read_file(str("root_one.pem"), true);
    db_table& t = certificates();
    int mine = t.new_row(false);
    t.set(mine, str("subject"), str("My CA"), db_write::none);
    t.set(mine, str("public"), pem, db_write::none);
    t.set(mine, str("type"), str("client"), db_write::none);
    int blank = t.new_row(false);
    // A subject of nothing but white space counts as no subject, and the load below removes the
    // row.
    t.set(blank, str("subject"), str(" \t\r\n "), db_write::none);
    load_certificates(false);
    EXPECT_FALSE(t.exists(blank));
    EXPECT_TRUE(t.exists(mine));
    // The user's own row is enough to keep the built-in authorities out of an unforced load,
    // although the bundle is there to be read.
    EXPECT_EQ(rows_of_type("server"), 0);
    EXPECT_EQ(client_ca_list().size(), 1u);
    load_certificates(true);
    // The user's row carries the same certificate as Root one, but under the type client. It does
    // not take the place of the server row, so the forced load still arrives at 3, while the
    // client list stays at one entry.
    EXPECT_EQ(rows_of_type("server"), 3);
    EXPECT_EQ(client_ca_list().size(), 1u);
    // install_root_ca finds the root present.
    install_root_ca();
    EXPECT_EQ(rows_of_type("server"), 3);
}

TEST_F(builtin_certificates_test, the_key_log_is_made_only_when_set_and_private) {
    set_public_root_bundle_for_test(str("missing.crt"));
    log_capture log(log_category::general, 9);
    load_certificates(false);
    EXPECT_FALSE(file_exists(str("keys.log")));
    ctrl_write_setting(setting_key_log_file, str("keys.log"));
    // Old contents are put there first, so that the exact comparison below shows the load
    // replacing the file instead of appending to it.
    write_file(str("old secrets\n"), str("keys.log"));
    load_certificates(false);
    EXPECT_EQ(cert_row_text(read_file(str("keys.log"), true)), "#Automatically generated SSL/TLS log file\n");
    struct stat st {};
    ASSERT_EQ(stat("keys.log", &st), 0);
    // The mask leaves the permission bits: reading and writing for the owner, nothing for group
    // and others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(log.text().find("Warning: TLS session keys are written in clear to keys.log"), std::string::npos);
}

TEST_F(builtin_certificates_test, default_music_on_hold_rows) {
    db_table& mohs = memory_table(table_id::mohs);
    default_moh_sources();
    ASSERT_EQ(mohs.row_count(), 3u);
    std::string names;
    // The walk ends at id 0. Joining name, type and file of each row lets one comparison check the
    // values and the row order together.
    for (int id = mohs.first(); id != 0; id = mohs.next(id))
        names += cert_row_text(mohs.get(id, str("name"))) + "/" + cert_row_text(mohs.get(id, str("type"))) + "/" +
                 cert_row_text(mohs.get(id, str("file"))) + " ";
    EXPECT_EQ(names, "moh.wav/file/moh.wav moh2.wav/file/moh2.wav moh3.wav/file/moh3.wav ");
    default_moh_sources();
    EXPECT_EQ(mohs.row_count(), 3u);
}
