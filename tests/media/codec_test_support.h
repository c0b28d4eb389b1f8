// Helpers of the codec and call port tests: samples as strings and files,
// a level-matched SNR, the server half's settings, and the messages the
// server half posts to the control half.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "channel/ctrl_messages.h"
#include "channel/message.h"
#include "channel/queues.h"
#include "channel/server_settings.h"
#include "core/str.h"
#include "core/timer.h"
#include "tests/test_util.h"

inline str samples_str(const std::vector<int16_t>& v) {
    return str(v.data(), static_cast<int>(v.size() * sizeof(int16_t)));
}

inline std::vector<int16_t> samples_of(const str& s) {
    std::vector<int16_t> v(static_cast<size_t>(s.length()) / 2);
    if (!v.empty()) memcpy(v.data(), s.c_str(), v.size() * 2);
    return v;
}

// A file of this test process's own scratch directory (tests of one
// executable run in parallel under CTest, so fixed names in the working
// directory would collide); the directory goes when the process ends.
inline std::string scratch(const std::string& name) {
    struct scratch_dir {
        std::string path;
        scratch_dir() {
            char pattern[] = "/tmp/calvorn-codec-XXXXXX";
            const char* made = mkdtemp(pattern);
            path = made ? made : ".";
        }
        ~scratch_dir() {
            std::error_code ignored;
            if (path != ".") std::filesystem::remove_all(path, ignored);
        }
    };
    static scratch_dir dir;
    return dir.path + "/" + name;
}

inline void file_of_bytes(const std::string& name, const void* data, size_t length) {
    FILE* f = fopen(name.c_str(), "wb");
    if (!f) return;
    fwrite(data, 1, length, f);
    fclose(f);
}

inline std::vector<int16_t> samples_of_file(const std::string& name) {
    std::string bytes = read_file(name);
    std::vector<int16_t> v(bytes.size() / 2);
    if (!v.empty()) memcpy(v.data(), bytes.data(), v.size() * 2);
    return v;
}

// SNR in dB of `test` (delayed by `delay` samples) against `reference`
// after scaling `test` by the least-squares gain: the distortion alone,
// whatever level the coder path gives.
inline double level_matched_snr_db(const std::vector<int16_t>& reference, const std::vector<int16_t>& test,
                                   size_t delay) {
    double xy = 0, yy = 0;
    for (size_t i = 0; i < reference.size() && i + delay < test.size(); ++i) {
        xy += static_cast<double>(reference[i]) * test[i + delay];
        yy += static_cast<double>(test[i + delay]) * test[i + delay];
    }
    double gain = yy > 0 ? xy / yy : 1;
    double signal = 0, noise = 0;
    for (size_t i = 0; i < reference.size() && i + delay < test.size(); ++i) {
        double d = gain * test[i + delay] - reference[i];
        signal += static_cast<double>(reference[i]) * reference[i];
        noise += d * d;
    }
    return noise == 0 ? INFINITY : 10 * std::log10(signal / noise);
}

// The best level-matched SNR over delays 0 ... 63.
inline double best_level_matched_snr_db(const std::vector<int16_t>& reference, const std::vector<int16_t>& test) {
    double best = -1e9;
    for (size_t d = 0; d < 64; ++d) best = std::max(best, level_matched_snr_db(reference, test, d));
    return best;
}

// RMS of `test` over RMS of `reference`.
inline double level_ratio(const std::vector<int16_t>& reference, const std::vector<int16_t>& test) {
    double a = 0, b = 0;
    for (int16_t v : reference) a += static_cast<double>(v) * v;
    for (int16_t v : test) b += static_cast<double>(v) * v;
    return a > 0 ? std::sqrt(b / a) : 0;
}

// Sets the server half's copy of a setting, as the control half's command
// does.
inline void server_setting(const char* name, const char* value) {
    soap_setting(msg_item(85, name) + msg_item(159, value));
}

// The messages the server half posted to the control half since the last
// call: (message type, payload), in order.
inline std::vector<std::pair<int, std::string>>& posted_reports() {
    static auto* seen = new std::vector<std::pair<int, std::string>>;
    return *seen;
}
template <int I>
void record_report(const str& payload) {
    posted_reports().emplace_back(ctrl_message_table[I].type, std::string(payload.view()));
}
template <size_t... I>
void install_report_recorders(std::index_sequence<I...>) {
    ((static_cast<int>(I) < ctrl_message_count
          ? set_ctrl_message_handler(static_cast<ctrl_message>(ctrl_message_table[I].type), record_report<I>)
          : void()),
     ...);
}
inline std::vector<std::pair<int, std::string>> take_reports() {
    static bool installed = false;
    if (!installed) {
        installed = true;
        install_report_recorders(std::make_index_sequence<64>());
    }
    while (http_thread_queue.size() > 0) http_thread_queue.next();
    std::vector<std::pair<int, std::string>> out;
    out.swap(posted_reports());
    return out;
}
