// RC4 against the RFC 6229 key-stream vectors (as shipped by Debian's
// python3-cryptography-vectors) and its stream properties.
#include "crypto/rc4.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include "peer_util.h"

namespace {

const char* const vector_dir = "/usr/lib/python3/dist-packages/cryptography_vectors/ciphers/ARC4";

std::string field_value(const std::string& line, const char* name) {
    std::string prefix = std::string(name) + " = ";
    return line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : std::string();
}

// Each vector: KEY, OFFSET into the key stream, PLAINTEXT, CIPHERTEXT.
TEST(rc4, rfc6229_vectors) {
    const int key_bits[] = {40, 56, 64, 80, 128, 192, 256};
    int checked = 0;
    for (int bits : key_bits) {
        std::string path = std::string(vector_dir) + "/rfc-6229-" + std::to_string(bits) + ".txt";
        std::string text = read_file(path);
        ASSERT_FALSE(text.empty()) << "missing " << path << " (python3-cryptography-vectors, scripts/install-deps.sh)";
        std::istringstream in(text);
        std::string line, key, offset, plain;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (auto v = field_value(line, "KEY"); !v.empty()) key = v;
            if (auto v = field_value(line, "OFFSET"); !v.empty()) offset = v;
            if (auto v = field_value(line, "PLAINTEXT"); !v.empty()) plain = v;
            auto cipher = field_value(line, "CIPHERTEXT");
            if (cipher.empty()) continue;
            rc4_state state;
            rc4_init(state, unhex(key.c_str()));
            int skip = std::stoi(offset);
            rc4_crypt(state, str(static_cast<unsigned char>(0), skip));
            EXPECT_EQ(hex(rc4_crypt(state, unhex(plain.c_str()))), cipher) << "key " << key << " offset " << offset;
            ++checked;
        }
    }
    EXPECT_EQ(checked, 7 * 36);
}

TEST(rc4, round_trip_and_split_calls) {
    str key("Key");
    str text("Plaintext that spans more than one call of the cipher");
    rc4_state a, b, c;
    rc4_init(a, key);
    str whole = rc4_crypt(a, text);
    EXPECT_EQ(hex(whole.left(9)), "bbf316e8d940af0ad3");  // the classic "Key"/"Plaintext" vector
    rc4_init(b, key);
    str split = rc4_crypt(b, text.left(10));
    EXPECT_TRUE(rc4_crypt(b, str()).empty());
    split += rc4_crypt(b, text.mid(10));
    EXPECT_EQ(split, whole);
    rc4_init(c, key);
    EXPECT_EQ(rc4_crypt(c, whole), text);
}

TEST(rc4, empty_key_is_one_zero_byte) {
    rc4_state a, b;
    rc4_init(a, str());
    rc4_init(b, str(static_cast<unsigned char>(0), 1));
    str zeros(static_cast<unsigned char>(0), 64);
    EXPECT_EQ(rc4_crypt(a, zeros), rc4_crypt(b, zeros));
}

}  // namespace
