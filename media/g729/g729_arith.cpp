// The saturating operators of the G.729A arithmetic and the fractional
// division; the plain operators are inline in g729_arith.h.
#include "media/g729/g729_arith.h"

constinit thread_local bool g729_overflow = false;

namespace g729_arith {

int32_t L_shl_saturating(int32_t L, int n) {
    for (; n > 0; --n) {
        if (L > 0x3fffffff) {
            g729_overflow = true;
            return max_32;
        }
        if (L < -0x40000000) {
            g729_overflow = true;
            return min_32;
        }
        L *= 2;
    }
    return L;
}

int16_t shl(int16_t a, int n) {
    if (n < 0) return shr(a, -n);
    if (a == 0) return 0;
    int32_t r = n > 15 ? (a > 0 ? INT32_MAX : INT32_MIN) : a * (1 << n);
    if (r > INT16_MAX || r < INT16_MIN) {
        g729_overflow = true;
        return a > 0 ? INT16_MAX : INT16_MIN;
    }
    return static_cast<int16_t>(r);
}

int32_t Div_32(int32_t L_num, int16_t denom_hi, int16_t denom_lo) {
    // 1 / denom by one Newton step from a 15-bit first guess, then times num.
    int16_t approx = div_s(0x3fff, denom_hi);
    int32_t L = Mpy_32_16(denom_hi, denom_lo, approx);
    L = L_sub(max_32, L);
    int16_t hi, lo;
    L_Extract(L, hi, lo);
    L = Mpy_32_16(hi, lo, approx);
    L_Extract(L, hi, lo);
    int16_t n_hi, n_lo;
    L_Extract(L_num, n_hi, n_lo);
    return L_shl(Mpy_32(n_hi, n_lo, hi, lo), 2);
}

}  // namespace g729_arith
