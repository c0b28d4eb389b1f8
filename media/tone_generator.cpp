// DTMF tones from sine tables (tone_generator.h).
#include "media/tone_generator.h"

#include <array>
#include <cstring>

namespace {

// A sine table of n samples holding k whole cycles, amplitude 2000,
// truncated toward zero: frequency 8000·k/n Hz.  Built at compile time.
template <int n, int k>
constexpr std::array<int16_t, n> sine_table() {
    std::array<int16_t, n> table{};
    // Taylor series around the reduced angle; constexpr std::sin is not
    // available in C++20.
    for (int i = 0; i < n; ++i) {
        long double x = 2.0L * 3.14159265358979323846L * ((k * i) % n) / n;
        if (x > 3.14159265358979323846L) x -= 2.0L * 3.14159265358979323846L;
        long double term = x;
        long double sum = x;
        for (int j = 1; j < 30; ++j) {
            term = -term * x * x / ((2 * j) * (2 * j + 1));
            sum += term;
        }
        // Truncation toward zero, except where the series lands a hair
        // below an exact value (2000 at a quarter cycle).
        long double value = 2000.0L * sum;
        long double nearest = static_cast<long double>(static_cast<long>(value + (value < 0 ? -0.5L : 0.5L)));
        long double gap = value - nearest;
        if (gap < 1e-9L && gap > -1e-9L) value = nearest;
        table[static_cast<size_t>(i)] = static_cast<int16_t>(static_cast<int>(value));
    }
    return table;
}

constexpr auto tone_697 = sine_table<23, 2>();
constexpr auto tone_770 = sine_table<52, 5>();
constexpr auto tone_852 = sine_table<47, 5>();
constexpr auto tone_941 = sine_table<17, 2>();
constexpr auto tone_1209 = sine_table<53, 8>();
constexpr auto tone_1336 = sine_table<6, 1>();
constexpr auto tone_1477 = sine_table<65, 12>();

struct tone_table {
    const int16_t* samples;
    int32_t length;
};
template <size_t n>
constexpr tone_table table_of(const std::array<int16_t, n>& t) {
    return {t.data(), static_cast<int32_t>(n)};
}

struct digit_tones {
    tone_table row;
    tone_table column;
};
// Event codes 0-11: 0-9, '*', '#'.
constexpr std::array<digit_tones, 12> digit_table{{
    {table_of(tone_941), table_of(tone_1336)},
    {table_of(tone_697), table_of(tone_1209)},
    {table_of(tone_697), table_of(tone_1336)},
    {table_of(tone_697), table_of(tone_1477)},
    {table_of(tone_770), table_of(tone_1209)},
    {table_of(tone_770), table_of(tone_1336)},
    {table_of(tone_770), table_of(tone_1477)},
    {table_of(tone_852), table_of(tone_1209)},
    {table_of(tone_852), table_of(tone_1336)},
    {table_of(tone_852), table_of(tone_1477)},
    {table_of(tone_941), table_of(tone_1209)},
    {table_of(tone_941), table_of(tone_1477)},
}};

constexpr int tone_samples = 80;

}  // namespace

void tone_generator::init() {
    row_index = 0;
    column_index = 0;
    code = 0;
}

void tone_generator::reset() {
    row_index = 0;
    column_index = 0;
}

str generate_tone(tone_generator& generator, int32_t code) {
    str out(static_cast<unsigned char>(0), tone_samples * 2);
    if (code < 0 || code >= static_cast<int32_t>(digit_table.size())) return out;
    if (code != generator.code) {
        generator.reset();
        generator.code = code;
    }
    const digit_tones& tones = digit_table[static_cast<size_t>(code)];
    // A state from elsewhere may hold indexes past a table; start over then.
    if (generator.row_index < 0 || generator.row_index >= tones.row.length) generator.row_index = 0;
    if (generator.column_index < 0 || generator.column_index >= tones.column.length) generator.column_index = 0;
    char* bytes = out.c_str_writable();
    for (int i = 0; i < tone_samples; ++i) {
        auto sum = static_cast<int16_t>(static_cast<uint16_t>(tones.row.samples[generator.row_index]) +
                                        static_cast<uint16_t>(tones.column.samples[generator.column_index]));
        std::memcpy(bytes + 2 * i, &sum, 2);
        if (++generator.row_index == tones.row.length) generator.row_index = 0;
        if (++generator.column_index == tones.column.length) generator.column_index = 0;
    }
    return out;
}
