#include "core/message_framing.h"

#include <cstdint>

namespace {
bool is_filler(int c) { return c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// The value of one Content-Length line: -1 for an empty value, -2 for a
// malformed or oversized one.
int64_t length_value(const str& value, int64_t room) {
    if (value.empty()) return -1;
    int64_t n = 0;
    for (int i = 0; i < value.length(); ++i) {
        int c = value.at(i);
        if (c < '0' || c > '9') return -2;
        n = n * 10 + (c - '0');
        if (n > room) return -2;
    }
    return n;
}

// The body length that the header block announces: 0 for none or an empty
// value in mode 1, -1 for "the rest of the buffer", -2 for a malformed or
// oversized value, and for Content-Length lines (long or compact name)
// whose values differ: a peer may cut such a message where this framing
// does not.
int64_t announced_length(const str& head, int mode, int64_t room) {
    int64_t n = -1;
    bool seen = false;
    str rest(head);
    while (!rest.empty()) {
        str line = rest.take_line();
        int colon = line.find_char(':');
        if (colon <= 0) continue;
        str name = line.left(colon).trim_set(whitespace_str);
        if (!name.equals_nocase("Content-Length") && !name.equals_nocase("l")) continue;
        int64_t value = length_value(line.mid(colon + 1).trim_set(whitespace_str), room);
        if (value == -2 || (seen && value != n)) return -2;
        n = value;
        seen = true;
    }
    if (n == -1) return mode == 1 ? 0 : -1;
    return n;
}

str complete(const str& buffer, int mode, str* expect, bool* bad_length) {
    if (bad_length) *bad_length = false;
    str rest = buffer.mid(message_start(buffer));
    int h = message_head_end(rest);
    if (h == 0) return str();
    str head = rest.left(h);
    if (expect) *expect = header_value(head, str("Expect"), ':', whitespace_str);
    int64_t body = announced_length(head, mode, INT32_MAX - static_cast<int64_t>(h));
    if (body == -2) {
        if (bad_length) *bad_length = true;
        return str();
    }
    if (body == -1) return rest;
    int64_t total = h + body;
    if (rest.length() < total) return str();
    return rest.left(static_cast<int>(total));
}
}  // namespace

int message_start(const str& buffer) {
    std::string_view v = buffer.view();
    size_t i = 0;
    while (i < v.size() && is_filler(static_cast<uint8_t>(v[i]))) ++i;
    return static_cast<int>(i);
}

int message_head_end(const str& buffer) {
    std::string_view v = buffer.view();
    size_t n = v.size();
    for (size_t i = static_cast<size_t>(message_start(buffer)); i + 1 < n; ++i) {
        char c = v[i];
        if (c != '\r' && c != '\n') continue;
        if (c == '\r' && i + 3 < n && v[i + 1] == '\n' && v[i + 2] == '\r' && v[i + 3] == '\n')
            return static_cast<int>(i + 4);
        if (v[i + 1] == c) return static_cast<int>(i + 2);
    }
    return 0;
}

str message_head(const str& buffer) {
    int e = message_head_end(buffer);
    if (e == 0) return str();
    int s = message_start(buffer);
    return buffer.substr(s, e - s);
}

str message_body(const str& buffer) {
    int e = message_head_end(buffer);
    return e == 0 ? str() : buffer.mid(e);
}

str message_complete(const str& buffer, int mode, bool* bad_length) {
    return complete(buffer, mode, nullptr, bad_length);
}

str message_complete_expect(const str& buffer, str& expect, bool* bad_length) {
    return complete(buffer, 1, &expect, bad_length);
}

bool contains_line(const str& text, const str& line) {
    str rest(text);
    while (!rest.empty()) {
        if (rest.take_line() == line) return true;
    }
    return false;
}
