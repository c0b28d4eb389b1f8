// The fixed-point operators of the G.729A codec (ITU-T G.729 and its
// basic-operator set), as this codec computes them.
//
// Words are 16-bit and longs 32-bit two's-complement values.  Unlike the
// standard's operators these do not saturate: a result keeps its low 16 or 32
// bits.  Only `shl` and `L_shr` with a negative count saturate, and they raise
// the overflow indication `g729_overflow`; the encoder reads it in the few
// steps that need it.  As long as no intermediate value leaves its range the
// results equal the standard's.
//
// Every operation that may leave its range is done on unsigned values, so the
// wrap-around is defined behaviour (the sanitizer build checks this).  Shift
// counts are clamped where the standard defines a result for them; callers
// pass no other counts.
//
// The overflow indication is per thread, so two channels coded on two
// threads cannot disturb each other.
#pragma once

#include <cstdint>

// The standard's overflow indication: set by a saturating `shl` or a
// saturating left shift of `L_shr`; cleared only by its readers.
extern constinit thread_local bool g729_overflow;

namespace g729_arith {

constexpr int32_t max_32 = INT32_MAX;
constexpr int32_t min_32 = INT32_MIN;

// Low 16 bits of a 32-bit value, as a word.
inline int16_t low16(int32_t v) { return static_cast<int16_t>(v); }
// 32-bit wrap-around sum, difference and left shift.
inline int32_t wadd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t wsub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t wshl(int32_t a, int n) { return static_cast<int32_t>(static_cast<uint32_t>(a) << n); }

inline int16_t add(int16_t a, int16_t b) { return low16(a + b); }
inline int16_t sub(int16_t a, int16_t b) { return low16(a - b); }
inline int16_t negate(int16_t a) { return low16(-a); }
inline int16_t mult(int16_t a, int16_t b) { return low16((a * b) >> 15); }
inline int16_t mult_r(int16_t a, int16_t b) { return low16((a * b + 0x4000) >> 15); }
inline int32_t L_mult(int16_t a, int16_t b) { return wshl(a * b, 1); }
inline int32_t L_mac(int32_t L, int16_t a, int16_t b) { return wadd(L, L_mult(a, b)); }
inline int32_t L_msu(int32_t L, int16_t a, int16_t b) { return wsub(L, L_mult(a, b)); }
inline int32_t L_add(int32_t L, int32_t M) { return wadd(L, M); }
inline int32_t L_sub(int32_t L, int32_t M) { return wsub(L, M); }
inline int16_t extract_h(int32_t L) { return static_cast<int16_t>(L >> 16); }
inline int16_t extract_l(int32_t L) { return static_cast<int16_t>(L); }
inline int32_t L_deposit_h(int16_t a) { return wshl(a, 16); }
inline int32_t L_deposit_l(int16_t a) { return a; }
inline int16_t round(int32_t L) { return static_cast<int16_t>(wadd(L, 0x8000) >> 16); }

// Arithmetic right shift by n >= 0 (0 or -1 by sign beyond 31).
inline int32_t L_shr_plain(int32_t L, int n) { return n > 31 ? (L < 0 ? -1 : 0) : L >> n; }

// Low 32 bits of L shifted left by n; a negative n shifts right.
inline int32_t L_shl(int32_t L, int n) {
    if (n < 0) return L_shr_plain(L, -n);
    return n > 31 ? 0 : wshl(L, n);
}

// Saturating left shift by n > 0 (the left half of L_shr).
int32_t L_shl_saturating(int32_t L, int n);

inline int32_t L_shr(int32_t L, int n) { return n < 0 ? L_shl_saturating(L, -n) : L_shr_plain(L, n); }

inline int32_t L_shr_r(int32_t L, int n) {
    if (n > 31) return 0;
    if (n <= 0) return L_shr(L, n);
    return wadd(L >> n, (L >> (n - 1)) & 1);
}

// Saturating left shift of a word; a negative n shifts right.
int16_t shl(int16_t a, int n);

inline int16_t shr(int16_t a, int n) {
    if (n < 0) return shl(a, -n);
    return static_cast<int16_t>(a >> (n > 15 ? 15 : n));
}

inline int16_t norm_s(int16_t a) {
    if (a == 0) return 0;
    if (a == -1) return 15;
    uint32_t v = static_cast<uint32_t>(a < 0 ? ~a : a);
    return static_cast<int16_t>(__builtin_clz(v) - 17);
}

inline int16_t norm_l(int32_t L) {
    if (L == 0) return 0;
    if (L == -1) return 31;
    uint32_t v = static_cast<uint32_t>(L < 0 ? ~L : L);
    return static_cast<int16_t>(__builtin_clz(v) - 1);
}

// (a * 32768) / b for 0 <= a <= b, b > 0; the codec's callers pass no other
// operands, but any other pair gives 0 (a <= 0 or b <= 0) or 32767 (a >= b)
// rather than a fault.
inline int16_t div_s(int16_t a, int16_t b) {
    if (a <= 0 || b <= 0) return 0;
    if (a >= b) return 32767;
    return static_cast<int16_t>((a << 15) / b);
}

// Double-precision values: L as (hi, lo) with lo in 0 ... 32767.
inline void L_Extract(int32_t L, int16_t& hi, int16_t& lo) {
    hi = static_cast<int16_t>(L >> 16);
    lo = low16((L >> 1) - (hi * 32768));
}
inline int32_t L_Comp(int16_t hi, int16_t lo) { return wadd(wshl(hi, 16), lo * 2); }
inline int32_t Mpy_32_16(int16_t hi, int16_t lo, int16_t n) { return wadd(L_mult(hi, n), wshl((lo * n) >> 15, 1)); }
inline int32_t Mpy_32(int16_t hi1, int16_t lo1, int16_t hi2, int16_t lo2) {
    return wadd(wadd(L_mult(hi1, hi2), wshl((hi1 * lo2) >> 15, 1)), wshl((lo1 * hi2) >> 15, 1));
}

// The standard's fractional division L_num / L_denom (0 < L_num < L_denom,
// L_denom normalised), L_denom given as (hi, lo); the result in Q31.
int32_t Div_32(int32_t L_num, int16_t denom_hi, int16_t denom_lo);

}  // namespace g729_arith
