// P-256 arithmetic.  Field elements (`fe`) and scalars are four 64-bit limbs
// in Montgomery form (R = 2^256), always fully reduced, so that zero has one
// form and equality is limb equality.  The record types of p256.h hold plain
// values; conversions happen at the interface.
//
// Secret scalars go through `multiply_base` (a comb of 64 precomputed tables
// of 15 affine multiples of 16^i G, built once on first use) or
// `multiply_point` (fixed 4-bit windows over a table of 0..15 P); both read
// every table entry for every window and replace the exceptional cases of the
// addition formulas by masks.  For a scalar below n and a point of the group
// the only exceptional case is the point at infinity, so the masked
// formulas are exact.
#include "crypto/p256.h"

#include <array>
#include <cstring>
#include <vector>

#include "core/encoding.h"
#include "core/format.h"
#include "core/log.h"
#include "core/random.h"
#include "crypto/cpu_features.h"

namespace {

using u64 = uint64_t;
using u128 = unsigned __int128;

struct fe {
    u64 v[4];
};

constexpr u64 prime[4] = {0xffffffffffffffffull, 0x00000000ffffffffull, 0, 0xffffffff00000001ull};
constexpr u64 order[4] = {0xf3b9cac2fc632551ull, 0xbce6faada7179e84ull, 0xffffffffffffffffull, 0xffffffff00000000ull};
constexpr u64 order_m0inv = 0xccd1c8aaee00bc4full;  // -n^-1 mod 2^64
// R^2 mod p and R^2 mod n.
constexpr fe prime_rr = {{0x0000000000000003ull, 0xfffffffbffffffffull, 0xfffffffffffffffeull, 0x00000004fffffffdull}};
constexpr fe order_rr = {{0x83244c95be79eea2ull, 0x4699799c49bd6fa6ull, 0x2845b2392b6bec59ull, 0x66e12d94f3d95620ull}};
// R mod p: one in Montgomery form.
constexpr fe fe_one = {{0x0000000000000001ull, 0xffffffff00000000ull, 0xffffffffffffffffull, 0x00000000fffffffeull}};
constexpr fe plain_one = {{1, 0, 0, 0}};

// The published domain parameters (upper-case hexadecimal) and 2p.
const char* const hex_gx = "6B17D1F2E12C4247F8BCE6E563A440F277037D812DEB33A0F4A13945D898C296";
const char* const hex_gy = "4FE342E2FE1A7F9B8EE7EB4A7C0F9E162BCE33576B315ECECBB6406837BF51F5";
const char* const hex_p = "FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFF";
const char* const hex_a = "FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFC";
const char* const hex_b = "5AC635D8AA3A93E7B3EBBD55769886BC651D06B0CC53B0F63BCE3C3E27D2604B";
const char* const hex_n = "FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551";
const char* const hex_2p = "01fffffffe00000002000000000000000000000001fffffffffffffffffffffffe";

#define P256_INLINE inline __attribute__((always_inline))

// The 512-bit products a * b and a * a, least significant limb first.
P256_INLINE void mul_wide(u64 (&t)[8], const fe& a, const fe& b) {
    u64 c;
    u128 x;
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) t[j] = 0;
#pragma GCC unroll 8
    for (int i = 0; i < 4; ++i) {
        c = 0;
#pragma GCC unroll 8
        for (int j = 0; j < 4; ++j) {
            x = static_cast<u128>(a.v[i]) * b.v[j] + t[i + j] + c;
            t[i + j] = static_cast<u64>(x);
            c = static_cast<u64>(x >> 64);
        }
        t[i + 4] = c;
    }
}

P256_INLINE void sqr_wide(u64 (&t)[8], const fe& a) {
    // Cross products once, doubled, then the squares on the diagonal.
    u64 c;
    u128 x;
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) t[j] = 0;
#pragma GCC unroll 8
    for (int i = 0; i < 3; ++i) {
        c = 0;
#pragma GCC unroll 8
        for (int j = i + 1; j < 4; ++j) {
            x = static_cast<u128>(a.v[i]) * a.v[j] + t[i + j] + c;
            t[i + j] = static_cast<u64>(x);
            c = static_cast<u64>(x >> 64);
        }
        t[i + 4] = c;
    }
    t[7] = t[6] >> 63;
#pragma GCC unroll 8
    for (int j = 6; j > 0; --j) t[j] = (t[j] << 1) | (t[j - 1] >> 63);
    t[0] <<= 1;
    c = 0;
#pragma GCC unroll 8
    for (int i = 0; i < 4; ++i) {
        x = static_cast<u128>(a.v[i]) * a.v[i] + t[2 * i] + c;
        t[2 * i] = static_cast<u64>(x);
        x = (x >> 64) + t[2 * i + 1];
        t[2 * i + 1] = static_cast<u64>(x);
        c = static_cast<u64>(x >> 64);
    }
}

// t / R mod M for t < M * R (Montgomery reduction, one limb at a time).  The
// last subtraction of M is made by mask.
template <const u64 (&M)[4], u64 M0INV>
P256_INLINE void mont_reduce(fe& r, u64 (&t)[8]) {
    u64 top = 0;
#pragma GCC unroll 8
    for (int i = 0; i < 4; ++i) {
        u64 q = t[i] * M0INV;
        u128 c = (static_cast<u128>(q) * M[0] + t[i]) >> 64;
#pragma GCC unroll 8
        for (int j = 1; j < 4; ++j) {
            c += static_cast<u128>(q) * M[j] + t[i + j];
            t[i + j] = static_cast<u64>(c);
            c >>= 64;
        }
#pragma GCC unroll 8
        for (int j = i + 4; j < 8; ++j) {
            c += t[j];
            t[j] = static_cast<u64>(c);
            c >>= 64;
        }
        top += static_cast<u64>(c);
    }
    u64 s[4];
    u64 borrow = 0;
#pragma GCC unroll 8
    for (int j = 0; j < 4; ++j) {
        u64 d = t[4 + j] - M[j];
        u64 b1 = t[4 + j] < M[j];
        s[j] = d - borrow;
        borrow = b1 | (d < borrow);
    }
    u64 keep = 0 - static_cast<u64>(top < borrow);  // all ones when the value is below M
#pragma GCC unroll 8
    for (int j = 0; j < 4; ++j) r.v[j] = (t[4 + j] & keep) | (s[j] & ~keep);
}

