// The system's call-quality chart of a running server, read the way a user
// reads it: GET /rest/system/stats?type=mos over HTTP with the
// administrator's first password ("admin_password.txt"), the PNG image
// decoded by Pillow.  And the other end: the expected image of a set of
// counts, and a prepared statistics file "stats.json" for the next start.
#pragma once

#include <cstdint>
#include <ctime>
#include <fstream>
#include <map>
#include <string>
#include <utility>

#include "../run_command.h"
#include "case_directory.h"

// One counter of the chart's history: the bucket's time (Unix seconds), the
// row (0 for MOS 5.0 down to 40 for MOS 1.0) and the count.
using quality_counts = std::map<std::pair<uint64_t, int>, int>;

// The chart as Pillow reads it (tests/billing/png_pixels.py): "WIDTH HEIGHT
// MODE", then "x y grey alpha" of every pixel but (0, 0), top to bottom.
inline std::string quality_chart_pixels(const std::string& png) {
    return run_command("/usr/bin/python3 '" CALVORN_SOURCE_DIR "/tests/billing/png_pixels.py' '" + png + "' 2>&1");
}

// What the chart of those counts shows at Unix time `now`: a bucket's
// column is (time - now + 86400) * 240 / 86400 (in 0 to 239, truncated
// toward zero), its pixels black with alpha count * 255 / the largest count.
inline std::string expected_quality_chart(const quality_counts& counts, uint64_t now) {
    int max = 0;
    for (const auto& [key, count] : counts) max = std::max(max, count);
    std::map<std::pair<int, int>, int> pixels;  // (y, x) -> alpha
    for (const auto& [key, count] : counts) {
        int32_t column = static_cast<int32_t>(key.first - now + 86400) * 240 / 86400;
        if (column < 0 || column > 239 || count * 255 / max == 0) continue;
        pixels[{key.second, column}] = count * 255 / max;
    }
    std::string out = "240 41 LA\n";
    for (const auto& [at, alpha] : pixels)
        out += std::to_string(at.second) + " " + std::to_string(at.first) + " 0 " + std::to_string(alpha) + "\n";
    return out;
}

// Fetches the system chart into `png`; "STATUS CONTENT-TYPE".  `now_before`
// and `now_after` bracket the request, for the columns.
inline std::string fetch_system_quality_chart(const std::string& server_dir, int http_port, const std::string& png,
                                              uint64_t& now_before, uint64_t& now_after) {
    now_before = static_cast<uint64_t>(time(nullptr));
    std::string answer = run_command("timeout 30 curl -s -u \"$(cat '" + server_dir +
                                     "/admin_password.txt')\" -o '" + png +
                                     "' -w '%{http_code} %{content_type}' 'http://127.0.0.1:" +
                                     std::to_string(http_port) + "/rest/system/stats?type=mos'");
    now_after = static_cast<uint64_t>(time(nullptr));
    return answer;
}

// True when the chart shows the counts as at either time.
inline bool quality_chart_shows(const std::string& pixels, const quality_counts& counts, uint64_t now_before,
                                uint64_t now_after) {
    return pixels == expected_quality_chart(counts, now_before) || pixels == expected_quality_chart(counts, now_after);
}

// Writes "stats.json" into the directory as a server writes it at
// `written` (Unix seconds) with the system history `mos` (its JSON form);
// `column` of a member is the slot's position in the day before `written`.
inline void write_statistics_file(const std::string& dir, uint64_t written, const std::string& mos) {
    std::ofstream(dir + "/stats.json") << "{\"time\":\"" << written << ".000\",\"mos\":" << mos << "}";
}

// The bucket time a restore gives a member of that column.
inline uint64_t restored_bucket_time(uint64_t written, int column) { return written + column * 360 - 86400; }
