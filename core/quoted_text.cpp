#include "core/quoted_text.h"

#include <cstring>

#include "core/ascii_text.h"

constinit const char_set sip_token_chars("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-.!%*_+`'~");

str quote_string(const str& text) {
    str out;
    out.reserve(text.length() + 2);
    out += '"';
    for (int i = 0; i < text.length(); ++i) {
        int b = text.at(i);
        if (b == '\r' || b == '\n') continue;
        bool plain = b == 32 || b == 33 || (b >= 35 && b <= 91) || (b >= 93 && b <= 126);
        if (!plain) out += '\\';
        out += static_cast<char>(b);
    }
    out += '"';
    return out;
}

str quote_simple(const str& text) {
    str out;
    out.reserve(text.length() + 2);
    out += '"';
    for (int i = 0; i < text.length(); ++i) {
        char b = static_cast<char>(text.at(i));
        if (b == '"' || b == '\\') out += '\\';
        out += b;
    }
    out += '"';
    return out;
}

str unquote(const str& text) {
    std::string_view v = text.view();
    str out;
    for (size_t i = 1; i < v.size(); ++i) {
        char c = v[i];
        if (c == '\\' && i + 1 < v.size() && v[i + 1] == '"') {
            out += '"';
            ++i;
            continue;
        }
        if (c == '"') break;
        out += c;
    }
    return out;
}

namespace {
str trimmed(const str& list, size_t from, size_t to) {
    return list.substr(static_cast<int>(from), static_cast<int>(to - from)).trim_set(whitespace_str);
}
}  // namespace

namespace {

// The first `c` in list[from, to), or npos.
size_t find_byte(std::string_view list, char c, size_t from, size_t to) {
    if (from >= to) return std::string_view::npos;
    const void* hit = memchr(list.data() + from, c, to - from);
    return hit ? static_cast<size_t>(static_cast<const char*>(hit) - list.data()) : std::string_view::npos;
}

// The last `c` in list[from, to), or npos.
size_t find_last_byte(std::string_view list, char c, size_t from, size_t to) {
    if (from >= to) return std::string_view::npos;
    const void* hit = memrchr(list.data() + from, c, to - from);
    return hit ? static_cast<size_t>(static_cast<const char*>(hit) - list.data()) : std::string_view::npos;
}

// param_value_bounds for a list without quotes and backslashes, where
// every separator divides: a parameter's name is the text before its last
// '=', and one without '=' keeps the name and value start of the one before.
bool plain_param_value_bounds(std::string_view list, std::string_view name, char separator, size_t& from,
                              size_t& to) {
    const size_t n = list.size();
    size_t key_from = 0, key_to = 0, value_start = 0, begin = 0;
    while (true) {
        size_t end = find_byte(list, separator, begin, n);
        if (end == std::string_view::npos) end = n;
        size_t eq = find_last_byte(list, '=', begin, end);
        if (eq != std::string_view::npos) {
            key_from = begin;
            key_to = eq;
            trim_space_bounds(list, key_from, key_to);
            value_start = eq + 1;
        }
        if (ascii_equal_nocase(list.substr(key_from, key_to - key_from), name)) {
            from = value_start;
            to = end;
            trim_space_bounds(list, from, to);
            return true;
        }
        if (end == n) return false;
        begin = end + 1;
    }
}

}  // namespace

bool param_value_bounds(std::string_view list, std::string_view name, char separator, size_t& from, size_t& to) {
    if (separator != '=' && find_byte(list, '"', 0, list.size()) == std::string_view::npos &&
        find_byte(list, '\\', 0, list.size()) == std::string_view::npos)
        return plain_param_value_bounds(list, name, separator, from, to);
    int state = 0;
    size_t param_start = 0, value_start = 0;
    // The name of the last parameter with '=': one without it is judged by
    // that name.
    size_t key_from = 0, key_to = 0;
    for (size_t p = 0; p <= list.size(); ++p) {
        bool at_end = p == list.size();
        char c = at_end ? separator : list[p];
        if (!at_end) state = quote_state_step(state, c);
        if (!at_end && state != 0) continue;
        if (c == '=' && !at_end) {
            key_from = param_start;
            key_to = p;
            trim_space_bounds(list, key_from, key_to);
            value_start = p + 1;
        } else if (c == separator) {
            if (ascii_equal_nocase(list.substr(key_from, key_to - key_from), name)) {
                from = value_start <= p ? value_start : p;
                to = p;
                trim_space_bounds(list, from, to);
                return true;
            }
            param_start = p + 1;
        }
    }
    return false;
}

str get_param_value(const str& list, const str& name, char separator) {
    size_t from = 0, to = 0;
    if (!param_value_bounds(list.view(), name.view(), separator, from, to)) return str();
    str value = list.substr(static_cast<int>(from), static_cast<int>(to - from));
    return value.at(0) == '"' && !value.empty() ? unquote(value) : value;
}

str get_list_field(const str& list, int n, char separator) {
    std::string_view v = list.view();
    int state = 0, field = 0;
    size_t start = 0;
    for (size_t p = 0; p <= v.size(); ++p) {
        bool at_end = p == v.size();
        if (!at_end) {
            state = quote_state_step(state, v[p]);
            if (state != 0 || v[p] != separator) continue;
        }
        if (field == n) return trimmed(list, start, p);
        ++field;
        start = p + 1;
    }
    return str();
}

bool str::is_token() const {
    std::string_view v = view();
    for (char c : v)
        if (!sip_token_chars.contains(static_cast<uint8_t>(c))) return false;
    return true;
}
