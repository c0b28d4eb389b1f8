// Message digests against published values and against OpenSSL (libcrypto
// and the openssl command), over the lengths where padding changes shape.
// SHA-1 and SHA-256 run every case twice, on the portable code and on the
// CPU's SHA instructions (on a CPU without them the second run is portable
// too).
#include "crypto/digest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <tuple>
#include <vector>

#include "peer.h"

namespace {

template <class C>
str finish(C& c) {
    return c.final_str();
}
template <>
str finish(md4_context& c) {
    return c.final_raw();
}
template <>
str finish(md5_context& c) {
    return c.final_raw();
}
template <>
str finish(sha1_context& c) {
    uint8_t d[20];
    c.final(d);
    return str(d, 20);
}

// Feeds the data in pieces of pseudo-random length (0 to 200 bytes, empty
// pieces included); a step of 1 feeds byte by byte.
template <class C>
str feed_in_pieces(const str& data, unsigned seed, int step) {
    C c;
    std::mt19937 gen(seed);
    for (int at = 0; at < data.length();) {
        int n = step ? step : static_cast<int>(gen() % 201);
        if (n > data.length() - at) n = data.length() - at;
        if (gen() % 2)
            c.update(data.substr(at, n));
        else
            c.update(data.c_str() + at, n);
        at += n;
    }
    c.update(str());
    return finish(c);
}

struct algorithm {
    const char* name;         // OpenSSL's name
    const char* dgst_option;  // of `openssl dgst`
    str (*one_shot)(const str&);
    str (*pieces)(const str&, unsigned, int);
    int digest_bytes;
    const char* empty;  // digest of the empty message
    const char* abc;    // digest of "abc"
};

const algorithm algorithms[] = {
    {"MD4", "-md4 -provider legacy -provider default", md4_raw, feed_in_pieces<md4_context>, 16,
     "31d6cfe0d16ae931b73c59d7e0c089c0", "a448017aaf21d8525fc10ae87aa6729d"},
    {"MD5", "-md5", md5_raw, feed_in_pieces<md5_context>, 16, "d41d8cd98f00b204e9800998ecf8427e",
     "900150983cd24fb0d6963f7d28e17f72"},
    {"SHA1", "-sha1", sha1_raw, feed_in_pieces<sha1_context>, 20, "da39a3ee5e6b4b0d3255bfef95601890afd80709",
     "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"SHA256", "-sha256", sha256_raw, feed_in_pieces<sha256_context>, 32,
     "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"SHA384", "-sha384", sha384_raw, feed_in_pieces<sha384_context>, 48,
     "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b",
     "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
    {"SHA512", "-sha512", sha512_raw, feed_in_pieces<sha512_context>, 64,
     "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a8"
     "1a538327af927da3e",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2"
     "a9ac94fa54ca49f"},
};

void PrintTo(const algorithm& a, std::ostream* os) { *os << a.name; }

enum class digest_path { portable, instructions };

using digest_case = std::tuple<algorithm, digest_path>;

// Every algorithm on the portable code; those with an implementation on the
// SHA instructions on that too.
std::vector<digest_case> digest_cases() {
    std::vector<digest_case> cases;
    for (const algorithm& a : algorithms) {
        cases.emplace_back(a, digest_path::portable);
        if (strcmp(a.name, "SHA1") == 0 || strcmp(a.name, "SHA256") == 0)
            cases.emplace_back(a, digest_path::instructions);
    }
    return cases;
}

class digest : public testing::TestWithParam<digest_case> {
protected:
    void SetUp() override {
        bool portable = std::get<1>(GetParam()) == digest_path::portable;
        if (!portable && !digest_instructions_available())
            printf("this CPU lacks the SHA instructions: the portable code runs\n");
        digest_force_portable(portable);
    }
    void TearDown() override { digest_force_portable(false); }
    const algorithm& param() const { return std::get<0>(GetParam()); }
};

// FIPS 180-4 and RFC 1320/1321 example values, through the one-shot function
// and the context alike.
TEST_P(digest, published_values) {
    const algorithm& a = param();
    EXPECT_EQ(hex(a.one_shot(str())), a.empty);
    EXPECT_EQ(hex(a.pieces(str(), 1, 0)), a.empty);
    EXPECT_EQ(hex(a.one_shot(str("abc"))), a.abc);
    EXPECT_EQ(hex(a.pieces(str("abc"), 1, 1)), a.abc);
}

// Lengths around the padding boundaries of 64- and 128-byte blocks, and one
// of 1 MB; whole, byte by byte (short inputs) and in uneven pieces.
TEST_P(digest, equals_libcrypto) {
    load_openssl_providers();
    const algorithm& a = param();
    const int lengths[] = {0, 1, 3, 55, 56, 57, 63, 64, 65, 111, 112, 113, 119, 120, 127, 128, 129, 191, 1000, 1 << 20};
    for (int n : lengths) {
        SCOPED_TRACE(n);
        str data = pseudo_random_bytes(n, static_cast<unsigned>(n) + 7);
        std::string expected = openssl_digest(a.name, data);
        ASSERT_EQ(expected.size(), 2u * a.digest_bytes);
        str ours = a.one_shot(data);
        EXPECT_EQ(ours.length(), a.digest_bytes);
        EXPECT_EQ(hex(ours), expected);
        EXPECT_EQ(hex(a.pieces(data, static_cast<unsigned>(n), 0)), expected);
        if (n <= 1000) {
            EXPECT_EQ(hex(a.pieces(data, 0, 1)), expected);
        }
    }
}

// `openssl dgst` on a file of a little more than 1 MB.
TEST_P(digest, equals_openssl_command) {
    const algorithm& a = param();
    str data = pseudo_random_bytes((1 << 20) + 17, 99);
    write_test_file("data.bin", data);
    std::string out = run_command(std::string("openssl dgst ") + a.dgst_option + " -r data.bin 2>&1");
    EXPECT_EQ(out.substr(0, out.find(' ')), hex(a.one_shot(data))) << out;
}

INSTANTIATE_TEST_SUITE_P(algorithms, digest, testing::ValuesIn(digest_cases()),
                         [](const testing::TestParamInfo<digest_case>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == digest_path::portable ? "_portable" : "_instructions");
                         });

// After finishing, a SHA-2 context hashes the next message from scratch.
template <class C>
void check_reuse(str (*one_shot)(const str&)) {
    C c;
    c.update(pseudo_random_bytes(300, 1));
    (void)c.final_str();
    str second = pseudo_random_bytes(77, 2);
    c.update(second);
    EXPECT_EQ(hex(c.final_str()), hex(one_shot(second)));
    EXPECT_EQ(hex(c.final_str()), hex(one_shot(str())));
}

TEST(digest_context, sha2_final_starts_a_new_message) {
    check_reuse<sha256_context>(sha256_raw);
    check_reuse<sha384_context>(sha384_raw);
    check_reuse<sha512_context>(sha512_raw);
}

// The hex form keeps leading zero nibbles and uses lower case only.
TEST(digest_context, md5_hex_is_32_lower_case_digits) {
    int with_leading_zero = 0;
    for (int i = 0; i < 200; ++i) {
        str data(i, 0);
        str h = md5_hex(data);
        ASSERT_EQ(h.length(), 32);
        EXPECT_EQ(to_std(h), hex(md5_raw(data)));
        for (int k = 0; k < 32; ++k) EXPECT_TRUE(strchr("0123456789abcdef", h.at(k)) != nullptr);
        if (h.at(0) == '0') ++with_leading_zero;
        md5_context c;
        c.update(data);
        EXPECT_EQ(c.final_hex(), h);
    }
    EXPECT_GT(with_leading_zero, 0);
}

}  // namespace
