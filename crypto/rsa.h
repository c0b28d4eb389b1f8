// RSA: the key record and the raw operations on `bigint`.
//
// Users: the TLS handshake (RSA key exchange in both roles, signatures of
// Server Key Exchange and Certificate Verify), certificate verification
// (public-key operation with the key-size limits and a result cache),
// certificate requests and the scripts' signing object (PKCS#1 v1.5
// signatures).  Encryption padding and the checks of decrypted or verified
// blocks belong to the callers; the operations here work on whole blocks.
//
// Hazards:
//  - The private-key operation blinds its input with r^e for a random r (from
//    the kernel's random source, renewed every 32 operations and squared in
//    between), runs both CRT halves with fixed-window exponentiation, and
//    checks the result with the public exponent before it unblinds.  A result
//    that fails the check (a fault, or primes or an exponent that do not
//    belong to the key) is replaced by the plain, unblinded x^d mod n, so that
//    no signature that would reveal a prime leaves the process.  Not
//    constant-time: the reductions by p and q, the CRT recombination and the
//    set-up of the CRT coefficients (a binary inversion), all of which work on
//    blinded values or once per key.
//  - `rsa_result_cache` is shared by the process and bounded: at most
//    `rsa_cache_limit` results, the least recently used one dropped first.
//    Callers run under `ctrl_run_mutex`; the cache has its own lock as well.
#pragma once

#include "core/str.h"
#include "crypto/bigint.h"

constexpr int rsa_cache_limit = 1000;

class rsa_key {
public:
    // e and n from big-endian bytes; the other values stay as they are.
    void set_public(const str& e_bytes, const str& n_bytes);
    // d, e, n, p, q from big-endian bytes; with p not zero also the CRT
    // exponents and coefficients.
    void set_private(const str& d_bytes, const str& e_bytes, const str& n_bytes, const str& p_bytes,
                     const str& q_bytes);

    // input^e mod n at the input's length (zero bytes in front).
    str public_op(const str& input) const;
    // input^d mod n at the input's length, by the CRT when the key has its CRT
    // exponents; no padding is removed.
    str private_op(const str& input);
    // PKCS#1 v1.5 signature (block type 1) of a complete byte string T,
    // normally a DigestInfo; empty when T leaves less than 3 bytes of the block.
    str sign(const str& t);
    // The same for T = prefix followed by digest.
    str sign_digest(const str& digest, const str& prefix);

    bigint e;
    bigint d;
    bigint n;
    bigint p;
    bigint q;
    bigint d_mod_q1;       // d mod (q - 1)
    bigint d_mod_p1;       // d mod (p - 1)
    bigint p_coefficient;  // ((q^-1 mod p) * q) mod n: 1 mod p, 0 mod q
    bigint q_coefficient;  // ((p^-1 mod q) * p) mod n: 0 mod p, 1 mod q

private:
    bigint private_value(const bigint& x);
    void renew_blinding();

    bigint blind_;    // r^e mod n
    bigint unblind_;  // r^-1 mod n
    int blind_uses_ = 0;
};

// The modulus length in whole bytes (256 for a 2048-bit key).
int rsa_signature_length(const rsa_key& key);

// The public-key operation for signature checks: the minimal big-endian bytes
// of input^e mod n (a PKCS#1 block comes back without its leading 00).
// Empty, with the log line "Rejecting certificate with %d bits", for an
// exponent longer than 3 bytes or a modulus longer than 512; empty for an
// empty input or one that is not below n.  With `use_cache` the result is
// looked up in and stored into the bounded result cache.
str rsa_public_operation(const str& e_bytes, const str& n_bytes, const str& input, bool use_cache);

// Checks a PKCS#1 v1.5 signature (block type 1) over `t`, a DigestInfo (or
// the 36 bytes MD5 and SHA-1 of a TLS 1.0 signature): the whole block after
// its leading 00 must be 01, at least eight FF bytes, 00 and `t`.  The
// public operation is `rsa_public_operation` with its size limits.
bool rsa_pkcs1_verify(const str& e_bytes, const str& n_bytes, const str& signature, const str& t, bool use_cache);

// The DigestInfo of a SHA-1, SHA-256 and SHA-384 digest (RFC 8017 section
// 9.2).
str digest_info_sha1(const str& digest);
str digest_info_sha256(const str& digest);
str digest_info_sha384(const str& digest);

// {"cache:":N} with the number of results held in the cache.
str rsa_cache_status();
// The same text under the name the memory report uses.
inline str rsa_cache_json() { return rsa_cache_status(); }
