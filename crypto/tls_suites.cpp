// The cipher suite list and the TLS pseudo-random functions; see
// tls_suites.h.
#include "crypto/tls_suites.h"

#include "crypto/hmac.h"

namespace {

constexpr tls_suite suites[] = {
#define CALVORN_SUITE_ROW(code, name, match, kex, auth, bulk, mac, gcm) \
    {code, name, match, tls_key_exchange::kex, tls_authentication::auth, tls_bulk::bulk, tls_mac::mac, gcm},
    CALVORN_TLS_SUITES(CALVORN_SUITE_ROW)
#undef CALVORN_SUITE_ROW
};

constexpr bool codes_ascend() {
    for (size_t i = 1; i < sizeof suites / sizeof suites[0]; ++i) {
        if (suites[i - 1].code >= suites[i].code) return false;
    }
    return true;
}
static_assert(codes_ascend(), "the suite list is sorted by code, each code once");

}  // namespace

const tls_suite* tls_find_suite(int32_t code) {
    for (const tls_suite& s : suites) {
        if (s.code == code) return &s;
    }
    return nullptr;
}

int32_t tls_suite_code(const str& suite) {
    if (suite.length() != 2) return -1;
    return suite.at(0) << 8 | suite.at(1);
}

str tls_suite_bytes(int32_t code) { return str(static_cast<char>((code >> 8) & 0xFF), static_cast<char>(code & 0xFF)); }

const char* tls_suite_name(int32_t code) {
    const tls_suite* s = tls_find_suite(code);
    return s ? s->name : "unknown";
}

bool suite_is_rsa(int32_t code) {
    const tls_suite* s = tls_find_suite(code);
    return s && s->key_exchange == tls_key_exchange::rsa;
}

bool suite_is_ecdhe(int32_t code) {
    const tls_suite* s = tls_find_suite(code);
    return s && s->key_exchange == tls_key_exchange::ecdhe;
}

bool suite_is_ecdsa(int32_t code) {
    const tls_suite* s = tls_find_suite(code);
    return s && s->authentication == tls_authentication::ecdsa;
}

tls_bulk suite_cipher(int32_t code) {
    const tls_suite* s = tls_find_suite(code);
    return s ? s->bulk : tls_bulk::none;
}

tls_mac suite_mac(int32_t code) {
    const tls_suite* s = tls_find_suite(code);
    return s ? s->mac : tls_mac::none;
}

int suite_block_size(int32_t code) { return suite_is_cbc(code) ? 16 : 1; }

bool suite_is_cbc(int32_t code) {
    tls_bulk bulk = suite_cipher(code);
    return bulk == tls_bulk::aes_128 || bulk == tls_bulk::aes_256;
}

bool suite_is_gcm(int32_t code) {
    const tls_suite* s = tls_find_suite(code);
    return s && s->gcm;
}

tls_key_lengths suite_key_lengths(int32_t code) {
    tls_key_lengths out;
    const tls_suite* s = tls_find_suite(code);
    if (!s) return out;
    switch (s->mac) {
        case tls_mac::none:
            out.mac = 0;
            break;
        case tls_mac::md5:
            out.mac = 16;
            break;
        case tls_mac::sha1:
            out.mac = 20;
            break;
        case tls_mac::sha256:
            out.mac = 32;
            break;
    }
    switch (s->bulk) {
        case tls_bulk::none:
            break;
        case tls_bulk::rc4_128:
            out.key = 16;
            break;
        case tls_bulk::aes_128:
            out.key = 16;
            out.iv = 16;
            break;
        case tls_bulk::aes_256:
            out.key = 32;
            out.iv = 16;
            break;
    }
    if (s->gcm) {
        out.mac = 0;
        out.iv = 4;
    }
    return out;
}

str prf_tls10(const str& secret, const str& label, const str& seed, int length) {
    if (length <= 0) return str();
    int half = (secret.length() + 1) / 2;
    str first = secret.left(half);
    str second = secret.right(half);
    str label_seed = label + seed;
    str md5 = p_hash_md5(first, label_seed, length).left(length);
    str sha1 = p_hash_sha1(second, label_seed, length).left(length);
    return str_xor(md5, sha1);
}

str prf_tls12(const str& secret, const str& label, const str& seed, int length) {
    if (length <= 0) return str();
    return p_hash_sha256(secret, label + seed, length).left(length);
}
