// RSA key generation, for the keys that a new installation makes for its own
// default certificates (default_certificates.h).
//
// Primes come from the kernel's random source: a random odd start with its
// two top bits set, stepped by 2 past multiples of the primes below 2048, and
// accepted after 64 Miller-Rabin rounds with random bases (an error
// probability below 2^-128 for any candidate).  The exponentiations run in
// the fixed-window form of `bigint::pow_mod`, since the candidates are the
// secret.  The public exponent is 65537.
//
// Cost: a 2048-bit key takes a fraction of a second to a few seconds; it is
// made once, at the first start of an installation.
#pragma once

#include "core/str.h"
#include "crypto/bigint.h"

// The values of a private key, big-endian without leading zero bytes.
struct rsa_private_values {
    str n, e, d, p, q;
    str d_mod_p1;     // d mod (p - 1)
    str d_mod_q1;     // d mod (q - 1)
    str coefficient;  // q^-1 mod p
};

// A key whose modulus has exactly `bits` bits (an even number from 512 to
// 4096); false for another size.
bool rsa_generate_key(int bits, rsa_private_values& key);
// Trial division by the primes below 2048, then `rounds` Miller-Rabin rounds
// with random bases.  For odd numbers above 3; false for anything else.
bool rsa_probable_prime(const bigint& candidate, int rounds);
// The PKCS#1 RSAPrivateKey DER of the values.
str rsa_private_key_der(const rsa_private_values& key);
