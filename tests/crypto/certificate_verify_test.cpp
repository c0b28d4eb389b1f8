// Chain verification with chains made by openssl: root -> intermediate ->
// leaf verifies, and each safe-form check refuses its chain: a missing
// intermediate, an expired leaf, a leaf used as an issuer, MD5, a DigestInfo
// that is not the whole block, foreign roles, long chains.
#include "crypto/certificate_verify.h"

#include <gtest/gtest.h>

#include "certificate_util.h"
#include "core/clock.h"
#include "core/log.h"
#include "crypto/certificate_store.h"
#include "crypto/der.h"
#include "crypto/digest.h"
#include "crypto/rsa.h"
#include "tests/log_capture.h"

namespace {

// Builds chains of real certificates as files, reads them back as DER into root, inter and leaf,
// and asks verify_chain for a verdict on different selections of them. A test calls make_chain
// first, since it fills those members, stores the root under "server" and makes the issuers of any
// extra certificates. Refusals share one verdict, untrusted, so where the reason matters the call
// runs inside tls_log_of and the log text is searched too.
const uint64_t day_ms = 86400000;

// The TLS log lines written while `run` runs.
template <class F>
std::string tls_log_of(F run) {
    // The capture has to exist before run starts. Callers put the EXPECT inside run, so one
    // verification yields both verdict and log.
    log_capture capture(log_category::tls, 9);
    run();
    return capture.text();
}

// root (in the store under "server") -> intermediate -> leaf.
class chain_test : public ::testing::Test {
protected:
    void make_chain(const std::string& kind) {
        // Issuers come before what they sign. The key kind in the name keeps rsa2048 and p256
        // chains apart.
        use_shared_files("chain-" + kind, [&] {
            make_root("root", kind, "/CN=Test Root/OU=Trust");
            make_signed("inter", kind, "/CN=Test Intermediate", "root", "ca");
            make_signed("leaf", kind, "/CN=leaf.example.com", "inter", "leaf");
        });
        root = certificate_der("root.pem");
        inter = certificate_der("inter.pem");
        leaf = certificate_der("leaf.pem");
        // The store name is the root's CN and OU joined by '#', the same form chain_top returns;
        // the deletions in later tests must spell it alike.
        ASSERT_FALSE(
            certificate_store_add(str("server"), str("Test Root#Trust"), file_text("root.pem"), str()).chain_empty());
    }
    // Takes the chain by value because verify_chain can append an intermediate to the vector it is
    // given; the caller's list stays as it was.
    chain_verdict verify(std::vector<str> chain, uint64_t now = now_ms(), const char* role = "server") {
        return verify_chain(str(role), now, chain, 0, 0);
    }
    str root, inter, leaf;
};

TEST_F(chain_test, rsa_root_intermediate_leaf) {
    make_chain("rsa2048");
    EXPECT_EQ(verify({leaf, inter}), chain_verdict::trusted);
    EXPECT_EQ(verify({leaf, inter, root}), chain_verdict::trusted) << "a root sent along";
    EXPECT_EQ(verify({leaf}), chain_verdict::untrusted) << "without the intermediate";
    EXPECT_EQ(verify({inter}), chain_verdict::trusted);
    // load_chain under "server" keeps the fields only of a verified chain.
    certificate good(std::vector<str>{leaf, inter}, str("server"), str());
    EXPECT_EQ(to_std(good.names().front()), "leaf.example.com");
    certificate bad(std::vector<str>{leaf}, str("server"), str());
    // A refused chain shows as empty fields, not as a failed construction: the one certificate
    // sent is still in chain().
    EXPECT_TRUE(bad.names().empty());
    EXPECT_TRUE(bad.rsa_modulus().empty());
    EXPECT_EQ(bad.chain().size(), 1u);
    // "domain" and empty roles load without a check.
    certificate unchecked(std::vector<str>{leaf}, str("domain"), str());
    EXPECT_FALSE(unchecked.names().empty());
}

TEST_F(chain_test, ecdsa_root_intermediate_leaf) {
    make_chain("p256");
    EXPECT_EQ(verify({leaf, inter}), chain_verdict::trusted);
    // A changed byte of the signature value (the last byte of s).
    str forged = leaf;
    // Flipping the lowest bit always changes the byte, 0x3a to 0x3b for instance, and leaves every
    // DER length intact, so it is the signature check that has to refuse it.
    forged.set_at(forged.length() - 1, static_cast<uint8_t>(forged.at(forged.length() - 1) ^ 1));
    EXPECT_EQ(verify({forged, inter}), chain_verdict::untrusted);
    EXPECT_TRUE(verify_self_signature(root));
    EXPECT_FALSE(verify_self_signature(leaf));
}

TEST_F(chain_test, expiry_and_unset_clock) {
    make_chain("rsa2048");
    // One day of validity against a test time two days ahead: only this certificate has run out
    // then, as the check of leaf at the same time shows.
    make_signed("short", "rsa2048", "/CN=short.example.com", "inter", "leaf", "-sha256 -days 1");
    str short_lived = certificate_der("short.pem");
    uint64_t now = now_ms();
    EXPECT_EQ(verify({short_lived, inter}, now), chain_verdict::trusted);
    std::string log = tls_log_of([&] { EXPECT_EQ(verify({short_lived, inter}, now + 2 * day_ms), chain_verdict::untrusted); });
    EXPECT_NE(log.find("Certificate for short.example.com leaf.example.com expired: "), std::string::npos) << log;
    EXPECT_EQ(verify({leaf, inter}, now + 2 * day_ms), chain_verdict::trusted) << "the rest of the chain is still valid";
    EXPECT_EQ(verify({leaf, inter}, now - 2 * day_ms), chain_verdict::untrusted) << "not yet valid";
    EXPECT_EQ(verify({leaf, inter}, now + 3652 * day_ms), chain_verdict::untrusted) << "the intermediate has expired as well";
    // A clock that has not been set (up to 2018-05-22 05:08:40) skips the test.
    EXPECT_EQ(verify({short_lived, inter}, 1000), chain_verdict::trusted);
    // The limit itself still counts as unset. One second later the dates are checked, and a
    // certificate made today is not yet valid in 2018.
    EXPECT_EQ(verify({short_lived, inter}, 1526965720000ull), chain_verdict::trusted);
    EXPECT_EQ(verify({short_lived, inter}, 1526965721000ull), chain_verdict::untrusted);
}

// A leaf certificate signing another: refused even though the signature
// verifies, since the leaf is no authority.
TEST_F(chain_test, leaf_as_issuer) {
    make_chain("rsa2048");
    make_signed("sub", "rsa2048", "/CN=sub.example.com", "leaf", "leaf");
    str sub = certificate_der("sub.pem");
    std::string log = tls_log_of([&] { EXPECT_EQ(verify({sub, leaf, inter}), chain_verdict::untrusted); });
    EXPECT_NE(log.find("Issuer leaf.example.com of certificate for sub.example.com leaf.example.com is no certificate "
                       "authority"),
              std::string::npos)
        << log;
    // An authority without keyCertSign in its key usage.
    make_signed("nosign", "rsa2048", "/CN=No Sign CA", "inter", "ca_without_cert_sign");
    make_signed("sub2", "rsa2048", "/CN=sub2.example.com", "nosign", "leaf");
    EXPECT_EQ(verify({certificate_der("sub2.pem"), certificate_der("nosign.pem"), inter}), chain_verdict::untrusted);
    // The same certificate passes as the first of a chain: keyCertSign is asked of an issuer, not
    // of the certificate being verified.
    EXPECT_EQ(verify({certificate_der("nosign.pem"), inter}), chain_verdict::trusted);
}

TEST_F(chain_test, md5_signature_refused) {
    make_chain("rsa2048");
    make_signed("md5", "rsa2048", "/CN=md5.example.com", "inter", "leaf", "-md5");
    str md5 = certificate_der("md5.pem");
    x509_certificate c;
    ASSERT_TRUE(c.parse(md5));
    // Makes sure openssl really signed with MD5; otherwise the refusal below could have another
    // cause and the test would prove nothing about MD5.
    ASSERT_EQ(hex(der_read(der_tag_oid, c.signature_algorithm)), "2a864886f70d010104") << "md5WithRSAEncryption";
    std::string log = tls_log_of([&] { EXPECT_EQ(verify({md5, inter}), chain_verdict::untrusted); });
    EXPECT_NE(log.find("Refusing md5WithRSAEncryption signature of certificate for md5.example.com leaf.example.com"),
              std::string::npos)
        << log;
}

TEST_F(chain_test, rsa_pss_is_unknown) {
    make_chain("rsa2048");
    make_signed("pss", "rsa2048", "/CN=pss.example.com", "inter", "leaf",
                "-sha256 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32");
    // The signature uses SHA-256, yet the algorithm identifier is the PSS one, so it is refused as
    // an unknown hash algorithm and logged in upper-case hex.
    std::string log = tls_log_of([&] { EXPECT_EQ(verify({certificate_der("pss.pem"), inter}), chain_verdict::untrusted); });
    EXPECT_NE(log.find("Unknown hash algorithm 2A864886F70D01010A"), std::string::npos) << log;
}

// The leaf re-signed with the intermediate's key over the same signed part:
// the whole PKCS#1 block counts, not just the digest at its end.
TEST_F(chain_test, whole_digest_info_block) {
    make_chain("rsa2048");
    certificate key;
    ASSERT_TRUE(key.read_pem(str("domain"), file_text("inter.pem"), file_text("inter.key")));
    rsa_key signer;
    signer.set_private(key.rsa_d(), key.rsa_e(), key.rsa_n(), key.rsa_p(), key.rsa_q());
    x509_certificate c;
    ASSERT_TRUE(c.parse(leaf));
    str digest = sha256_raw(c.tbs);
    // DigestInfo for SHA-256 up to the digest: 19 bytes. The outer length 0x31 is 49, the 17 bytes
    // left after it plus a 32-byte digest, and 0420 announces those 32 bytes.
    str prefix = unhex("3031300d060960864801650304020105000420");
    auto resign = [&](const str& signature) {
        // signature_algorithm holds the content without its SEQUENCE header, which is put back
        // here, while tbs is used as it is.
        str algorithm = der_tlv(der_tag_sequence, c.signature_algorithm);
        // A BIT STRING starts with the number of unused bits, zero here. The length 1 is given
        // because a C string would end at that zero byte.
        str bits = der_tlv(der_tag_bit_string, str("\0", 1) + signature);
        return der_tlv(der_tag_sequence, c.tbs + algorithm + bits);
    };
    EXPECT_EQ(verify({resign(signer.sign_digest(digest, prefix)), inter}), chain_verdict::trusted) << "sanity: a proper signature";
    EXPECT_EQ(verify({resign(signer.sign(digest)), inter}), chain_verdict::untrusted) << "the digest without its DigestInfo";
    // One byte differs from the right prefix, 03 for 01, and all lengths agree, so only a
    // comparison of the identifier tells them apart.
    str other_prefix = unhex("3031300d060960864801650304020305000420");  // SHA-512's OID, SHA-256 length
    EXPECT_EQ(verify({resign(signer.sign_digest(digest, other_prefix)), inter}), chain_verdict::untrusted);
    str garbage_prefix = str('\x55', 19);
    EXPECT_EQ(verify({resign(signer.sign_digest(digest, garbage_prefix)), inter}), chain_verdict::untrusted);
}

TEST_F(chain_test, roles_and_self_signed) {
    make_chain("rsa2048");
    EXPECT_EQ(verify({leaf, inter}, now_ms(), "client"), chain_verdict::untrusted) << "the anchor is stored under server only";
    // A lone self-signed certificate counts only when the store holds it.
    make_key("self.key", "rsa2048");
    openssl("req -new -x509 -key self.key -subj /CN=self.example.com -days 30 -out self.pem");
    str self = certificate_der("self.pem");
    EXPECT_EQ(verify({self}), chain_verdict::untrusted);
    EXPECT_FALSE(verify_self_signature(leaf));
    EXPECT_TRUE(verify_self_signature(self));
    certificate_store_add(str("server"), str("self.example.com"), file_text("self.pem"), str());
    EXPECT_EQ(verify({self}), chain_verdict::trusted);
    // A chain ending in a self-signed root that the store does not hold.
    certificate_store_delete(str("server"), str("Test Root#Trust"));
    // Sending the root does not make it an anchor; the stored copy does, and it has just been
    // removed.
    EXPECT_EQ(verify({leaf, inter, root}), chain_verdict::untrusted);
}

TEST_F(chain_test, limits) {
    make_chain("p256");
    std::vector<str> chain = {leaf, inter};
    while (chain.size() < 10) chain.push_back(root);
    EXPECT_EQ(verify(chain), chain_verdict::trusted);
    chain.push_back(root);
    EXPECT_EQ(verify(chain), chain_verdict::untrusted) << "eleven certificates";
    std::vector<str> loop = {leaf, inter};
    EXPECT_EQ(verify_chain(str("server"), now_ms(), loop, 0, 3), chain_verdict::untrusted) << "depth beyond the chain";
    std::vector<str> bad_index = {leaf};
    EXPECT_EQ(verify_chain(str("server"), now_ms(), bad_index, 5, 0), chain_verdict::untrusted);
}

TEST_F(chain_test, built_in_intermediate_completes_chain) {
    make_chain("rsa2048");
    EXPECT_EQ(intermediate_certificate_count(), 0) << "the system ships none";
    add_intermediate_certificate(inter);
    std::vector<str> chain = {leaf};
    // Called directly rather than through verify, whose by-value copy would hide the appended
    // certificate.
    EXPECT_EQ(verify_chain(str("server"), now_ms(), chain, 0, 0), chain_verdict::trusted);
    ASSERT_EQ(chain.size(), 2u) << "the intermediate was appended";
    EXPECT_EQ(chain[1], inter);
}

TEST_F(chain_test, chain_top) {
    make_chain("rsa2048");
    str top;
    EXPECT_EQ(to_std(chain_top({leaf, inter}, top)), "Test Root#Trust") << "held by the store";
    EXPECT_EQ(top, root);
    certificate_store_delete(str("server"), str("Test Root#Trust"));
    EXPECT_EQ(to_std(chain_top({leaf, inter, root}, top)), "Test Root#Trust") << "self-signed at the end";
    EXPECT_EQ(top, root);
    // With no root in the store or the chain, the name comes from the issuer field of the last
    // certificate, while top is that certificate itself.
    EXPECT_EQ(to_std(chain_top({leaf, inter}, top)), "Test Root#Trust") << "the last issuer named";
    EXPECT_EQ(top, inter);
}

}  // namespace
