/*
 * Escapes text byte by byte, each function building a new string and leaving its argument alone.
 * Each looks for its own small set of special bytes and copies the rest. The two HTML functions
 * get their replacements from html_char_reference, which goes through the format table, and
 * escape_octal_text gets its own from octal_escape_char. Only html_escape_text keeps state between
 * bytes, namely whether it is still at the start of a line.
 */
#include "core/html_escape.h"

#include "core/format.h"

namespace {
bool is_line_end(int c) { return c == '\r' || c == '\n'; }
}  // namespace

str html_escape_text(const str& text) {
    static const str line_break("<br>\n");
    static const str leading_blank("&nbsp;");
    str out;
    out.reserve(text.length() + text.length() / 8);
    bool line_start = true;
    int n = text.length();
    for (int i = 0; i < n; ++i) {
        int c = text.at(i);
        if (is_line_end(c)) {
            out += line_break;
            line_start = true;
            // The second of two adjacent line-end bytes is skipped, whichever two they are, so CR
            // LF gives one break and not two.
            if (i + 1 < n && is_line_end(text.at(i + 1))) ++i;
        } else if (c == ' ') {
            // line_start stays true after a blank, so each blank of an indent is replaced: two
            // blanks, a, blank, b gives "&nbsp;&nbsp;a b".
            if (line_start)
                out += leading_blank;
            else
                out += ' ';
        } else if (c == '<' || c == '>' || c == '&') {
            out += html_char_reference(static_cast<uint8_t>(c));
            line_start = false;
        } else {
            out += static_cast<char>(c);
            line_start = false;
        }
    }
    return out;
}

str html_char_reference(uint8_t byte) { return str("&#%d;", format_arg_int(byte)); }

str html_escape_attribute(const str& text) {
    str out;
    out.reserve(text.length());
    for (int i = 0; i < text.length(); ++i) {
        int c = text.at(i);
        if (c == '"' || c == '<' || c == '>' || c == '&' || c == '\'')
            out += html_char_reference(static_cast<uint8_t>(c));
        else
            out += static_cast<char>(c);
    }
    return out;
}

str octal_escape_char(uint8_t byte) {
    // The byte 60 ("<") splits into 0, 7 and 4 and gives "\074". The array has no closing zero,
    // hence the explicit length.
    const char digits[4] = {'\\', static_cast<char>('0' + (byte >> 6 & 3)), static_cast<char>('0' + (byte >> 3 & 7)),
                            static_cast<char>('0' + (byte & 7))};
    return str(digits, 4);
}

str escape_octal_text(const str& text) {
    str out;
    out.reserve(text.length());
    for (int i = 0; i < text.length(); ++i) {
        int c = text.at(i);
        if (c == '"' || c == '<' || c == '>' || c == '&' || c == '\'' || c < 0x20)
            out += octal_escape_char(static_cast<uint8_t>(c));
        else
            out += static_cast<char>(c);
    }
    return out;
}

str escape_quotes(const str& text) {
    str out;
    out.reserve(text.length());
    for (int i = 0; i < text.length(); ++i) {
        if (text.at(i) == '"') out += '\\';
        out += static_cast<char>(text.at(i));
    }
    return out;
}

str backslash_escape(const str& text) {
    str out;
    out.reserve(text.length());
    for (int i = 0; i < text.length(); ++i) {
        int c = text.at(i);
        // Backslashes are doubled as well, so one from the text cannot be taken for the start of
        // an escape.
        if (c == '"' || c == '\\') out += '\\';
        out += static_cast<char>(c);
    }
    return out;
}
