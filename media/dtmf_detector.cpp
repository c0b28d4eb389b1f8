// Goertzel DTMF and fax-tone detection (dtmf_detector.h).
#include "media/dtmf_detector.h"

#include <algorithm>

#include "channel/server_settings.h"
#include "media/codecs/sample_io.h"

namespace {

// The detector frequencies: 697, 770, 852, 941 (rows), 1100 (fax calling
// tone), 1209, 1336, 1477, 1633 Hz (columns); coefficient =
// 2·cos(2πf/8000) × 32768, rounded.
constexpr std::array<int32_t, 9> goertzel_coefficients{55959, 53913, 51403, 48438, 42562,
                                                       38145, 32649, 26169, 18630};
constexpr int fax_tone_index = 4;
constexpr int first_column_index = 5;
constexpr char keypad[4][4] = {
    {'1', '2', '3', 'A'}, {'4', '5', '6', 'B'}, {'7', '8', '9', 'C'}, {'*', '0', '#', 'D'}};
constexpr int32_t quiet_energy = 50;

// The filters run in 32-bit two's-complement arithmetic; loud input may
// wrap, and must wrap the same way on every build.
int32_t wrap_mul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
int32_t wrap_add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t wrap_sub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// The nine Goertzel filters run side by side over the block, so that the
// compiler can keep the states in vector registers.
void goertzel_energies(const std::array<int32_t, 160>& samples, std::array<int32_t, 9>& energies) {
    std::array<int32_t, 9> s1{};
    std::array<int32_t, 9> s2{};
    for (int32_t x : samples) {
        for (size_t k = 0; k < 9; ++k) {
            int32_t s0 = wrap_sub(wrap_add(wrap_mul(goertzel_coefficients[k], s1[k] >> 8) >> 7, x), s2[k]);
            s2[k] = s1[k];
            s1[k] = s0;
        }
    }
    for (size_t k = 0; k < 9; ++k) {
        int32_t a = s1[k] >> 8;
        int32_t b = s2[k] >> 8;
        int32_t cross = wrap_mul(wrap_mul(a, b) >> 15, goertzel_coefficients[k]) >> 15;
        energies[k] = wrap_sub(wrap_add(wrap_mul(a, a) >> 15, wrap_mul(b, b) >> 15), cross);
    }
}

// What the gate makes of a block.
enum class gate_verdict { held_back, silent, candidate };

// The gate's band as limits of (difference power) / (power), in tenths.
constexpr int gate_low_tenths = 2;
constexpr int gate_high_tenths = 17;

// Samples up to this magnitude make every sum and product of the gate an
// integer below 2^53 (160 squares of 2^19, differences of 2^20, times
// 17): exact in doubles and in 64-bit integers alike, so both give the
// same verdict.  The default gain of 512 keeps samples within 2^16.
constexpr int32_t exact_gate_magnitude = 1 << 19;
// The gains that keep 16-bit samples within it.
constexpr int32_t exact_gate_gain = exact_gate_magnitude / 128;

// The gate over the 160 samples that `sample(k)` gives, summed in `Sum`:
// doubles for any gain (a large gain setting takes the samples past what a
// 64-bit sum of squares holds), 64-bit integers, which cost less, for
// samples within exact_gate_magnitude.
template <class Sum, class Sample>
gate_verdict band_gate(Sample sample) {
    Sum power = 0;
    Sum difference_power = 0;
    Sum before = sample(0);
    for (int k = 0; k < 160; ++k) {
        Sum x = sample(k);
        Sum d = x - before;
        power += x * x;
        difference_power += d * d;
        before = x;
    }
    if (power == 0) return gate_verdict::silent;
    bool in_band = difference_power * 10 >= power * gate_low_tenths && difference_power * 10 <= power * gate_high_tenths;
    return in_band ? gate_verdict::candidate : gate_verdict::held_back;
}

// The nine filters over the block and the character they make of it.
char filter_block(dtmf_detector& detector) {
    goertzel_energies(detector.samples, detector.energies);
    int32_t largest = *std::max_element(detector.energies.begin(), detector.energies.end());
    if (largest < quiet_energy) return ' ';
    int32_t threshold = largest / 10;
    int present = 0;
    int row = -1;
    int column = -1;
    int single = -1;
    for (int i = 0; i < 9; ++i) {
        if (detector.energies[static_cast<size_t>(i)] <= threshold) continue;
        ++present;
        single = i;
        if (i < fax_tone_index) {
            if (row < 0) row = i;
        } else if (i >= first_column_index) {
            if (column < 0) column = i - first_column_index;
        }
    }
    if (present == 1) return single == fax_tone_index ? 'F' : '?';
    if (present != 2 || row < 0 || column < 0) return '?';
    return keypad[row][column];
}

gate_verdict block_verdict(const std::array<int32_t, 160>& samples) {
    return band_gate<double>([&](int k) { return samples[static_cast<size_t>(k)]; });
}

// The verdict on a block of 16-bit samples as the gain scales them into the
// detector (sample * gain / 256), without storing them.  A gain that is a
// multiple of 256 (the default 512) scales every sample by the same
// integer, which scales both powers by its square: their ratio, and with
// exact sums the verdict, are those of the samples as they are.
gate_verdict gated_block_verdict(const uint8_t* block, int32_t gain) {
    auto scaled = [&](int k) { return load_sample(block, k) * gain / 256; };
    if (gain < -exact_gate_gain || gain > exact_gate_gain) return band_gate<double>(scaled);
    if (gain % 256 != 0) return band_gate<int64_t>(scaled);
    if (gain == 0) return gate_verdict::silent;
    return band_gate<int64_t>([&](int k) { return load_sample(block, k); });
}

int32_t cached_gain = 0;

}  // namespace

