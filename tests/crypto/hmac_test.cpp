// HMAC, the TLS P_hash expansion, the digest response and the constant-time
// comparison, against published values and OpenSSL.
#include "crypto/hmac.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "crypto/digest.h"
#include "peer.h"

namespace {

struct mac_row {
    const char* name;  // OpenSSL's digest name
    str (*mac)(const str&, const str&);
    str (*digest)(const str&);
    int size;
};

const mac_row macs[] = {
    {"MD5", hmac_md5, md5_raw, 16},
    {"SHA1", hmac_sha1, sha1_raw, 20},
    {"SHA256", hmac_sha256, sha256_raw, 32},
};

// RFC 2202 test case 1 (MD5, SHA-1) and RFC 4231 test case 1 (SHA-256), and
// RFC 2202 test case 2 with its short text key.
TEST(hmac, published_values) {
    str data("Hi There");
    EXPECT_EQ(hex(hmac_md5(str(static_cast<unsigned char>(0x0b), 16), data)), "9294727a3638bb1c13f48ef8158bfc9d");
    EXPECT_EQ(hex(hmac_sha1(str(static_cast<unsigned char>(0x0b), 20), data)),
              "b617318655057264e28bc0b6fb378c8ef146be00");
    EXPECT_EQ(hex(hmac_sha256(str(static_cast<unsigned char>(0x0b), 20), data)),
              "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
    str what("what do ya want for nothing?");
    EXPECT_EQ(hex(hmac_md5(str("Jefe"), what)), "750c783e6ab0b503eaa86e310a5db738");
    EXPECT_EQ(hex(hmac_sha1(str("Jefe"), what)), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
}

// Key lengths around the 64-byte block, data lengths up to an SRTP packet
// and beyond; SHA-1 and SHA-256 on the portable code and on the CPU's SHA
// instructions.
TEST(hmac, equals_libcrypto) {
    const int key_lengths[] = {0, 1, 16, 20, 32, 63, 64, 65, 100, 200};
    const int data_lengths[] = {0, 1, 55, 56, 64, 119, 172, 1000, 70000};
    for (bool portable : {true, false}) {
        digest_force_portable(portable);
        for (const mac_row& m : macs) {
            for (int k : key_lengths) {
                for (int d : data_lengths) {
                    SCOPED_TRACE(testing::Message() << m.name << " key " << k << " data " << d
                                                    << (portable ? " portable" : " instructions"));
                    str key = pseudo_random_bytes(k, static_cast<unsigned>(k * 131 + 1));
                    str data = pseudo_random_bytes(d, static_cast<unsigned>(d * 17 + 3));
                    str ours = m.mac(key, data);
                    EXPECT_EQ(ours.length(), m.size);
                    EXPECT_EQ(hex(ours), openssl_hmac(m.name, key, data));
                }
            }
        }
    }
    digest_force_portable(false);
}

// A key of 64 bytes is used as it is; a longer one acts as its digest; an
// empty key is a block of zeros.
TEST(hmac, key_block_rules) {
    str data = pseudo_random_bytes(100, 5);
    for (const mac_row& m : macs) {
        SCOPED_TRACE(m.name);
        str k64 = pseudo_random_bytes(64, 6);
        EXPECT_NE(m.mac(k64, data), m.mac(m.digest(k64), data));
        for (int n : {65, 64 * 3}) {
            str longer = pseudo_random_bytes(n, 7);
            EXPECT_EQ(m.mac(longer, data), m.mac(m.digest(longer), data));
        }
        EXPECT_EQ(m.mac(str(), data), m.mac(str(static_cast<unsigned char>(0), 64), data));
    }
}

// P_hash returns whole HMAC outputs: the smallest number that reaches the
// length asked for.
TEST(p_hash, whole_outputs) {
    str secret("secret"), seed("seed");
    struct row {
        str (*f)(const str&, const str&, int);
        int length;
        int expected;
    } rows[] = {
        {p_hash_sha1, 20, 20},   {p_hash_sha1, 21, 40}, {p_hash_sha1, 0, 0},       {p_hash_sha1, -3, 0},
        {p_hash_md5, 1, 16},     {p_hash_md5, 16, 16},  {p_hash_md5, 17, 32},      {p_hash_sha256, 32, 32},
        {p_hash_sha256, 33, 64}, {p_hash_sha256, 0, 0}, {p_hash_sha256, 104, 128},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.length);
        EXPECT_EQ(r.f(secret, seed, r.length).length(), r.expected);
    }
    // A longer request extends a shorter one.
    str short_out = p_hash_sha256(secret, seed, 32);
    EXPECT_EQ(p_hash_sha256(secret, seed, 100).left(32), short_out);
    // A(1) = HMAC(secret, seed); the first output is HMAC(secret, A(1) + seed).
    EXPECT_EQ(short_out, hmac_sha256(secret, hmac_sha256(secret, seed) + seed));
}

// The TLS PRF built as the TLS layer builds it, against `openssl kdf`
// (TLS1-PRF): SHA-256 for TLS 1.2; for TLS 1.0 and 1.1 P_MD5 over the first
// half of the secret XOR P_SHA1 over the second half (halves overlap by one
// byte when the length is odd).
str tls12_prf(const str& secret, const str& seed, int n) { return p_hash_sha256(secret, seed, n).left(n); }

str tls10_prf(const str& secret, const str& seed, int n) {
    int half = (secret.length() + 1) / 2;
    str a = p_hash_md5(secret.left(half), seed, n).left(n);
    str b = p_hash_sha1(secret.right(half), seed, n).left(n);
    return str_xor(a, b);
}

std::string openssl_prf(const char* digest, const str& secret, const str& seed, int n) {
    std::string out =
        run_command(std::string("openssl kdf -keylen ") + std::to_string(n) + " -kdfopt digest:" + digest +
                    " -kdfopt hexsecret:" + hex(secret) + " -kdfopt hexseed:" + hex(seed) + " TLS1-PRF 2>&1");
    std::string h;
    for (char c : out)
        if (isxdigit(static_cast<unsigned char>(c))) h += static_cast<char>(tolower(c));
    return h;
}

TEST(p_hash, tls_prf_equals_openssl) {
    struct row {
        int secret_length;
        int seed_length;
        int n;
    } rows[] = {{48, 77, 48}, {47, 64, 104}, {48, 13, 12}, {1, 1, 1}, {100, 200, 150}};
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.secret_length << "/" << r.seed_length << "/" << r.n);
        str secret = pseudo_random_bytes(r.secret_length, static_cast<unsigned>(r.secret_length));
        str seed = str("key expansion") + pseudo_random_bytes(r.seed_length, static_cast<unsigned>(r.n));
        EXPECT_EQ(hex(tls12_prf(secret, seed, r.n)), openssl_prf("SHA256", secret, seed, r.n));
        EXPECT_EQ(hex(tls10_prf(secret, seed, r.n)), openssl_prf("MD5-SHA1", secret, seed, r.n));
    }
}

