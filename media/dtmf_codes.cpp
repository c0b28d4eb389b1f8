// DTMF codes and characters, and the reading of dtmf-relay bodies
// (dtmf_codes.h).
#include "media/dtmf_codes.h"

#include <climits>

namespace {

// Converts between DTMF codes and characters and extracts the codes from a dtmf-relay body. The
// body parser cuts lines, trims each Signal value and lets one helper turn it into a code, which
// tries a whole integer first and a keypad character second. Nothing is shared between calls.
bool is_trimmed(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool is_line_end(int c) { return c == '\r' || c == '\n'; }

// A whole optionally negative decimal integer within 32 bits.
bool read_integer(const str& text, int32_t& value) {
    int at = 0;
    bool negative = false;
    if (text.at(0) == '-') {
        negative = true;
        ++at;
    }
    // Refuses an empty text and a lone "-".
    if (at == text.length()) return false;
    int64_t v = 0;
    for (; at < text.length(); ++at) {
        int c = text.at(at);
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
        // Testing after each digit keeps a long run of digits from overflowing v. One more than
        // INT32_MAX must pass here so that -2147483648 can be read; the check after the sign is
        // applied refuses 2147483648 itself.
        if (v > static_cast<int64_t>(INT32_MAX) + 1) return false;
    }
    if (negative) v = -v;
    if (v > INT32_MAX || v < INT32_MIN) return false;
    value = static_cast<int32_t>(v);
    return true;
}

int32_t signal_code(const str& value) {
    int32_t n = 0;
    if (read_integer(value, n)) return n;
    if (value.length() == 1) {
        int32_t code = dtmf_event_code(static_cast<char>(value.at(0)));
        // Plain digits were already read as integers, so only '*', '#' and 'A'-'D' matter here; -1
        // falls through to 16.
        if (code >= 10) return code;
    }
    return 16;
}

}  // namespace

// Codes and characters share one argument without clashing: 5 gives '5' (53), and 53 passed in
// again stays 53.
int32_t dtmf_report_character(int32_t event) {
    if (event >= 0 && event <= 9) return '0' + event;
    switch (event) {
        case 10:
            return '*';
        case 11:
            return '#';
        case 16:
            return 'R';
        case 31:
            return 'S';
        case '*':
        case '#':
        case 'F':
            return event;
        default:
            return event >= '0' && event <= '9' ? event : 0;
    }
}

int32_t dtmf_event_code(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'D') return 12 + (c - 'A');
    if (c == '*') return 10;
    if (c == '#') return 11;
    return -1;
}

std::vector<int32_t> parse_dtmf_relay_body(const str& body) {
    std::vector<int32_t> codes;
    int at = 0;
    while (at < body.length() && static_cast<int>(codes.size()) < dtmf_relay_max_codes) {
        // Empty lines between CR and LF are no Signal lines, so every line
        // end byte may end a line on its own.
        int end = at;
        while (end < body.length() && !is_line_end(body.at(end))) ++end;
        str line = body.substr(at, end - at);
        // Steps over the line end. After a last line without one, this lies past the length and
        // ends the loop.
        at = end + 1;
        int equals = line.find_char('=');
        // With "Signal=5", CR, LF, "Duration=160", the first line yields 5, the empty one between
        // CR and LF has no '=', and "Duration" does not match.
        if (equals < 0 || line.left(equals) != "Signal") continue;
        str value = line.mid(equals + 1);
        int next = value.find_char('=');
        int first = 0;
        int last = next < 0 ? value.length() : next;
        while (first < last && is_trimmed(value.at(first))) ++first;
        while (last > first && is_trimmed(value.at(last - 1))) --last;
        codes.push_back(signal_code(value.substr(first, last - first)));
    }
    return codes;
}
