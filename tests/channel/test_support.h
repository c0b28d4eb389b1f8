// Helpers of the channel tests: recording handlers and item sequences.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "channel/message.h"
#include "core/log.h"

// What a recording handler saw: the row's tag and the payload.
struct seen_item {
    int tag;
    std::string payload;
    bool operator==(const seen_item&) const = default;
};
inline std::vector<seen_item>& seen() {
    static std::vector<seen_item> s;
    return s;
}
template <int Tag>
void record(const str& payload) {
    seen().push_back({Tag, std::string(payload.view())});
}

inline std::string text_of(const str& s) { return std::string(s.view()); }
inline str str_of(const std::string& s) { return str(s.data(), static_cast<int>(s.size())); }

// The (tag, payload) pairs of a run, in order.
inline std::vector<std::pair<int, std::string>> items_of(const str& run) {
    std::vector<std::pair<int, std::string>> out;
    msg_fields f(run);
    for (int i = 0; i < f.size(); ++i) out.emplace_back(f.tag_at(i), text_of(f.payload_at(i)));
    return out;
}

// Whether the global log holds a line with the text.
inline bool log_has(const char* text) {
    for (const log_entry& e : global_log().entries)
        if (e.text.view().find(text) != std::string_view::npos) return true;
    return false;
}

inline void enable_logging(log_category category, const char* level) {
    logging_active = true;
    set_log_length(1000);
    set_log_level(category, level);
}
