// AES counter mode and the SRTP key derivation: the keystream and session
// keys of RFC 3711 appendix B.2 and B.3, random keys, counter blocks and
// call lengths against OpenSSL's AES-128-CTR, and the 16-bit block counter
// that wraps without carrying into byte 13.  Every case runs on the
// portable AES code and on the CPU's AES instructions (on a CPU without them
// the second run is portable too).
#include "media/srtp/aes_cm.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/encoding.h"

namespace {

str from_hex(const char* hex) { return hex_decode(str(hex)); }
std::string hex_of(const str& s) { return std::string(hex_encode(s, true).view()); }

// OpenSSL's AES-128-CTR: a 128-bit counter, so it agrees with ours as long
// as the low 16 bits do not wrap.
std::string openssl_ctr(const str& key, const uint8_t iv[16], const std::string& in) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_128_ctr(), nullptr, reinterpret_cast<const unsigned char*>(key.c_str()), iv);
    std::string out(in.size(), '\0');
    int n = 0;
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                      reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

std::string openssl_block(const str& key, const uint8_t block[16]) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, reinterpret_cast<const unsigned char*>(key.c_str()), nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    std::string out(16, '\0');
    int n = 0;
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n, block, 16);
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

enum class aes_path { portable, instructions };

class aes_cm : public testing::TestWithParam<aes_path> {
protected:
    void SetUp() override {
        aes_build_tables();
        if (GetParam() == aes_path::instructions && !aes_hardware_available())
            printf("this CPU lacks the AES instructions: the portable code runs\n");
        aes_force_portable(GetParam() == aes_path::portable);
    }
    void TearDown() override { aes_force_portable(false); }
};

INSTANTIATE_TEST_SUITE_P(paths, aes_cm, testing::Values(aes_path::portable, aes_path::instructions),
                         [](const testing::TestParamInfo<aes_path>& info) {
                             return std::string(info.param == aes_path::portable ? "portable" : "instructions");
                         });

}  // namespace

// RFC 3711 B.2: the keystream of counters 0 to 2 and FEFF to FF01.
TEST_P(aes_cm, rfc3711_keystream) {
    aes_cm_context ctx;
    aes_cm_init(ctx, from_hex("2B7E151628AED2A6ABF7158809CF4F3C"), from_hex("F0F1F2F3F4F5F6F7F8F9FAFBFCFD"));
    str zeros(static_cast<unsigned char>(0), 48);
    EXPECT_EQ(hex_of(aes_cm_crypt(ctx, zeros)),
              "E03EAD0935C95E80E166B16DD92B4EB4D23513162B02D0F72A43A2FE4A5F97AB41E95B3BB0A2E8DD477901E4FCA894C0");
    aes_cm_set_counter(ctx, 0xFEFF);
    EXPECT_EQ(hex_of(aes_cm_crypt(ctx, zeros)),
              "EC8CDF7398607CB0F2D21675EA9EA1E4362B7C3C6773516318A077D7FC5073AE6A2CC3787889374FBEB4C81B17BA6C44");
}

// RFC 3711 B.3: the session keys of SRTP with key derivation rate 0; the
// context then encrypts under the session key and salt.
TEST_P(aes_cm, rfc3711_key_derivation) {
    str master_key = from_hex("E1F97A0D3E018BE0D64FA32C06DE4139"), master_salt = from_hex("0EC675AD498AFEEBB6960B3AABE6");
    aes_cm_context ctx;
    aes_cm_init(ctx, master_key, master_salt);
    srtp_kdf_rtp(ctx, master_salt);
    EXPECT_EQ(hex_of(ctx.derived_key), "C61E7A93744F39EE10734AFE3FF7A087");
    EXPECT_EQ(hex_of(ctx.derived_salt.left(14)), "30CBBC08863D8C85D49DB34A9AE1");
    EXPECT_EQ(hex_of(ctx.derived_auth_key), "CEBE321F6FF7716B6FD4AB49AF256A156D38BAA4");
    uint8_t iv[16] = {};
    memcpy(iv, ctx.derived_salt.c_str(), 14);
    std::string plain(100, 'p');
    EXPECT_EQ(std::string(aes_cm_crypt(ctx, str(plain.data(), 100)).view()), openssl_ctr(ctx.derived_key, iv, plain));

    // SRTCP: labels 3, 5 and 4 under the same master key, each the AES-CM
    // keystream of the salt with the label XORed into byte 7.
    aes_cm_context rtcp;
    aes_cm_init(rtcp, master_key, master_salt);
    srtp_kdf_rtcp(rtcp, master_salt);
    auto label_stream = [&](int label, size_t n) {
        uint8_t block[16] = {};
        memcpy(block, master_salt.c_str(), 14);
        block[7] = static_cast<uint8_t>(block[7] ^ label);
        return openssl_ctr(master_key, block, std::string(n, '\0'));
    };
    EXPECT_EQ(std::string(rtcp.derived_key.view()), label_stream(3, 16));
    EXPECT_EQ(std::string(rtcp.derived_salt.left(14).view()), label_stream(5, 14));
    EXPECT_EQ(std::string(rtcp.derived_auth_key.view()), label_stream(4, 20));
    EXPECT_NE(rtcp.derived_key, ctx.derived_key);
}

