// RSA key generation; see rsa_generate.h.
#include "crypto/rsa_generate.h"

#include <cstdint>
#include <vector>

#include "core/random.h"
#include "crypto/der.h"

namespace {

// A composite passes one round with a random base with probability at most 1/4, so 64 rounds leave
// at most 2^-128.
constexpr int miller_rabin_rounds = 64;
constexpr uint32_t sieve_limit = 2048;

// The odd primes below the limit, built on the first call and kept for the life of the process; 2
// is left out because candidates are already odd.
const std::vector<uint32_t>& small_primes() {
    static const std::vector<uint32_t>* primes = [] {
        auto* list = new std::vector<uint32_t>();
        for (uint32_t n = 3; n < sieve_limit; n += 2) {
            bool prime = true;
            for (uint32_t d = 3; d * d <= n; d += 2) {
                if (n % d == 0) {
                    prime = false;
                    break;
                }
            }
            if (prime) list->push_back(n);
        }
        return list;
    }();
    return *primes;
}

uint32_t residue(const bigint& x, uint32_t m) {
    uint64_t r = 0;
    // Works from the top word down. The remainder stays below m and so fits 32 bits, which lets
    // the shift never overflow. Words 1 and 5 (high, low) with m = 7: first 1, then (2^32 + 5) % 7
    // = 2.
    for (int i = x.word_count() - 1; i >= 0; --i) r = ((r << 32) | x.word(i)) % m;
    return static_cast<uint32_t>(r);
}

// A random number in [2, n - 2] for n > 4.
bigint random_base(const bigint& n) {
    bigint span = n - bigint(3);
    int bytes = (n.bit_length() + 7) / 8 + 8;  // 64 extra bits make the bias negligible
    return bigint::from_bytes(random_bytes(bytes)) % span + bigint(2);
}

// Needs an odd n above 4. It writes n - 1 as 2^s * d with d odd: for n = 13, s = 2 and d = 3; base
// 2 gives 8, whose square 64 mod 13 is 12 = n - 1, so the round passes.
bool miller_rabin(const bigint& n, int rounds) {
    bigint n1 = n - bigint(1);
    int s = 0;
    while (!n1.bit(s)) ++s;
    bigint d = n1 >> s;
    for (int round = 0; round < rounds; ++round) {
        bigint x = bigint::pow_mod(random_base(n), d, n);
        if (x == 1 || x == n1) continue;
        bool witness = true;
        for (int i = 1; i < s; ++i) {
            x = x * x % n;
            if (x == n1) {
                witness = false;
                break;
            }
            // Reaching 1 without meeting n - 1 first shows a square root of 1 other than 1 and n -
            // 1, which no prime has; `witness` stays true.
            if (x == 1) break;
        }
        if (witness) return false;
    }
    return true;
}

// A prime of `bits` bits with its two top bits set and p mod 65537 != 1.
bigint random_prime(int bits) {
    const std::vector<uint32_t>& primes = small_primes();
    for (;;) {
        str bytes = random_bytes((bits + 7) / 8);
        char* b = bytes.c_str_writable();
        // Unused bits at the top of the first byte. For 513 bits there are 65 bytes and 7 unused
        // bits, so the first byte keeps one bit and the second top bit falls into b[1].
        int extra = (bits + 7) / 8 * 8 - bits;
        b[0] = static_cast<char>(static_cast<uint8_t>(b[0]) & (0xFF >> extra));
        b[0] = static_cast<char>(static_cast<uint8_t>(b[0]) | (0xC0 >> extra));
        if (extra > 6) b[1] = static_cast<char>(static_cast<uint8_t>(b[1]) | 0x80);
        b[bytes.length() - 1] = static_cast<char>(b[bytes.length() - 1] | 1);
        bigint start = bigint::from_bytes(bytes);
        std::vector<uint32_t> residues(primes.size());
        // The long divisions are done once per start; each step then needs only small additions to
        // rule out multiples of these primes.
        for (size_t i = 0; i < primes.size(); ++i) residues[i] = residue(start, primes[i]);
        // Step by 2 from the start; a new start after a long fruitless run.
        for (uint32_t step = 0; step < 16 * static_cast<uint32_t>(bits); step += 2) {
            bool divisible = false;
            for (size_t i = 0; i < primes.size() && !divisible; ++i) divisible = (residues[i] + step) % primes[i] == 0;
            if (divisible) continue;
            bigint candidate = start + bigint(static_cast<int>(step));
            // A carry has lengthened the number, and larger steps would not shorten it again, so a
            // new start is drawn.
            if (candidate.bit_length() != bits) break;
            // Otherwise 65537 would divide p - 1 and the public exponent would have no inverse.
            if (residue(candidate, 65537) == 1) continue;
            if (miller_rabin(candidate, miller_rabin_rounds)) return candidate;
        }
    }
}

}  // namespace

bool rsa_probable_prime(const bigint& candidate, int rounds) {
    if (candidate.is_negative() || candidate.is_even() || !(candidate > bigint(3))) return false;
    for (uint32_t p : small_primes()) {
        // Must come before the division test, since a small prime divides itself and would be
        // rejected as composite.
        if (candidate == bigint(static_cast<int>(p))) return true;
        if (residue(candidate, p) == 0) return false;
    }
    return miller_rabin(candidate, rounds);
}

// The key is written only once all values are accepted; an unsupported size returns false and
// leaves it untouched.
bool rsa_generate_key(int bits, rsa_private_values& key) {
    if (bits < 512 || bits > 4096 || bits % 2 != 0) return false;
    bigint e(65537);
    for (;;) {
        bigint p = random_prime(bits / 2);
        bigint q = random_prime(bits / 2);
        if (p < q) std::swap(p, q);
        // p and q far apart (FIPS 186-5 B.3.3: |p - q| > 2^(bits/2 - 100)).
        if ((p - q).bit_length() <= bits / 2 - 100) continue;
        bigint n = p * q;
        if (n.bit_length() != bits) continue;
        bigint p1 = p - bigint(1), q1 = q - bigint(1);
        bigint d = bigint::inverse_mod(e, p1 * q1);
        if (d.is_zero()) continue;
        key.n = n.to_bytes(0);
        key.e = e.to_bytes(0);
        key.d = d.to_bytes(0);
        key.p = p.to_bytes(0);
        key.q = q.to_bytes(0);
        key.d_mod_p1 = (d % p1).to_bytes(0);
        key.d_mod_q1 = (d % q1).to_bytes(0);
        key.coefficient = bigint::inverse_mod(q, p).to_bytes(0);
        return true;
    }
}

str rsa_private_key_der(const rsa_private_values& key) {
    str body = der_unsigned_integer(str());
    // The order is that of the PKCS#1 RSAPrivateKey, whose values are told apart by position
    // alone.
    const str* values[] = {&key.n, &key.e, &key.d, &key.p, &key.q, &key.d_mod_p1, &key.d_mod_q1, &key.coefficient};
    for (const str* v : values) body += der_unsigned_integer(*v);
    return der_tlv(der_tag_sequence, body);
}
