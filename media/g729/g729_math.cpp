// Power, logarithm and inverse square root by table, and the code-gain
// predictor built on them (g729_routines.h).
#include "media/g729/g729_arith.h"
#include "media/g729/g729_routines.h"
#include "media/g729/g729_tables.h"

using namespace g729_arith;

namespace {

// Linear interpolation between table[i] and table[i + 1] at a (Q15), as the
// long table[i] << 16 minus the step.
int32_t interpolate(const int16_t* table, int i, int16_t a) {
    return L_msu(L_deposit_h(table[i]), sub(table[i], table[i + 1]), a);
}

}  // namespace

int32_t g729_pow2(int16_t exponent, int16_t fraction) {
    int i = fraction >> 10;
    auto a = static_cast<int16_t>((fraction & 0x3ff) << 5);
    return L_shr_r(interpolate(g729_tabpow, i, a), 30 - exponent);
}

void g729_log2(int32_t L, int16_t& exponent, int16_t& fraction) {
    if (L <= 0) {
        exponent = 0;
        fraction = 0;
        return;
    }
    int16_t n = norm_l(L);
    L <<= n;
    exponent = static_cast<int16_t>(30 - n);
    int i = (L >> 25) - 32;
    auto a = static_cast<int16_t>((L >> 10) & 0x7fff);
    fraction = extract_h(interpolate(g729_tablog, i, a));
}

int32_t g729_inv_sqrt(int32_t L) {
    if (L <= 0) return 0x3fffffff;
    int16_t n = norm_l(L);
    L <<= n;
    int e = 30 - n;
    if ((e & 1) == 0) L >>= 1;
    e = (e >> 1) + 1;
    int i = (L >> 25) - 16;
    auto a = static_cast<int16_t>((L >> 10) & 0x7fff);
    return interpolate(g729_tabsqr, i, a) >> e;
}

void g729_gain_predict(const int16_t* past_qua_en, const int16_t* code, int n, int16_t& gcode0, int16_t& exp_gcode0) {
    uint32_t energy = 0;
    for (int i = 0; i < n; ++i) energy += static_cast<uint32_t>(code[i] * code[i]);
    int16_t e, f;
    g729_log2(wshl(static_cast<int32_t>(energy), 1), e, f);
    // Mean energy of the code vector in dB (Q14): -3.0103 * log2 + 127.314.
    int32_t L = L_mac(Mpy_32_16(e, f, -24660), 32588, 32);
    L = wshl(L, 10);
    for (int i = 0; i < 4; ++i) L = L_mac(L, g729_pred[i], past_qua_en[i]);
    gcode0 = extract_h(L);
    // From dB to the linear gain: 10^(x / 20) = 2^(x * 0.166).
    L = L_mult(gcode0, 5439) >> 8;
    int16_t e2, f2;
    L_Extract(L, e2, f2);
    gcode0 = extract_l(g729_pow2(14, f2));
    exp_gcode0 = sub(14, e2);
}

void g729_gain_update(int16_t* past_qua_en, int32_t L_gbk12) {
    for (int i = 3; i > 0; --i) past_qua_en[i] = past_qua_en[i - 1];
    int16_t e, f;
    g729_log2(L_gbk12, e, f);
    // 20 * log10 of the correction (Q10) from its log2.
    int16_t tmp = low16((e - 13) * 8192 + (f >> 2));
    past_qua_en[0] = mult(tmp, 24660);
}
