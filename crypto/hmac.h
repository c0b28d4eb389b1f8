// HMAC (RFC 2104), the P_hash expansion of the TLS pseudo-random function
// (RFC 2246, RFC 5246), the digest response of HTTP and SIP digest
// authentication (RFC 2617, algorithm MD5), and the one comparison of
// secret values.
//
// The functions keep no state between calls and take no lock; HMAC-SHA1 runs
// on the RTP thread (SRTP, STUN) while the halves use the rest.
#pragma once

#include <cstdint>

#include "core/str.h"

// HMAC over the whole key and data; the MAC is returned raw (16, 20 or 32
// bytes).  A key longer than the 64-byte block is replaced by its digest.
str hmac_md5(const str& key, const str& data);
str hmac_sha1(const str& key, const str& data);
str hmac_sha256(const str& key, const str& data);

// P_hash(secret, seed): whole HMAC outputs (16, 20 or 32 bytes each), as
// many as reach `length`; the result may be longer and every caller cuts it
// to the length it asked for.  Empty for a length of 0 or less.  The TLS
// layer builds its PRF from these: P_MD5 XOR P_SHA1 over the two halves of
// the secret for TLS 1.0 and 1.1, P_SHA256 for TLS 1.2.
str p_hash_md5(const str& secret, const str& seed, int length);
str p_hash_sha1(const str& secret, const str& seed, int length);
str p_hash_sha256(const str& secret, const str& seed, int length);

// The response value of digest authentication (algorithm MD5), 32 lower-case
// hex characters:
//   HA1 = MD5(user ":" realm ":" password), HA2 = MD5(method ":" uri),
//   without qop:  MD5(HA1 ":" nonce ":" HA2)                       (RFC 2069)
//   with qop:     MD5(HA1 ":" nonce ":" nc ":" cnonce ":" qop ":" HA2)
// The fields are hashed as given, without escaping.  MD5-sess and the body
// digest of auth-int are not supported; a qop of "auth-int" is only copied.
str digest_response(const str& nonce, const str& user, const str& realm, const str& password, const str& method,
                    const str& uri, const str& qop, const str& nonce_count, const str& client_nonce);

// Compares two secret values (a digest response, a MAC, a password hash) in
// time that depends only on their lengths, never on where they differ.
// Every check of a received secret against the expected one goes through
// here.  Values of different length are unequal.
bool secret_equals(const str& a, const str& b);
// The same on n bytes at two places (an authentication tag in a packet).
bool secret_bytes_equal(const uint8_t* a, const uint8_t* b, int n);
