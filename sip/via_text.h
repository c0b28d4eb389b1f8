// Reading the parameters of a Via header value (the text after its sent-by,
// as `sip_message::top_via` gives it).
//
// Nothing is copied: the views point into the value.  At most
// `sip_max_list_values` parameters are visited.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/ascii_text.h"
#include "sip/sip_message.h"

// Calls `f` with each parameter of a Via after its sent-by, split at ";"
// outside quotes and trimmed; empty ones are skipped, and those beyond
// sip_max_list_values.
template <class F>
void for_each_via_parameter(std::string_view v, F f) {
    bool quoted = false;
    size_t begin = 0, count = 0;
    for (size_t i = 0; i <= v.size(); ++i) {
        if (i < v.size() && v[i] == '"') quoted = !quoted;
        if (i == v.size() || (v[i] == ';' && !quoted)) {
            size_t b = begin, e = i;
            trim_space_bounds(v, b, e);
            if (b < e && count < static_cast<size_t>(sip_max_list_values)) {
                f(v.substr(b, e - b));
                ++count;
            }
            begin = i + 1;
        }
    }
}

// The name of a parameter: the text before its "=".
inline std::string_view via_parameter_name(std::string_view p) { return p.substr(0, p.find('=')); }

// The value of the first parameter of the name (compared byte for byte),
// trimmed; empty when it is absent or has no value.
inline std::string_view via_parameter_value(std::string_view parameters, std::string_view name) {
    std::string_view found;
    bool seen = false;
    for_each_via_parameter(parameters, [&](std::string_view p) {
        if (seen || via_parameter_name(p) != name) return;
        seen = true;
        size_t eq = p.find('=');
        if (eq == std::string_view::npos) return;
        size_t b = eq + 1, e = p.size();
        trim_space_bounds(p, b, e);
        found = p.substr(b, e - b);
    });
    return found;
}