// a * b / R mod M and a * a / R mod M for a, b < M.
template <const u64 (&M)[4], u64 M0INV>
P256_INLINE void mont_mul(fe& r, const fe& a, const fe& b) {
    u64 t[8];
    mul_wide(t, a, b);
    mont_reduce<M, M0INV>(r, t);
}

template <const u64 (&M)[4], u64 M0INV>
P256_INLINE void mont_sqr(fe& r, const fe& a) {
    u64 t[8];
    sqr_wide(t, a);
    mont_reduce<M, M0INV>(r, t);
}

// a + b mod m and a - b mod m for a, b < m, by masks.
inline void add_mod(fe& r, const fe& a, const fe& b, const u64 (&m)[4]) {
    u64 t[4], s[4];
    u64 carry = 0;
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
        u128 x = static_cast<u128>(a.v[j]) + b.v[j] + carry;
        t[j] = static_cast<u64>(x);
        carry = static_cast<u64>(x >> 64);
    }
    u64 borrow = 0;
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
        u64 d = t[j] - m[j];
        u64 b1 = t[j] < m[j];
        s[j] = d - borrow;
        borrow = b1 | (d < borrow);
    }
    u64 keep = 0 - static_cast<u64>(carry < borrow);
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) r.v[j] = (t[j] & keep) | (s[j] & ~keep);
}

inline void sub_mod(fe& r, const fe& a, const fe& b, const u64 (&m)[4]) {
    u64 t[4];
    u64 borrow = 0;
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
        u64 d = a.v[j] - b.v[j];
        u64 b1 = a.v[j] < b.v[j];
        t[j] = d - borrow;
        borrow = b1 | (d < borrow);
    }
    u64 mask = 0 - borrow;
    u64 carry = 0;
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
        u128 x = static_cast<u128>(t[j]) + (m[j] & mask) + carry;
        r.v[j] = static_cast<u64>(x);
        carry = static_cast<u64>(x >> 64);
    }
}

// clang-format off
// Half of a row of mont_mul_adx: the window A0..A5 (operand names; A5
// starts at 0) += a * b[I].  ADCX carries the low halves of the products,
// ADOX the high halves.
#define P256_ADX_PRODUCT(I, A0, A1, A2, A3, A4, A5)                                \
    "mov " #I "*8(%[b]), %%rdx\n\t"                                                \
    "xor " A5 ", " A5 "\n\t"                                                       \
    "mulx 0(%[a]), %%rax, %%rbx\n\t" "adcx %%rax, " A0 "\n\t" "adox %%rbx, " A1 "\n\t" \
    "mulx 8(%[a]), %%rax, %%rbx\n\t" "adcx %%rax, " A1 "\n\t" "adox %%rbx, " A2 "\n\t" \
    "mulx 16(%[a]), %%rax, %%rbx\n\t" "adcx %%rax, " A2 "\n\t" "adox %%rbx, " A3 "\n\t" \
    "mulx 24(%[a]), %%rax, %%rbx\n\t" "adcx %%rax, " A3 "\n\t" "adox %%rbx, " A4 "\n\t" \
    "adox " A5 ", " A5 "\n\t"                                                      \
    "adc $0, " A4 "\n\t"                                                           \
    "adc $0, " A5 "\n\t"

// The other half: the window += M * q with q = A0 * M0INV (A0 itself for
// the prime, whose M0INV is 1), which clears A0; the carries out of A4 go
// into A5.  CLEAR clears the flags after the IMUL (and, for a square's
// rows, A5).
#define P256_ADX_REDUCE(A0, A1, A2, A3, A4, A5, CLEAR)                            \
    "mov " A0 ", %%rdx\n\t"                                                        \
    ".if %c[imul]\n\t"                                                             \
    "imul %[m0inv], %%rdx\n\t"                                                     \
    ".endif\n\t"                                                                   \
    CLEAR                                                                          \
    "mulx %[m0], %%rax, %%rbx\n\t" "adcx %%rax, " A0 "\n\t" "adox %%rbx, " A1 "\n\t" \
    "mulx %[m1], %%rax, %%rbx\n\t" "adcx %%rax, " A1 "\n\t" "adox %%rbx, " A2 "\n\t" \
    "mulx %[m2], %%rax, %%rbx\n\t" "adcx %%rax, " A2 "\n\t" "adox %%rbx, " A3 "\n\t" \
    "mulx %[m3], %%rax, %%rbx\n\t" "adcx %%rax, " A3 "\n\t" "adox %%rbx, " A4 "\n\t" \
    "mov $0, %%eax\n\t"                                                            \
    "adox %%rax, " A5 "\n\t"                                                       \
    "adcx %%rax, " A4 "\n\t"                                                       \
    "adcx %%rax, " A5 "\n\t"

// V0..V3 with the top word TOP (0 or 1) is below 2M: M is subtracted unless
// that borrows, the choice made by CMOV, and the result stored to r.  TMP,
// RAX, RBX and RDX are scratch.
#define P256_ADX_FINAL(V0, V1, V2, V3, TOP, TMP) \
    "mov " V0 ", %%rax\n\t"                      \
    "mov " V1 ", %%rbx\n\t"                      \
    "mov " V2 ", %%rdx\n\t"                      \
    "mov " V3 ", " TMP "\n\t"                    \
    "sub %[m0], %%rax\n\t"                       \
    "sbb %[m1], %%rbx\n\t"                       \
    "sbb %[m2], %%rdx\n\t"                       \
    "sbb %[m3], " TMP "\n\t"                     \
    "sbb $0, " TOP "\n\t"                        \
    "cmovnc %%rax, " V0 "\n\t"                   \
    "cmovnc %%rbx, " V1 "\n\t"                   \
    "cmovnc %%rdx, " V2 "\n\t"                   \
    "cmovnc " TMP ", " V3 "\n\t"                 \
    "mov " V0 ", 0(%[r])\n\t"                    \
    "mov " V1 ", 8(%[r])\n\t"                    \
    "mov " V2 ", 16(%[r])\n\t"                   \
    "mov " V3 ", 24(%[r])\n\t"

#define P256_ADX_MODULUS(M, M0INV)                                                             \
    [m0] "m"(M[0]), [m1] "m"(M[1]), [m2] "m"(M[2]), [m3] "m"(M[3]), [m0inv] "m"(M0INV),        \
    [imul] "i"(M0INV != 1 ? 1 : 0)

