// The certificate store: keys, wildcard lookup, the default fall-back, the
// built-in entries, adding with a key that does not match, and table rows.
#include "crypto/certificate_store.h"

#include <gtest/gtest.h>

#include "certificate_util.h"
#include "crypto/default_certificates.h"

namespace {

// Default material made by openssl (the store does not care who made it).
class store_test : public ::testing::Test {
protected:
    void SetUp() override {
        make_root("zelbo", "rsa2048", "/CN=Zelbo Root CA");
        make_signed("localhost", "rsa2048", "/CN=localhost", "zelbo", "leaf");
        make_key("webrtc.key", "p256");
        openssl("req -new -x509 -key webrtc.key -subj /CN=WebRTC -days 30 -out webrtc.pem");
        default_certificate_texts texts;
        texts.certificate = file_text("localhost.pem") + file_text("zelbo.pem");
        texts.key = file_text("localhost.key");
        texts.ec_certificate = file_text("webrtc.pem");
        texts.ec_key = file_text("webrtc.key");
        ASSERT_TRUE(load_default_certificates(texts));
        make_key("wild.key", "rsa2048");
        openssl("req -new -x509 -key wild.key -subj /CN=*.example.com -days 30 -out wild.pem");
    }
    // The store is the process's: the entries a case adds go with it.
    void TearDown() override {
        certificate_store_delete(str("domain"), str("*.example.com"));
        certificate_store_delete(str("domain"), str("*.com"));
        certificate_store_delete(str("server"), str("Zelbo Root CA"));
        certificate_store_delete(str("default"), str());
    }
    static std::string first_name(const certificate& c) {
        std::vector<str> names = c.names();
        return names.empty() ? std::string() : to_std(names.front());
    }
};

TEST_F(store_test, keys) {
    EXPECT_EQ(to_std(certificate_store_key(str("domain"), str("PBX.Example.com"))), "domain pbx.example.com");
    EXPECT_EQ(to_std(certificate_store_key(str("server"), str("USERTrust RSA Certification Authority"))),
              "server usertrust rsa certification authority");
    EXPECT_EQ(to_std(certificate_store_key(str("default"), str("anything"))), "default");
    EXPECT_EQ(to_std(certificate_store_key(str("domain"), str("ÄBC.example"))), "domain äbc.example")
        << "two-byte letters fold as well";
}

TEST_F(store_test, wildcard_and_default) {
    ASSERT_FALSE(
        certificate_store_add(str("domain"), str("*.example.com"), file_text("wild.pem"), file_text("wild.key"))
            .chain_empty());
    EXPECT_EQ(first_name(certificate_store_get(str("domain"), str("WWW.Example.com"), false)), "*.example.com");
    EXPECT_EQ(first_name(certificate_store_get(str("domain"), str("a.b.example.com"), false)), "*.example.com");
    EXPECT_EQ(first_name(certificate_store_get(str("domain"), str("example.com"), false)), "localhost")
        << "the default";
    EXPECT_EQ(first_name(certificate_store_get(str("domain"), str("a..b...example.com"), false)), "*.example.com")
        << "empty labels are dropped";
    EXPECT_TRUE(certificate_store_has(str("domain"), str("x.example.com")));
    EXPECT_FALSE(certificate_store_has(str("domain"), str("example.com")));
    EXPECT_FALSE(certificate_store_has(str("domain"), str("")));
    EXPECT_EQ(first_name(certificate_store_get(str("domain"), str(""), false)), "localhost");
    // No fall-back for other roles.
    EXPECT_TRUE(certificate_store_get(str("server"), str("nobody"), false).chain_empty());
    // Any name with the role "default" is the default entry.
    EXPECT_EQ(first_name(certificate_store_get(str("default"), str("whatever"), false)), "localhost");
}

TEST_F(store_test, star_com_matches_two_labels_and_more) {
    certificate_store_add(str("domain"), str("*.com"), file_text("wild.pem"), file_text("wild.key"));
    EXPECT_TRUE(certificate_store_has(str("domain"), str("shop.com")));
    EXPECT_TRUE(certificate_store_has(str("domain"), str("a.b.c.com")));
    EXPECT_FALSE(certificate_store_has(str("domain"), str("com")));
    EXPECT_FALSE(certificate_store_has(str("domain"), str("shop.org")));
}

TEST_F(store_test, built_in_entries) {
    certificate ec = certificate_store_get(str("domain"), str("anything"), true);
    EXPECT_EQ(first_name(ec), "WebRTC");
    EXPECT_TRUE(ec.is_ec());
    EXPECT_EQ(ec.ec_private_key().length(), 32);
    EXPECT_TRUE(default_certificate_in_use());
    EXPECT_EQ(to_std(default_root_certificate_pem()),
              to_std(pem_encode(str("CERTIFICATE"), certificate_der("zelbo.pem"))));

    // Replacing the default, then deleting it: the built-in one comes back.
    certificate_store_add(str("default"), str(""), file_text("wild.pem"), file_text("wild.key"));
    EXPECT_FALSE(default_certificate_in_use());
    EXPECT_EQ(first_name(certificate_store_get(str("domain"), str("nothing.here"), false)), "*.example.com");
    certificate_store_delete(str("default"), str("ignored"));
    EXPECT_TRUE(default_certificate_in_use());
    EXPECT_EQ(first_name(certificate_store_get(str("domain"), str("nothing.here"), false)), "localhost");
    EXPECT_TRUE(certificate_store_get(str("domain"), str("x"), false).has_private_key());
}

TEST_F(store_test, mismatched_key_keeps_previous_entry) {
    ASSERT_FALSE(
        certificate_store_add(str("domain"), str("*.example.com"), file_text("wild.pem"), file_text("wild.key"))
            .chain_empty());
    int size = certificate_store_size();
    certificate refused =
        certificate_store_add(str("domain"), str("*.example.com"), file_text("localhost.pem"), file_text("wild.key"));
    EXPECT_TRUE(refused.chain_empty());
    EXPECT_EQ(certificate_store_size(), size);
    EXPECT_EQ(first_name(certificate_store_get(str("domain"), str("a.example.com"), false)), "*.example.com");
}

// Table rows: the subject is trimmed at its ends only; an empty one asks for
// the row's deletion.
TEST_F(store_test, table_rows) {
    EXPECT_EQ(certificate_store_add_row(str("server"), str("  Zelbo Root CA \r\n"), file_text("zelbo.pem"), str()),
              certificate_row_result::added);
    EXPECT_TRUE(certificate_store_has(str("server"), str("Zelbo Root CA")));
    EXPECT_FALSE(certificate_store_has(str("server"), str("ZelboRootCA")));
    EXPECT_EQ(certificate_store_add_row(str("server"), str(" \t\r\n"), file_text("zelbo.pem"), str()),
              certificate_row_result::empty_subject);
    EXPECT_EQ(
        certificate_store_add_row(str("domain"), str("x.example.com"), file_text("zelbo.pem"), file_text("wild.key")),
        certificate_row_result::refused);
    // The stored root makes the default chain verify under "server".
    std::vector<str> chain = certificate_store_get(str("default"), str(), false).chain();
    certificate peer(chain, str("server"), str());
    EXPECT_EQ(first_name(peer), "localhost");
}

}  // namespace
