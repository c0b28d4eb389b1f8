/*
 * Turns the stored text of a leg's recordings into entries and back, and fills in the durations
 * that are still open. Closing a list parses the text, completes the entries in place and writes
 * all of them out again.
 */
#include "calls/recording_list.h"

#include "core/clock.h"
#include "core/format.h"
#include "core/json.h"

void parse_recording_list(const str& text, std::vector<recording_entry>& list) {
    json_value document(text);
    for (const json_value& item : document.items()) {
        recording_entry e;
        e.id = item.get_string(str("id"));
        e.filename = item.get_string(str("filename"));
        e.codec = item.get_string(str("codec"));
        e.automatic = item.get_bool(str("automatic"));
        e.extension = item.get_int(str("extension"));
        e.group = item.get_int(str("group"));
        e.start = item.get_string(str("start"));
        e.duration = item.get_string(str("duration"));
        list.push_back(e);
    }
}

str recording_list_json(const std::vector<recording_entry>& list) {
    str out("[");
    for (size_t i = 0; i < list.size(); ++i) {
        const recording_entry& e = list[i];
        if (i > 0) out += ",";
        out += str(R"({"id":%j,"filename":%j,"codec":%j,"automatic":%s,"extension":%d,"group":%d,"start":%j,"duration":%j})",
                   format_arg_str(e.id), format_arg_str(e.filename), format_arg_str(e.codec),
                   format_arg_str(str(e.automatic ? "true" : "false")), format_arg_int(e.extension),
                   format_arg_int(e.group), format_arg_str(e.start), format_arg_str(e.duration));
    }
    out += "]";
    return out;
}

int64_t recording_seconds(const recording_entry& entry, uint64_t now_ns) {
    uint64_t start = hex_to_u64(entry.start);
    // The subtraction below is unsigned, so a start that lies ahead would wrap to a huge duration.
    if (start == 0 || start > now_ns) return 0;
    return static_cast<int64_t>((now_ns - start) / 1000000000);
}

// Entries that already have a duration keep it. Half a second is added to the clock because
// `recording_seconds` cuts fractions off: a start at 10.0 s closed at 12.5 s gives 3, closed at
// 12.4 s it gives 2.
str close_recordings(const str& text, uint64_t now_ns) {
    std::vector<recording_entry> list;
    parse_recording_list(text, list);
    if (list.empty()) return str();
    // Rounded to the nearest second, a half counting up.
    for (recording_entry& e : list)
        if (e.duration.empty()) e.duration = str(recording_seconds(e, now_ns + 500000000), 0);
    return recording_list_json(list);
}
