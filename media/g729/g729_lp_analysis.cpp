// The encoder's LP analysis (g729_encoder.h): windowed autocorrelation, lag
// window, Levinson-Durbin recursion and the conversion of A(z) to LSPs by a
// root search on the Chebyshev form of its sum and difference polynomials.
#include <cstring>

#include "media/g729/g729_arith.h"
#include "media/g729/g729_encoder.h"
#include "media/g729/g729_state.h"
#include "media/g729/g729_tables.h"

using namespace g729_arith;

namespace {

constexpr int window = g729_speech_length;
constexpr int grid_intervals = 50;

// |L| with wrap-around (the magnitude of -2^31 stays -2^31).
int32_t abs_wrapped(int32_t L) { return L < 0 ? wsub(0, L) : L; }

// 1 - K^2 (Q31) of a reflection coefficient (hi, lo), as (hi, lo).
void one_minus_square(int16_t k_hi, int16_t k_lo, int16_t& hi, int16_t& lo) {
    int32_t t = abs_wrapped(Mpy_32(k_hi, k_lo, k_hi, k_lo));
    L_Extract(wsub(max_32, t), hi, lo);
}

// The Chebyshev series of a fifth-order polynomial f (Q11) at x (Q15):
// the high half of its Q24 value shifted left by 6 with saturation (Q14).
int16_t chebyshev(int16_t x, const int16_t* f) {
    int16_t b2_h = 256, b2_l = 0, b1_h, b1_l, b0_h, b0_l;
    int32_t t = L_mac(L_mult(x, 512), f[1], 4096);
    L_Extract(t, b1_h, b1_l);
    for (int i = 2; i < 5; ++i) {
        t = wshl(Mpy_32_16(b1_h, b1_l, x), 1);
        t = L_msu(L_mac(t, b2_h, -32768), b2_l, 1);
        t = L_mac(t, f[i], 4096);
        L_Extract(t, b0_h, b0_l);
        b2_h = b1_h;
        b2_l = b1_l;
        b1_h = b0_h;
        b1_l = b0_l;
    }
    t = Mpy_32_16(b1_h, b1_l, x);
    t = L_msu(L_mac(t, b2_h, -32768), b2_l, 1);
    t = L_mac(t, f[5], 2048);
    return extract_h(L_shr(t, -6));
}

// A reflection coefficient (high half, Q15) of magnitude above 32750 makes
// the filter unstable (with the lag window this happens only for degenerate
// correlations).
bool unstable(int16_t k) { return k > 32750 || k < -32750; }

// The frame keeps the last stable filter and its reflection coefficients.
void keep_last_stable(int16_t* A, int16_t* rc) {
    const g729_state& st = *g729_current_state;
    memcpy(A, st.old_A, sizeof st.old_A);
    rc[0] = st.old_rc[0];
    rc[1] = st.old_rc[1];
}

}  // namespace

void g729_autocorrelation(const int16_t* x, int16_t* r_h, int16_t* r_l) {
    int16_t y[window];
    for (int i = 0; i < window; ++i) y[i] = mult_r(x[i], g729_hamwindow[i]);
    // The energy overflows 32 bits exactly when its running sum (from 1)
    // would turn negative; then the window is scaled down by 4 and summed
    // again.
    int64_t energy;
    for (;;) {
        energy = 1;
        for (int i = 0; i < window; ++i) energy += 2 * int64_t{y[i] * y[i]};
        if (energy <= max_32) break;
        for (int i = 0; i < window; ++i) y[i] = static_cast<int16_t>(y[i] >> 2);
    }
    int16_t norm = norm_l(static_cast<int32_t>(energy));
    L_Extract(wshl(static_cast<int32_t>(energy), norm), r_h[0], r_l[0]);
    for (int k = 1; k <= g729_order; ++k) {
        uint32_t s = 0;
        for (int j = 0; j < window - k; ++j) s += static_cast<uint32_t>(y[j] * y[j + k]);
        L_Extract(wshl(static_cast<int32_t>(s * 2), norm), r_h[k], r_l[k]);
    }
}

void g729_lag_window(int16_t* r_h, int16_t* r_l) {
    for (int i = 1; i <= g729_order; ++i)
        L_Extract(Mpy_32(r_h[i], r_l[i], g729_lag_h[i - 1], g729_lag_l[i - 1]), r_h[i], r_l[i]);
}

