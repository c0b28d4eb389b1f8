/*
 * Keeps a running list of the highest counts in a multimap, whose ascending order puts the
 * smallest first, ready to drop, and is read backwards for the text.
 */
#include "core/top_counts.h"

#include "core/format.h"

str top_count_lines(const std::map<str, int>& counts, int& lines) {
    std::multimap<int, str> top;
    for (const auto& [name, count] : counts) {
        // In a full list, a count that only equals the smallest does not enter.
        if (static_cast<int>(top.size()) >= top_count_report_lines && count <= top.begin()->first) continue;
        top.emplace(count, name);
        if (static_cast<int>(top.size()) > top_count_report_lines) top.erase(top.begin());
    }
    str text;
    lines = 0;
    for (auto it = top.rbegin(); it != top.rend(); ++it) {
        if (lines++ > 0) text += '\n';
        text += str("%d: %s", format_arg_int(it->first), format_arg_str(it->second));
    }
    return text;
}
