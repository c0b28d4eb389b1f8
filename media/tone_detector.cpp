// The call-progress tone detector (tone_detector.h).
#include "media/tone_detector.h"

#include <cstring>

#include "channel/server_settings.h"
#include "core/log.h"

namespace {

// 2·cos(2πf/8000) scaled by 32768, for 350, 400, 425, 440, 450, 480 and
// 620 Hz.
constexpr int64_t coefficients[tone_detector::frequency_count] = {63075, 62328, 61919, 61662, 61485, 60934, 57918};
constexpr int index_480 = 5;
constexpr int index_620 = 6;
constexpr int32_t constant_tone_blocks = 37;

int32_t gain() {
    // Read once per process, again only while it is 0.
    static int32_t value = 0;
    if (value == 0) value = srv_read_registry(setting_tone_gain).to_int();
    return value;
}

}  // namespace

// Buffer and fill position are dropped together: `feed` allocates again when the buffer is empty
// and then writes at `fill`, so a partly filled block is lost here.
void tone_detector::reset() {
    buffer = std::vector<int32_t>();
    fill = 0;
    energies.fill(0);
    last_class = 'n';
    run = 0;
    cadence = 0;
    detected = false;
    cadence_limit = srv_read_registry(setting_tone_repeat).to_int();
    energy_threshold = srv_read_registry(setting_tone_thres).to_int();
}

char tone_detector::classify() {
    int64_t most = 0;
    for (int f = 0; f < frequency_count; ++f) {
        int64_t s1 = 0, s2 = 0;
        for (int i = 0; i < block_samples; ++i) {
            // The two shifts, 8 and then 7, together undo the coefficient's scale of 32768;
            // shifting `s1` first keeps the product smaller.
            int64_t s0 = (coefficients[f] * (s1 >> 8) >> 7) + buffer[static_cast<size_t>(i)] - s2;
            s2 = s1;
            s1 = s0;
        }
        int64_t a = s1 >> 8, b = s2 >> 8;
        // The squared magnitude from the last two filter states, a² + b² - a·b·coefficient, with
        // each product scaled down by 32768.
        int64_t e = (a * a >> 15) + (b * b >> 15) - (((a * b) >> 15) * coefficients[f] >> 15);
        energies[static_cast<size_t>(f)] = e;
        if (e > most) most = e;
    }
    char c = 'n';
    if (most < energy_threshold) {
        c = 's';
    } else {
        // A frequency is present when it holds more than a quarter of the strongest energy: with
        // `most` at 1000, 251 counts and 250 does not.
        int present = 0, which = -1;
        for (int f = 0; f < frequency_count; ++f)
            if (energies[static_cast<size_t>(f)] > most / 4) {
                ++present;
                which = f;
            }
        if (present == 1 && which < index_480)
            c = static_cast<char>('0' + which);
        else if (present == 2 && energies[index_480] > most / 4 && energies[index_620] > most / 4)
            c = 'd';
    }
    log_message_lazy(log_category::media, 9, [&] {
        str digits;
        for (int64_t e : energies) digits += static_cast<char>('0' + (most == 0 || e < 1 ? 0 : e * 9 / most));
        return str("Media: Tone %s %d %d %d", format_arg_str(digits), format_arg_int(static_cast<int32_t>(most)),
                   format_arg_int(run), format_arg_int(cadence));
    });
    return c;
}

void tone_detector::feed(const str& audio) {
    if (detected) return;
    if (buffer.empty()) buffer.resize(block_samples);
    int32_t g = gain();
    // An odd last byte is ignored. Samples short of a block stay in the buffer for the next call,
    // so four calls of 160 samples complete one block.
    int n = audio.length() / 2;
    for (int i = 0; i < n && !detected; ++i) {
        int16_t s;
        memcpy(&s, audio.c_str() + 2 * i, 2);
        // The gain is in 256ths: 256 leaves the sample as it is, 512 doubles it.
        buffer[static_cast<size_t>(fill++)] = s * g / 256;
        if (fill < block_samples) continue;
        fill = 0;
        char c = classify();
        char p = last_class;
        if (c == 'n' && p == 'n') {
            run = 0;
            cadence = 0;
        } else if (c == p) {
            run += 1;
            // `run` is 1 on a segment's first block, so the 38th equal block, at about 3.04 s, is
            // the one that detects.
            if (p != 's' && run > constant_tone_blocks) {
                log_message(log_category::media, 8, "Media: Constant tone detected");
                detected = true;
            }
        } else {
            // Here `run` is still the length of the segment that just ended. With tone and silence
            // alternating every 6 blocks after a reset and a limit of 5, the first onset finds
            // `run` 0 and is not counted; the seventh brings the cadence to 6 and detects.
            if (run < 2 || run > 8) {
                cadence = 0;
            } else if (c != 's') {
                cadence += 1;
                if (cadence > cadence_limit) detected = true;
            }
            run = 1;
        }
        last_class = c;
    }
}