// mont_mul on MULX, ADCX and ADOX (crypto/cpu_features.h), the same
// results: four rows (product and reduction by one limb each) over a window
// of six registers, then the subtraction of M.  The window stays below
// 2M + 2^256 after every row, so its sixth limb holds the top.
template <const u64 (&M)[4], u64 M0INV>
CALVORN_ADX_INSTRUCTIONS void mont_mul_adx(fe& r, const fe& a, const fe& b) {
    static constexpr u64 m0inv = M0INV;
    u64 w0, w1, w2, w3, w4, w5;
    asm("xor %k[w0], %k[w0]\n\t"
        "xor %k[w1], %k[w1]\n\t"
        "xor %k[w2], %k[w2]\n\t"
        "xor %k[w3], %k[w3]\n\t"
        "xor %k[w4], %k[w4]\n\t"
        P256_ADX_PRODUCT(0, "%[w0]", "%[w1]", "%[w2]", "%[w3]", "%[w4]", "%[w5]")
        P256_ADX_REDUCE("%[w0]", "%[w1]", "%[w2]", "%[w3]", "%[w4]", "%[w5]", "xor %%eax, %%eax\n\t")
        P256_ADX_PRODUCT(1, "%[w1]", "%[w2]", "%[w3]", "%[w4]", "%[w5]", "%[w0]")
        P256_ADX_REDUCE("%[w1]", "%[w2]", "%[w3]", "%[w4]", "%[w5]", "%[w0]", "xor %%eax, %%eax\n\t")
        P256_ADX_PRODUCT(2, "%[w2]", "%[w3]", "%[w4]", "%[w5]", "%[w0]", "%[w1]")
        P256_ADX_REDUCE("%[w2]", "%[w3]", "%[w4]", "%[w5]", "%[w0]", "%[w1]", "xor %%eax, %%eax\n\t")
        P256_ADX_PRODUCT(3, "%[w3]", "%[w4]", "%[w5]", "%[w0]", "%[w1]", "%[w2]")
        P256_ADX_REDUCE("%[w3]", "%[w4]", "%[w5]", "%[w0]", "%[w1]", "%[w2]", "xor %%eax, %%eax\n\t")
        P256_ADX_FINAL("%[w4]", "%[w5]", "%[w0]", "%[w1]", "%[w2]", "%[w3]")
        : [w0] "=&r"(w0), [w1] "=&r"(w1), [w2] "=&r"(w2), [w3] "=&r"(w3), [w4] "=&r"(w4), [w5] "=&r"(w5), "=m"(r)
        : [a] "r"(a.v), [b] "r"(b.v), [r] "r"(r.v), "m"(a), "m"(b), P256_ADX_MODULUS(M, m0inv)
        : "rax", "rbx", "rdx", "cc");
}

