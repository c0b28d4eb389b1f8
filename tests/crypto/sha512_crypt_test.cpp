// SHA-512 crypt against crypt(3) of the C library and `openssl passwd -6`,
// and our own reading of the rounds part.
#include "crypto/sha512_crypt.h"

#include <crypt.h>
#include <gtest/gtest.h>

#include "peer.h"

namespace {

std::string system_crypt(const std::string& password, const std::string& salt) {
    const char* r = crypt(password.c_str(), salt.c_str());
    return r ? std::string(r) : std::string("(crypt failed)");
}

std::string shell_quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string openssl_passwd(const std::string& password, const std::string& salt) {
    std::string out =
        run_command("openssl passwd -6 -salt " + shell_quote(salt) + " " + shell_quote(password) + " 2>&1");
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

std::string ours(const std::string& password, const std::string& salt) {
    return to_std(sha512_crypt(str(password.data(), static_cast<int>(password.size())),
                               str(salt.data(), static_cast<int>(salt.size()))));
}

// The example of the scheme's published description.
TEST(sha512_crypt, published_example) {
    EXPECT_EQ(ours("Hello world!", "$6$saltstring"),
              "$6$saltstring$svn8UoSVapNtMuq1ukKS4tPQd8iKwSMHWjl/O817G3uBnIFNjnQJuesI68u4OTLiBFdcbYEdFCoEOfaS35inz1");
}

// Salts of several lengths (over 16 bytes cut), with and without "$6$",
// rounds in range (5000 given explicitly still shows), passwords around the
// 64-byte digest length.
TEST(sha512_crypt, equals_crypt_and_openssl) {
    const std::string passwords[] = {"",
                                     "a",
                                     "Hello world!",
                                     std::string(63, 'x'),
                                     std::string(64, 'y'),
                                     std::string(65, 'z'),
                                     std::string(129, 'q') + "tail",
                                     "p@ss w0rd:$6$"};
    const char* salts[] = {"saltstring",
                           "ab",
                           "abcdefghijklmnopqrstuvwxyz",
                           "rounds=1000$short",
                           "rounds=5000$./09AZaz",
                           "rounds=1234$saltstringsaltstring",
                           "rounds=3000$x"};
    for (const std::string& pw : passwords) {
        for (const char* s : salts) {
            SCOPED_TRACE(testing::Message() << "password length " << pw.size() << " salt " << s);
            std::string expected = system_crypt(pw, std::string("$6$") + s);
            EXPECT_EQ(ours(pw, std::string("$6$") + s), expected);
            EXPECT_EQ(ours(pw, s), expected);
        }
    }
    // openssl passwd on a subset (one process per hash).
    for (const char* s : {"saltstring", "abcdefghijklmnopqrstuvwxyz", "rounds=1000$short", "rounds=5000$./09AZaz"}) {
        for (const std::string& pw : {std::string("a"), std::string("Hello world!"), std::string(70, 'k')}) {
            SCOPED_TRACE(testing::Message() << "openssl: password length " << pw.size() << " salt " << s);
            EXPECT_EQ(ours(pw, s), openssl_passwd(pw, s));
        }
    }
}

// Password bytes are taken as they are, high bit included.
TEST(sha512_crypt, binary_password_equals_crypt) {
    std::string pw;
    for (int i = 1; i < 256; i += 3) pw += static_cast<char>(i);
    EXPECT_EQ(ours(pw, "binarysalt"), system_crypt(pw, "$6$binarysalt"));
}

std::string digest_part(const std::string& hash) { return hash.substr(hash.rfind('$') + 1); }

// Our own rule for the rounds part: a value outside 1000 to 999,999,999 is
// ignored (default 5000, no rounds part); text between the digits and "$"
// is ignored; "rounds=" without a following "$" is removed.
TEST(sha512_crypt, rounds_part_rules) {
    const std::string pw = "secret";
    const std::string plain = ours(pw, "abc");
    EXPECT_EQ(plain.substr(0, 7), "$6$abc$");
    struct row {
        const char* salt;
        const char* expected;  // "plain": same as the salt "abc" alone
    } rows[] = {
        {"rounds=999$abc", "plain"},
        {"rounds=1000000000$abc", "plain"},
        {"rounds=99999999999999999999999$abc", "plain"},
        {"rounds=-5000$abc", "plain"},
        {"rounds=$abc", "plain"},
        {"rounds=abc", "plain"},
        {"$6$rounds=0$abc$ignored", "plain"},
        {"rounds=5000$abc", "$6$rounds=5000$abc$"},
        {"rounds= \t+1000xyz$abc", "$6$rounds=1000$abc$"},
        {"rounds=1000$abc", "$6$rounds=1000$abc$"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.salt);
        std::string h = ours(pw, r.salt);
        if (std::string(r.expected) == "plain") {
            EXPECT_EQ(h, plain);
        } else {
            EXPECT_EQ(h.substr(0, strlen(r.expected)), r.expected);
            EXPECT_EQ(digest_part(h).size(), 86u);
        }
    }
    // 5000 given and 5000 by default hash alike and differ only in the text.
    EXPECT_EQ(digest_part(ours(pw, "rounds=5000$abc")), digest_part(plain));
    // In range, the rounds count changes the digest.
    EXPECT_NE(digest_part(ours(pw, "rounds=1000$abc")), digest_part(plain));
}

// Salt text: cut to 16 bytes, ended by "$", characters unchecked; an empty
// salt and an empty password hash without error.
TEST(sha512_crypt, salt_text) {
    EXPECT_EQ(ours("pw", "0123456789abcdefXYZ"), ours("pw", "0123456789abcdef"));
    EXPECT_EQ(ours("pw", "0123456789abcdefXYZ").substr(0, 20), "$6$0123456789abcdef$");
    EXPECT_EQ(ours("pw", "short$rest"), ours("pw", "short"));
    std::string odd = ours("pw", "sa:lt\n*");
    EXPECT_EQ(odd.substr(0, 11), "$6$sa:lt\n*$");
    EXPECT_EQ(digest_part(odd).size(), 86u);
    std::string empty = ours("", "");
    EXPECT_EQ(empty.substr(0, 4), "$6$$");
    EXPECT_EQ(empty.size(), 4u + 86u);
    EXPECT_EQ(empty, ours("", "$6$"));
}

TEST(sha512_crypt, base64_groups) {
    str out;
    sha512_crypt_base64(out, 0, 0, 0, 4);
    sha512_crypt_base64(out, 0xff, 0xff, 0xff, 4);
    sha512_crypt_base64(out, 0, 0, 1, 4);  // lowest 6 bits first
    sha512_crypt_base64(out, 0x12, 0x34, 0x3f, 2);
    EXPECT_EQ(to_std(out), "....zzzz/...zE");
}

}  // namespace
