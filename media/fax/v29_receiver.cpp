// The V.29 receiver (see v29_receiver.h).
#include "media/fax/v29_receiver.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/format.h"
#include "core/log.h"

namespace {

// Carries 8000 Hz samples through a chain of calls at falling rates: sample() filters and gauges
// power, half_symbol() runs 4800 times a second, symbol() 2400 times, and decide() passes bits to
// deliver_bit(). In symbol(), stage_ picks the work: 1 to 3 follow the alternating segment, 4 and
// 5 the known sequence, 6 the scrambled ones, 0 is data, 7 idles after a failure. The timing,
// carrier and equaliser loops act backwards, changing state that later samples use. A carrier loss
// or a restart leads through start() back to stage 1.
constexpr int taps = 27;
constexpr int phases = 48;
constexpr int equaliser_taps = 31;

// The low three bits of an index are the phase in eighths of a turn and bit 3 marks the larger
// amplitude, so a phase change is a difference of indices modulo 8. decide() relies on this order:
// point 11 is point 3 further out.
const v29_complex constellation[16] = {
    {3, 0}, {1, 1}, {0, 3}, {-1, 1}, {-3, 0}, {-1, -1}, {0, -3}, {1, -1},
    {5, 0}, {3, 3}, {0, 5}, {-3, 3}, {-5, 0}, {-3, -3}, {0, -5}, {3, -3},
};
// The two points of the training segment per rate, by training pair.
const int training_points[6] = {0, 11, 0, 3, 0, 2};
const int eight_phase_bits[8] = {4, 0, 2, 6, 7, 3, 1, 5};
const int four_phase_bits[4] = {0, 2, 3, 1};

struct v29_tables {
    float real_bank[phases][taps];
    float imag_bank[phases][taps];
    float sine[2048];
    uint8_t decision[20][20];
};

// Root-raised-cosine pulse, roll-off 0.5, at t seconds for 2400 symbols/s.
double rrc(double t) {
    const double b = 0.5;
    double x = t * 2400.0;
    // The general formula becomes 0 / 0 at x = 0 and at |x| = 0.5, so both take their limit
    // values.
    if (std::fabs(x) < 1e-12) return 1 - b + 4 * b / M_PI;
    if (std::fabs(std::fabs(x) - 1 / (4 * b)) < 1e-9)
        return b / std::sqrt(2.0) *
               ((1 + 2 / M_PI) * std::sin(M_PI / (4 * b)) + (1 - 2 / M_PI) * std::cos(M_PI / (4 * b)));
    return (std::sin(M_PI * x * (1 - b)) + 4 * b * x * std::cos(M_PI * x * (1 + b))) /
           (M_PI * x * (1 - (4 * b * x) * (4 * b * x)));
}

const v29_tables& v29_table() {
    static const v29_tables t = [] {
        v29_tables c{};
        for (int p = 0; p < phases; ++p)
            for (int k = 0; k < taps; ++k) {
                // Phase p shifts the pulse by (24 - p) / 48 of a sample, while the carrier angle
                // below stays on whole samples; p = 24 centres the pulse on tap 13.
                double h = 0.2997 * rrc((k - 13 - (24 - p) / 48.0) / 8000.0);
                double a = 2 * M_PI * 1700.0 * (k - 13) / 8000.0;
                c.real_bank[p][k] = static_cast<float>(h * std::cos(a));
                c.imag_bank[p][k] = static_cast<float>(h * std::sin(a));
            }
        for (int k = 0; k < 2048; ++k) c.sine[k] = static_cast<float>(std::sin(2 * M_PI * k / 2048.0));
        // Each cell holds the point nearest its centre; where an inner and
        // an outer diagonal point are equally near, the outer one.
        for (int i = 0; i < 20; ++i)
            for (int j = 0; j < 20; ++j) {
                // Cells are 0.5 wide from -5 to 5, and 0.25 leads to the centre: cell 16 is
                // centred on 3.25. The cell lambda in decide() must keep the same scale.
                double re = -5 + 0.5 * i + 0.25, im = -5 + 0.5 * j + 0.25;
                int best = 0;
                double best_d = 1e9;
                for (int p = 0; p < 16; ++p) {
                    double dr = re - constellation[p].re, di = im - constellation[p].im;
                    double d = dr * dr + di * di;
                    if (d < best_d - 1e-9 || (std::fabs(d - best_d) <= 1e-9 && p > best)) {
                        best = p;
                        best_d = d;
                    }
                }
                c.decision[i][j] = static_cast<uint8_t>(best);
            }
        return c;
    }();
    return t;
}

// The dot product of a filter phase with the window, in four partial sums
// so that the additions need not wait for each other.
float dot27(const float* taps_of_phase, const float* window) {
    float s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    int k = 0;
    for (; k + 4 <= taps; k += 4) {
        s0 += taps_of_phase[k] * window[k];
        s1 += taps_of_phase[k + 1] * window[k + 1];
        s2 += taps_of_phase[k + 2] * window[k + 2];
        s3 += taps_of_phase[k + 3] * window[k + 3];
    }
    for (; k < taps; ++k) s0 += taps_of_phase[k] * window[k];
    return (s0 + s1) + (s2 + s3);
}

// Frequency as a carrier step in single precision, as the receiver counts.
int32_t carrier_step_of(float hz) {
    // A full turn is 2^32, so 1700 Hz gives about 912.7 million per sample; from 4000 Hz up the
    // signed result would overflow.
    return static_cast<int32_t>(hz * 65536.0f * 65536.0f / 8000.0f);
}

// Gives the power threshold that sample() compares with the meter. restart() asks for -26 and -31,
// about 261,000 and 82,600, so a carrier must arrive 5 dB stronger than the level at which it is
// lost.
int32_t carrier_level(float dbm0) {
    float l = dbm0 - 6.16f;
    if (l > 0) l = 0;
    return static_cast<int32_t>(0.4f * (32767.0f * 32767.0f * std::pow(10.0f, l / 10.0f)));
}

// Float to 32-bit integer, truncated; out-of-range values (noise) saturate.
int32_t to_int32(float v) {
    // Only a NaN differs from itself. Casting a NaN or an out-of-range value to an integer is
    // undefined, so these cases are settled before the cast.
    if (!(v == v)) return 0;
    if (v >= 2147483647.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// The phase of (re, im) as a 32-bit fraction of a turn, by a rational
// approximation of the arc tangent.
int32_t angle_of(v29_complex z) {
    if (z.re == 0 || z.im == 0) return 0;
    float d = std::fabs(z.im);
    // 536870912 is 2^29, an eighth of a turn, and the quotient runs from 1 to -1 across a
    // quadrant: (1, 1) gives one eighth, (-1, 1) three eighths. A negative im mirrors the result.
    float a = z.re > 0 ? 536870912.0f * (1 - (z.re - d) / (z.re + d)) : 536870912.0f * (3 - (d + z.re) / (d - z.re));
    return to_int32(z.im < 0 ? -a : a);
}

v29_complex operator*(v29_complex a, v29_complex b) {
    return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}

const char* status_text(v29_status s) {
    switch (s) {
        case v29_status::carrier_down:
            return "V28 status CARRIER_DOWN";
        case v29_status::carrier_up:
            return "V28 status CARRIER_UP";
        case v29_status::training_in_progress:
            return "V28 status TRAINING_IN_PROGRESS";
        case v29_status::training_succeeded:
            return "V28 status TRAINING_SUCCEEDED";
        case v29_status::training_failed:
            return "V28 status TRAINING_FAILED";
    }
    return "";
}

}  // namespace

void v29_receiver::init() {
    restart(9600);
}

int32_t v29_receiver::restart(int32_t bit_rate) {
    if (bit_rate != 4800 && bit_rate != 7200 && bit_rate != 9600) return bit_rate;
    (void)v29_table();
    status_ = v29_status::carrier_down;
    std::memset(bit_buffer_, 0, sizeof bit_buffer_);
    bit_count_ = 0;
    overflow_logged_ = false;
    carrier_on_level_ = carrier_level(-28.5f + 2.5f);
    carrier_off_level_ = carrier_level(-28.5f - 2.5f);
    start(bit_rate);
    return 0;
}

// The restart after a carrier loss and the common part of `restart`: the
// bits already received stay for the session to take.
void v29_receiver::start(int32_t bit_rate) {
    bit_rate_ = bit_rate;
    training_pair_ = bit_rate == 9600 ? 0 : bit_rate == 7200 ? 2 : 4;
    std::memset(filter_ring_, 0, sizeof filter_ring_);
    filter_step_ = 0;
    descrambler_ = 0;
    stage_count_ = 0;
    training_error_ = 0;
    carrier_count_ = 0;
    carrier_dropping_ = false;
    drop_count_ = 0;
    peak_ = 0;
    carrier_phase_ = 0;
    symbol_state_ = 0;
    last_half_sample_ = 0;
    update_countdown_ = 0;
    half_symbol_toggle_ = 0;
    std::memset(band_edge_, 0, sizeof band_edge_);
    timing_products_[0] = timing_products_[1] = 0;
    timing_integrator_ = 0;
    angle_a_ = angle_b_ = 0;
    std::memset(angle_history_, 0, sizeof angle_history_);
    training_scrambler_ = 0x2A;
    stage_ = 1;
    meter_ = power_meter{};
    carrier_step_ = carrier_step_of(1700.0f);
    frozen_gain_ = 0;
    gain_ = 0.0017f;
    for (v29_complex& c : coefficients_) c = v29_complex{};
    for (v29_complex& b : equaliser_buffer_) b = v29_complex{};
    // The equaliser begins as a plain gain of 3 on one tap, which lets the signal through before
    // training has shaped the other taps.
    coefficients_[14] = v29_complex{3, 0};
    equaliser_step_size_ = 0.21f / 31;
    interpolation_step_ = 79;
    equaliser_step_ = 0;
    track_gain_i_ = 8000;
    track_gain_p_ = 8000000;
}

void v29_receiver::report_status(v29_status status) {
    status_ = status;
    log_domain_message(log_category::media, 9, domain_, status_text(status));
}

void v29_receiver::process(const int16_t* samples, int count) {
    for (int i = 0; i < count; ++i) sample(samples[i]);
}

void v29_receiver::sample(int16_t x) {
    const v29_tables& t = v29_table();
    filter_ring_[filter_step_] = filter_ring_[filter_step_ + taps] = x;
    if (++filter_step_ == taps) filter_step_ = 0;
    const float* window = &filter_ring_[filter_step_];  // oldest first

    // Halving first keeps the difference of any two samples within 16 bits: the extremes -16384
    // and 16383 are 32767 apart.
    int16_t half = static_cast<int16_t>(x >> 1);
    int16_t d = static_cast<int16_t>(half - last_half_sample_);
    last_half_sample_ = half;
    int32_t power = power_meter_update(meter_, d);
    int32_t magnitude = d < 0 ? -int32_t{d} : d;
    // The peak only rises, so 121 samples in a row below a tenth of it, about 15 ms, count as
    // silence. Zeroing the power then sends a present carrier into the loss branch below at once.
    if (magnitude * 10 < peak_) {
        if (++drop_count_ > 120) {
            meter_.power = power = 0;
            peak_ = 0;
            drop_count_ = 0;
        }
    } else {
        drop_count_ = 0;
        if (magnitude > peak_) peak_ = static_cast<int16_t>(magnitude > 32767 ? 32767 : magnitude);
    }

    if (carrier_count_ == 0) {
        if (power < carrier_on_level_) return;
        carrier_count_ = 1;
        carrier_dropping_ = false;
        report_status(v29_status::carrier_up);
    } else if (carrier_dropping_ || power < carrier_off_level_) {
        carrier_dropping_ = true;
        // Once begun, the countdown goes on even if the power returns. The count is 1 until
        // training succeeds, so one weak sample ends the attempt; in data it is 60, which leaves
        // about 7.5 ms to decode the last symbols.
        if (--carrier_count_ == 0) {
            start(bit_rate_);
            report_status(v29_status::carrier_down);
            return;
        }
    }
    // This comes after the carrier test so that a failed receiver still notices the end of the
    // carrier and starts afresh.
    if (stage_ == 7) return;

    // Counts 1/48ths of a sample down to the next half symbol; the refill is 80 because 8000 /
    // 4800 = 80 / 48. Without timing nudges, 79 goes to 31, then -17 (output), 63 to 15, -33
    // (output), 47 to -1 (output) and back to 79: three half symbols from five samples.
    interpolation_step_ -= 48;
    int q = -interpolation_step_;
    if (q >= phases) q = phases - 1;
    if (q < 0) q += phases;
    // Tap 0 meets the oldest sample, which the ring's step now points at.
    float v = gain_ * dot27(t.real_bank[q], window);

    // Two resonators at 500 and 2900 Hz, the carrier minus and plus half the symbol rate, with
    // pole radius 0.99. They need v at each sample, whereas the imaginary filter runs only when a
    // half symbol is due.
    float y1 = 1.8292814f * band_edge_[0][0] - 0.9801f * band_edge_[0][1] + v;
    band_edge_[0][1] = band_edge_[0][0];
    band_edge_[0][0] = y1;
    float y2 = -1.2859071f * band_edge_[1][0] - 0.9801f * band_edge_[1][1] + v;
    band_edge_[1][1] = band_edge_[1][0];
    band_edge_[1][0] = y2;

    if (interpolation_step_ <= 0) {
        // A non-zero frozen_gain_ is just the flag that stops this tracking; gain_ itself keeps
        // the value in use.
        if (frozen_gain_ == 0 && power > 0) gain_ = 1.25f / std::sqrt(static_cast<float>(power));
        q = -interpolation_step_;
        if (q > phases - 1) q = phases - 1;
        interpolation_step_ += 80;
        float w = gain_ * dot27(t.imag_bank[q], window);
        // Adding 2^30, a quarter turn, reads the sine table as a cosine; the top 11 bits of the
        // phase index its 2048 entries.
        float c = t.sine[(carrier_phase_ + (1u << 30)) >> 21];
        float s = t.sine[carrier_phase_ >> 21];
        // With the oldest sample at tap 0, an input cos(A) gives v like cos(A) and w like -sin(A).
        // The signs here therefore yield the angle A minus the carrier phase, which the carrier
        // loop needs in that sense.
        half_symbol(v29_complex{c * v - s * w, -(s * v + c * w)});
    }
    carrier_phase_ += static_cast<uint32_t>(carrier_step_);
}

void v29_receiver::half_symbol(v29_complex z) {
    equaliser_buffer_[equaliser_step_] = equaliser_buffer_[equaliser_step_ + equaliser_taps] = z;
    if (++equaliser_step_ == equaliser_taps) equaliser_step_ = 0;
    half_symbol_toggle_ ^= 1;
    if (half_symbol_toggle_ == 1) return;

    // Symbol timing from the band-edge resonators.
    float f1 = band_edge_[0][0], f1p = band_edge_[0][1];
    float f2 = band_edge_[1][0], f2p = band_edge_[1][1];
    float u = -0.3788566f * f1p * f2 + 0.7528019f * f1 * f2p - 0.9321305f * f1p * f2p;
    // The sum telescopes: from a start at zero, the integrator equals, rounding aside, minus the
    // sum of the last two products.
    timing_integrator_ -= u - timing_products_[1];
    timing_products_[1] = timing_products_[0];
    timing_products_[0] = u;
    float magnitude = std::fabs(timing_integrator_);
    if (magnitude > 30) {
        int32_t nudge = magnitude > 1000 ? 5 : 1;
        // A positive nudge puts off the next half symbol by 1/48 or 5/48 of a sample. It survives
        // because sample() refills the countdown before calling here.
        interpolation_step_ += timing_integrator_ > 0 ? nudge : -nudge;
    }

    // Two partial sums of each part, as in dot27.
    v29_complex y, y2;
    const v29_complex* samples = &equaliser_buffer_[equaliser_step_];  // oldest first
    for (int k = 0; k < equaliser_taps; ++k) {
        const v29_complex& c = coefficients_[k];
        const v29_complex& b = samples[k];
        v29_complex& acc = (k & 1) ? y2 : y;
        acc.re += c.re * b.re - c.im * b.im;
        acc.im += c.re * b.im + c.im * b.re;
    }
    y.re += y2.re;
    y.im += y2.im;
    symbol(y);
}

void v29_receiver::symbol(v29_complex y) {
    switch (stage_) {
        case 1:
            if (++stage_count_ == 60) {
                angle_a_ = angle_of(y);
                angle_history_[0] = angle_a_;
                // From here the gain stays fixed, so the equaliser trains against a steady scale.
                if (frozen_gain_ == 0) frozen_gain_ = gain_;
                stage_ = 2;
            }
            return;
        case 2:
            angle_b_ = angle_of(y);
            angle_history_[1] = angle_b_;
            stage_count_ = 1;
            stage_ = 3;
            return;
        case 3: {
            int32_t phi = angle_of(y);
            // Alternation repeats every second symbol, so each phase is compared with the one two
            // symbols back, and unsigned subtraction wraps at a full turn. A jump beyond 2^29, an
            // eighth of a turn, ends the segment from count 13 on; 128 symbols without one fail
            // the training.
            int32_t difference =
                static_cast<int32_t>(static_cast<uint32_t>(phi) - static_cast<uint32_t>(angle_history_[(stage_count_ - 1) & 15]));
            angle_history_[(stage_count_ + 1) & 15] = phi;
            if ((difference >= -(1 << 29) && difference <= (1 << 29)) || stage_count_ < 13) {
                if (++stage_count_ >= 129) {
                    log_domain_message(log_category::media, 9, domain_, "Training failed (sequence failed)");
                    training_failed();
                }
                return;
            }
            end_of_alternation(phi);
            return;
        }
        case 4:
        case 5: {
            symbol_state_ = training_points[training_pair_ + training_bit()];
            v29_complex target = constellation[symbol_state_];
            track_carrier(y, target);
            update_equaliser(y, target);
            ++stage_count_;
            if (stage_ == 4) {
                if (stage_count_ == 336) {
                    stage_ = 5;
                    training_error_ = 0;
                    track_gain_i_ = 200;
                    track_gain_p_ = 1000000;
                }
                return;
            }
            float dr = y.re - target.re, di = y.im - target.im;
            training_error_ += dr * dr + di * di;
            if (stage_count_ == 384) {
                log_domain_message(log_category::media, 9, domain_, "Constellation mismatch %d",
                                   format_arg_int(to_int32(training_error_)));
                // The sum covers 48 symbols, so the limit is a mean squared error of 2. A NaN
                // makes the comparison false and so fails the training.
                if (training_error_ < 96) {
                    stage_count_ = 0;
                    training_error_ = 0;
                    symbol_state_ = 0;
                    stage_ = 6;
                } else {
                    log_domain_message(log_category::media, 9, domain_, "Training failed (convergence failed)");
                    training_failed();
                }
            }
            return;
        }
        case 6:
            decide(y, false);
            if (++stage_count_ == 48) {
                if (training_error_ < 48) {
                    log_domain_message(log_category::media, 9, domain_,
                                       "Training succeeded at %dbps (constellation mismatch %d)",
                                       format_arg_int(bit_rate_), format_arg_int(to_int32(training_error_)));
                    report_status(v29_status::training_succeeded);
                    carrier_count_ = 60;
                    stage_ = 0;
                    frozen_gain_ = gain_;
                } else {
                    log_domain_message(log_category::media, 9, domain_, "Training failed (constellation mismatch %d)\n",
                                       format_arg_int(to_int32(training_error_)));
                    training_failed();
                }
            }
            return;
        case 0:
            decide(y, true);
            return;
        default:  // 7: failed, idle until the carrier ends
            return;
    }
}

// The alternating segment has ended: the drift of its two points gives the
// coarse carrier frequency; the equaliser's samples and the carrier are
// turned by the phase of the first symbol of the known sequence.
void v29_receiver::end_of_alternation(int32_t phi) {
    // Steps back 8 or 9 from the count, away from the transition, to an even index, so that
    // entries i and i + 1 match angle_a_ and angle_b_. The ring still holds them: a count of 30
    // gives n = 22 and entries 6 and 7.
    int32_t n = (stage_count_ - 8) & ~1;
    if (n != 0) {
        int32_t i = n & 15;
        int32_t da = static_cast<int32_t>(static_cast<uint32_t>(angle_history_[i]) - static_cast<uint32_t>(angle_a_));
        int32_t db = static_cast<int32_t>(static_cast<uint32_t>(angle_history_[i + 1]) - static_cast<uint32_t>(angle_b_));
        // This is the turn over two symbols. A symbol lasts 10/3 samples, so the share of one
        // sample is drift / 2 * 3 / 10, or drift / 20 * 3; multiplying first could overflow.
        int32_t drift = da / n + db / n;
        carrier_step_ += drift / 20 * 3;
    }
    log_domain_message(log_category::media, 9, domain_, "Coarse carrier frequency %d",
                       format_arg_int(static_cast<int32_t>(int64_t{carrier_step_} * 8000 / 4294967296LL)));
    if (carrier_step_ < carrier_step_of(1680.0f) || carrier_step_ > carrier_step_of(1720.0f)) {
        log_domain_message(log_category::media, 9, domain_, "Training failed (sequence failed)");
        training_failed();
        return;
    }
    float a = static_cast<float>(phi) * 2 * 3.14159f / 4294967296.0f;
    // Turning back by phi puts this symbol at phase zero, where point 0, the first of the
    // sequence, lies. Adding phi to the carrier phase gives later samples the same turn, so old
    // and new ones agree in the equaliser.
    v29_complex turn{std::cos(a), -std::sin(a)};
    for (int i = 0; i < equaliser_taps; ++i)
        equaliser_buffer_[i] = equaliser_buffer_[i + equaliser_taps] = equaliser_buffer_[i] * turn;
    carrier_phase_ += static_cast<uint32_t>(phi);
    symbol_state_ = training_points[training_pair_ + training_bit()];
    stage_count_ = 1;
    stage_ = 4;
    report_status(v29_status::training_in_progress);
}

void v29_receiver::training_failed() {
    frozen_gain_ = 0;
    stage_ = 7;
    report_status(v29_status::training_failed);
}

// Shifts a seven-bit register whose new top bit is the exclusive or of its two lowest. From 0x2A
// it yields 0, 1, 0, 1; from zero it would never move. Each known symbol must take exactly one
// bit, or the targets fall out of step.
int v29_receiver::training_bit() {
    int bit = training_scrambler_ & 1;
    training_scrambler_ =
        static_cast<uint8_t>((training_scrambler_ >> 1) | (((training_scrambler_ ^ (training_scrambler_ >> 1)) & 1) << 6));
    return bit;
}

void v29_receiver::decide(v29_complex y, bool deliver) {
    int p;
    if (bit_rate_ == 4800) {
        // The two diagonals split the plane around points 0, 2, 4 and 6: (-3, 1) is both above and
        // below, so k = 2 and p = 4.
        bool above = y.im > y.re, below = y.im < -y.re;
        int k = above ? (below ? 2 : 1) : (below ? 3 : 0);
        p = 2 * k;
        int bits = four_phase_bits[(((p - symbol_state_) / 2) % 4 + 4) % 4];
        deliver_bit(bits & 1);
        deliver_bit((bits >> 1) & 1);
    } else {
        auto cell = [](float v) {
            float c = (5 + v) * 2;
            if (!(c > 0)) return 0;
            return c >= 19 ? 19 : static_cast<int>(c);
        };
        p = v29_table().decision[cell(y.re)][cell(y.im)];
        if (bit_rate_ == 9600)
            deliver_bit((p >> 3) & 1);
        else
            p &= 7;
        // Adding 8 lifts a negative remainder: from point 11 to point 1 is -10, remainder -2,
        // index 6, so the bits are 1, 0, 0.
        int bits = eight_phase_bits[((p - symbol_state_) % 8 + 8) % 8];
        deliver_bit(bits & 1);
        deliver_bit((bits >> 1) & 1);
        deliver_bit((bits >> 2) & 1);
    }
    if (!deliver) {
        v29_complex point = constellation[p];
        float dr = y.re - point.re, di = y.im - point.im;
        training_error_ += dr * dr + di * di;
    }
    v29_complex target = constellation[p];
    track_carrier(y, target);
    if (--update_countdown_ <= 0) {
        update_countdown_ = 10;
        update_equaliser(y, target);
    }
    symbol_state_ = p;
}

// The loop follows the carrier only inside the range that training
// accepts: a far end's audio (it controls every sample of a received fax)
// can drive the error as far as it likes, and the step would otherwise run
// off that range, and past what 32 bits hold.
void v29_receiver::track_carrier(v29_complex y, v29_complex target) {
    static const int32_t lowest_step = carrier_step_of(1680.0f), highest_step = carrier_step_of(1720.0f);
    // The cross product is positive when y leads the target, which raises both step and phase.
    // With the data gains, (3, 0.1) against (3, 0) gives 0.3: about 60 on the step and 300,000 on
    // the phase.
    float e = target.re * y.im - target.im * y.re;
    carrier_step_ = static_cast<int32_t>(
        std::clamp<int64_t>(int64_t{carrier_step_} + to_int32(track_gain_i_ * e), lowest_step, highest_step));
    carrier_phase_ += static_cast<uint32_t>(to_int32(track_gain_p_ * e));
}

void v29_receiver::update_equaliser(v29_complex y, v29_complex target) {
    v29_complex e{(target.re - y.re) * equaliser_step_size_, (target.im - y.im) * equaliser_step_size_};
    // This must be the window that produced y; it is, because symbol() runs inside half_symbol()
    // before another point is stored.
    const v29_complex* samples = &equaliser_buffer_[equaliser_step_];
    for (int k = 0; k < equaliser_taps; ++k) {
        const v29_complex& b = samples[k];
        v29_complex& c = coefficients_[k];
        // e times the conjugate of the sample aligned with the tap.
        c.re = 0.9999f * c.re + e.re * b.re + e.im * b.im;
        c.im = 0.9999f * c.im + e.im * b.re - e.re * b.im;
    }
}

void v29_receiver::deliver_bit(int bit) {
    // The register holds received bits, not descrambled ones, so it is right after 23 bits from
    // any start, and one wrong bit spoils at most three outputs. It also runs during training,
    // ahead of the stage test, to be filled when data begins.
    int out = bit ^ static_cast<int>((descrambler_ >> 17) & 1) ^ static_cast<int>((descrambler_ >> 22) & 1);
    descrambler_ = (descrambler_ << 1) | static_cast<uint32_t>(bit);
    if (stage_ != 0) return;
    if (bit_count_ >= bit_capacity) {
        if (!overflow_logged_) log_domain_message(log_category::media, 0, domain_, "V29 buffer overflow");
        overflow_logged_ = true;
        return;
    }
    uint8_t& byte = bit_buffer_[bit_count_ / 8];
    // clear_bits() resets only the count, so a byte is wiped when its first bit arrives.
    if (bit_count_ % 8 == 0) byte = 0;
    if (out) byte = static_cast<uint8_t>(byte | (1 << (bit_count_ % 8)));
    ++bit_count_;
}