// mont_sqr on MULX, ADCX and ADOX, the same results: the six cross products
// once, doubled with the four squares added; then four reduction rows on the
// low half alone (their result is below M + 1) and the high half added (the
// sum is below 2M), then the subtraction of M.
template <const u64 (&M)[4], u64 M0INV>
CALVORN_ADX_INSTRUCTIONS void mont_sqr_adx(fe& r, const fe& a) {
    static constexpr u64 m0inv = M0INV;
    u64 t0, t1, t2, t3, t4, t5, t6, t7, x, y;
    asm("mov 0(%[a]), %%rdx\n\t"
        "mulx 8(%[a]), %[t1], %[t2]\n\t"   // a0 a1
        "mulx 16(%[a]), %%rax, %[t3]\n\t"  // a0 a2
        "add %%rax, %[t2]\n\t"
        "mulx 24(%[a]), %%rax, %[t4]\n\t"  // a0 a3
        "adc %%rax, %[t3]\n\t"
        "adc $0, %[t4]\n\t"
        "mov 8(%[a]), %%rdx\n\t"
        "xor %k[t5], %k[t5]\n\t"
        "mulx 16(%[a]), %%rax, %%rbx\n\t"  // a1 a2
        "adcx %%rax, %[t3]\n\t"
        "adox %%rbx, %[t4]\n\t"
        "mulx 24(%[a]), %%rax, %%rbx\n\t"  // a1 a3
        "adcx %%rax, %[t4]\n\t"
        "adox %%rbx, %[t5]\n\t"
        "adc $0, %[t5]\n\t"
        "mov 16(%[a]), %%rdx\n\t"
        "mulx 24(%[a]), %%rax, %[t6]\n\t"  // a2 a3
        "add %%rax, %[t5]\n\t"
        "adc $0, %[t6]\n\t"
        // Doubled by ADCX, the squares added by ADOX.
        "xor %k[t7], %k[t7]\n\t"
        "mov 0(%[a]), %%rdx\n\t"
        "mulx %%rdx, %[t0], %%rax\n\t"
        "adcx %[t1], %[t1]\n\t"
        "adox %%rax, %[t1]\n\t"
        "mov 8(%[a]), %%rdx\n\t"
        "mulx %%rdx, %%rax, %%rbx\n\t"
        "adcx %[t2], %[t2]\n\t"
        "adox %%rax, %[t2]\n\t"
        "adcx %[t3], %[t3]\n\t"
        "adox %%rbx, %[t3]\n\t"
        "mov 16(%[a]), %%rdx\n\t"
        "mulx %%rdx, %%rax, %%rbx\n\t"
        "adcx %[t4], %[t4]\n\t"
        "adox %%rax, %[t4]\n\t"
        "adcx %[t5], %[t5]\n\t"
        "adox %%rbx, %[t5]\n\t"
        "mov 24(%[a]), %%rdx\n\t"
        "mulx %%rdx, %%rax, %%rbx\n\t"
        "adcx %[t6], %[t6]\n\t"
        "adox %%rax, %[t6]\n\t"
        "adcx %[t7], %[t7]\n\t"
        "adox %%rbx, %[t7]\n\t"
        : [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [t4] "=&r"(t4), [t5] "=&r"(t5),
          [t6] "=&r"(t6), [t7] "=&r"(t7)
        : [a] "r"(a.v), "m"(a)
        : "rax", "rbx", "rdx", "cc");
    asm("xor %k[x], %k[x]\n\t"
        P256_ADX_REDUCE("%[t0]", "%[t1]", "%[t2]", "%[t3]", "%[x]", "%[y]", "xor %k[y], %k[y]\n\t")
        P256_ADX_REDUCE("%[t1]", "%[t2]", "%[t3]", "%[x]", "%[y]", "%[t0]", "xor %k[t0], %k[t0]\n\t")
        P256_ADX_REDUCE("%[t2]", "%[t3]", "%[x]", "%[y]", "%[t0]", "%[t1]", "xor %k[t1], %k[t1]\n\t")
        P256_ADX_REDUCE("%[t3]", "%[x]", "%[y]", "%[t0]", "%[t1]", "%[t2]", "xor %k[t2], %k[t2]\n\t")
        // The reduced low half is x, y, t0, t1 with the top t2: the high half
        // is added.
        "add %[t4], %[x]\n\t"
        "adc %[t5], %[y]\n\t"
        "adc %[t6], %[t0]\n\t"
        "adc %[t7], %[t1]\n\t"
        "adc $0, %[t2]\n\t"
        P256_ADX_FINAL("%[x]", "%[y]", "%[t0]", "%[t1]", "%[t2]", "%[t3]")
        : [t0] "+&r"(t0), [t1] "+&r"(t1), [t2] "+&r"(t2), [t3] "+&r"(t3), [x] "=&r"(x), [y] "=&r"(y), "=m"(r)
        : [t4] "r"(t4), [t5] "r"(t5), [t6] "r"(t6), [t7] "r"(t7), [r] "r"(r.v), P256_ADX_MODULUS(M, m0inv)
        : "rax", "rbx", "rdx", "cc");
}
// clang-format on

void fe_mul(fe& r, const fe& a, const fe& b) {
    if (adx_instructions_in_use()) {
        mont_mul_adx<prime, 1>(r, a, b);
    } else {
        mont_mul<prime, 1>(r, a, b);
    }
}

void fe_sqr(fe& r, const fe& a) {
    if (adx_instructions_in_use()) {
        mont_sqr_adx<prime, 1>(r, a);
    } else {
        mont_sqr<prime, 1>(r, a);
    }
}

void sc_mont_mul(fe& r, const fe& a, const fe& b) {
    if (adx_instructions_in_use()) {
        mont_mul_adx<order, order_m0inv>(r, a, b);
    } else {
        mont_mul<order, order_m0inv>(r, a, b);
    }
}
inline void fe_add(fe& r, const fe& a, const fe& b) { add_mod(r, a, b, prime); }
inline void fe_sub(fe& r, const fe& a, const fe& b) { sub_mod(r, a, b, prime); }

// All ones when a is zero.
inline u64 zero_mask(const fe& a) {
    u64 x = a.v[0] | a.v[1] | a.v[2] | a.v[3];
    return 0 - static_cast<u64>(((x | (0 - x)) >> 63) ^ 1);
}

inline void fe_select(fe& r, const fe& a, u64 mask) {
    for (int j = 0; j < 4; ++j) r.v[j] = (r.v[j] & ~mask) | (a.v[j] & mask);
}

bool fe_equal(const fe& a, const fe& b) { return memcmp(a.v, b.v, sizeof a.v) == 0; }

// a < m (limbs).
bool below(const u64 (&a)[4], const u64 (&m)[4]) {
    for (int j = 4; j-- > 0;) {
        if (a[j] != m[j]) return a[j] < m[j];
    }
    return false;
}

void fe_sqr_n(fe& r, const fe& a, int n) {
    r = a;
    for (int i = 0; i < n; ++i) fe_sqr(r, r);
}

// z^(p-2) with a fixed chain: p - 2 = 2^256 - 2^224 + 2^192 + 2^96 - 3.
// Zero gives zero.
void fe_inv(fe& r, const fe& z) {
    fe x2, x3, x6, x12, x15, x30, x32, t;
    fe_sqr(t, z);
    fe_mul(x2, t, z);
    fe_sqr(t, x2);
    fe_mul(x3, t, z);
    fe_sqr_n(t, x3, 3);
    fe_mul(x6, t, x3);
    fe_sqr_n(t, x6, 6);
    fe_mul(x12, t, x6);
    fe_sqr_n(t, x12, 3);
    fe_mul(x15, t, x3);
    fe_sqr_n(t, x15, 15);
    fe_mul(x30, t, x15);
    fe_sqr_n(t, x30, 2);
    fe_mul(x32, t, x2);
    fe_sqr_n(t, x32, 32);
    fe_mul(t, t, z);
    fe_sqr_n(t, t, 128);
    fe_mul(t, t, x32);
    fe_sqr_n(t, t, 32);
    fe_mul(t, t, x32);
    fe_sqr_n(t, t, 30);
    fe_mul(t, t, x30);
    fe_sqr_n(t, t, 2);
    fe_mul(r, t, z);
}

fe to_mont(const fe& a) {
    fe r;
    fe_mul(r, a, prime_rr);
    return r;
}

fe from_mont(const fe& a) {
    fe r;
    fe_mul(r, a, plain_one);
    return r;
}

// Scalars modulo n.
fe sc_mul(const fe& a, const fe& b) {  // a * b mod n, plain in and out
    fe t, r;
    sc_mont_mul(t, a, b);
    sc_mont_mul(r, t, order_rr);
    return r;
}

// a^(n-2) mod n for a plain a < n; the exponent is a constant, so the
// sequence of operations does not depend on a.
fe sc_inv(const fe& a) {
    fe am, acc;
    sc_mont_mul(am, a, order_rr);
    u64 e[4] = {order[0] - 2, order[1], order[2], order[3]};
    fe one_m;
    sc_mont_mul(one_m, plain_one, order_rr);
    acc = one_m;
    for (int i = 255; i >= 0; --i) {
        sc_mont_mul(acc, acc, acc);
        if ((e[i / 64] >> (i % 64)) & 1) sc_mont_mul(acc, acc, am);
    }
    fe r;
    sc_mont_mul(r, acc, plain_one);
    return r;
}

fe bytes_to_limbs(const uint8_t* p) {  // 32 big-endian bytes
    fe r;
    for (int j = 0; j < 4; ++j) {
        u64 w = 0;
        for (int b = 0; b < 8; ++b) w = (w << 8) | p[(3 - j) * 8 + b];
        r.v[j] = w;
    }
    return r;
}

str limbs_to_bytes(const fe& a) {
    uint8_t out[32];
    for (int j = 0; j < 4; ++j) {
        for (int b = 0; b < 8; ++b) out[(3 - j) * 8 + b] = static_cast<uint8_t>(a.v[j] >> (56 - 8 * b));
    }
    return str(out, 32);
}

// A scalar as limbs: the value modulo n.  A non-negative one of up to 256
// bits (every key and nonce) is read word by word and reduced by one masked
// subtraction (it is below 2^256 < 2n), so that the time does not depend on
// the secret; any other takes a division.
fe scalar_limbs(const bigint& k) {
    fe r;
    if (k.is_negative() || k.word_count() > 8) {
        static const bigint n = bigint::from_bytes(hex_decode(str(hex_n)));
        str bytes = (k % n).to_bytes(32);
        return bytes_to_limbs(reinterpret_cast<const uint8_t*>(bytes.c_str()));
    }
    for (int j = 0; j < 4; ++j) r.v[j] = static_cast<u64>(k.word(2 * j)) | static_cast<u64>(k.word(2 * j + 1)) << 32;
    fe zero = {{0, 0, 0, 0}};
    add_mod(r, r, zero, order);
    return r;
}

// Limbs as a `bigint`, word by word.
bigint limbs_to_bigint(const fe& a) {
    uint32_t words[9] = {};
    for (int j = 0; j < 4; ++j) {
        words[2 * j] = static_cast<uint32_t>(a.v[j]);
        words[2 * j + 1] = static_cast<uint32_t>(a.v[j] >> 32);
    }
    return bigint(words);
}

// Element words (nine used) to a plain value below p; false when the value
// is p or more.
bool element_to_limbs(const p256_element& e, fe& r) {
    if (e.word[8] != 0) return false;
    for (int j = 0; j < 4; ++j) r.v[j] = static_cast<u64>(e.word[2 * j]) | static_cast<u64>(e.word[2 * j + 1]) << 32;
    return below(r.v, prime);
}

// Any element, reduced modulo p, in Montgomery form.
fe element_to_fe(const p256_element& e) {
    fe r;
    if (!element_to_limbs(e, r)) {
        static const bigint p = bigint::from_bytes(hex_decode(str(hex_p)));
        str bytes = (p256_element_to_bigint(e) % p).to_bytes(32);
        r = bytes_to_limbs(reinterpret_cast<const uint8_t*>(bytes.c_str()));
    }
    return to_mont(r);
}

p256_element fe_to_element(const fe& a) {
    fe plain = from_mont(a);
    p256_element e;
    p256_element_clear(e);
    for (int j = 0; j < 4; ++j) {
        e.word[2 * j] = static_cast<uint32_t>(plain.v[j]);
        e.word[2 * j + 1] = static_cast<uint32_t>(plain.v[j] >> 32);
    }
    return e;
}

struct jac {
    fe x, y, z;
};

struct aff {
    fe x, y;
};

void jac_select(jac& r, const jac& a, u64 mask) {
    fe_select(r.x, a.x, mask);
    fe_select(r.y, a.y, mask);
    fe_select(r.z, a.z, mask);
}

// 2a for a = -3 (dbl-2001-b); infinity (Z = 0) stays at infinity.
void point_double(jac& r, const jac& a) {
    fe delta, gamma, beta, alpha, t1, t2, x3, y3, z3;
    fe_sqr(delta, a.z);
    fe_sqr(gamma, a.y);
    fe_mul(beta, a.x, gamma);
    fe_sub(t1, a.x, delta);
    fe_add(t2, a.x, delta);
    fe_mul(alpha, t1, t2);
    fe_add(t1, alpha, alpha);
    fe_add(alpha, t1, alpha);
    fe_sqr(x3, alpha);
    fe_add(t1, beta, beta);  // 2 beta
    fe_add(t1, t1, t1);      // 4 beta
    fe_add(t2, t1, t1);      // 8 beta
    fe_sub(x3, x3, t2);
    fe_add(z3, a.y, a.z);
    fe_sqr(z3, z3);
    fe_sub(z3, z3, gamma);
    fe_sub(z3, z3, delta);
    fe_sub(t1, t1, x3);
    fe_mul(y3, alpha, t1);
    fe_sqr(t2, gamma);
    fe_add(t2, t2, t2);
    fe_add(t2, t2, t2);
    fe_add(t2, t2, t2);  // 8 gamma^2
    fe_sub(y3, y3, t2);
    r.x = x3;
    r.y = y3;
    r.z = z3;
}

// The addition formulas for a != +-b, both finite; h and rr are returned for
// the callers that look at the exceptional cases.
void add_formulas(jac& r, const jac& a, const jac& b, fe& h, fe& rr) {
    fe z1z1, z2z2, u1, u2, s1, s2, hh, hhh, v, t;
    fe_sqr(z1z1, a.z);
    fe_sqr(z2z2, b.z);
    fe_mul(u1, a.x, z2z2);
    fe_mul(u2, b.x, z1z1);
    fe_mul(t, b.z, z2z2);
    fe_mul(s1, a.y, t);
    fe_mul(t, a.z, z1z1);
    fe_mul(s2, b.y, t);
    fe_sub(h, u2, u1);
    fe_sub(rr, s2, s1);
    fe_sqr(hh, h);
    fe_mul(hhh, h, hh);
    fe_mul(v, u1, hh);
    jac out;
    fe_sqr(out.x, rr);
    fe_sub(out.x, out.x, hhh);
    fe_sub(out.x, out.x, v);
    fe_sub(out.x, out.x, v);
    fe_sub(t, v, out.x);
    fe_mul(out.y, rr, t);
    fe_mul(t, s1, hhh);
    fe_sub(out.y, out.y, t);
    fe_mul(t, a.z, b.z);
    fe_mul(out.z, t, h);
    r = out;
}

// a + b where either may be infinity (masks) but a != +-b otherwise.
void point_add_masked(jac& r, const jac& a, const jac& b) {
    jac out;
    fe h, rr;
    add_formulas(out, a, b, h, rr);
    jac_select(out, b, zero_mask(a.z));
    jac_select(out, a, zero_mask(b.z));
    r = out;
}

// a + b for an affine b; `b_infinite` (all ones) stands for b = infinity.
void point_add_affine_masked(jac& r, const jac& a, const aff& b, u64 b_infinite) {
    fe z1z1, u2, s2, h, rr, hh, hhh, v, t;
    fe_sqr(z1z1, a.z);
    fe_mul(u2, b.x, z1z1);
    fe_mul(t, a.z, z1z1);
    fe_mul(s2, b.y, t);
    fe_sub(h, u2, a.x);
    fe_sub(rr, s2, a.y);
    fe_sqr(hh, h);
    fe_mul(hhh, h, hh);
    fe_mul(v, a.x, hh);
    jac out;
    fe_sqr(out.x, rr);
    fe_sub(out.x, out.x, hhh);
    fe_sub(out.x, out.x, v);
    fe_sub(out.x, out.x, v);
    fe_sub(t, v, out.x);
    fe_mul(out.y, rr, t);
    fe_mul(t, a.y, hhh);
    fe_sub(out.y, out.y, t);
    fe_mul(out.z, a.z, h);
    jac bj = {b.x, b.y, fe_one};
    jac_select(out, bj, zero_mask(a.z));
    jac_select(out, a, b_infinite);
    r = out;
}

// a + b for public values: equal points are doubled, opposite points give
// infinity (1, 1, 0).
void point_add_full(jac& r, const jac& a, const jac& b) {
    if (zero_mask(a.z)) {
        r = b;
        return;
    }
    if (zero_mask(b.z)) {
        r = a;
        return;
    }
    jac out;
    fe h, rr;
    add_formulas(out, a, b, h, rr);
    if (zero_mask(h)) {
        if (zero_mask(rr)) {
            point_double(r, a);
        } else {
            r = {fe_one, fe_one, fe{{0, 0, 0, 0}}};
        }
        return;
    }
    r = out;
}

// Affine coordinates (Montgomery form) of a finite point.
aff point_to_affine(const jac& a) {
    fe zinv, z2, z3;
    fe_inv(zinv, a.z);
    fe_sqr(z2, zinv);
    fe_mul(z3, z2, zinv);
    aff r;
    fe_mul(r.x, a.x, z2);
    fe_mul(r.y, a.y, z3);
    return r;
}

unsigned scalar_window(const fe& k, int i) { return static_cast<unsigned>((k.v[i / 16] >> (4 * (i % 16))) & 15); }

// 64 tables: entry j of table i is j * 16^i * G in affine form (entry 0
// unused).
struct base_tables {
    aff entry[64][16];
};

const aff& generator() {
    static const aff g = [] {
        str gx = hex_decode(str(hex_gx)), gy = hex_decode(str(hex_gy));
        aff r;
        r.x = to_mont(bytes_to_limbs(reinterpret_cast<const uint8_t*>(gx.c_str())));
        r.y = to_mont(bytes_to_limbs(reinterpret_cast<const uint8_t*>(gy.c_str())));
        return r;
    }();
    return g;
}

const base_tables& g_tables() {
    static const base_tables* tables = [] {
        auto* t = new base_tables;
        std::vector<std::array<jac, 16>> points(64);
        jac base = {generator().x, generator().y, fe_one};
        for (int i = 0; i < 64; ++i) {
            points[i][1] = base;
            point_double(points[i][2], base);
            for (int j = 3; j < 16; ++j) point_add_masked(points[i][j], points[i][j - 1], base);
            for (int d = 0; d < 4; ++d) point_double(base, base);
        }
        // One inversion for all: prefix products of the Z values.
        std::vector<fe> prefix(64 * 15);
        fe acc = fe_one;
        for (int i = 0; i < 64; ++i) {
            for (int j = 1; j < 16; ++j) {
                fe_mul(acc, acc, points[i][j].z);
                prefix[i * 15 + j - 1] = acc;
            }
        }
        fe inv;
        fe_inv(inv, acc);
        for (int idx = 64 * 15 - 1; idx >= 0; --idx) {
            const jac& p = points[idx / 15][idx % 15 + 1];
            fe zinv;
            if (idx > 0) {
                fe_mul(zinv, inv, prefix[idx - 1]);
            } else {
                zinv = inv;
            }
            fe_mul(inv, inv, p.z);
            fe z2, z3;
            fe_sqr(z2, zinv);
            fe_mul(z3, z2, zinv);
            aff& out = t->entry[idx / 15][idx % 15 + 1];
            fe_mul(out.x, p.x, z2);
            fe_mul(out.y, p.y, z3);
        }
        t->entry[0][0] = generator();  // unused; keeps the array defined
        for (int i = 1; i < 64; ++i) t->entry[i][0] = t->entry[0][0];
        return t;
    }();
    return *tables;
}

// k * G for a scalar k below n; infinity (Z = 0) for k = 0.
jac multiply_base(const fe& k) {
    const base_tables& t = g_tables();
    jac acc = {fe_one, fe_one, fe{{0, 0, 0, 0}}};
    for (int i = 0; i < 64; ++i) {
        unsigned w = scalar_window(k, i);
        aff chosen = {{{0, 0, 0, 0}}, {{0, 0, 0, 0}}};
        for (unsigned j = 1; j < 16; ++j) {
            u64 mask = 0 - static_cast<u64>(j == w);
            fe_select(chosen.x, t.entry[i][j].x, mask);
            fe_select(chosen.y, t.entry[i][j].y, mask);
        }
        point_add_affine_masked(acc, acc, chosen, 0 - static_cast<u64>(w == 0));
    }
    return acc;
}

// k * P for a scalar k below n and a finite point P of the group.
jac multiply_point(const fe& k, const jac& p) {
    jac table[16];
    table[0] = {fe_one, fe_one, fe{{0, 0, 0, 0}}};
    table[1] = p;
    point_double(table[2], p);
    for (int j = 3; j < 16; ++j) point_add_masked(table[j], table[j - 1], p);
    auto lookup = [&](unsigned w) {
        jac chosen = table[0];
        for (unsigned j = 1; j < 16; ++j) jac_select(chosen, table[j], 0 - static_cast<u64>(j == w));
        return chosen;
    };
    jac acc = lookup(scalar_window(k, 63));
    for (int i = 62; i >= 0; --i) {
        for (int d = 0; d < 4; ++d) point_double(acc, acc);
        jac chosen = lookup(scalar_window(k, i));
        point_add_masked(acc, acc, chosen);
    }
    return acc;
}

jac point_to_jac(const p256_point& p) { return {element_to_fe(p.x), element_to_fe(p.y), element_to_fe(p.z)}; }

p256_point jac_to_point(const jac& a) {
    p256_point r;
    if (zero_mask(a.z)) {
        p256_element_set(r.x, 1);
        p256_element_set(r.y, 1);
        p256_element_clear(r.z);
        return r;
    }
    r.x = fe_to_element(a.x);
    r.y = fe_to_element(a.y);
    r.z = fe_to_element(a.z);
    return r;
}

p256_point aff_to_point(const aff& a) {
    p256_point r;
    r.x = fe_to_element(a.x);
    r.y = fe_to_element(a.y);
    p256_element_set(r.z, 1);
    return r;
}

// The digest as an integer modulo n: its leftmost 256 bits.
fe digest_scalar(const str& digest) {
    str d = digest.length() > 32 ? digest.left(32) : digest;
    uint8_t buf[32] = {};
    memcpy(buf + 32 - d.length(), d.c_str(), static_cast<size_t>(d.length()));
    fe e = bytes_to_limbs(buf);
    fe zero = {{0, 0, 0, 0}};
    add_mod(e, e, zero, order);  // e < 2^256 < 2n: one conditional subtraction
    return e;
}

// Affine point from an uncompressed encoding; false unless it is 04, X and Y
// of 32 bytes each with both coordinates below p and on the curve.
bool decode_point(const str& text, aff& out) {
    if (text.length() != 65 || text.at(0) != 4) return false;
    const auto* p = reinterpret_cast<const uint8_t*>(text.c_str());
    fe x = bytes_to_limbs(p + 1), y = bytes_to_limbs(p + 33);
    if (!below(x.v, prime) || !below(y.v, prime)) return false;
    out.x = to_mont(x);
    out.y = to_mont(y);
    static const fe b = [] {
        str bytes = hex_decode(str(hex_b));
        return to_mont(bytes_to_limbs(reinterpret_cast<const uint8_t*>(bytes.c_str())));
    }();
    fe lhs, rhs, t;
    fe_sqr(lhs, out.y);
    fe_sqr(t, out.x);
    fe_mul(rhs, t, out.x);
    fe_sub(rhs, rhs, out.x);
    fe_sub(rhs, rhs, out.x);
    fe_sub(rhs, rhs, out.x);
    fe_add(rhs, rhs, b);
    return fe_equal(lhs, rhs);
}

}  // namespace

