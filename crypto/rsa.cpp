/*
 * RSA operations on whole blocks, split into a private and a public path. Signing and the raw
 * private operation both end in `private_value`, which blinds the input, exponentiates, checks the
 * result and unblinds it. That changes the blinding pair inside the key, so two threads must not
 * use one key at once. Signature checks need no key object: `rsa_pkcs1_verify` builds the block it
 * expects and compares it with what `rsa_public_operation` computes or finds in the process-wide
 * cache.
 */
#include "crypto/rsa.h"

#include <iterator>
#include <list>
#include <map>

#include "core/format.h"
#include "core/log.h"
#include "core/named_mutex.h"
#include "core/no_destroy.h"
#include "core/random.h"

namespace {

// A renewal counts as use 1 and 31 squarings bring the count to 32, so one random r serves 32
// operations.
constexpr int blinding_renewal = 32;

// Results of the public operation keyed by exponent, modulus and input, most
// recently used first.
struct rsa_cache {
    std::list<std::pair<str, str>> entries;
    // List iterators stay valid while other entries move or go, so the index can hold them; both
    // containers must change together under the cache lock.
    std::map<str, std::list<std::pair<str, str>>::iterator> index;
};

constinit no_destroy<named_mutex> cache_lock_storage;

rsa_cache& rsa_result_cache() {
    static no_destroy<rsa_cache> cache;
    return cache.value;
}

named_mutex& cache_lock() {
    static bool named = [] {
        cache_lock_storage.value.set_name("rsa_result_cache");
        return true;
    }();
    (void)named;
    return cache_lock_storage.value;
}

// The lengths in front keep different splits of the same bytes apart; a 3-byte e and a 256-byte n
// give 03 01 00. One and two bytes are enough because the caller has already limited e to 3 bytes
// and n to 512.
str cache_key(const str& e, const str& n, const str& input) {
    str key(static_cast<unsigned char>(e.length()), 1);
    key.append(static_cast<char>(n.length() >> 8));
    key.append(static_cast<char>(n.length() & 0xff));
    key += e;
    key += n;
    key += input;
    return key;
}

}  // namespace

void rsa_key::set_public(const str& e_bytes, const str& n_bytes) {
    e = bigint::from_bytes(e_bytes);
    n = bigint::from_bytes(n_bytes);
    // The pair was made for the previous e and n; zero makes the next private operation draw a new
    // one.
    blind_uses_ = 0;
}

void rsa_key::set_private(const str& d_bytes, const str& e_bytes, const str& n_bytes, const str& p_bytes,
                          const str& q_bytes) {
    d = bigint::from_bytes(d_bytes);
    e = bigint::from_bytes(e_bytes);
    n = bigint::from_bytes(n_bytes);
    p = bigint::from_bytes(p_bytes);
    q = bigint::from_bytes(q_bytes);
    blind_uses_ = 0;
    if (p.is_zero()) return;
    d_mod_p1 = d % (p - bigint_one);
    d_mod_q1 = d % (q - bigint_one);
    p_coefficient = bigint::inverse_mod(q, p) * q % n;
    q_coefficient = bigint::inverse_mod(p, q) * p % n;
}

str rsa_key::public_op(const str& input) const {
    bigint x = bigint::from_bytes(input);
    return bigint::pow_mod_public(x, e, n).to_bytes(input.length());
}

void rsa_key::renew_blinding() {
    int len = n.to_bytes(0).length();
    for (int attempt = 0; attempt < 64; ++attempt) {
        bigint r = bigint::from_bytes(random_bytes(len)) % n;
        if (r.is_zero()) continue;
        bigint inverse = bigint::inverse_mod(r, n);
        if (inverse.is_zero()) continue;
        blind_ = bigint::pow_mod_public(r, e, n);
        unblind_ = inverse;
        blind_uses_ = 1;
        return;
    }
    blind_uses_ = 0;  // n shares a factor with every r: no blinding possible
}

// With v = x * r^e, v^d is x^d * r, so multiplying by r^-1 at the end leaves x^d mod n. The input
// is reduced modulo n first, and a zero modulus gives 0.
bigint rsa_key::private_value(const bigint& x) {
    if (n.is_zero()) return bigint();
    bigint base = x % n;
    bigint v = base;
    // Blinding needs the public exponent; a key without one runs unblinded.
    bool blinded = false;
    if (!e.is_zero()) {
        if (blind_uses_ == 0 || blind_uses_ >= blinding_renewal) {
            renew_blinding();
        } else {
            // Squaring both halves keeps them matched, as (r^e)^2 = (r^2)^e, and saves a new
            // inversion.
            blind_ = blind_ * blind_ % n;
            unblind_ = unblind_ * unblind_ % n;
            ++blind_uses_;
        }
        if (blind_uses_ != 0) {
            v = v * blind_ % n;
            blinded = true;
        }
    }
    bigint y;
    if (!d_mod_p1.is_zero() && !d_mod_q1.is_zero()) {
        bigint m1 = bigint::pow_mod(v % p, d_mod_p1, p);
        bigint m2 = bigint::pow_mod(v % q, d_mod_q1, q);
        // Each coefficient is 1 modulo its own prime and 0 modulo the other. For p = 11, q = 3
        // they are 12 and 22: m1 = 5 and m2 = 2 give 44 + 60 = 104, which is 5 mod 33.
        y = (m2 * q_coefficient + m1 * p_coefficient) % n;
    } else {
        y = bigint::pow_mod(v, d, n);
    }
    // A wrong CRT half would make y - v^d a multiple of one prime only, and a
    // public exponent that does not belong to d defeats the blinding: in
    // both cases hand out the plain x^d mod n instead.
    if (!e.is_zero() && !(bigint::pow_mod_public(y, e, n) == v)) return bigint::pow_mod(base, d, n);
    if (blinded) y = y * unblind_ % n;
    return y;
}

