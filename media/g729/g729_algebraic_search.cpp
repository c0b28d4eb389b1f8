// The encoder's algebraic (fixed) codebook search (g729_encoder.h): four
// signed pulses on the interleaved tracks {0, 5, ..., 35}, {1, 6, ...},
// {2, 7, ...} and {3, 8, ...} u {4, 9, ...}, chosen by the standard's fast
// depth-first search over the correlation matrix of the impulse response.
#include <cstring>

#include "media/g729/g729_arith.h"
#include "media/g729/g729_encoder.h"
#include "media/g729/g729_state.h"

using namespace g729_arith;

namespace {

constexpr int positions = 8;  // per track
constexpr int16_t half = 16384, quarter = 8192, eighth = 4096, sixteenth = 2048;

// The correlations of the impulse response: rr[p][q] = the sum of
// h[n - p] h[n - q] over the subframe (high half), both halves of the
// symmetric matrix filled so that the search reads rows directly.  (The
// standard keeps only the 616 entries the search reads, at the cost of index
// arithmetic on every read.)
using correlations = int16_t[g729_subframe_samples][g729_subframe_samples];

// The correlation matrix of h, scaled for precision: halved when the high
// half of its energy exceeds 32000, else shifted left by half its
// normalisation.  Each diagonal is summed once, cumulatively, from the end
// of the subframe.
void correlate(const int16_t* H, correlations& rr) {
    uint32_t energy = 0;
    for (int i = 0; i < g729_subframe_samples; ++i) energy += static_cast<uint32_t>(H[i] * H[i]);
    auto e = static_cast<int32_t>(energy * 2);
    int16_t h[g729_subframe_samples];
    if (extract_h(e) > 32000) {
        for (int i = 0; i < g729_subframe_samples; ++i) h[i] = static_cast<int16_t>(H[i] >> 1);
    } else {
        int k = norm_l(e) >> 1;
        for (int i = 0; i < g729_subframe_samples; ++i) h[i] = shl(H[i], k);
    }
    for (int d = 0; d < g729_subframe_samples; ++d) {
        // rr(p, p + d) = sum over k = 0 ... 39 - (p + d) of h[k] h[k + d].
        uint32_t s = 0;
        for (int m = 0; m + d < g729_subframe_samples; ++m) {
            s += static_cast<uint32_t>(h[m] * h[m + d]);
            int q = g729_subframe_samples - 1 - m, p = q - d;
            rr[p][q] = rr[q][p] = extract_h(static_cast<int32_t>(s * 2));
        }
    }
}

// Whether candidate (sq2, alp2) beats the best (sq, alp): sq2 / alp2 > sq /
// alp, cross-multiplied.
bool better(int16_t sq2, int16_t alp2, int16_t sq, int16_t alp) { return L_msu(L_mult(alp, sq2), sq, alp2) > 0; }

// The position with the greatest dn on the track starting at `first`,
// other than `excluded`; the first of equal ones.
int largest_on_track(const int16_t* dn, int first, int excluded) {
    int16_t max = -1;
    int best = first;
    for (int j = first; j < g729_subframe_samples; j += 5)
        if (dn[j] > max && j != excluded) {
            max = dn[j];
            best = j;
        }
    return best;
}

struct pulse_search {
    const int16_t* dn;
    const correlations& rr;

    // Phase A: a pulse on track ta (one of its two largest dn positions)
    // and one on track tb; the pair with the best criterion.
    void first_pair(int ta, int tb, int& i0, int& i1, int16_t& ps, int16_t& alp) {
        int16_t sq = -1;
        alp = 1;
        ps = 0;
        i0 = ta;
        i1 = tb;
        int previous = -1;
        for (int start = 0; start < 2; ++start) {
            int a = largest_on_track(dn, ta, previous);
            previous = a;
            int16_t ps1 = dn[a];
            int32_t alp1 = L_mult(rr[a][a], quarter);
            for (int b = tb; b < g729_subframe_samples; b += 5) {
                int16_t ps2 = add(ps1, dn[b]);
                int32_t alp2 = L_mac(L_mac(alp1, rr[a][b], half), rr[b][b], quarter);
                int16_t sq2 = mult(ps2, ps2);
                int16_t alp_16 = round(alp2);
                if (better(sq2, alp_16, sq, alp)) {
                    sq = sq2;
                    ps = ps2;
                    alp = alp_16;
                    i0 = a;
                    i1 = b;
                }
            }
        }
    }

