// Big integer arithmetic.  The magnitude `str` (32-bit words) is the stored
// form; every operation loads it into 64-bit limbs (`nat`, least significant
// first, no top zero limb), works there with 128-bit intermediate products,
// and stores the result back with its top zero word removed.  The byte
// layouts agree on a little-endian host, so loading and storing are copies.
#include "crypto/bigint.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>
#include <vector>

#include "core/no_destroy.h"
#include "crypto/cpu_features.h"

static_assert(std::endian::native == std::endian::little, "the magnitude layout assumes a little-endian host");

namespace {

using u64 = uint64_t;
using u128 = unsigned __int128;
using nat = std::vector<u64>;

void trim(nat& a) {
    while (!a.empty() && a.back() == 0) a.pop_back();
}

nat load(const str& magnitude) {
    int n = magnitude.length();
    nat a(static_cast<size_t>((n + 7) / 8), 0);
    if (n > 0) memcpy(a.data(), magnitude.c_str(), static_cast<size_t>(n));
    trim(a);
    return a;
}

str store(const nat& a) {
    size_t limbs = a.size();
    while (limbs > 0 && a[limbs - 1] == 0) --limbs;
    if (limbs == 0) return str();
    int bytes = static_cast<int>(limbs * 8);
    if ((a[limbs - 1] >> 32) == 0) bytes -= 4;  // no most significant zero word
    return str(a.data(), bytes);
}

int compare(const u64* a, size_t an, const u64* b, size_t bn) {
    if (an != bn) return an < bn ? -1 : 1;
    for (size_t i = an; i-- > 0;) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

int compare(const nat& a, const nat& b) { return compare(a.data(), a.size(), b.data(), b.size()); }

nat add(const nat& a, const nat& b) {
    const nat& big = a.size() >= b.size() ? a : b;
    const nat& small = a.size() >= b.size() ? b : a;
    nat r(big.size() + 1);
    u64 carry = 0;
    for (size_t i = 0; i < big.size(); ++i) {
        u128 s = static_cast<u128>(big[i]) + (i < small.size() ? small[i] : 0) + carry;
        r[i] = static_cast<u64>(s);
        carry = static_cast<u64>(s >> 64);
    }
    r[big.size()] = carry;
    trim(r);
    return r;
}

// a - b for a >= b.
nat sub(const nat& a, const nat& b) {
    nat r(a.size());
    u64 borrow = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        u64 y = i < b.size() ? b[i] : 0;
        u64 d = a[i] - y;
        u64 b1 = a[i] < y;
        r[i] = d - borrow;
        borrow = b1 | (d < borrow);
    }
    trim(r);
    return r;
}

nat mul(const nat& a, const nat& b) {
    if (a.empty() || b.empty()) return nat();
    nat r(a.size() + b.size(), 0);
    for (size_t i = 0; i < a.size(); ++i) {
        u64 carry = 0;
        u128 ai = a[i];
        for (size_t j = 0; j < b.size(); ++j) {
            u128 t = ai * b[j] + r[i + j] + carry;
            r[i + j] = static_cast<u64>(t);
            carry = static_cast<u64>(t >> 64);
        }
        r[i + b.size()] = carry;
    }
    trim(r);
    return r;
}

nat shift_left(const nat& a, int bits) {
    if (a.empty() || bits <= 0) return a;
    size_t words = static_cast<size_t>(bits / 64);
    int r = bits % 64;
    nat out(a.size() + words + 1, 0);
    for (size_t i = 0; i < a.size(); ++i) {
        out[i + words] |= a[i] << r;
        if (r != 0) out[i + words + 1] = a[i] >> (64 - r);
    }
    trim(out);
    return out;
}

nat shift_right(const nat& a, int bits) {
    if (bits <= 0) return a;
    size_t words = static_cast<size_t>(bits / 64);
    int r = bits % 64;
    if (words >= a.size()) return nat();
    nat out(a.size() - words);
    for (size_t i = 0; i < out.size(); ++i) {
        u64 lo = a[i + words] >> r;
        u64 hi = (r != 0 && i + words + 1 < a.size()) ? a[i + words + 1] << (64 - r) : 0;
        out[i] = lo | hi;
    }
    trim(out);
    return out;
}

// Long division (Knuth, algorithm D) of normalised u by non-zero v.
void divide(const nat& u, const nat& v, nat* quotient, nat* remainder) {
    if (compare(u, v) < 0) {
        if (quotient) quotient->clear();
        if (remainder) *remainder = u;
        return;
    }
    size_t n = v.size();
    size_t m = u.size();
    if (n == 1) {
        nat q(m);
        u128 r = 0;
        for (size_t i = m; i-- > 0;) {
            u128 num = (r << 64) | u[i];
            q[i] = static_cast<u64>(num / v[0]);
            r = num % v[0];
        }
        trim(q);
        if (quotient) *quotient = std::move(q);
        if (remainder) {
            remainder->assign(1, static_cast<u64>(r));
            trim(*remainder);
        }
        return;
    }
    int s = std::countl_zero(v[n - 1]);
    nat vn(n), un(m + 1);
    for (size_t i = n; i-- > 0;) vn[i] = (v[i] << s) | (s != 0 && i > 0 ? v[i - 1] >> (64 - s) : 0);
    un[m] = s != 0 ? u[m - 1] >> (64 - s) : 0;
    for (size_t i = m; i-- > 0;) un[i] = (u[i] << s) | (s != 0 && i > 0 ? u[i - 1] >> (64 - s) : 0);
    nat q(m - n + 1);
    for (size_t j = m - n + 1; j-- > 0;) {
        u128 num = (static_cast<u128>(un[j + n]) << 64) | un[j + n - 1];
        u128 qhat = num / vn[n - 1];
        u128 rhat = num - qhat * vn[n - 1];
        while ((qhat >> 64) != 0 || qhat * vn[n - 2] > ((rhat << 64) | un[j + n - 2])) {
            --qhat;
            rhat += vn[n - 1];
            if ((rhat >> 64) != 0) break;
        }
        u64 borrow = 0, carry = 0;
        for (size_t i = 0; i < n; ++i) {
            u128 p = qhat * vn[i] + carry;
            carry = static_cast<u64>(p >> 64);
            u64 lo = static_cast<u64>(p);
            u64 x = un[i + j];
            u64 d = x - lo;
            u64 b1 = x < lo;
            un[i + j] = d - borrow;
            borrow = b1 + (d < borrow);
        }
        u128 take = static_cast<u128>(carry) + borrow;
        bool negative = static_cast<u128>(un[j + n]) < take;
        un[j + n] = static_cast<u64>(un[j + n] - take);
        if (negative) {
            --qhat;
            u64 c = 0;
            for (size_t i = 0; i < n; ++i) {
                u128 t = static_cast<u128>(un[i + j]) + vn[i] + c;
                un[i + j] = static_cast<u64>(t);
                c = static_cast<u64>(t >> 64);
            }
            un[j + n] += c;
        }
        q[j] = static_cast<u64>(qhat);
    }
    trim(q);
    if (quotient) *quotient = std::move(q);
    if (remainder) {
        nat r(n);
        for (size_t i = 0; i < n; ++i) r[i] = (un[i] >> s) | (s != 0 ? un[i + 1] << (64 - s) : 0);
        trim(r);
        *remainder = std::move(r);
    }
}

nat mod(const nat& a, const nat& m) {
    nat r;
    divide(a, m, nullptr, &r);
    return r;
}

int bit_length(const nat& a) { return a.empty() ? 0 : static_cast<int>(a.size() * 64) - std::countl_zero(a.back()); }

bool test_bit(const nat& a, int i) {
    size_t w = static_cast<size_t>(i / 64);
    return w < a.size() && ((a[w] >> (i % 64)) & 1) != 0;
}

// `count` bits (at most 8) of a from bit `pos` up; bits beyond the top are 0.
unsigned get_bits(const nat& a, int pos, int count) {
    unsigned v = 0;
    for (int i = count; i-- > 0;) v = (v << 1) | (test_bit(a, pos + i) ? 1u : 0u);
    return v;
}

// Montgomery arithmetic modulo an odd m of k limbs, R = 2^(64k).  Values are
// kept at exactly k limbs below m.  The multiplication and squaring are
// instantiated for the limb counts of common key sizes (K), so that their
// inner loops unroll; K = 0 is the general form.  Both end with a subtraction
// of m made by mask, so their time does not depend on the values.

// out = a - b over n limbs; the borrow out (0 or 1).  out may be a.
u64 sub_limbs(u64* out, const u64* a, const u64* b, size_t n) {
    u64 borrow = 0;
    for (size_t j = 0; j < n; ++j) {
        u64 d = a[j] - b[j];
        u64 b1 = a[j] < b[j];
        out[j] = d - borrow;
        borrow = b1 | (d < borrow);
    }
    return borrow;
}

// out = t - m when t (n limbs below the word `top`, t < 2m) is m or more,
// else t: the subtraction is always made and the result chosen by mask.
// out does not overlap t.
void reduce_once(u64* out, const u64* t, u64 top, const u64* m, size_t n) {
    u64 borrow = sub_limbs(out, t, m, n);
    u64 keep = 0 - static_cast<u64>(top < borrow);  // all ones when t < m
    for (size_t j = 0; j < n; ++j) out[j] = (t[j] & keep) | (out[j] & ~keep);
}

// out = a * b / R mod m (interleaved form); t has k + 2 limbs.  out may alias
// a or b.
template <size_t K>
void mont_mul_limbs(u64* out, const u64* a, const u64* b, const u64* m, u64 m0inv, u64* t, size_t k) {
    const size_t n = K != 0 ? K : k;
    for (size_t j = 0; j < n + 2; ++j) t[j] = 0;
    for (size_t i = 0; i < n; ++i) {
        u128 bi = b[i];
        u64 c = 0;
#pragma GCC unroll 16
        for (size_t j = 0; j < n; ++j) {
            u128 s = a[j] * bi + t[j] + c;
            t[j] = static_cast<u64>(s);
            c = static_cast<u64>(s >> 64);
        }
        u128 s = static_cast<u128>(t[n]) + c;
        t[n] = static_cast<u64>(s);
        t[n + 1] = static_cast<u64>(s >> 64);
        u128 q = static_cast<u64>(t[0] * m0inv);
        s = q * m[0] + t[0];
        c = static_cast<u64>(s >> 64);
#pragma GCC unroll 16
        for (size_t j = 1; j < n; ++j) {
            s = q * m[j] + t[j] + c;
            t[j - 1] = static_cast<u64>(s);
            c = static_cast<u64>(s >> 64);
        }
        s = static_cast<u128>(t[n]) + c;
        t[n - 1] = static_cast<u64>(s);
        t[n] = t[n + 1] + static_cast<u64>(s >> 64);
    }
    reduce_once(out, t, t[n], m, n);
}

// out = a * a / R mod m: the square with each cross product once, then the
// reduction; t has 2k + 2 limbs.  out may alias a.
template <size_t K>
void mont_sqr_limbs(u64* out, const u64* a, const u64* m, u64 m0inv, u64* t, size_t k) {
    const size_t n = K != 0 ? K : k;
    for (size_t j = 0; j < 2 * n + 2; ++j) t[j] = 0;
    for (size_t i = 0; i + 1 < n; ++i) {
        u128 ai = a[i];
        u64 c = 0;
#pragma GCC unroll 16
        for (size_t j = i + 1; j < n; ++j) {
            u128 s = ai * a[j] + t[i + j] + c;
            t[i + j] = static_cast<u64>(s);
            c = static_cast<u64>(s >> 64);
        }
        t[i + n] = c;
    }
    t[2 * n - 1] = t[2 * n - 2] >> 63;
    for (size_t j = 2 * n - 2; j > 0; --j) t[j] = (t[j] << 1) | (t[j - 1] >> 63);
    t[0] <<= 1;
    u64 c = 0;
    for (size_t i = 0; i < n; ++i) {
        u128 s = static_cast<u128>(a[i]) * a[i] + t[2 * i] + c;
        t[2 * i] = static_cast<u64>(s);
        s = (s >> 64) + t[2 * i + 1];
        t[2 * i + 1] = static_cast<u64>(s);
        c = static_cast<u64>(s >> 64);
    }
    // Reduction: the carry out of limb i + n waits for the next step, where
    // it enters limb i + n + 1.
    u64 pending = 0;
    for (size_t i = 0; i < n; ++i) {
        u128 q = static_cast<u64>(t[i] * m0inv);
        c = 0;
#pragma GCC unroll 16
        for (size_t j = 0; j < n; ++j) {
            u128 s = q * m[j] + t[i + j] + c;
            t[i + j] = static_cast<u64>(s);
            c = static_cast<u64>(s >> 64);
        }
        u128 s = static_cast<u128>(t[i + n]) + c + pending;
        t[i + n] = static_cast<u64>(s);
        pending = static_cast<u64>(s >> 64);
    }
    reduce_once(out, t + n, pending, m, n);
}

// The same products on MULX, ADCX and ADOX, for K a multiple of 8 (up to
// 32 limbs: the unrolled code grows with K).  Both work on blocks of eight
// rows: eight multipliers against eight limbs of the other operand at a
// time (a chunk), over a window of nine registers that holds the limbs of
// the product the rows touch, so that memory is read and written once per
// chunk instead of once per product.  In each row ADCX adds the low halves
// of the products and ADOX the high halves: two carry chains, so that no
// product waits for the carry of the one before it.  The instructions and
// the memory they touch are the same for every value.
//
// Scratch layout: the block's multipliers at [0..7], m0inv at [8], a carry
// word at [9] (0 or all ones), the product t (2K limbs) from [16].
constexpr size_t adx_t = 16;

// A product of row K (0..7) and limb J of the chunk into the window
// registers WA (low half) and WB (high half).  In a triangle (tri = 1) a row
// takes only the limbs above its own index.
// clang-format off
#define ADX_PRODUCT(J, K, WA, WB)                       \
    ".if " #J " >= (" #K " + 1) * tri\n\t"              \
    "mulx (8*cc+" #J ")*8(%%rdi), %%rax, %%rbx\n\t"     \
    "adcx %%rax, %%" #WA "\n\t"                         \
    "adox %%rbx, %%" #WB "\n\t"                         \
    ".endif\n\t"

// Row K: its multiplier into RDX (LOADQ), the window W0..W8 += it times the
// chunk with W8 starting at 0, then W0 (final) to its limb of t.
#define ADX_BLOCK_ROW(K, LOADQ, W0, W1, W2, W3, W4, W5, W6, W7, W8) \
    LOADQ(K, W0)                                                  \
    "xor %%" #W8 ", %%" #W8 "\n\t"                                \
    ADX_PRODUCT(0, K, W0, W1)                                     \
    ADX_PRODUCT(1, K, W1, W2)                                     \
    ADX_PRODUCT(2, K, W2, W3)                                     \
    ADX_PRODUCT(3, K, W3, W4)                                     \
    ADX_PRODUCT(4, K, W4, W5)                                     \
    ADX_PRODUCT(5, K, W5, W6)                                     \
    ADX_PRODUCT(6, K, W6, W7)                                     \
    ADX_PRODUCT(7, K, W7, W8)                                     \
    "adc $0, %%" #W8 "\n\t"                                       \
    "mov %%" #W0 ", (16+8*cc+" #K ")*8+%c[base](%%rsi)\n\t"

// The multipliers: made by the first chunk of a reduction (q = W0 * m0inv,
// which clears W0) and kept, or read from the scratch.
#define ADX_NEW_Q(K, W0) "mov %%" #W0 ", %%rdx\n\timul 8*8(%%rsi), %%rdx\n\tmov %%rdx, " #K "*8(%%rsi)\n\t"
#define ADX_KEPT_Q(K, W0) "mov " #K "*8(%%rsi), %%rdx\n\t"

#define ADX_BLOCK_CHUNK(LOADQ)                                         \
    ADX_BLOCK_ROW(0, LOADQ, rcx, r8, r9, r10, r11, r12, r13, r14, r15) \
    ADX_BLOCK_ROW(1, LOADQ, r8, r9, r10, r11, r12, r13, r14, r15, rcx) \
    ADX_BLOCK_ROW(2, LOADQ, r9, r10, r11, r12, r13, r14, r15, rcx, r8) \
    ADX_BLOCK_ROW(3, LOADQ, r10, r11, r12, r13, r14, r15, rcx, r8, r9) \
    ADX_BLOCK_ROW(4, LOADQ, r11, r12, r13, r14, r15, rcx, r8, r9, r10) \
    ADX_BLOCK_ROW(5, LOADQ, r12, r13, r14, r15, rcx, r8, r9, r10, r11) \
    ADX_BLOCK_ROW(6, LOADQ, r13, r14, r15, rcx, r8, r9, r10, r11, r12) \
    ADX_BLOCK_ROW(7, LOADQ, r14, r15, rcx, r8, r9, r10, r11, r12, r13)

// After a chunk the window holds limbs 8cc+8..8cc+15 (from the block's
// base) in r15, rcx, r8..r13: t's limbs there are added with the carry of
// the chunk before, the carry is kept, and the window turns back to rcx,
// r8..r14 for the next chunk.
#define ADX_BLOCK_ADD                                                                  \
    "mov 9*8(%%rsi), %%rax\n\t"                                                        \
    "add %%rax, %%rax\n\t"                                                             \
    "adc (16+8*cc+8)*8+%c[base](%%rsi), %%r15\n\t"                                     \
    "adc (16+8*cc+9)*8+%c[base](%%rsi), %%rcx\n\t"                                     \
    "adc (16+8*cc+10)*8+%c[base](%%rsi), %%r8\n\t"                                     \
    "adc (16+8*cc+11)*8+%c[base](%%rsi), %%r9\n\t"                                     \
    "adc (16+8*cc+12)*8+%c[base](%%rsi), %%r10\n\t"                                    \
    "adc (16+8*cc+13)*8+%c[base](%%rsi), %%r11\n\t"                                    \
    "adc (16+8*cc+14)*8+%c[base](%%rsi), %%r12\n\t"                                    \
    "adc (16+8*cc+15)*8+%c[base](%%rsi), %%r13\n\t"                                    \
    "sbb %%rax, %%rax\n\t"                                                             \
    "mov %%rax, 9*8(%%rsi)\n\t"                                                        \
    "mov %%r13, %%r14\n\tmov %%r12, %%r13\n\tmov %%r11, %%r12\n\tmov %%r10, %%r11\n\t" \
    "mov %%r9, %%r10\n\tmov %%r8, %%r9\n\tmov %%rcx, %%r8\n\tmov %%r15, %%rcx\n\t"

// The first chunk of a block: a reduction's (it makes the multipliers), a
// whole one, or the triangle of the cross products of a square (the
// diagonal's products are added apart).  The later chunks are whole.
enum class adx_first_chunk { reduction, whole, triangle };

// Rows BASE..BASE+7 against CHUNKS chunks of v; K is the limb count, t has
// 2K limbs.  The window starts as limbs BASE..BASE+7 of t and each chunk
// adds t's next eight limbs as it leaves them.  The carry out runs up
// through the rest of t; what leaves the top ends in the carry word.
template <size_t K, size_t BASE, size_t CHUNKS, adx_first_chunk FIRST>
CALVORN_ADX_INSTRUCTIONS inline void adx_block(u64* scratch, const u64* v) {
    asm volatile(
        "movq $0, 9*8(%%rsi)\n\t"
        "mov (16+0)*8+%c[base](%%rsi), %%rcx\n\t"
        "mov (16+1)*8+%c[base](%%rsi), %%r8\n\t"
        "mov (16+2)*8+%c[base](%%rsi), %%r9\n\t"
        "mov (16+3)*8+%c[base](%%rsi), %%r10\n\t"
        "mov (16+4)*8+%c[base](%%rsi), %%r11\n\t"
        "mov (16+5)*8+%c[base](%%rsi), %%r12\n\t"
        "mov (16+6)*8+%c[base](%%rsi), %%r13\n\t"
        "mov (16+7)*8+%c[base](%%rsi), %%r14\n\t"
        ".set cc, 0\n\t"
        ".set tri, %c[tri]\n\t"
        ".if %c[reduce]\n\t"
        ADX_BLOCK_CHUNK(ADX_NEW_Q)
        ".else\n\t"
        ADX_BLOCK_CHUNK(ADX_KEPT_Q)
        ".endif\n\t"
        ADX_BLOCK_ADD
        ".set tri, 0\n\t"
        ".rept %c[chunks]-1\n\t"
        ".set cc, cc+1\n\t"
        ADX_BLOCK_CHUNK(ADX_KEPT_Q)
        ADX_BLOCK_ADD
        ".endr\n\t"
        "mov %%rcx, (16+8*cc+8)*8+%c[base](%%rsi)\n\t"
        "mov %%r8, (16+8*cc+9)*8+%c[base](%%rsi)\n\t"
        "mov %%r9, (16+8*cc+10)*8+%c[base](%%rsi)\n\t"
        "mov %%r10, (16+8*cc+11)*8+%c[base](%%rsi)\n\t"
        "mov %%r11, (16+8*cc+12)*8+%c[base](%%rsi)\n\t"
        "mov %%r12, (16+8*cc+13)*8+%c[base](%%rsi)\n\t"
        "mov %%r13, (16+8*cc+14)*8+%c[base](%%rsi)\n\t"
        "mov %%r14, (16+8*cc+15)*8+%c[base](%%rsi)\n\t"
        "mov 9*8(%%rsi), %%rax\n\t"
        "add %%rax, %%rax\n\t"
        ".set u, 16+8*cc+16\n\t"
        ".rept %c[up]\n\t"
        "adcq $0, u*8+%c[base](%%rsi)\n\t"
        ".set u, u+1\n\t"
        ".endr\n\t"
        "sbb %%rax, %%rax\n\t"
        "mov %%rax, 9*8(%%rsi)\n\t"
        :
        : "S"(scratch), "D"(v), [base] "i"(BASE * 8), [chunks] "i"(CHUNKS), [up] "i"(2 * K - BASE - 8 * CHUNKS - 8),
          [tri] "i"(FIRST == adx_first_chunk::triangle ? 1 : 0),
          [reduce] "i"(FIRST == adx_first_chunk::reduction ? 1 : 0)
        : "rax", "rbx", "rcx", "rdx", "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15", "cc", "memory");
}

// clang-format on

// The 2K limbs of t set to 0.
template <size_t K>
CALVORN_ADX_INSTRUCTIONS inline void adx_clear(u64* t) {
    asm volatile(
        "xor %%eax, %%eax\n\t"
        ".set j, 0\n\t"
        ".rept 2*%c[k]\n\t"
        "mov %%rax, j*8(%[t])\n\t"
        ".set j, j+1\n\t"
        ".endr\n\t"
        :
        : [t] "r"(t), [k] "i"(K)
        : "rax", "memory");
}

// The reduction of t (2K limbs) by m: K / 8 blocks, then the subtraction of
// m (as reduce_once) from the upper half with the top word the blocks
// carried out, the choice made by CMOV.
template <size_t K>
CALVORN_ADX_INSTRUCTIONS inline void adx_reduce(u64* out, u64* scratch, const u64* m, u64 m0inv) {
    scratch[8] = m0inv;
    u64 top = 0;
    [&]<size_t... R>(std::index_sequence<R...>) {
        ((adx_block<K, 8 * R, K / 8, adx_first_chunk::reduction>(scratch, m), top += scratch[9] & 1), ...);
    }
    (std::make_index_sequence<K / 8>());
    const u64* t = scratch + adx_t + K;
    asm volatile(
        "clc\n\t"
        ".set j, 0\n\t"
        ".rept %c[k]\n\t"
        "mov j*8(%[t]), %%rax\n\t"
        "sbb j*8(%[m]), %%rax\n\t"
        "mov %%rax, j*8(%[out])\n\t"
        ".set j, j+1\n\t"
        ".endr\n\t"
        "sbb $0, %[top]\n\t"  // borrows when t < m: then t stays
        ".set j, 0\n\t"
        ".rept %c[k]\n\t"
        "mov j*8(%[out]), %%rax\n\t"
        "cmovc j*8(%[t]), %%rax\n\t"
        "mov %%rax, j*8(%[out])\n\t"
        ".set j, j+1\n\t"
        ".endr\n\t"
        : [top] "+r"(top)
        : [t] "r"(t), [m] "r"(m), [out] "r"(out), [k] "i"(K)
        : "rax", "cc", "memory");
}

// mont_mul_limbs on these instructions: the product by blocks of eight
// limbs of b, then the reduction.  out may alias a or b.
template <size_t K>
CALVORN_ADX_INSTRUCTIONS void mont_mul_adx(u64* out, const u64* a, const u64* b, const u64* m, u64 m0inv, u64* scratch,
                                           size_t) {
    adx_clear<K>(scratch + adx_t);
    [&]<size_t... R>(std::index_sequence<R...>) {
        ((std::copy(b + 8 * R, b + 8 * R + 8, scratch), adx_block<K, 8 * R, K / 8, adx_first_chunk::whole>(scratch, a)),
         ...);
    }
    (std::make_index_sequence<K / 8>());
    adx_reduce<K>(out, scratch, m, m0inv);
}

// mont_sqr_limbs on these instructions: the cross products by blocks of
// eight limbs of a (a triangle, then whole chunks), doubled with the squares
// added in one pass, then the reduction.  out may alias a.
template <size_t K>
CALVORN_ADX_INSTRUCTIONS void mont_sqr_adx(u64* out, const u64* a, const u64* m, u64 m0inv, u64* scratch, size_t) {
    u64* t = scratch + adx_t;
    adx_clear<K>(t);
    [&]<size_t... R>(std::index_sequence<R...>) {
        ((std::copy(a + 8 * R, a + 8 * R + 8, scratch),
          adx_block<K, 16 * R, K / 8 - R, adx_first_chunk::triangle>(scratch, a + 8 * R)),
         ...);
    }
    (std::make_index_sequence<K / 8>());
    // t = 2t + the squares: ADCX doubles, ADOX adds a[i]^2.
    asm volatile(
        "xor %%r10d, %%r10d\n\t"
        ".set i, 0\n\t"
        ".rept %c[k]\n\t"
        "mov i*8(%[a]), %%rdx\n\t"
        "mulx %%rdx, %%r8, %%r9\n\t"
        "mov (2*i)*8(%[t]), %%r10\n\t"
        "mov (2*i+1)*8(%[t]), %%r11\n\t"
        "adcx %%r10, %%r10\n\t"
        "adcx %%r11, %%r11\n\t"
        "adox %%r8, %%r10\n\t"
        "adox %%r9, %%r11\n\t"
        "mov %%r10, (2*i)*8(%[t])\n\t"
        "mov %%r11, (2*i+1)*8(%[t])\n\t"
        ".set i, i+1\n\t"
        ".endr\n\t"
        :
        : [a] "r"(a), [t] "r"(t), [k] "i"(K)
        : "rdx", "r8", "r9", "r10", "r11", "cc", "memory");
    adx_reduce<K>(out, scratch, m, m0inv);
}

using mont_mul_fn = void (*)(u64*, const u64*, const u64*, const u64*, u64, u64*, size_t);
using mont_sqr_fn = void (*)(u64*, const u64*, const u64*, u64, u64*, size_t);

struct montgomery {
    nat m;
    size_t k = 0;
    u64 m0inv = 0;  // -m^-1 mod 2^64
    nat rr;         // R^2 mod m, k limbs
    nat scratch;    // 2k + 16 limbs (the squaring on the instructions: adx_t + 2k)
    mont_mul_fn mul_fn = mont_mul_limbs<0>;
    mont_sqr_fn sqr_fn = mont_sqr_limbs<0>;