str rsa_key::private_op(const str& input) { return private_value(bigint::from_bytes(input)).to_bytes(input.length()); }

int rsa_signature_length(const rsa_key& key) { return (key.n.bit_length() + 7) / 8; }

// The block is 00 01 FF..FF 00 T, exactly as long as the modulus; its leading 00 keeps it below n.
// A 256-byte modulus and a 51-byte T leave 202 bytes of FF.
str rsa_key::sign(const str& t) {
    int k = rsa_signature_length(*this);
    if (k > 256) log_message(log_category::tls, 4, "Generating RSA signature for %d bits", format_arg_int(8 * k));
    int padding = k - t.length() - 3;
    if (padding < 0) return str();
    str block(static_cast<unsigned char>(0), 1);
    block.append(static_cast<char>(1));
    block += str(static_cast<unsigned char>(0xff), padding);
    block.append(static_cast<char>(0));
    block += t;
    return private_value(bigint::from_bytes(block)).to_bytes(k);
}

str rsa_key::sign_digest(const str& digest, const str& prefix) { return sign(prefix + digest); }

str rsa_public_operation(const str& e_bytes, const str& n_bytes, const str& input, bool use_cache) {
    if (e_bytes.length() > 3 || n_bytes.length() > 512) {
        log_message(log_category::tls, 5, "Rejecting certificate with %d bits", format_arg_int(8 * n_bytes.length()));
        return str();
    }
    if (input.empty()) return str();
    str key;
    if (use_cache) {
        key = cache_key(e_bytes, n_bytes, input);
        // The lock ends with this block, so the exponentiation below runs without it. Another
        // thread may store the same result meanwhile, hence the second lookup before the
        // insertion.
        named_lock hold(cache_lock(), "rsa_public_operation", 1);
        rsa_cache& cache = rsa_result_cache();
        auto found = cache.index.find(key);
        if (found != cache.index.end()) {
            cache.entries.splice(cache.entries.begin(), cache.entries, found->second);
            return found->second->second;
        }
    }
    bigint n = bigint::from_bytes(n_bytes);
    bigint x = bigint::from_bytes(input);
    // A signature representative must be below the modulus (RFC 8017, RSAVP1).
    if (!(x < n)) return str();
    str result = bigint::pow_mod_public(x, bigint::from_bytes(e_bytes), n).to_bytes(0);
    if (use_cache) {
        named_lock hold(cache_lock(), "rsa_public_operation", 2);
        rsa_cache& cache = rsa_result_cache();
        if (cache.index.find(key) == cache.index.end()) {
            cache.entries.emplace_front(key, result);
            cache.index.emplace(key, cache.entries.begin());
            while (static_cast<int>(cache.entries.size()) > rsa_cache_limit) {
                // The index entry goes first, while the key it is found by still exists in the
                // list.
                cache.index.erase(cache.entries.back().first);
                cache.entries.pop_back();
            }
        }
    }
    return result;
}

// Comparing the whole block leaves no room for short padding or stray bytes. The padding is
// counted from the length of `n_bytes`, so the modulus must come without leading zero bytes. A
// refused operation returns an empty text, which never equals the expected block.
bool rsa_pkcs1_verify(const str& e_bytes, const str& n_bytes, const str& signature, const str& t, bool use_cache) {
    if (e_bytes.empty() || n_bytes.empty()) return false;
    str result = rsa_public_operation(e_bytes, n_bytes, signature, use_cache);
    int padding = n_bytes.length() - 3 - t.length();
    if (padding < 8) return false;
    str expected = str(static_cast<unsigned char>(1), 1) + str(static_cast<unsigned char>(0xFF), padding) +
                   str(static_cast<unsigned char>(0), 1) + t;
    return result == expected;
}

// The prefix ends with the digest's length, here 0x14 = 20, so the digest must have exactly that
// many bytes. The explicit 15 is needed because the prefix contains a zero byte.
str digest_info_sha1(const str& digest) {
    static const str* prefix = new str("\x30\x21\x30\x09\x06\x05\x2B\x0E\x03\x02\x1A\x05\x00\x04\x14", 15);
    return *prefix + digest;
}

str digest_info_sha256(const str& digest) {
    static const str* prefix =
        new str("\x30\x31\x30\x0D\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x01\x05\x00\x04\x20", 19);
    return *prefix + digest;
}

str digest_info_sha384(const str& digest) {
    static const str* prefix =
        new str("\x30\x41\x30\x0D\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x02\x05\x00\x04\x30", 19);
    return *prefix + digest;
}

str rsa_cache_status() {
    int count;
    {
        named_lock hold(cache_lock(), "rsa_cache_status", 1);
        count = static_cast<int>(rsa_result_cache().entries.size());
    }
    return str("{\"cache:\":%j}", format_arg_int(count));
}