    // Phase B: with pulses i0 and i1 fixed, the best pair on tracks tc and
    // td; gives the criterion as (sq, alp).
    void second_pair(int i0, int i1, int16_t ps0, int16_t alp_in, int tc, int td, int& i2, int& i3, int16_t& sq,
                     int16_t& alp) {
        int32_t alp0 = L_mult(alp_in, quarter);
        sq = -1;
        alp = 1;
        i2 = tc;
        i3 = td;
        int16_t rrv[positions];
        for (int k = 0, c = td; c < g729_subframe_samples; ++k, c += 5)
            rrv[k] = round(L_mac(L_mac(L_mult(rr[i0][c], quarter), rr[i1][c], quarter), rr[c][c], eighth));
        for (int a = tc; a < g729_subframe_samples; a += 5) {
            int16_t ps1 = add(ps0, dn[a]);
            int32_t alp1 = L_mac(L_mac(L_mac(alp0, rr[i0][a], eighth), rr[i1][a], eighth), rr[a][a], sixteenth);
            for (int k = 0, b = td; b < g729_subframe_samples; ++k, b += 5) {
                int16_t ps2 = add(ps1, dn[b]);
                int32_t alp2 = L_mac(L_mac(alp1, rr[a][b], eighth), rrv[k], half);
                int16_t sq2 = mult(ps2, ps2);
                int16_t alp_16 = round(alp2);
                if (better(sq2, alp_16, sq, alp)) {
                    sq = sq2;
                    alp = alp_16;
                    i2 = a;
                    i3 = b;
                }
            }
        }
    }
};

}  // namespace

int g729_algebraic_search(const int16_t* xn, int16_t* h, int T0, int16_t sharp, int16_t* code, int16_t* y2,
                          int16_t& signs) {
    // The fixed pitch contribution of the sharpening enters h (and later
    // the code vector).
    int16_t sharp2 = low16(sharp * 2);
    for (int i = T0; i < g729_subframe_samples; ++i) h[i] = add(h[i], mult(h[i - T0], sharp2));

    correlations rr;
    correlate(h, rr);
    int16_t dn[g729_subframe_samples];
    g729_target_correlation(h, xn, dn);

    // Signs: each position takes the sign of its correlation; dn becomes its
    // magnitude and the correlations of two positions of unlike sign are
    // negated.
    bool negative[g729_subframe_samples];
    int16_t sign[g729_subframe_samples];
    for (int i = 0; i < g729_subframe_samples; ++i) {
        negative[i] = dn[i] < 0;
        sign[i] = negative[i] ? -1 : 1;
        if (negative[i]) dn[i] = negate(dn[i]);
    }
    for (int p = 0; p < g729_subframe_samples; ++p)
        for (int q = 0; q < g729_subframe_samples; ++q) rr[p][q] = low16(rr[p][q] * sign[p] * sign[q]);

    pulse_search search{dn, rr};
    int16_t psk = -1, alpk = 1;
    int ip[4] = {0, 1, 2, 3};
    for (int track = 3; track <= 4; ++track) {
        int i0, i1, i2, i3;
        int16_t ps, alp, sq;
        // Pulses on track 2 and the fourth track first, then on 0 and 1.
        search.first_pair(2, track, i0, i1, ps, alp);
        search.second_pair(i0, i1, ps, alp, 0, 1, i2, i3, sq, alp);
        if (better(sq, alp, psk, alpk)) {
            psk = sq;
            alpk = alp;
            ip[0] = i2;
            ip[1] = i3;
            ip[2] = i0;
            ip[3] = i1;
        }
        // Pulses on the fourth track and 0 first, then on 1 and 2.
        search.first_pair(track, 0, i0, i1, ps, alp);
        search.second_pair(i0, i1, ps, alp, 1, 2, i2, i3, sq, alp);
        if (better(sq, alp, psk, alpk)) {
            psk = sq;
            alpk = alp;
            ip[0] = i1;
            ip[1] = i2;
            ip[2] = i3;
            ip[3] = i0;
        }
    }

    memset(code, 0, sizeof(int16_t) * g729_subframe_samples);
    memset(y2, 0, sizeof(int16_t) * g729_subframe_samples);
    signs = 0;
    for (int k = 0; k < 4; ++k) {
        int p = ip[k];
        bool positive = !negative[p];
        code[p] = positive ? 8191 : -8192;
        if (positive) signs = static_cast<int16_t>(signs | (1 << k));
        for (int i = p, j = 0; i < g729_subframe_samples; ++i, ++j)
            y2[i] = positive ? add(y2[i], h[j]) : sub(y2[i], h[j]);
    }
    for (int i = T0; i < g729_subframe_samples; ++i) code[i] = add(code[i], mult(code[i - T0], sharp2));
    return ip[0] / 5 + 8 * (ip[1] / 5) + 64 * (ip[2] / 5) + 512 * (2 * (ip[3] / 5) + ip[3] % 5 - 3);
}