    explicit montgomery(const nat& modulus) : m(modulus), k(modulus.size()), scratch(2 * modulus.size() + adx_t) {
        u64 inv = m[0];  // correct to 3 bits for odd m; each step doubles that
        for (int i = 0; i < 5; ++i) inv *= 2 - m[0] * inv;
        m0inv = 0 - inv;
        nat big(2 * k + 1, 0);
        big[2 * k] = 1;
        rr = mod(big, m);
        rr.resize(k, 0);
        // clang-format off
        // The limb counts of 512- to 4096-bit moduli, which include the CRT
        // halves of keys of twice the size.
        switch (k) {
            case 8: set<8>(); break;
            case 16: set<16>(); break;
            case 24: set<24>(); break;
            case 32: set<32>(); break;
            case 48: set<48>(); break;
            case 64: set<64>(); break;
            default: break;
        }
        // clang-format on
    }

    template <size_t K>
    void set() {
        mul_fn = mont_mul_limbs<K>;
        sqr_fn = mont_sqr_limbs<K>;
        if constexpr (K <= 32) {
            if (!adx_instructions_in_use()) return;
            mul_fn = mont_mul_adx<K>;
            sqr_fn = mont_sqr_adx<K>;
        }
    }

    void mul(u64* out, const u64* a, const u64* b) { mul_fn(out, a, b, m.data(), m0inv, scratch.data(), k); }
    void sqr(u64* out, const u64* a) { sqr_fn(out, a, m.data(), m0inv, scratch.data(), k); }

