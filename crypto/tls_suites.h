// The TLS cipher suites the system knows, their parameters, and the two
// pseudo-random functions of TLS (RFC 2246 for TLS 1.0 and 1.1, RFC 5246 for
// TLS 1.2).
//
// A suite is held as its 2-byte code (`tls::cipher_suite`); the tests here
// read one row of the suite list.  0x00FF, the renegotiation signalling value
// of RFC 5746, is no suite: every test answers false for it, as for any code
// outside the list.  Which suites a server accepts and a client offers, in
// which order, is the handshake's business (tls_server.cpp, tls_client.cpp).
//
// The functions keep no state and take no lock.
#pragma once

#include <cstdint>

#include "core/str.h"

// The bulk cipher of a suite, as the session's `cipher` holds it.
enum class tls_bulk : int32_t { none = 0, rc4_128 = 1, aes_128 = 2, aes_256 = 3 };
// The record MAC of a suite, as the session's `mac` holds it (a GCM suite's
// SHA-256 serves only its PRF; its records carry no MAC).
enum class tls_mac : int32_t { none = 0, md5 = 1, sha1 = 2, sha256 = 3 };
enum class tls_key_exchange : uint8_t { rsa, ecdhe };
enum class tls_authentication : uint8_t { rsa, ecdsa };

// code, name (key log and tests), name of the server's "Matched cipher
// suite" line, key exchange, authentication, bulk cipher, MAC, GCM.
// clang-format off
#define CALVORN_TLS_SUITES(X) \
    X(0x0004, "TLS_RSA_WITH_RC4_128_MD5",              "RSA_WITH_RC4_128_MD5",                  rsa,   rsa,   rc4_128, md5,    false) \
    X(0x0005, "TLS_RSA_WITH_RC4_128_SHA",              "RSA_WITH_RC4_128_SHA",                  rsa,   rsa,   rc4_128, sha1,   false) \
    X(0x002F, "TLS_RSA_WITH_AES_128_CBC_SHA",          "RSA_WITH_AES_128_CBC_SHA",              rsa,   rsa,   aes_128, sha1,   false) \
    X(0x0035, "TLS_RSA_WITH_AES_256_CBC_SHA",          "RSA_WITH_AES_256_CBC_SHA",              rsa,   rsa,   aes_256, sha1,   false) \
    X(0xC009, "TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA",  "ECDHE_ECDSA_WITH_AES_128_CBC_SHA",      ecdhe, ecdsa, aes_128, sha1,   false) \
    X(0xC00A, "TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA",  "ECDHE_ECDSA_WITH_AES_256_CBC_SHA",      ecdhe, ecdsa, aes_256, sha1,   false) \
    X(0xC013, "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA",    "ECDHE_RSA_WITH_AES_128_CBC_SHA",        ecdhe, rsa,   aes_128, sha1,   false) \
    X(0xC014, "TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA",    "ECDHE_RSA_WITH_AES_256_CBC_SHA",        ecdhe, rsa,   aes_256, sha1,   false) \
    X(0xC027, "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA256", "ECDHE_RSA_WITH_AES_128_CBC_SHA256",     ecdhe, rsa,   aes_128, sha256, false) \
    X(0xC02F, "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", ecdhe, rsa,   aes_128, sha256, true)
// clang-format on

constexpr int tls_renegotiation_scsv = 0x00FF;

struct tls_suite {
    int32_t code;
    const char* name;
    const char* match_name;
    tls_key_exchange key_exchange;
    tls_authentication authentication;
    tls_bulk bulk;
    tls_mac mac;
    bool gcm;
};

// The row of a code; null for a code outside the list.
const tls_suite* tls_find_suite(int32_t code);
// The code of a 2-byte suite text (big-endian); -1 for another length.
int32_t tls_suite_code(const str& suite);
// The 2-byte text of a code.
str tls_suite_bytes(int32_t code);
// The name of the key log datagram: the row's name, "unknown" otherwise.
const char* tls_suite_name(int32_t code);

// The parameter tests of a code; false, none or 0 for an unknown code.
bool suite_is_rsa(int32_t code);    // RSA key exchange
bool suite_is_ecdhe(int32_t code);  // ECDHE key exchange
bool suite_is_ecdsa(int32_t code);  // ECDSA authentication
tls_bulk suite_cipher(int32_t code);
tls_mac suite_mac(int32_t code);
int suite_block_size(int32_t code);  // 16 for AES, 1 otherwise
bool suite_is_cbc(int32_t code);     // every AES suite, the GCM one included
bool suite_is_gcm(int32_t code);

// Key block lengths of a suite: MAC key (0 for GCM), write key, IV (4 for
// GCM, 0 for RC4).
struct tls_key_lengths {
    int mac = 0;
    int key = 0;
    int iv = 0;
};
tls_key_lengths suite_key_lengths(int32_t code);

// The PRF of TLS 1.0 and 1.1: P_MD5 over the first half of the secret XOR
// P_SHA1 over the second half (the halves share the middle byte of an odd
// length).  Exactly `length` bytes.
str prf_tls10(const str& secret, const str& label, const str& seed, int length);
// The PRF of TLS 1.2: P_SHA256, exactly `length` bytes.
str prf_tls12(const str& secret, const str& label, const str& seed, int length);
