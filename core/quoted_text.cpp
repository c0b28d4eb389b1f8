#include "core/quoted_text.h"

constinit const char_set sip_token_chars("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-.!%*_+`'~");

int quote_state_step(int state, char byte) {
    switch (state) {
        case 0:
            return byte == '"' ? 1 : byte == '\\' ? 2 : 0;
        case 1:
            return byte == '"' ? 0 : byte == '\\' ? 3 : 1;
        case 2:
            return 0;
        case 3:
            return 1;
        default:
            return 0;
    }
}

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

str get_param_value(const str& list, const str& name, char separator) {
    std::string_view v = list.view();
    int state = 0;
    size_t param_start = 0, value_start = 0;
    str key;
    for (size_t p = 0; p <= v.size(); ++p) {
        bool at_end = p == v.size();
        char c = at_end ? separator : v[p];
        if (!at_end) state = quote_state_step(state, c);
        if (!at_end && state != 0) continue;
        if (c == '=' && !at_end) {
            key = trimmed(list, param_start, p);
            value_start = p + 1;
        } else if (c == separator) {
            if (key.equals_nocase(name)) {
                str value = value_start <= p ? trimmed(list, value_start, p) : str();
                return value.at(0) == '"' && !value.empty() ? unquote(value) : value;
            }
            param_start = p + 1;
        }
    }
    return str();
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