    nat to_form(const nat& x) {
        nat a = compare(x, m) < 0 ? x : mod(x, m);
        a.resize(k, 0);
        nat out(k);
        mul(out.data(), a.data(), rr.data());
        return out;
    }

    nat from_form(const nat& x) {
        nat one(k, 0);
        one[0] = 1;
        nat out(k);
        mul(out.data(), x.data(), one.data());
        trim(out);
        return out;
    }
};

// Five bits at most: a wider window saves few multiplications on the
// exponents here (up to 4096 bits) and doubles the table every window reads.
int window_bits(int exponent_bits) {
    if (exponent_bits > 239) return 5;
    if (exponent_bits > 79) return 4;
    if (exponent_bits > 23) return 3;
    return 1;
}

// out = entry `index` of a table of `entries` (at most 32) entries of k
// limbs: every entry is read and masked, so that the index leaves no trace
// in the memory accesses.  Eight limbs at a time, in four vectors of two
// (SSE2, which every 64-bit x86 has).
void table_select(u64* out, const u64* table, size_t entries, size_t k, unsigned index) {
    // Two limbs at any 8-byte boundary, read as the table's own words.
    using pair = u64 __attribute__((vector_size(16), aligned(8), may_alias));
    pair masks[32];
    for (size_t e = 0; e < entries; ++e) masks[e] = pair{} + (0 - static_cast<u64>(e == index));
    size_t j = 0;
    for (; j + 8 <= k; j += 8) {
        pair a0{}, a1{}, a2{}, a3{};
        for (size_t e = 0; e < entries; ++e) {
            const pair* row = reinterpret_cast<const pair*>(table + e * k + j);
            a0 |= row[0] & masks[e];
            a1 |= row[1] & masks[e];
            a2 |= row[2] & masks[e];
            a3 |= row[3] & masks[e];
        }
        pair* to = reinterpret_cast<pair*>(out + j);
        to[0] = a0;
        to[1] = a1;
        to[2] = a2;
        to[3] = a3;
    }
    for (; j < k; ++j) {
        u64 a = 0;
        for (size_t e = 0; e < entries; ++e) a |= table[e * k + j] & masks[e][0];
        out[j] = a;
    }
}

// Fixed-window exponentiation: for every exponent of the same bit length the
// same squarings and multiplications, and every table entry is read for each
// window.
nat pow_odd_fixed(const nat& base, const nat& exponent, const nat& modulus) {
    montgomery mont(modulus);
    size_t k = mont.k;
    int bits = bit_length(exponent);
    int w = window_bits(bits);
    size_t entries = size_t{1} << w;
    nat table(entries * k);
    nat one(1, 1);
    nat t = mont.to_form(one);
    std::copy(t.begin(), t.end(), table.begin());
    t = mont.to_form(base);
    std::copy(t.begin(), t.end(), table.begin() + static_cast<ptrdiff_t>(k));
    for (size_t e = 2; e < entries; ++e) mont.mul(&table[e * k], &table[(e - 1) * k], &table[k]);

    nat acc(k), factor(k);
    auto lookup = [&](unsigned index) { table_select(factor.data(), table.data(), entries, k, index); };
    int windows = (bits + w - 1) / w;
    lookup(get_bits(exponent, (windows - 1) * w, w));
    acc = factor;
    for (int i = windows - 2; i >= 0; --i) {
        for (int s = 0; s < w; ++s) mont.sqr(acc.data(), acc.data());
        lookup(get_bits(exponent, i * w, w));
        mont.mul(acc.data(), acc.data(), factor.data());
    }
    return mont.from_form(acc);
}

// Left-to-right binary exponentiation that skips multiplications by one.
nat pow_odd_public(const nat& base, const nat& exponent, const nat& modulus) {
    montgomery mont(modulus);
    nat b = mont.to_form(base);
    nat acc = b;
    for (int i = bit_length(exponent) - 2; i >= 0; --i) {
        mont.sqr(acc.data(), acc.data());
        if (test_bit(exponent, i)) mont.mul(acc.data(), acc.data(), b.data());
    }
    return mont.from_form(acc);
}

// x / 2 mod m for x < m, m odd: x is even, or x + m is.
void half_mod(nat& x, const nat& m) {
    size_t k = m.size();
    u64 carry = 0;
    if (x[0] & 1) {
        for (size_t i = 0; i < k; ++i) {
            u128 s = static_cast<u128>(x[i]) + m[i] + carry;
            x[i] = static_cast<u64>(s);
            carry = static_cast<u64>(s >> 64);
        }
    }
    for (size_t i = 0; i < k; ++i) x[i] = (x[i] >> 1) | (i + 1 < k ? x[i + 1] << 63 : carry << 63);
}

// x = x - y mod m for x, y < m (k limbs each).
void sub_mod(nat& x, const nat& y, const nat& m) {
    size_t k = m.size();
    if (sub_limbs(x.data(), x.data(), y.data(), k)) {
        u64 carry = 0;
        for (size_t i = 0; i < k; ++i) {
            u128 s = static_cast<u128>(x[i]) + m[i] + carry;
            x[i] = static_cast<u64>(s);
            carry = static_cast<u64>(s >> 64);
        }
    }
}

bool is_zero_fixed(const nat& a) {
    for (u64 w : a) {
        if (w != 0) return false;
    }
    return true;
}

void shift_right_fixed(nat& a, int bits) {
    size_t k = a.size();
    for (size_t i = 0; i < k; ++i) a[i] = (a[i] >> bits) | (i + 1 < k ? a[i + 1] << (64 - bits) : 0);
}

void sub_fixed(nat& a, const nat& b) { sub_limbs(a.data(), a.data(), b.data(), a.size()); }

// The inverse of a modulo an odd m, for 0 < a < m, by binary inversion;
// empty when gcd(a, m) is not 1.  Not constant-time.
nat inverse_odd(const nat& a, const nat& m) {
    size_t k = m.size();
    nat u = a, v = m, x1(k, 0), x2(k, 0);
    u.resize(k, 0);
    x1[0] = 1;
    // x1 * a = u and x2 * a = v (mod m) throughout.
    while (!is_zero_fixed(u)) {
        while ((u[0] & 1) == 0) {
            int z = u[0] == 0 ? 63 : std::min(std::countr_zero(u[0]), 63);
            shift_right_fixed(u, z);
            for (int i = 0; i < z; ++i) half_mod(x1, m);
        }
        while ((v[0] & 1) == 0) {
            int z = v[0] == 0 ? 63 : std::min(std::countr_zero(v[0]), 63);
            shift_right_fixed(v, z);
            for (int i = 0; i < z; ++i) half_mod(x2, m);
        }
        if (compare(u.data(), k, v.data(), k) >= 0) {
            sub_fixed(u, v);
            sub_mod(x1, x2, m);
        } else {
            sub_fixed(v, u);
            sub_mod(x2, x1, m);
        }
    }
    trim(v);
    if (!(v.size() == 1 && v[0] == 1)) return nat();
    trim(x2);
    return x2;
}

}  // namespace