void p256_element_clear(p256_element& element) { memset(element.word, 0, sizeof element.word); }

void p256_element_set(p256_element& element, uint32_t value) {
    p256_element_clear(element);
    element.word[0] = value;
}

void p256_point_init(p256_point& point) {
    p256_element_clear(point.x);
    p256_element_clear(point.y);
    p256_element_set(point.z, 1);
}

p256_curve::p256_curve() {
    p256_element_clear(p);
    p256_element_clear(a);
    p256_element_clear(b);
    p256_element_clear(n);
    p256_element_clear(p2);
}

void p256_set_curve(p256_curve& curve, int id) {
    if (id != 0) return;
    static const p256_curve filled = [] {
        p256_curve c;
        c.g.x = p256_element_from_bytes(hex_decode(str(hex_gx)));
        c.g.y = p256_element_from_bytes(hex_decode(str(hex_gy)));
        p256_element_set(c.g.z, 1);
        c.p = p256_element_from_bytes(hex_decode(str(hex_p)));
        c.a = p256_element_from_bytes(hex_decode(str(hex_a)));
        c.b = p256_element_from_bytes(hex_decode(str(hex_b)));
        c.n = p256_element_from_bytes(hex_decode(str(hex_n)));
        c.p2 = p256_element_from_bytes(hex_decode(str(hex_2p)));
        c.big_p = bigint::from_bytes(hex_decode(str(hex_p)));
        c.big_n = bigint::from_bytes(hex_decode(str(hex_n)));
        return c;
    }();
    curve = filled;
}

