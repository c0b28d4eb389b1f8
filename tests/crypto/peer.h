// Reference results from OpenSSL for the crypto tests: libcrypto linked into
// the test, and the openssl command run on files in the test's working
// directory.
#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/provider.h>

#include <cstdio>
#include <random>
#include <string>

#include "core/encoding.h"
#include "core/str.h"
#include "tests/crypto/peer_util.h"
#include "tests/run_command.h"

inline std::string hex(const unsigned char* p, size_t n) { return hex(str(p, static_cast<int>(n))); }

// Bytes from a seeded generator, so that a failure can be repeated.
inline str pseudo_random_bytes(int n, unsigned seed) {
    std::mt19937 gen(seed);
    str out(nullptr, n);
    char* p = n ? out.c_str_writable() : nullptr;
    for (int i = 0; i < n; ++i) p[i] = static_cast<char>(gen());
    return out;
}

// MD4 lives in OpenSSL 3's legacy provider; loading it explicitly needs the
// default provider loaded beside it.  Both are unloaded at exit, so that the
// leak checker sees OpenSSL's memory returned.
struct openssl_providers {
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER* standard = OSSL_PROVIDER_load(nullptr, "default");
    ~openssl_providers() {
        if (legacy) OSSL_PROVIDER_unload(legacy);
        if (standard) OSSL_PROVIDER_unload(standard);
    }
};

inline void load_openssl_providers() {
    static openssl_providers providers;
    ASSERT_TRUE(providers.legacy && providers.standard) << "OpenSSL legacy and default providers";
}

// The digest by libcrypto, in hex; empty when the algorithm is missing.
inline std::string openssl_digest(const char* name, const str& data) {
    EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    if (!md) return std::string();
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    bool ok = EVP_Digest(data.c_str(), static_cast<size_t>(data.length()), out, &n, md, nullptr) == 1;
    EVP_MD_free(md);
    return ok ? hex(out, n) : std::string();
}

inline std::string openssl_hmac(const char* name, const str& key, const str& data) {
    EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    if (!md) return std::string();
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    bool ok = HMAC(md, key.c_str(), key.length(), reinterpret_cast<const unsigned char*>(data.c_str()),
                   static_cast<size_t>(data.length()), out, &n) != nullptr;
    EVP_MD_free(md);
    return ok ? hex(out, n) : std::string();
}

inline void write_test_file(const char* name, const str& data) {
    FILE* f = fopen(name, "wb");
    ASSERT_TRUE(f != nullptr) << name;
    ASSERT_EQ(fwrite(data.c_str(), 1, static_cast<size_t>(data.length()), f), static_cast<size_t>(data.length()));
    fclose(f);
}
