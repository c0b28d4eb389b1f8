// `bigint`: the arbitrary-precision signed integer under all public-key work
// (RSA, the P-256 scalars and conversions, and through them TLS, certificate
// signatures and signed requests).
//
// A value is a sign byte and a magnitude `str` of 32-bit words, least
// significant word first, each word little-endian: the magnitude is the
// little-endian byte form of the absolute value padded to whole words.  The
// magnitude never has a most significant zero word, zero is the empty
// magnitude with sign 0, and no operation yields a negative zero.  Copies share
// the magnitude buffer as `str` copies do.
//
// Scale: RSA moduli up to 4096 bits (8192-bit products).  Multiplication is
// schoolbook, division is word-wise long division, exponentiation with an odd
// modulus runs in Montgomery form on 64-bit limbs; for moduli of 8, 16, 24
// and 32 limbs (RSA-1024 to RSA-4096 CRT halves, RSA-2048 moduli) its
// products run on MULX, ADCX and ADOX where the CPU has them
// (crypto/cpu_features.h), with the same results as the portable products.
//
// Hazards (timing):
//  - `pow_mod` with an odd modulus makes the same sequence of multiplications
//    and table reads for every exponent of the same bit length (fixed windows,
//    every table entry read, branch-free Montgomery reduction; the products on
//    the instructions run the same instructions on the same memory for every
//    value).  The set-up
//    (the reduction of the base and the Montgomery constant, both divisions)
//    and every other operation of this type run in time that depends on the
//    values; callers blind secret inputs (RSA) or use the P-256 code's own
//    fixed-size arithmetic.
//  - `pow_mod_public` and an even modulus skip multiplications by one: only
//    for exponents that are not secret.
#pragma once

#include <cstdint>

#include "core/str.h"

class bigint {
public:
    bigint() : sign_(0) {}
    // The value of a machine integer (2^31 for the most negative one).
    explicit bigint(int value);
    // Nine 32-bit words, least significant first (a P-256 field element).
    explicit bigint(const uint32_t (&words)[9]);
    ~bigint() = default;
    bigint(const bigint&) = default;
    bigint(bigint&&) = default;
    bigint& operator=(const bigint&) = default;
    bigint& operator=(bigint&&) = default;

    // Big-endian bytes; leading zero bytes vanish, an empty text gives zero.
    static bigint from_bytes(const str& bytes);
    // Big-endian bytes of the magnitude (the sign is ignored), at least
    // `min_length` bytes: zero bytes in front up to that length, and never
    // cut below the value's own length.  Zero with 0 gives the empty text.
    str to_bytes(int min_length) const;

    // Queries.
    int word_count() const { return magnitude_.length() / 4; }
    int bit_length() const;
    // Bit i of the magnitude; false for i < 0 or beyond the top word.
    bool bit(int i) const;
    uint32_t word(int i) const;
    bool is_zero() const { return magnitude_.empty(); }
    bool is_negative() const { return sign_ != 0; }
    bool is_even() const { return is_zero() || (magnitude_.at(0) & 1) == 0; }
    bool is_odd() const { return !is_even(); }
    const str& magnitude() const { return magnitude_; }

    // Comparison: sign first, then magnitude (reversed for negative values).
    bool operator==(const bigint& other) const { return sign_ == other.sign_ && magnitude_ == other.magnitude_; }
    bool operator==(int n) const;
    bool operator<(const bigint& other) const { return compare(*this, other) < 0; }
    bool operator>(const bigint& other) const { return compare(*this, other) > 0; }
    bool operator<=(const bigint& other) const { return compare(*this, other) <= 0; }
    bool operator>=(const bigint& other) const { return compare(*this, other) >= 0; }
    // -1, 0 or 1.
    static int compare(const bigint& a, const bigint& b);
    // Of the magnitudes only.
    static int compare_magnitude(const bigint& a, const bigint& b);

    // Arithmetic.  `/` truncates toward zero; `%` is always the non-negative
    // residue (|x| mod |y| when the signs agree, |y| - (|x| mod |y|) when they
    // differ and the remainder is not zero).  A zero divisor gives zero.
    friend bigint operator+(const bigint& a, const bigint& b);
    friend bigint operator-(const bigint& a, const bigint& b);
    friend bigint operator*(const bigint& a, const bigint& b);
    friend bigint operator/(const bigint& a, const bigint& b);
    friend bigint operator%(const bigint& a, const bigint& b);
    bigint& operator+=(const bigint& other) { return *this = *this + other; }
    bigint& operator-=(const bigint& other) { return *this = *this - other; }
    // Shifts of the magnitude, sign kept; a count of 0 or less changes nothing.
    bigint operator<<(int bits) const;
    bigint operator>>(int bits) const;
    bigint half() const { return *this >> 1; }
    bigint abs() const;
    bigint operator-() const;

    // base^|exponent| mod |modulus|; zero for a zero modulus, 1 mod |modulus|
    // for a zero exponent.  Fixed windows for an odd modulus (see above).
    static bigint pow_mod(const bigint& base, const bigint& exponent, const bigint& modulus);
    // The same result for exponents that are not secret (public keys), faster
    // for short exponents such as 65537.
    static bigint pow_mod_public(const bigint& base, const bigint& exponent, const bigint& modulus);
    // x mod m for 0 <= x < 2^(64k), k the word count of m, with
    // mu = floor(2^(64k) / m).  Serves the exponentiation with an even modulus.
    static bigint barrett_reduce(const bigint& x, const bigint& m, const bigint& mu);
    // The inverse of |a| modulo m in [0, m), negated for a negative a; zero
    // when there is none (m <= 0, a = 0, or a common factor).
    static bigint inverse_mod(const bigint& a, const bigint& m);

private:
    static bigint make(uint8_t sign, str magnitude);
    static bigint pow_mod_impl(const bigint& base, const bigint& exponent, const bigint& modulus, bool secret);

    uint8_t sign_;
    str magnitude_;
};

// Shared constants, never changed.
extern const bigint& bigint_zero;
extern const bigint& bigint_one;