p256_element p256_element_from_bytes(const str& bytes) {
    p256_element e;
    p256_element_clear(e);
    int n = bytes.length();
    int groups = n / 4 < 8 ? n / 4 : 8;
    for (int i = 0; i < groups; ++i) {
        int end = n - 4 * i;
        e.word[i] = static_cast<uint32_t>(bytes.at(end - 4)) << 24 | static_cast<uint32_t>(bytes.at(end - 3)) << 16 |
                    static_cast<uint32_t>(bytes.at(end - 2)) << 8 | static_cast<uint32_t>(bytes.at(end - 1));
    }
    if (n > 32 && n <= 36) {
        uint32_t w = 0;
        for (int i = 0; i < n - 32; ++i) w = (w << 8) | static_cast<uint32_t>(bytes.at(i));
        e.word[8] = w;
    }
    return e;
}

p256_point p256_point_from_bytes(const str& bytes) {
    p256_point p;
    p.x = p256_element_from_bytes(bytes.substr(1, 32));
    p.y = p256_element_from_bytes(bytes.substr(33, 32));
    p256_element_set(p.z, 1);
    return p;
}

bigint p256_element_to_bigint(const p256_element& element) {
    uint32_t words[9];
    memcpy(words, element.word, sizeof words);
    return bigint(words);
}