// RFC 2617 section 3.5.
TEST(digest_response, rfc2617_example) {
    EXPECT_EQ(digest_response("dcd98b7102dd2f0e8b11d0f600bfb0c093", "Mufasa", "testrealm@host.com", "Circle Of Life",
                              "GET", "/dir/index.html", "auth", "00000001", "0a4f113b"),
              "6629fae49393a05397450978507c4ef1");
}

std::string md5_hex_by_openssl(const std::string& text) {
    return openssl_digest("MD5", str(text.data(), static_cast<int>(text.size())));
}

// Without qop the RFC 2069 form; fields are hashed as given, colons and all.
TEST(digest_response, forms_and_unescaped_fields) {
    struct row {
        const char *user, *realm, *password, *qop, *nc, *cnonce;
    } rows[] = {
        {"Mufasa", "testrealm@host.com", "Circle Of Life", "", "", ""},
        {"a:b", "realm:x", "pass:word", "", "", ""},
        {"a:b", "realm:x", "pass:word", "auth", "0000000a", "c:n"},
        {"", "", "", "auth-int", "00000002", ""},
    };
    std::string nonce = "n0nce", method = "REGISTER", uri = "sip:example.com";
    for (const row& r : rows) {
        SCOPED_TRACE(r.user);
        std::string ha1 = md5_hex_by_openssl(std::string(r.user) + ":" + r.realm + ":" + r.password);
        std::string ha2 = md5_hex_by_openssl(method + ":" + uri);
        std::string expected =
            *r.qop ? md5_hex_by_openssl(ha1 + ":" + nonce + ":" + r.nc + ":" + r.cnonce + ":" + r.qop + ":" + ha2)
                   : md5_hex_by_openssl(ha1 + ":" + nonce + ":" + ha2);
        str ours = digest_response(nonce.c_str(), r.user, r.realm, r.password, method.c_str(), uri.c_str(), r.qop, r.nc,
                                   r.cnonce);
        EXPECT_EQ(to_std(ours), expected);
    }
}

// Equal only for the same bytes and length; a client's upper-case response
// does not match the lower-case form.
TEST(secret_equals, compares_bytes_and_length) {
    str a = pseudo_random_bytes(20, 1);
    EXPECT_TRUE(secret_equals(a, str(a.c_str(), a.length())));
    EXPECT_TRUE(secret_equals(str(), str()));
    EXPECT_FALSE(secret_equals(a, a.left(19)));
    EXPECT_FALSE(secret_equals(a, str()));
    for (int i : {0, 10, 19}) {
        for (int bit = 0; bit < 8; ++bit) {
            str b(a.c_str(), a.length());
            b.set_at(i, static_cast<uint8_t>(b.at(i) ^ (1 << bit)));
            EXPECT_FALSE(secret_equals(a, b)) << i << " " << bit;
        }
    }
    str response("6629fae49393a05397450978507c4ef1");
    EXPECT_FALSE(secret_equals(response, response.to_upper()));
}

}  // namespace
