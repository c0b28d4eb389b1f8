// The default certificates that an installation makes for itself, checked by
// openssl and by our own verification; RSA key generation; certificate
// requests checked with "openssl req -verify".
#include "crypto/default_certificates.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "certificate_util.h"
#include "core/clock.h"
#include "core/split_join.h"
#include "crypto/certificate_store.h"
#include "crypto/certificate_verify.h"
#include "crypto/rsa_generate.h"

namespace {

// Hands generated keys, certificates and requests to the openssl command as files and searches its
// output for the expected words, then looks at the default certificates through the program's own
// store and verification. Generating only returns texts; load_default_certificates installs them,
// and the built-in certificates and the store are read after that. File names such as k.pem serve
// several tests, so each test writes its file before using it.
void write_str(const char* name, const str& text) { write_peer_file(name, to_std(text)); }

// The 16 bytes of an IPv6 address text.
str parse_ipv6_for_test(const char* text) {
    unsigned char bytes[16];
    return inet_pton(AF_INET6, text, bytes) == 1 ? str(bytes, 16) : str();
}

TEST(default_certificates, generated_per_install_and_accepted_by_openssl) {
    default_certificate_texts texts = generate_default_certificates(now_ms());
    ASSERT_TRUE(load_default_certificates(texts));
    // One text holds both certificates, leaf first and root second; the indexes below rely on that
    // order.
    std::vector<str> chain = pem_blocks(texts.certificate, str("BEGIN CERTIFICATE"), str("END CERTIFICATE"));
    ASSERT_EQ(chain.size(), 2u);
    write_str("leaf.pem", pem_encode(str("CERTIFICATE"), chain[0]));
    write_str("root.pem", default_root_certificate_pem());
    write_str("key.pem", texts.key);
    write_str("ec.pem", texts.ec_certificate);
    write_str("ec.key", texts.ec_key);
    // Splitting gives BEGIN, 25 Base64 lines, END and the empty piece after the last line break:
    // 28.
    EXPECT_EQ(split(texts.key, str("\r\n")).size(), 28u) << "a PKCS#1 block of 25 lines of Base64";
    // 121 DER bytes make 164 Base64 characters; with the 30 and 28 characters of the BEGIN and END
    // lines and five CRLFs that is 232.
    EXPECT_EQ(texts.ec_key.length(), 232) << "a SEC1 block of 3 lines";

    EXPECT_NE(openssl("verify -CAfile root.pem leaf.pem").find("leaf.pem: OK"), std::string::npos);
    EXPECT_NE(openssl("verify -CAfile ec.pem ec.pem").find("ec.pem: OK"), std::string::npos);
    EXPECT_NE(openssl("rsa -in key.pem -check -noout").find("RSA key ok"), std::string::npos);
    EXPECT_NE(openssl("ec -in ec.key -check -noout").find("EC Key valid"), std::string::npos);
    EXPECT_EQ(openssl("x509 -in leaf.pem -noout -modulus"), openssl("rsa -in key.pem -noout -modulus"));
    std::string ec_public = openssl("ec -in ec.key -pubout");
    // The ec command can print a notice ahead of the key, so the comparison starts at the BEGIN
    // line.
    EXPECT_EQ(openssl("x509 -in ec.pem -noout -pubkey"), ec_public.substr(ec_public.find("-----BEGIN")));
    std::string leaf_text = openssl("x509 -in leaf.pem -noout -text");
    for (const char* want :
         {"Issuer: CN = calvorn Root CA", "Subject: CN = localhost", "Public-Key: (2048 bit)", "Exponent: 65537",
          "sha256WithRSAEncryption", "CA:FALSE", "DNS:localhost",
          "Digital Signature, Non Repudiation, Key Encipherment, Data Encipherment", "X509v3 Authority Key Identifier"})
        EXPECT_NE(leaf_text.find(want), std::string::npos) << want << "\n" << leaf_text;
    std::string ec_text = openssl("x509 -in ec.pem -noout -text");
    for (const char* want : {"Subject: CN = WebRTC", "ecdsa-with-SHA256", "prime256v1", "CA:TRUE"})
        EXPECT_NE(ec_text.find(want), std::string::npos) << want;

    // Our own view: the store entries and a verified chain under "server"
    // once the root is trusted.
    certificate def = certificate_store_get(str("domain"), str("unknown.host"), false);
    // The name stands twice because the subject CN and the DNS alternative name both say
    // localhost.
    EXPECT_EQ(to_std(join(def.names(), ' ')), "localhost localhost");
    EXPECT_TRUE(def.has_private_key());
    // Storing the root has to come first: the "server" role in the next constructor verifies the
    // chain, and without an anchor verified would have no names.
    EXPECT_EQ(certificate_store_add(str("server"), str(own_root_name), default_root_certificate_pem(), str())
                  .names()
                  .size(),
              1u);
    certificate verified(chain, str("server"), str());
    EXPECT_FALSE(verified.names().empty());
    EXPECT_TRUE(verify_self_signature(chain[1]));
    EXPECT_EQ(to_std(builtin_ec_certificate().names().front()), "WebRTC");

    // A second installation has other keys and serials.
    default_certificate_texts other = generate_default_certificates(now_ms());
    EXPECT_NE(to_std(other.key), to_std(texts.key));
    EXPECT_NE(to_std(other.ec_key), to_std(texts.ec_key));
    EXPECT_NE(to_std(other.certificate), to_std(texts.certificate));
}

// The host's addresses of the first start are named too (openssl checks
// the leaf for each as a client checks an address), and no other.
TEST(default_certificates, the_leaf_names_the_addresses_it_is_given) {
    // Network byte order, 0xC0 being 192. The length is explicit because the second byte is zero
    // and would end a C string.
    const str lan("\xC0\x00\x02\x07", 4);  // 192.0.2.7
    const str lan6 = parse_ipv6_for_test("2001:db8::7");
    default_certificate_texts texts = generate_default_certificates(now_ms(), {lan, lan6});
    std::vector<str> chain = pem_blocks(texts.certificate, str("BEGIN CERTIFICATE"), str("END CERTIFICATE"));
    ASSERT_EQ(chain.size(), 2u);
    write_str("lan-leaf.pem", pem_encode(str("CERTIFICATE"), chain[0]));
    const std::string text = openssl("x509 -in lan-leaf.pem -noout -ext subjectAltName");
    EXPECT_NE(text.find("DNS:localhost, IP Address:192.0.2.7, IP Address:2001:DB8:0:0:0:0:0:7"), std::string::npos)
        << text;
    for (const char* address : {"192.0.2.7", "2001:db8::7"})
        EXPECT_NE(openssl(std::string("x509 -in lan-leaf.pem -noout -checkip ") + address).find("does match"),
                  std::string::npos)
            << address;
    EXPECT_NE(openssl("x509 -in lan-leaf.pem -noout -checkip 192.0.2.8").find("does NOT match"), std::string::npos);
}

// Whatever an earlier load installed stays as it was.
TEST(default_certificates, broken_texts_install_nothing) {
    // Compared with whatever is there now, so the test holds whether or not another one has loaded
    // certificates before.
    std::vector<str> chain = builtin_default_certificate().chain();
    int stored = certificate_store_size();
    default_certificate_texts texts;
    EXPECT_FALSE(load_default_certificates(texts));
    EXPECT_EQ(builtin_default_certificate().chain(), chain);
    EXPECT_EQ(certificate_store_size(), stored);
}

TEST(rsa_generate, key_accepted_by_openssl) {
    rsa_private_values key;
    ASSERT_TRUE(rsa_generate_key(1024, key));
    EXPECT_EQ(key.n.length(), 128);
    write_str("k.pem", pem_encode(str("RSA PRIVATE KEY"), rsa_private_key_der(key)));
    EXPECT_NE(openssl("rsa -in k.pem -check -noout").find("RSA key ok"), std::string::npos);
    EXPECT_FALSE(rsa_generate_key(1000 + 1, key));
    EXPECT_TRUE(rsa_probable_prime(bigint(65537), 8));
    EXPECT_FALSE(rsa_probable_prime(bigint(65535), 8));
    // 2^127 - 1 (prime) and 561 (a Carmichael number).
    EXPECT_TRUE(rsa_probable_prime((bigint(1) << 127) - bigint(1), 16));
    // 561 = 3 * 11 * 17 passes a plain Fermat test for every base prime to it, so a stronger test
    // is needed to refuse it.
    EXPECT_FALSE(rsa_probable_prime(bigint(561), 16));
    // A composite Fermat number without small factors; it passes a strong test to base 2, so other
    // bases must expose it.
    EXPECT_FALSE(rsa_probable_prime((bigint(1) << 128) + bigint(1), 16));
}

// Leaves r.pem behind, which the modulus comparison later reads. -verify checks the request's
// signature against the public key inside it, and oneline fixes the "C = US, ST = MA" spacing that
// is searched for.
std::string csr_text(const str& der) {
    write_str("r.pem", pem_encode(str("CERTIFICATE REQUEST"), der));
    return openssl("req -in r.pem -verify -noout -text -nameopt oneline");
}

TEST(generate_csr, verified_by_openssl_with_default_fields) {
    // -traditional writes a PKCS#1 key; the genpkey call in the next test writes PKCS#8, so
    // read_pem meets both forms.
    openssl("genrsa -traditional -out k.pem 2048");
    certificate key;
    ASSERT_TRUE(key.read_pem(str("domain"), str(), file_text("k.pem")));
    // The first host becomes the CN and both go into the alternative names; the empty field map
    // brings in the defaults.
    str der = generate_csr(key, {str("a.example.com"), str("b.example.com")}, {});
    ASSERT_FALSE(der.empty());
    std::string text = csr_text(der);
    EXPECT_NE(text.find("verify OK"), std::string::npos) << text;
    EXPECT_NE(text.find("C = US, ST = MA, L = Burlington, O = calvorn, CN = a.example.com, emailAddress = "
                        "hostmaster@localhost"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("DNS:a.example.com, DNS:b.example.com"), std::string::npos) << text;
    // The request's key is the key's public half.
    EXPECT_EQ(openssl("req -in r.pem -noout -modulus"), openssl("rsa -in k.pem -noout -modulus"));
}

TEST(generate_csr, given_fields_and_refusals) {
    openssl("genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out k.pem");
    certificate key;
    ASSERT_TRUE(key.read_pem(str("domain"), str(), file_text("k.pem")));
    // A field given as empty is left out, unlike a missing one, which gets its default as in the
    // test above.
    std::map<str, str> fields = {{str("C"), str("DE")},
                                 {str("ST"), str("Bayern")},
                                 {str("L"), str("München")},
                                 {str("O"), str("Beispiel GmbH")},
                                 {str("emailAddress"), str("")}};
    std::string text = csr_text(generate_csr(key, {str("pbx.example.de")}, fields));
    EXPECT_NE(text.find("verify OK"), std::string::npos) << text;
    // Stops at the M because the next letter is not ASCII and openssl prints it escaped.
    EXPECT_NE(text.find("C = DE, ST = Bayern, L = M"), std::string::npos) << text;
    EXPECT_NE(text.find("O = Beispiel GmbH, CN = pbx.example.de"), std::string::npos) << text;
    EXPECT_EQ(text.find("emailAddress"), std::string::npos) << "an empty field is left out";

    EXPECT_TRUE(generate_csr(key, {}, {}).empty()) << "no host name";
    openssl("ecparam -name prime256v1 -genkey -noout -out ec.pem");
    certificate ec;
    // The EC key itself must load, so that the empty result comes from generate_csr refusing it.
    ASSERT_TRUE(ec.read_pem(str("domain"), str(), file_text("ec.pem")));
    EXPECT_TRUE(generate_csr(ec, {str("a.example.com")}, {}).empty()) << "an EC key cannot sign a request";
}

}  // namespace