p256_element p256_element_from_bigint(const bigint& value) {
    p256_element e;
    p256_element_clear(e);
    for (int i = 0; i < 9; ++i) e.word[i] = value.word(i);
    return e;
}

p256_point p256_add(const p256_point& a, const p256_point& b) {
    jac r;
    point_add_full(r, point_to_jac(a), point_to_jac(b));
    return jac_to_point(r);
}

p256_point p256_double(const p256_point& a) {
    jac r;
    point_double(r, point_to_jac(a));
    return jac_to_point(r);
}

p256_point p256_multiply(const bigint& scalar, const p256_point& point) {
    fe k = scalar_limbs(scalar);
    jac p = point_to_jac(point);
    jac r = zero_mask(p.z) ? p : multiply_point(k, p);
    p256_point out;
    if (zero_mask(r.z)) return out;  // (0, 0, 1)
    return aff_to_point(point_to_affine(r));
}

void p256_to_affine(p256_point& point) {
    jac p = point_to_jac(point);
    if (zero_mask(p.z)) {
        log_message(log_category::tls, 3, "Cannot affinify the point at infinity\n");
        return;
    }
    point = aff_to_point(point_to_affine(p));
}

ecdsa_signature ecdsa_signature_from_der(const str& der) {
    ecdsa_signature sig;
    int pos = 0;
    if (der.at(pos++) != 0x30) return sig;
    pos++;  // the length of the sequence
    if (der.at(pos++) == 0x02) {
        int len = der.at(pos++);
        sig.r = der.substr(pos, len);
        pos += len;
    }
    if (der.at(pos++) != 0x02) return sig;
    int len = der.at(pos++);
    sig.s = der.substr(pos, len);
    return sig;
}

