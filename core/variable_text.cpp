// Placeholder expansion and HTML titles; see variable_text.h.
#include "core/variable_text.h"

#include <string_view>

#include "core/ascii_text.h"
#include "core/log.h"

namespace {

const str& blank_set() {
    static const str set(" \t\r\n");
    return set;
}

// The replacement of the placeholder whose inside (between the braces) is
// `inner`; false when its name is not in the map.
bool placeholder_value(const str& inner, const variable_map& variables, str& out) {
    str trimmed = inner.trim_set(blank_set());
    auto it = variables.find(trimmed.field(0, '/'));
    if (it == variables.end()) return false;
    out = it->second.empty() ? trimmed.field(1, '/') : it->second;
    return true;
}

bool equal_nocase_at(std::string_view text, size_t at, std::string_view tag) {
    return text.size() - at >= tag.size() && ascii_equal_nocase(text.substr(at, tag.size()), tag);
}

}  // namespace

str expand_variables(const str& text, const variable_map& variables) {
    std::string_view v = text.view();
    str out;
    size_t copied = 0;  // bytes of v before this index are in out
    size_t i = 0;
    while (i < v.size()) {
        size_t open = v.find('{', i);
        if (open == std::string_view::npos) break;
        size_t close = v.find_first_of("{}", open + 1);
        if (close == std::string_view::npos) break;  // no '}' follows: the rest stays
        if (v[close] == '{') {
            i = close;  // the first '{' stays; the inner one is tried next
            continue;
        }
        str value;
        if (placeholder_value(text.substr(static_cast<int>(open + 1), static_cast<int>(close - open - 1)), variables,
                              value)) {
            out.append(v.data() + copied, static_cast<int>(open - copied));
            out.append(value.c_str(), value.length());
            copied = close + 1;
        }
        i = close + 1;
    }
    if (copied == 0) return text;
    out.append(v.data() + copied, static_cast<int>(v.size() - copied));
    return out;
}

str html_title(const str& html) {
    std::string_view v = html.view();
    size_t start = std::string_view::npos;
    size_t end = std::string_view::npos;
    for (size_t i = v.find('<'); i != std::string_view::npos; i = v.find('<', i + 1)) {
        if (equal_nocase_at(v, i, "<title>")) {
            start = i + 7;
        } else if (equal_nocase_at(v, i, "</title>")) {
            end = i;
            break;
        }
    }
    if (start == std::string_view::npos || end == std::string_view::npos || end <= start) {
        log_message(log_category::email, 5, "Could not find title tag in html document");
        return str();
    }
    return html.substr(static_cast<int>(start), static_cast<int>(end - start));
}