bigint bigint::make(uint8_t sign, str magnitude) {
    bigint r;
    r.sign_ = magnitude.empty() ? 0 : sign;
    r.magnitude_ = std::move(magnitude);
    return r;
}

bigint::bigint(int value) : sign_(value < 0 ? 1 : 0) {
    uint32_t a = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    if (a != 0) magnitude_ = str(&a, 4);
}

bigint::bigint(const uint32_t (&words)[9]) : sign_(0) {
    int n = 9;
    while (n > 0 && words[n - 1] == 0) --n;
    if (n > 0) magnitude_ = str(words, 4 * n);
}

bigint bigint::from_bytes(const str& bytes) {
    int n = bytes.length();
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.c_str());
    int start = 0;
    while (start < n && p[start] == 0) ++start;
    int len = n - start;
    if (len == 0) return bigint();
    int padded = (len + 3) / 4 * 4;
    str mag(nullptr, padded);
    auto* o = reinterpret_cast<uint8_t*>(mag.c_str_writable());
    memset(o, 0, static_cast<size_t>(padded));
    for (int i = 0; i < len; ++i) o[i] = p[n - 1 - i];
    return make(0, std::move(mag));
}

str bigint::to_bytes(int min_length) const {
    int n = magnitude_.length();
    const auto* p = reinterpret_cast<const uint8_t*>(magnitude_.c_str());
    int top = n;
    while (top > 0 && p[top - 1] == 0) --top;
    int len = top > min_length ? top : min_length;
    if (len <= 0) return str();
    str out(nullptr, len);
    auto* o = reinterpret_cast<uint8_t*>(out.c_str_writable());
    memset(o, 0, static_cast<size_t>(len));
    for (int i = 0; i < top; ++i) o[len - 1 - i] = p[i];
    return out;
}