ec_key::ec_key() = default;

void ec_key::set_curve(int id) { p256_set_curve(curve, id); }

void ec_key::set_private_key(const str& bytes) { private_scalar = bigint::from_bytes(bytes); }

namespace {

// A uniformly random scalar in [1, n - 1] from the kernel's random source.
fe random_scalar() {
    for (;;) {
        str bytes = random_bytes(32);
        fe k = bytes_to_limbs(reinterpret_cast<const uint8_t*>(bytes.c_str()));
        if (below(k.v, order) && (k.v[0] | k.v[1] | k.v[2] | k.v[3]) != 0) return k;
    }
}

bool is_zero(const fe& a) { return (a.v[0] | a.v[1] | a.v[2] | a.v[3]) == 0; }

// The signature for scalar d, digest value e and nonce k (all below n).
bool sign_with(const fe& d, const fe& e, const fe& k, ecdsa_signature& out) {
    if (is_zero(k) || is_zero(d)) return false;
    aff rp = point_to_affine(multiply_base(k));
    fe x = from_mont(rp.x);
    fe zero = {{0, 0, 0, 0}}, r;
    add_mod(r, x, zero, order);  // x < p < 2n
    if (is_zero(r)) return false;
    fe sum;
    add_mod(sum, e, sc_mul(r, d), order);
    fe s = sc_mul(sc_inv(k), sum);
    if (is_zero(s)) return false;
    out.r = limbs_to_bigint(r).to_bytes(0);
    out.s = limbs_to_bigint(s).to_bytes(0);
    return true;
}

str der_integer(const str& v) {
    str body = (v.at(0) & 0x80) ? str(static_cast<unsigned char>(0), 1) + v : v;
    str out(static_cast<unsigned char>(0x02), 1);
    out.append(static_cast<char>(body.length()));
    return out + body;
}

}  // namespace

ecdsa_signature ecdsa_sign_with_nonce(const bigint& private_scalar, const str& digest, const bigint& k) {
    ecdsa_signature sig;
    sign_with(scalar_limbs(private_scalar), digest_scalar(digest), scalar_limbs(k), sig);
    return sig;
}

bool ec_key::generate() {
    set_curve(0);
    fe k = random_scalar();
    ephemeral = limbs_to_bigint(k);
    ephemeral_point = aff_to_point(point_to_affine(multiply_base(k)));
    return true;
}

str ec_key::public_point() const {
    str out(static_cast<unsigned char>(4), 1);
    out += p256_element_to_bigint(ephemeral_point.x).to_bytes(32);
    out += p256_element_to_bigint(ephemeral_point.y).to_bytes(32);
    return out;
}

str ec_key::shared_secret(const str& peer_point) const {
    aff q;
    if (!decode_point(peer_point, q)) return str();
    fe k = scalar_limbs(ephemeral);
    if (is_zero(k)) return str();
    jac r = multiply_point(k, {q.x, q.y, fe_one});
    if (zero_mask(r.z)) return str();
    return limbs_to_bytes(from_mont(point_to_affine(r).x));
}

bool ec_key::on_curve(const p256_point& point) const {
    fe x, y;
    if (!element_to_limbs(point.x, x) || !element_to_limbs(point.y, y)) return false;
    aff decoded;
    return decode_point(str(static_cast<unsigned char>(4), 1) + limbs_to_bytes(x) + limbs_to_bytes(y), decoded);
}

ecdsa_signature ec_key::sign(const str& digest) const {
    fe d = scalar_limbs(private_scalar);
    fe e = digest_scalar(digest);
    ecdsa_signature sig;
    if (is_zero(d)) return sig;
    while (!sign_with(d, e, random_scalar(), sig)) {
    }
    return sig;
}

str ec_key::sign_der(const str& digest) const {
    ecdsa_signature sig = sign(digest);
    if (sig.r.empty() || sig.s.empty()) return str();
    str body = der_integer(sig.r) + der_integer(sig.s);
    str out(static_cast<unsigned char>(0x30), 1);
    out.append(static_cast<char>(body.length()));
    return out + body;
}

bool ec_key::verify(const str& public_point, const str& digest, const str& der_signature) {
    set_curve(0);
    ecdsa_signature sig = ecdsa_signature_from_der(der_signature);
    if (sig.r.at(0) == 0) sig.r = sig.r.mid(1);
    if (sig.s.at(0) == 0) sig.s = sig.s.mid(1);
    if (sig.r.empty() || sig.s.empty() || sig.r.length() > 32 || sig.s.length() > 32) return false;
    uint8_t rb[32] = {}, sb[32] = {};
    memcpy(rb + 32 - sig.r.length(), sig.r.c_str(), static_cast<size_t>(sig.r.length()));
    memcpy(sb + 32 - sig.s.length(), sig.s.c_str(), static_cast<size_t>(sig.s.length()));
    fe r = bytes_to_limbs(rb), s = bytes_to_limbs(sb);
    if (is_zero(r) || is_zero(s) || !below(r.v, order) || !below(s.v, order)) return false;
    aff q;
    if (!decode_point(public_point, q)) return false;
    fe w = sc_inv(s);
    fe u1 = sc_mul(digest_scalar(digest), w);
    fe u2 = sc_mul(r, w);
    jac p1 = multiply_base(u1);
    jac p2 = multiply_point(u2, {q.x, q.y, fe_one});
    jac sum;
    point_add_full(sum, p1, p2);
    if (zero_mask(sum.z)) {
        log_message(log_category::tls, 3, "Cannot affinify the point at infinity\n");
        return false;
    }
    fe x = from_mont(point_to_affine(sum).x);
    fe zero = {{0, 0, 0, 0}}, v;
    add_mod(v, x, zero, order);
    bool match = fe_equal(v, r);
    log_message_lazy(log_category::tls, 8, [&] {
        str vh = hex_encode(limbs_to_bigint(v).to_bytes(0), false);
        str rh = hex_encode(limbs_to_bigint(r).to_bytes(0), false);
        return str(match ? "EC match Px = %s, r = %s" : "EC mismatch Px = %s, r = %s", format_arg_str(vh),
                   format_arg_str(rh));
    });
    return match;
}
