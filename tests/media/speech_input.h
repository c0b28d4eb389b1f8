// Test audio for the codec tests, made afresh by each test in its working
// directory: speech from espeak-ng, resampled by sox to 8000 Hz mono 16-bit
// linear samples, and sox's louder (clipped) and quieter renderings of it.
// Nothing is committed; a missing tool fails the test.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/run_command.h"

struct speech_input {
    const char* name;
    const char* voice;
    // sox effect applied after resampling ("" for none).
    const char* effect;
    // The least SNR in dB of our G.729A decoder's output against
    // libbcg729's on libbcg729's frames of this input (see the reference
    // test for why it is no higher).
    double decoder_snr_db;
};

// Two voices at their own level, one clipped far above full scale, one
// 40 dB down.
inline const speech_input speech_inputs[] = {
    {"male", "en-us", "", 33},
    {"female", "en-us+f3", "", 31},
    {"loud", "en-us", "gain 24", 31},
    {"quiet", "en-us+f3", "gain -40", 11},
};

inline const char* speech_text =
    "The G dot seven two nine codec carries speech at eight kilobits per second. "
    "Please leave a message after the tone, or press star to return to the main menu. "
    "Five, four, three, two, one, zero.";

// The samples of one input; empty (with the command's output on stderr) when
// espeak-ng or sox failed.
inline std::vector<int16_t> make_speech(const speech_input& in) {
    std::string wav = std::string(in.name) + ".wav", raw = std::string(in.name) + ".raw";
    std::string command = "espeak-ng -v " + std::string(in.voice) + " -w " + wav + " \"" + speech_text +
                          "\" && sox -D -V1 " + wav + " -t raw -r 8000 -c 1 -b 16 -e signed-integer " + raw + " " +
                          in.effect + " 2>&1";
    int status = 0;
    std::string out = run_command(command, &status);
    std::vector<int16_t> samples;
    if (status != 0) {
        fprintf(stderr, "%s: %s\n", command.c_str(), out.c_str());
        return samples;
    }
    FILE* f = fopen(raw.c_str(), "rb");
    if (!f) return samples;
    int16_t buf[4096];
    size_t n;
    while ((n = fread(buf, sizeof(int16_t), 4096, f)) > 0) samples.insert(samples.end(), buf, buf + n);
    fclose(f);
    return samples;
}

// Segmental SNR in dB of `test` against `reference`, `test` delayed by
// `delay` samples: the mean over the 10 ms segments that carry speech
// (energy above a thousandth of the mean segment energy) of each segment's
// SNR bounded to -10 ... 35 dB.
inline double segmental_snr_db(const std::vector<int16_t>& reference, const std::vector<int16_t>& test, size_t delay) {
    constexpr size_t segment = 80;
    double total_energy = 0;
    size_t segments = 0;
    for (size_t k = 0; k + segment <= reference.size(); k += segment, ++segments)
        for (size_t i = 0; i < segment; ++i) total_energy += static_cast<double>(reference[k + i]) * reference[k + i];
    if (segments == 0) return 0;
    double floor = total_energy / static_cast<double>(segments) / 1000;
    double sum = 0;
    int counted = 0;
    for (size_t k = 0; k + segment <= reference.size() && k + delay + segment <= test.size(); k += segment) {
        double signal = 0, noise = 0;
        for (size_t i = 0; i < segment; ++i) {
            double x = reference[k + i], d = test[k + delay + i] - x;
            signal += x * x;
            noise += d * d;
        }
        if (signal <= floor) continue;
        double v = noise == 0 ? 35 : 10 * std::log10(signal / noise);
        sum += v < -10 ? -10 : v > 35 ? 35 : v;
        ++counted;
    }
    return counted ? sum / counted : 0;
}

// The delay in 0 ... 199 samples at which `test` follows `reference` best.
inline size_t best_delay(const std::vector<int16_t>& reference, const std::vector<int16_t>& test) {
    size_t best = 0;
    double best_snr = -1e9;
    for (size_t d = 0; d < 200; ++d) {
        double v = segmental_snr_db(reference, test, d);
        if (v > best_snr) {
            best_snr = v;
            best = d;
        }
    }
    return best;
}

// Signal-to-noise ratio of `test` against `reference` in dB over their
// common length (infinite when they are equal).
inline double snr_db(const std::vector<int16_t>& reference, const std::vector<int16_t>& test) {
    double signal = 0, noise = 0;
    size_t n = reference.size() < test.size() ? reference.size() : test.size();
    for (size_t i = 0; i < n; ++i) {
        double d = static_cast<double>(test[i]) - reference[i];
        signal += static_cast<double>(reference[i]) * reference[i];
        noise += d * d;
    }
    if (noise == 0) return INFINITY;
    return 10 * std::log10(signal / noise);
}