int bigint::bit_length() const {
    int k = word_count();
    if (k == 0) return 0;
    return (k - 1) * 32 + 32 - std::countl_zero(word(k - 1));
}

uint32_t bigint::word(int i) const {
    if (i < 0 || i >= word_count()) return 0;
    uint32_t w;
    memcpy(&w, magnitude_.c_str() + 4 * i, 4);
    return w;
}

bool bigint::bit(int i) const {
    if (i < 0) return false;
    return ((word(i / 32) >> (i % 32)) & 1) != 0;
}

bool bigint::operator==(int n) const {
    if (n == 0) return is_zero();
    if (word_count() != 1) return false;
    if (n > 0) return sign_ == 0 && word(0) == static_cast<uint32_t>(n);
    return sign_ != 0 && word(0) == 0u - static_cast<uint32_t>(n);
}

int bigint::compare_magnitude(const bigint& a, const bigint& b) {
    int ka = a.word_count(), kb = b.word_count();
    if (ka != kb) return ka < kb ? -1 : 1;
    for (int i = ka; i-- > 0;) {
        uint32_t x = a.word(i), y = b.word(i);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

int bigint::compare(const bigint& a, const bigint& b) {
    if (a.sign_ != b.sign_) return a.sign_ ? -1 : 1;
    int c = compare_magnitude(a, b);
    return a.sign_ ? -c : c;
}

bigint operator+(const bigint& a, const bigint& b) {
    if (a.sign_ == b.sign_) return bigint::make(a.sign_, store(add(load(a.magnitude_), load(b.magnitude_))));
    int c = bigint::compare_magnitude(a, b);
    if (c == 0) return bigint();
    const bigint& big = c > 0 ? a : b;
    const bigint& small = c > 0 ? b : a;
    return bigint::make(big.sign_, store(sub(load(big.magnitude_), load(small.magnitude_))));
}

bigint operator-(const bigint& a, const bigint& b) { return a + (-b); }

bigint operator*(const bigint& a, const bigint& b) {
    return bigint::make(a.sign_ ^ b.sign_, store(mul(load(a.magnitude_), load(b.magnitude_))));
}

bigint operator/(const bigint& a, const bigint& b) {
    if (b.is_zero()) return bigint();
    nat q;
    divide(load(a.magnitude_), load(b.magnitude_), &q, nullptr);
    return bigint::make(a.sign_ ^ b.sign_, store(q));
}

bigint operator%(const bigint& a, const bigint& b) {
    if (b.is_zero()) return bigint();
    nat bm = load(b.magnitude_);
    nat r = mod(load(a.magnitude_), bm);
    if (r.empty() || a.sign_ == b.sign_) return bigint::make(0, store(r));
    return bigint::make(0, store(sub(bm, r)));
}

bigint bigint::operator<<(int bits) const {
    if (bits <= 0) return *this;
    return make(sign_, store(shift_left(load(magnitude_), bits)));
}

bigint bigint::operator>>(int bits) const {
    if (bits <= 0) return *this;
    return make(sign_, store(shift_right(load(magnitude_), bits)));
}

bigint bigint::abs() const { return make(0, magnitude_); }

bigint bigint::operator-() const { return make(sign_ ^ 1, magnitude_); }

bigint bigint::barrett_reduce(const bigint& x, const bigint& m, const bigint& mu) {
    int k = m.word_count();
    if (k == 0) return bigint();
    nat xn = load(x.magnitude_), mn = load(m.magnitude_);
    nat q3 = shift_right(mul(shift_right(xn, 32 * (k - 1)), load(mu.magnitude_)), 32 * (k + 1));
    nat top(1, 1);
    nat bk1 = shift_left(top, 32 * (k + 1));  // b^(k+1)
    nat r1 = mod(xn, bk1);
    nat r2 = mod(mul(q3, mn), bk1);
    nat r = ::compare(r1, r2) >= 0 ? sub(r1, r2) : sub(add(r1, bk1), r2);
    while (::compare(r, mn) >= 0) r = sub(r, mn);
    return make(0, store(r));
}

namespace {

bigint pow_even(const bigint& base, const nat& exponent, const bigint& modulus) {
    int k = modulus.word_count();
    bigint mu = (bigint(1) << (64 * k)) / modulus;
    bigint result(1);
    bigint b = base % modulus;
    int bits = bit_length(exponent);
    for (int i = 0; i < bits; ++i) {
        if (test_bit(exponent, i)) result = bigint::barrett_reduce(result * b, modulus, mu);
        if (i + 1 < bits) b = bigint::barrett_reduce(b * b, modulus, mu);
    }
    return result;
}

}  // namespace

bigint bigint::pow_mod_impl(const bigint& base, const bigint& exponent, const bigint& modulus, bool secret) {
    bigint m = modulus.abs();
    if (m.is_zero() || m == 1) return bigint();
    nat e = load(exponent.magnitude_);
    if (e.empty()) return bigint(1);
    if (m.is_even()) return pow_even(base, e, m);
    nat b = load((base % m).magnitude_);
    nat mn = load(m.magnitude_);
    return make(0, store(secret ? pow_odd_fixed(b, e, mn) : pow_odd_public(b, e, mn)));
}

bigint bigint::pow_mod(const bigint& base, const bigint& exponent, const bigint& modulus) {
    return pow_mod_impl(base, exponent, modulus, true);
}

bigint bigint::pow_mod_public(const bigint& base, const bigint& exponent, const bigint& modulus) {
    return pow_mod_impl(base, exponent, modulus, false);
}

bigint bigint::inverse_mod(const bigint& a, const bigint& m) {
    if (m.sign_ != 0 || m.is_zero() || a.is_zero()) return bigint();
    nat mn = load(m.magnitude_);
    nat x = mod(load(a.magnitude_), mn);
    if (x.empty()) return bigint();
    nat inv;
    if (mn[0] & 1) {
        inv = inverse_odd(x, mn);
    } else if (x[0] & 1) {
        // m even, x odd: from y = m^-1 mod x, m*y = 1 + x*t, so x * (m - t) = 1
        // (mod m) with t = (m*y - 1) / x.
        if (x.size() == 1 && x[0] == 1) {
            inv = x;
        } else {
            nat y = inverse_odd(mod(mn, x), x);
            if (!y.empty()) {
                nat t;
                divide(sub(mul(mn, y), nat(1, 1)), x, &t, nullptr);
                inv = sub(mn, t);
            }
        }
    }
    if (inv.empty()) return bigint();
    return make(a.sign_, store(inv));
}

namespace {
no_destroy<bigint> zero_storage;
no_destroy<bigint> one_storage(1);
}  // namespace

const bigint& bigint_zero = zero_storage.value;
const bigint& bigint_one = one_storage.value;
