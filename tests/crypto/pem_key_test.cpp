// PEM text and private keys: PKCS#1, PKCS#8, SEC1 and PKCS#8 EC keys made
// by openssl load with their certificates and give the values openssl shows;
// a key of another certificate is refused; the PEM block reader's edges.
#include <gtest/gtest.h>

#include "certificate_util.h"
#include "core/encoding.h"
#include "crypto/certificate.h"
#include "crypto/der.h"

namespace {

struct key_case {
    const char* name;
    const char* command;  // makes k.pem
    bool ec;
    const char* label;  // the PEM label openssl wrote
};

class private_keys : public ::testing::TestWithParam<key_case> {};

TEST_P(private_keys, load_with_their_certificate) {
    const key_case& k = GetParam();
    openssl(k.command);
    ASSERT_NE(read_file("k.pem").find(std::string("BEGIN ") + k.label + "-----"), std::string::npos);
    openssl("req -new -x509 -key k.pem -subj /CN=key.example.com -days 30 -out c.pem");
    certificate record;
    ASSERT_TRUE(record.read_pem(str("domain"), file_text("c.pem"), file_text("k.pem")));
    EXPECT_EQ(record.chain().size(), 1u);
    EXPECT_TRUE(record.has_private_key());
    EXPECT_EQ(record.is_ec(), k.ec);
    if (k.ec) {
        std::string text = openssl("ec -in k.pem -noout -text");
        str scalar = openssl_text_bytes(text, "priv:");
        EXPECT_EQ(hex(record.ec_private_key()), hex(str(static_cast<unsigned char>(0), 32 - scalar.length()) + scalar));
        EXPECT_EQ(record.ec_private_key().length(), 32);
    } else {
        std::string text = openssl("rsa -in k.pem -noout -text");
        EXPECT_EQ(hex(record.rsa_n()), hex(strip_leading_zeros(openssl_text_bytes(text, "modulus:"))));
        EXPECT_EQ(hex(record.rsa_d()), hex(strip_leading_zeros(openssl_text_bytes(text, "privateExponent:"))));
        EXPECT_EQ(hex(record.rsa_p()), hex(strip_leading_zeros(openssl_text_bytes(text, "prime1:"))));
        EXPECT_EQ(hex(record.rsa_q()), hex(strip_leading_zeros(openssl_text_bytes(text, "prime2:"))));
        EXPECT_EQ(hex(record.rsa_e()), "010001");
        EXPECT_EQ(hex(record.rsa_n()), hex(record.rsa_modulus()));
    }
    // The key of another certificate of the same kind is refused.
    openssl(std::string(k.command).replace(std::string(k.command).find("k.pem"), 5, "other.pem"));
    certificate mismatch;
    EXPECT_FALSE(mismatch.read_pem(str("domain"), file_text("c.pem"), file_text("other.pem")));
    // One text holding the certificate and the key, given as both texts.
    str both = file_text("c.pem") + file_text("k.pem");
    certificate combined;
    EXPECT_TRUE(combined.read_pem(str("domain"), both, both));
}

INSTANTIATE_TEST_SUITE_P(
    forms, private_keys,
    ::testing::Values(
        key_case{"pkcs1", "genrsa -traditional -out k.pem 2048", false, "RSA PRIVATE KEY"},
        key_case{"pkcs8_rsa", "genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out k.pem", false, "PRIVATE KEY"},
        key_case{"sec1", "ecparam -name prime256v1 -genkey -noout -out k.pem", true, "EC PRIVATE KEY"},
        key_case{"pkcs8_ec", "genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out k.pem", true, "PRIVATE KEY"}),
    [](const ::testing::TestParamInfo<key_case>& info) { return info.param.name; });

// Keys of the other kind than the certificate's never match.
TEST(private_keys_mixed, rsa_certificate_with_ec_key_and_back) {
    openssl("genrsa -traditional -out rsa.key 2048");
    openssl("ecparam -name prime256v1 -genkey -noout -out ec.key");
    openssl("req -new -x509 -key rsa.key -subj /CN=rsa -days 30 -out rsa.pem");
    openssl("req -new -x509 -key ec.key -subj /CN=ec -days 30 -out ec.pem");
    certificate a, b, c, d;
    EXPECT_FALSE(a.read_pem(str("domain"), file_text("rsa.pem"), file_text("ec.key")));
    EXPECT_FALSE(b.read_pem(str("domain"), file_text("ec.pem"), file_text("rsa.key")));
    EXPECT_TRUE(c.read_pem(str("domain"), str(), file_text("ec.key"))) << "a key without a certificate";
    EXPECT_TRUE(c.is_ec());
    EXPECT_FALSE(d.read_pem(str("domain"), file_text("rsa.pem"), str("no key here")));
}

// A PKCS#8 RSA key whose AlgorithmIdentifier omits the NULL parameter is not
// read; the same key with it is.
TEST(private_keys_mixed, pkcs8_without_null_parameter) {
    openssl("genrsa -traditional -out k.pem 2048");
    openssl("req -new -x509 -key k.pem -subj /CN=rsa -days 30 -out c.pem");
    str pkcs1 = pem_blocks(file_text("k.pem"), str("BEGIN RSA PRIVATE KEY"), str("END RSA PRIVATE KEY")).front();
    auto wrap = [&](const str& algorithm) {
        str body = der_tlv(der_tag_integer, str("\0", 1)) + der_tlv(der_tag_sequence, algorithm) +
                   der_tlv(der_tag_octet_string, pkcs1);
        return pem_encode(str("PRIVATE KEY"), der_tlv(der_tag_sequence, body));
    };
    certificate with_null, without_null;
    EXPECT_TRUE(with_null.read_pem(str("domain"), file_text("c.pem"), wrap(unhex("06092a864886f70d0101010500"))));
    EXPECT_FALSE(without_null.read_pem(str("domain"), file_text("c.pem"), wrap(unhex("06092a864886f70d010101"))));
    EXPECT_TRUE(without_null.rsa_n().empty());
}

// An RSA key as a JSON web key (base64url members n, e, d, p, q).
TEST(private_keys_mixed, json_web_key) {
    openssl("genrsa -traditional -out k.pem 2048");
    openssl("req -new -x509 -key k.pem -subj /CN=jwk -days 30 -out c.pem");
    std::string text = openssl("rsa -in k.pem -noout -text");
    auto b64 = [&](const char* label) {
        return to_std(base64url_encode(strip_leading_zeros(openssl_text_bytes(text, label)), 0));
    };
    std::string jwk = "{\"kty\":\"RSA\",\"n\":\"" + b64("modulus:") + "\",\"e\":\"AQAB\",\"d\":\"" +
                      b64("privateExponent:") + "\",\"p\":\"" + b64("prime1:") + "\",\"q\":\"" + b64("prime2:") + "\"}";
    certificate record;
    ASSERT_TRUE(record.read_pem(str("domain"), file_text("c.pem"), to_str(jwk)));
    EXPECT_EQ(hex(record.rsa_n()), hex(record.rsa_modulus()));
    EXPECT_EQ(hex(record.rsa_e()), "010001");
    certificate empty_members;
    EXPECT_FALSE(empty_members.read_pem(str("domain"), file_text("c.pem"), str("{\"kty\":\"RSA\"}")));
    EXPECT_TRUE(empty_members.rsa_n().empty());
}

TEST(pem, blocks_and_markers) {
    str one = str("MIIB"), two = str("AQID");
    str text = str("junk before\r\nMIIX\r\n-----begin certificate-----\r\n  MII\r\nB \r\n-----END CERTIFICATE-----\n") +
               str("-----BEGIN RSA PRIVATE KEY-----\nAAAA\n-----END RSA PRIVATE KEY-----\r") +
               str("-----BEGIN CERTIFICATE-----\rProc-Type: 4,ENCRYPTED\rAQID\r-----END CERTIFICATE-----\r") +
               str("AAAA\n-----END CERTIFICATE-----\n");
    std::vector<str> blocks = pem_blocks(text, str("BEGIN CERTIFICATE"), str("END CERTIFICATE"));
    ASSERT_EQ(blocks.size(), 2u) << "an END line without its BEGIN closes nothing";
    EXPECT_EQ(hex(blocks[0]), hex(base64_decode(one)));
    EXPECT_EQ(hex(blocks[1]), "010203");
    EXPECT_EQ(pem_blocks(text, str("BEGIN RSA PRIVATE KEY"), str("END RSA PRIVATE KEY")).size(), 1u);
    EXPECT_TRUE(pem_blocks(str(), str("BEGIN CERTIFICATE"), str("END CERTIFICATE")).empty());

    str der = unhex("3003020101");
    std::vector<str> round =
        pem_blocks(pem_encode(str("CERTIFICATE"), der), str("BEGIN CERTIFICATE"), str("END CERTIFICATE"));
    ASSERT_EQ(round.size(), 1u);
    EXPECT_EQ(hex(round[0]), hex(der));
}

TEST(pem, empty_texts_and_chains) {
    certificate empty;
    EXPECT_TRUE(empty.read_pem(str("domain"), str(), str()));
    EXPECT_TRUE(empty.chain_empty());
    EXPECT_TRUE(empty.names().empty());
    EXPECT_FALSE(empty.has_private_key());

    // Two certificate blocks and a key in one text: a chain of two and the key.
    make_root("ca", "rsa2048", "/CN=Chain CA");
    make_signed("leaf", "rsa2048", "/CN=leaf.example.com", "ca", "leaf");
    str text = file_text("leaf.pem") + file_text("ca.pem") + file_text("leaf.key");
    certificate chain;
    ASSERT_TRUE(chain.read_pem(str("domain"), text, text));
    EXPECT_EQ(chain.chain().size(), 2u);
    EXPECT_EQ(to_std(chain.names().front()), "leaf.example.com");
    EXPECT_EQ(hex(chain.private_key_der()), hex(chain.private_key()));
    EXPECT_FALSE(chain.private_key().empty()) << "the inner key of the PKCS#8 wrapper";
}

// The private key reader on damaged DER: nothing is read, nothing crashes.
TEST(pem, damaged_private_keys) {
    const char* damaged[] = {
        "", "30", "3003020102", "300302010004", "3005020100300f", "30060201010402ffff", "3082ffff020100"};
    for (const char* h : damaged) {
        certificate record(std::vector<str>(), str("domain"), unhex(h));
        EXPECT_TRUE(record.rsa_n().empty()) << h;
    }
    certificate sec1(std::vector<str>(), str("domain"), unhex("30070201010402ffff"));
    EXPECT_EQ(hex(sec1.ec_private_key()), std::string(60, '0') + "ffff") << "a short scalar is left-padded";
}

}  // namespace
