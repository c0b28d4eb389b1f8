// Elliptic-curve cryptography on NIST P-256 (secp256r1), the only curve the
// system speaks: the ECDHE key exchange of TLS and DTLS (an ephemeral key
// pair per handshake, uncompressed points, the raw X coordinate as shared
// secret), ECDSA signatures of handshake messages and caller identity tokens
// (ES256), and the check of a peer's ECDSA signature.
//
// The record types hold plain values: a `p256_element` is sixteen 32-bit
// words, least significant first (a field element uses the low eight, a ninth
// keeps a carry); a `p256_point` is Jacobian (X / Z^2, Y / Z^3), Z = 0 being
// the point at infinity.  The arithmetic itself runs on 64-bit limbs in
// Montgomery form, fully reduced after every step; its field and scalar
// products run on MULX, ADCX and ADOX where the CPU has them
// (crypto/cpu_features.h), with the same results as the portable ones.
//
// Timing: scalar multiplications by secret scalars (key generation, ECDH,
// the ECDSA nonce) make the same field operations and table reads for every
// scalar: fixed 4-bit windows, every table entry read, infinity handled by
// masks, inversions by Fermat's little theorem with a fixed chain, and the
// nonce inverse likewise modulo n; scalars of up to 256 bits pass between
// `bigint` and limbs word by word, reduced below n by a masked subtraction.
// Not constant-time: the length of a `bigint` (its leading zero words),
// and everything done on public values (signature verification, point
// decoding and checks).
#pragma once

#include <cstdint>

#include "core/str.h"
#include "crypto/bigint.h"

struct p256_element {
    uint32_t word[16];
};

// All sixteen words 0; word 0 = value and the others 0.
void p256_element_clear(p256_element& element);
void p256_element_set(p256_element& element, uint32_t value);

struct p256_point;
// X = 0, Y = 0, Z = 1.
void p256_point_init(p256_point& point);

struct p256_point {
    p256_element x;
    p256_element y;
    p256_element z;
    p256_point() { p256_point_init(*this); }
};

// The curve's parameters; all zero until `p256_set_curve` fills them.
struct p256_curve {
    p256_point g;
    p256_element p;
    p256_element a;
    p256_element b;
    p256_element n;
    p256_element p2;  // 2p
    bigint big_p;
    bigint big_n;
    p256_curve();
};

// Other names under which the rest of the system knows these records.
using ec_point = p256_point;
using ec_curve = p256_curve;
inline void ec_field_clear(p256_element& element) { p256_element_clear(element); }
inline void ec_field_set(p256_element& element, uint32_t value) { p256_element_set(element, value); }

// Fills the curve for id 0 (P-256); other ids leave it as it is.
void p256_set_curve(p256_curve& curve, int id);

// Big-endian bytes, normally 32: word i from the four bytes that end 4i bytes
// before the end, at most eight whole groups; a text of 33 to 36 bytes puts
// its first 1 to 4 bytes into word 8.
p256_element p256_element_from_bytes(const str& bytes);
// X from the 32 bytes after the first byte (which is not examined), Y from
// the next 32; Z = 1.  A short text gives shorter pieces.
p256_point p256_point_from_bytes(const str& bytes);
// The nine low words as a `bigint`, and back (the nine lowest words).
bigint p256_element_to_bigint(const p256_element& element);
p256_element p256_element_from_bigint(const bigint& value);

// Jacobian addition.  Opposite points give (1, 1, 0); equal points are
// doubled; a point at infinity gives the other point.
p256_point p256_add(const p256_point& a, const p256_point& b);
// Doubling; the point at infinity gives (1, 1, 0).
p256_point p256_double(const p256_point& a);
// scalar (taken modulo n) times the point, in affine form; a zero product is
// returned as (0, 0, 1).
p256_point p256_multiply(const bigint& scalar, const p256_point& point);
// To Z = 1.  The point at infinity logs "Cannot affinify the point at
// infinity" and stays as it is.
void p256_to_affine(p256_point& point);

// r and s as big-endian byte strings.
struct ecdsa_signature {
    str r;
    str s;
};

// Reads an ECDSA-Sig-Value: 30, a length byte, then 02, a length and r, then
// 02, a length and s (one-byte lengths).  A first byte other than 30 leaves
// both empty, a second tag other than 02 leaves s empty; a read past the end
// yields the bytes that are there.
ecdsa_signature ecdsa_signature_from_der(const str& der);

// One key pair user: a TLS session (ephemeral ECDHE pair and, for ECDSA
// suites, the signing key of its certificate) or a one-off signer.
class ec_key {
public:
    ec_key();

    // Id 0 loads P-256 into `curve`; any other id leaves it unchanged.
    void set_curve(int id);
    // The static signing key from big-endian bytes.
    void set_private_key(const str& bytes);
    void set_private(const str& bytes) { set_private_key(bytes); }

    // A new ephemeral pair: a scalar from the kernel's random source in
    // [1, n - 1] and its point.  Always true.
    bool generate();
    // 04, X, Y of the ephemeral point, 32 bytes each (65 bytes).
    str public_point() const;
    // The 32-byte X coordinate of ephemeral scalar x peer point; empty when the
    // peer's text is not an uncompressed point (04, 32-byte X and Y) on the
    // curve, or when there is no ephemeral scalar.
    str shared_secret(const str& peer_point) const;
    // True when the affine point's coordinates lie below p and satisfy
    // y^2 = x^3 - 3x + b (mod p).
    bool on_curve(const p256_point& point) const;

    // ECDSA signature of a digest with the private scalar (the leftmost 256
    // bits of a longer digest), with a fresh random nonce; r and s minimal.
    // Both empty when the private scalar is 0 modulo n.
    ecdsa_signature sign(const str& digest) const;
    // The same as DER: 30 L 02 Lr r 02 Ls s, with a 00 byte before an r or s
    // whose first byte is 80 or above; empty when signing failed.
    str sign_der(const str& digest) const;
    // Checks a DER signature of the digest against an uncompressed public
    // point: the point must be on the curve and r and s in [1, n - 1]; logs
    // "EC match ..." or "EC mismatch ..." (TLS, level 8).
    bool verify(const str& public_point, const str& digest, const str& der_signature);

    bigint ephemeral;
    p256_point ephemeral_point;
    bigint private_scalar;
    p256_point second_point;
    p256_curve curve;
};

// ECDSA with a given nonce k in [1, n - 1]: the arithmetic of `ec_key::sign`
// exposed for the published test vectors; never for signing with a real key.
// Empty r and s when k, r or s comes out 0.
ecdsa_signature ecdsa_sign_with_nonce(const bigint& private_scalar, const str& digest, const bigint& k);
