#include "sip/dns_record_order.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "core/random.h"

std::vector<str> sort_dns_records(const str& answer, bool randomise) {
    std::vector<std::pair<int64_t, str>> keyed;
    str rest = answer;
    while (!rest.empty()) {
        str line = rest.take_line();
        if (line.empty()) break;
        // Order and preference (priority and weight) are 16-bit in DNS;
        // anything else the resolver passes on is clamped, never trusted.
        int64_t first = std::clamp<int64_t>(line.field(0, ' ').to_int64(), 0, 65535);
        int64_t second = std::clamp<int64_t>(line.field(1, ' ').to_int64(), 0, 65535);
        if (randomise) second = random_range(0, static_cast<int32_t>(second) + 1);
        keyed.emplace_back(first * 65536 + second, line);
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<str> lines;
    lines.reserve(keyed.size());
    for (auto& [key, line] : keyed) lines.push_back(line);
    return lines;
}