// Random keys, counter blocks and lengths against OpenSSL: one call equals
// OpenSSL's stream; each later call starts at the next whole block (the
// rest of the last block is discarded); crypt twice gives the input back.
TEST_P(aes_cm, random_streams_equal_openssl) {
    std::mt19937 random(3711);
    // Random lengths up to an Ethernet frame, and the sizes around the
    // eight-block groups of the instruction path.
    const size_t fixed_lengths[] = {0, 1, 15, 16, 17, 63, 64, 65, 127, 128, 129, 143, 144, 1500, 4096 + 7, 65536};
    const int rounds = 300 + static_cast<int>(std::size(fixed_lengths));
    for (int round = 0; round < rounds; ++round) {
        uint8_t key_bytes[16], iv[16];
        for (uint8_t& b : key_bytes) b = static_cast<uint8_t>(random());
        for (uint8_t& b : iv) b = static_cast<uint8_t>(random());
        iv[14] = iv[15] = 0;
        str key(reinterpret_cast<const char*>(key_bytes), 16);
        std::string data(round >= 300 ? fixed_lengths[round - 300] : random() % 1500, '\0');
        for (char& c : data) c = static_cast<char>(random());
        aes_cm_context ctx;
        aes_cm_init(ctx, key, str(reinterpret_cast<const char*>(iv), 14));
        if (round % 2 == 0) aes_cm_init(ctx, key, str(reinterpret_cast<const char*>(iv), 16));
        std::string reference = openssl_ctr(key, iv, data);
        size_t first = data.empty() ? 0 : random() % data.size();
        str a = aes_cm_crypt(ctx, str(data.data(), static_cast<int>(first)));
        str b = aes_cm_crypt(ctx, str(data.data() + first, static_cast<int>(data.size() - first)));
        ASSERT_EQ(std::string(a.view()), reference.substr(0, first)) << round;
        size_t next_block = (first + 15) / 16 * 16;
        std::string rest = openssl_ctr(key, iv, std::string(next_block, '\0') + data.substr(first)).substr(next_block);
        ASSERT_EQ(std::string(b.view()), rest) << round;

        aes_cm_context again;
        aes_cm_init(again, key, str(reinterpret_cast<const char*>(iv), 16));
        std::string encrypted(aes_cm_crypt(again, str(data.data(), static_cast<int>(data.size()))).view());
        aes_cm_init(again, key, str(reinterpret_cast<const char*>(iv), 16));
        uint8_t* bytes = reinterpret_cast<uint8_t*>(encrypted.data());
        aes_cm_crypt_bytes(again, bytes, static_cast<int>(encrypted.size()));
        ASSERT_EQ(encrypted, data) << round;
    }
}

// The block counter is 16 bits: after FFFF comes 0000 and byte 13 stays
// as it was (a 128-bit counter would carry into it).  Short keys and
// counter blocks count missing bytes as zero.
TEST_P(aes_cm, counter_wraps_within_16_bits) {
    str key = from_hex("000102030405060708090A0B0C0D0E0F");
    uint8_t iv[16] = {0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0, 0};
    aes_cm_context ctx;
    aes_cm_init(ctx, key, str(reinterpret_cast<const char*>(iv), 16));
    aes_cm_set_counter(ctx, 0xFFFF);
    std::string stream(aes_cm_crypt(ctx, str(static_cast<unsigned char>(0), 32)).view());
    uint8_t last[16], wrapped[16];
    memcpy(last, iv, 16);
    last[14] = last[15] = 0xFF;
    memcpy(wrapped, iv, 16);
    EXPECT_EQ(stream.substr(0, 16), openssl_block(key, last));
    EXPECT_EQ(stream.substr(16), openssl_block(key, wrapped));
    EXPECT_EQ(ctx.counter_block[13], 0xFD);

    // 19 blocks from FFFA: the wrap falls inside a group of eight.
    aes_cm_set_counter(ctx, 0xFFFA);
    std::string long_stream(aes_cm_crypt(ctx, str(static_cast<unsigned char>(0), 300)).view());
    for (int b = 0; b < 19; ++b) {
        uint8_t block[16];
        memcpy(block, iv, 16);
        uint16_t n = static_cast<uint16_t>(0xFFFA + b);
        block[14] = static_cast<uint8_t>(n >> 8);
        block[15] = static_cast<uint8_t>(n);
        EXPECT_EQ(long_stream.substr(16 * static_cast<size_t>(b), 16),
                  openssl_block(key, block).substr(0, b == 18 ? 12 : 16))
            << b;
    }
    EXPECT_EQ(ctx.counter_block[14], 0x00);
    EXPECT_EQ(ctx.counter_block[15], 0x0D);

    aes_cm_context short_key;
    aes_cm_init(short_key, str("\x01\x02", 2), str("\x09", 1));
    uint8_t padded_key[16] = {1, 2}, padded_iv[16] = {9};
    EXPECT_EQ(std::string(aes_cm_crypt(short_key, str(static_cast<unsigned char>(0), 16)).view()),
              openssl_block(str(reinterpret_cast<const char*>(padded_key), 16), padded_iv));
    EXPECT_TRUE(aes_cm_crypt(short_key, str()).empty());
}
