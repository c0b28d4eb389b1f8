// LSP and LSF conversions, the LP filter of a set of LSPs, and the MA
// prediction of the LSF quantiser (g729_routines.h).
#include "media/g729/g729_arith.h"
#include "media/g729/g729_routines.h"
#include "media/g729/g729_state.h"
#include "media/g729/g729_tables.h"

using namespace g729_arith;

namespace {

// The coefficients f[0 .. 5] (Q24) of the polynomial whose roots are the
// five LSPs lsp[0], lsp[2], ..., lsp[8].
void lsp_polynomial(const int16_t* lsp, int32_t* f) {
    f[0] = 1 << 24;
    f[1] = -1024 * lsp[0];
    for (int i = 2; i <= 5; ++i) {
        int16_t q = lsp[2 * (i - 1)];
        // The product of the factors so far is symmetric about index i - 1, so its coefficient i
        // equals coefficient i - 2.
        f[i] = f[i - 2];
        // Multiplies by 1 - 2q z^-1 + z^-2 in place; p runs downwards so that f[p - 1] and f[p -
        // 2] still hold the previous product.
        for (int p = i; p >= 2; --p) {
            int16_t hi, lo;
            L_Extract(f[p - 1], hi, lo);
            f[p] = wsub(wadd(f[p], f[p - 2]), wshl(Mpy_32_16(hi, lo, q), 1));
        }
        f[1] = wsub(f[1], 1024 * q);
    }
}

// Orders and spaces the quantised LSFs so that the LP filter is stable.
void stabilise(int16_t* lspq) {
    constexpr int16_t lowest = 40, highest = 25681, spacing = 321;
    // One pass of swaps carries the largest value to the top but need not sort fully: 300, 200,
    // 100 becomes 200, 100, 300. The spacing pass below then forces rising order, here 200, 521,
    // 842.
    for (int j = 0; j < g729_order - 1; ++j) {
        if (lspq[j + 1] < lspq[j]) {
            int16_t t = lspq[j + 1];
            lspq[j + 1] = lspq[j];
            lspq[j] = t;
        }
    }
    if (lspq[0] < lowest) lspq[0] = lowest;
    for (int j = 0; j < g729_order - 1; ++j)
        if (lspq[j + 1] - lspq[j] < spacing) lspq[j + 1] = add(lspq[j], spacing);
    if (lspq[g729_order - 1] > highest) lspq[g729_order - 1] = highest;
}

}  // namespace

// Moves a pair closer than gap apart by half the shortfall each, keeping its sum: with gap 10, 100
// and 104 become 97 and 107. An odd shortfall rounds down and leaves the pair one short.
void g729_lsp_expand(int16_t* buf, int16_t gap) {
    for (int j = 1; j < g729_order; ++j) {
        int16_t tmp = static_cast<int16_t>(add(sub(buf[j - 1], buf[j]), gap) >> 1);
        if (tmp > 0) {
            buf[j - 1] = sub(buf[j - 1], tmp);
            buf[j] = add(buf[j], tmp);
        }
    }
}

void g729_lsf_to_lsp(const int16_t* lsf, int16_t* lsp) {
    for (int i = 0; i < g729_order; ++i) {
        // freq = lsf / (2 pi) in Q16: 64 table steps of 256 over 0 ... pi.
        int freq = (lsf[i] * 20861) >> 15;
        int ind = freq >> 8;
        // An LSF of pi (25736) gives freq 16384 and so index 64, one past the last step.
        if (ind > 63) ind = 63;
        if (ind < 0) ind = 0;
        int offset = freq & 0xff;
        lsp[i] = add(g729_table2[ind], static_cast<int16_t>((g729_slope_cos[ind] * offset) >> 12));
    }
}

void g729_lsp_to_az(const int16_t* lsp, int16_t* a) {
    int32_t f1[6], f2[6];
    lsp_polynomial(lsp, f1);
    lsp_polynomial(lsp + 1, f2);
    // Restores the trivial roots, factors 1 + z^-1 and 1 - z^-1, going downwards so each step
    // reads an unmodified neighbour.
    for (int i = 5; i > 0; --i) {
        f1[i] = wadd(f1[i], f1[i - 1]);
        f2[i] = wsub(f2[i], f2[i - 1]);
    }
    a[0] = 4096;
    for (int i = 1; i <= 5; ++i) {
        // The shift of 13 takes Q24 to Q12 and halves the sum; f1 being symmetric and f2
        // antisymmetric, their difference gives the mirrored coefficient.
        a[i] = extract_l(L_shr_r(wadd(f1[i], f2[i]), 13));
        a[11 - i] = extract_l(L_shr_r(wsub(f1[i], f2[i]), 13));
    }
}

void g729_interpolate_lpc(const int16_t* lsp_old, const int16_t* lsp_new, int16_t* Az) {
    int16_t lsp[g729_order];
    for (int i = 0; i < g729_order; ++i)
        lsp[i] = add(static_cast<int16_t>(lsp_new[i] >> 1), static_cast<int16_t>(lsp_old[i] >> 1));
    g729_lsp_to_az(lsp, Az);
    g729_lsp_to_az(lsp_new, Az + g729_order + 1);
}

// Inverts the prediction of g729_lsp_get_quant: subtracts the part due to the four past vectors,
// then divides by fg_sum through its Q12 inverse (4096 leaves t unchanged).
void g729_lsp_prev_extract(const int16_t* lsp, int16_t* lsp_ele, g729_rows fg, g729_rows freq_prev,
                           const int16_t* fg_sum_inv) {
    for (int j = 0; j < g729_order; ++j) {
        int32_t L = L_deposit_h(lsp[j]);
        for (int k = 0; k < 4; ++k) L = L_msu(L, freq_prev[k][j], fg[k][j]);
        int16_t t = extract_h(L);
        lsp_ele[j] = extract_h(wshl(t * fg_sum_inv[j], 4));
    }
}

void g729_lsp_prev_update(const int16_t* lsp_ele, g729_rows_out freq_prev) {
    for (int k = 3; k > 0; --k)
        for (int j = 0; j < g729_order; ++j) freq_prev[k][j] = freq_prev[k - 1][j];
    for (int j = 0; j < g729_order; ++j) freq_prev[0][j] = lsp_ele[j];
}

void g729_lsp_get_quant(g729_rows lspcb1, g729_rows lspcb2, int code0, int code1, int code2, g729_rows fg,
                        g729_rows_out freq_prev, int16_t* lspq, const int16_t* fg_sum) {
    int16_t buf[g729_order];
    for (int j = 0; j < 5; ++j) buf[j] = add(lspcb1[code0][j], lspcb2[code1][j]);
    for (int j = 5; j < g729_order; ++j) buf[j] = add(lspcb1[code0][j], lspcb2[code2][j]);
    g729_lsp_expand(buf, 10);
    g729_lsp_expand(buf, 5);
    for (int j = 0; j < g729_order; ++j) {
        uint32_t s = static_cast<uint32_t>(fg_sum[j] * buf[j]);
        for (int k = 0; k < 4; ++k) s += static_cast<uint32_t>(fg[k][j] * freq_prev[k][j]);
        lspq[j] = low16(static_cast<int32_t>(s) >> 15);
    }
    // Must follow the prediction, which needs the old rows. The history takes the codebook vector
    // buf, not the predicted lspq, so stabilise does not affect later frames.
    g729_lsp_prev_update(buf, freq_prev);
    stabilise(lspq);
}