int32_t dtmf_gain() {
    if (cached_gain <= 0) cached_gain = srv_read_registry(setting_dtmf_gain).to_int();
    return cached_gain;
}

void dtmf_detector::reset() {
    recent = {'?', '?', '?'};
    fill = 0;
    digits.clear();
}

str dtmf_detector::take_digits() {
    str taken = digits;
    digits.clear();
    return taken;
}

char dtmf_detector::current_digit() const {
    return recent[0] == recent[1] && recent[1] == recent[2] ? recent[0] : '?';
}

void feed_dtmf_detector(dtmf_detector& detector, const str& audio) {
    int32_t gain = dtmf_gain();
    const uint8_t* bytes = byte_data(audio);
    int count = audio.length() / 2;
    for (int i = 0; i < count;) {
        char c = ' ';
        if (detector.fill == 0 && count - i >= 160) {
            // A whole block straight from the audio (a 20 ms packet): the
            // gate reads it where it lies, and only a block that passes is
            // copied in for the filters.
            const uint8_t* block = bytes + 2 * i;
            i += 160;
            if (gated_block_verdict(block, gain) == gate_verdict::candidate) {
                for (int k = 0; k < 160; ++k)
                    detector.samples[static_cast<size_t>(k)] = load_sample(block, k) * gain / 256;
                c = filter_block(detector);
            } else {
                detector.energies.fill(0);
            }
        } else {
            // The block's rest in one run over locals: the stores into the
            // block would otherwise make the compiler reload the fill count
            // after each sample.
            int run = std::min(count - i, 160 - detector.fill);
            int32_t* to = detector.samples.data() + detector.fill;
            for (int k = 0; k < run; ++k) to[k] = load_sample(bytes, i + k) * gain / 256;
            i += run;
            detector.fill += run;
            if (detector.fill < 160) continue;
            detector.fill = 0;
            c = detect_dtmf_block(detector);
        }
        auto& recent = detector.recent;
        recent[0] = recent[1];
        recent[1] = recent[2];
        recent[2] = c;
        if (c == recent[1] && c != recent[0]) detector.digits += c;
    }
}

bool dtmf_candidate_block(const std::array<int32_t, 160>& samples) {
    return block_verdict(samples) != gate_verdict::held_back;
}

char detect_dtmf_block(dtmf_detector& detector) {
    // Held back by the gate, or digital silence, where every filter would
    // stay at zero.
    if (block_verdict(detector.samples) != gate_verdict::candidate) {
        detector.energies.fill(0);
        return ' ';
    }
    return filter_block(detector);
}
