#include "core/message_framing.h"

#include <cstdint>
#include <string_view>

#include "core/ascii_text.h"

namespace {
bool is_filler(int c) { return c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' '; }

bool is_line_break(char c) { return c == '\r' || c == '\n'; }

// The value of one Content-Length line: -1 for an empty value, -2 for a
// malformed or oversized one.
int64_t length_value(std::string_view value, int64_t room) {
    if (value.empty()) return -1;
    int64_t n = 0;
    for (char c : value) {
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
// does not.  Lines end at CR, LF, CR LF or LF CR (str::take_line); the
// head is read in place, every received packet passes here.
int64_t announced_length(std::string_view head, int mode, int64_t room) {
    int64_t n = -1;
    bool seen = false;
    size_t i = 0;
    while (i < head.size()) {
        size_t end = i;
        while (end < head.size() && !is_line_break(head[end])) ++end;
        std::string_view line = head.substr(i, end - i);
        i = end;
        if (i < head.size()) {
            ++i;
            if (i < head.size() && is_line_break(head[i]) && head[i] != head[i - 1]) ++i;
        }
        size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) continue;
        std::string_view name = trim_space(line.substr(0, colon));
        if (!ascii_equal_nocase(name, "Content-Length") && !ascii_equal_nocase(name, "l")) continue;
        int64_t value = length_value(trim_space(line.substr(colon + 1)), room);
        if (value == -2 || (seen && value != n)) return -2;
        n = value;
        seen = true;
    }
    if (n == -1) return mode == 1 ? 0 : -1;
    return n;
}

// The index just past the empty line that closes the head, searched from
// `from`; 0 while incomplete.
int head_end_from(std::string_view v, size_t from) {
    size_t n = v.size();
    for (size_t i = from; i + 1 < n; ++i) {
        char c = v[i];
        if (c != '\r' && c != '\n') continue;
        if (c == '\r' && i + 3 < n && v[i + 1] == '\n' && v[i + 2] == '\r' && v[i + 3] == '\n')
            return static_cast<int>(i + 4);
        if (v[i + 1] == c) return static_cast<int>(i + 2);
    }
    return 0;
}

str complete(const str& buffer, int mode, str* expect, bool* bad_length) {
    if (bad_length) *bad_length = false;
    int start = message_start(buffer);
    std::string_view rest_view = buffer.view().substr(static_cast<size_t>(start));
    int h = head_end_from(rest_view, 0);
    if (h == 0) return str();
    if (expect) *expect = header_value(buffer.substr(start, h), str("Expect"), ':', whitespace_str);
    int64_t body =
        announced_length(rest_view.substr(0, static_cast<size_t>(h)), mode, INT32_MAX - static_cast<int64_t>(h));
    if (body == -2) {
        if (bad_length) *bad_length = true;
        return str();
    }
    if (body == -1) return buffer.mid(start);
    int64_t total = h + body;
    if (static_cast<int64_t>(rest_view.size()) < total) return str();
    // A datagram that is exactly one message (the common case) is handed
    // back as it is.
    if (start == 0 && total == buffer.length()) return buffer;
    return buffer.substr(start, static_cast<int>(total));
}
}  // namespace

int message_start(const str& buffer) {
    std::string_view v = buffer.view();
    size_t i = 0;
    while (i < v.size() && is_filler(static_cast<uint8_t>(v[i]))) ++i;
    return static_cast<int>(i);
}

int message_head_end(const str& buffer) {
    return head_end_from(buffer.view(), static_cast<size_t>(message_start(buffer)));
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