void g729_levinson(const int16_t* Rh, const int16_t* Rl, int16_t* A, int16_t* rc) {
    g729_state& st = *g729_current_state;
    int16_t Ah[g729_order + 1], Al[g729_order + 1], Anh[g729_order + 1], Anl[g729_order + 1];
    int16_t Kh, Kl, hi, lo, alp_h, alp_l;

    // K = A[1] = -R[1] / R[0].
    int32_t t1 = L_Comp(Rh[1], Rl[1]);
    int32_t t0 = Div_32(abs_wrapped(t1), Rh[0], Rl[0]);
    if (t1 > 0) t0 = wsub(0, t0);
    L_Extract(t0, Kh, Kl);
    rc[0] = Kh;
    if (unstable(Kh)) {
        keep_last_stable(A, rc);
        return;
    }
    L_Extract(t0 >> 4, Ah[1], Al[1]);
    // Alpha = R[0] (1 - K^2), normalised.
    one_minus_square(Kh, Kl, hi, lo);
    t0 = Mpy_32(Rh[0], Rl[0], hi, lo);
    int16_t alp_exp = norm_l(t0);
    L_Extract(wshl(t0, alp_exp), alp_h, alp_l);

    for (int i = 2; i <= g729_order; ++i) {
        // t0 = sum of R[j] A[i - j] over j = 1 ... i - 1, plus R[i].
        t0 = 0;
        for (int j = 1; j < i; ++j) t0 = wadd(t0, Mpy_32(Rh[j], Rl[j], Ah[i - j], Al[i - j]));
        t0 = wadd(wshl(t0, 4), L_Comp(Rh[i], Rl[i]));
        // K = -t0 / Alpha.  The denormalising shift saturates, so that a
        // coefficient of magnitude 1 or more shows as unstable below.
        int32_t t2 = Div_32(abs_wrapped(t0), alp_h, alp_l);
        if (t0 > 0) t2 = wsub(0, t2);
        t2 = L_shr(t2, -alp_exp);
        L_Extract(t2, Kh, Kl);
        rc[i - 1] = Kh;
        if (unstable(Kh)) {
            keep_last_stable(A, rc);
            return;
        }
        for (int j = 1; j < i; ++j)
            L_Extract(wadd(Mpy_32(Kh, Kl, Ah[i - j], Al[i - j]), L_Comp(Ah[j], Al[j])), Anh[j], Anl[j]);
        L_Extract(t2 >> 4, Anh[i], Anl[i]);
        // Alpha = Alpha (1 - K^2).
        one_minus_square(Kh, Kl, hi, lo);
        t0 = Mpy_32(alp_h, alp_l, hi, lo);
        int16_t n = norm_l(t0);
        L_Extract(wshl(t0, n), alp_h, alp_l);
        alp_exp = static_cast<int16_t>(alp_exp + n);
        for (int j = 1; j <= i; ++j) {
            Ah[j] = Anh[j];
            Al[j] = Anl[j];
        }
    }
    A[0] = 4096;
    for (int i = 1; i <= g729_order; ++i) A[i] = round(wshl(L_Comp(Ah[i], Al[i]), 1));
    memcpy(st.old_A, A, sizeof st.old_A);
    st.old_rc[0] = rc[0];
    st.old_rc[1] = rc[1];
}

void g729_az_to_lsp(const int16_t* a, int16_t* lsp, const int16_t* old_lsp) {
    // The sum and difference polynomials, each divided by its trivial root,
    // in Q11 (16-bit wrap-around).
    int16_t f1[6], f2[6];
    f1[0] = f2[0] = 2048;
    for (int i = 0; i < 5; ++i) {
        f1[i + 1] = low16(((a[i + 1] + a[g729_order - i]) >> 1) - f1[i]);
        f2[i + 1] = low16(((a[i + 1] - a[g729_order - i]) >> 1) + f2[i]);
    }
    // The roots alternate between the two polynomials from the top of the
    // grid (cos 0) down.
    int nf = 0;
    const int16_t* coef = f1;
    int16_t xlow = g729_grid[0];
    int16_t ylow = chebyshev(xlow, coef);
    for (int j = 1; nf < g729_order && j <= grid_intervals; ++j) {
        int16_t xhigh = xlow, yhigh = ylow;
        xlow = g729_grid[j];
        ylow = chebyshev(xlow, coef);
        // A root lies where the true product of the two values is 0 or less
        // (the operator L_mult would wrap -32768 * -32768 to -2^31 and see a
        // root between two saturated values of one sign).
        if (ylow * yhigh > 0) continue;
        // Two bisections, then linear interpolation.
        for (int b = 0; b < 2; ++b) {
            int16_t xmid = add(static_cast<int16_t>(xlow >> 1), static_cast<int16_t>(xhigh >> 1));
            int16_t ymid = chebyshev(xmid, coef);
            if (ylow * ymid <= 0) {
                yhigh = ymid;
                xhigh = xmid;
            } else {
                ylow = ymid;
                xlow = xmid;
            }
        }
        int16_t x = sub(xhigh, xlow), y = sub(yhigh, ylow), xint;
        if (y == 0) {
            xint = xlow;
        } else {
            int16_t sign = y;
            y = y < 0 ? negate(y) : y;
            int16_t e = norm_s(y);
            y = div_s(16383, shl(y, e));
            // (xhigh - xlow) / (yhigh - ylow) in Q11.
            y = extract_l(L_shr(L_mult(x, y), 20 - e));
            if (sign < 0) y = negate(y);
            xint = sub(xlow, extract_l(L_mult(ylow, y) >> 11));
        }
        lsp[nf++] = xint;
        xlow = xint;
        coef = coef == f1 ? f2 : f1;
        ylow = chebyshev(xlow, coef);
    }
    if (nf < g729_order) memcpy(lsp, old_lsp, sizeof(int16_t) * g729_order);
}
