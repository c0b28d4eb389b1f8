/*
 * Escapes text for JSON strings and XML, and undoes the XML form. Each public function first looks
 * for something to change and returns its argument when there is nothing. Otherwise it builds a
 * new string in one forward pass. JSON has a second, bytewise path, taken for the whole text as
 * soon as one malformed UTF-8 sequence turns up.
 */
#include "core/escape.h"

#include "core/utf8.h"

namespace {

const char hex[] = "0123456789abcdef";

void append_u00(str& out, uint8_t b) {
    // No terminating zero here, so the length must be passed along.
    const char esc[6] = {'\\', 'u', '0', '0', hex[b >> 4], hex[b & 15]};
    out.append(esc, 6);
}

// Escapes a control byte or a quote or backslash; false for other bytes.
bool append_common_escape(str& out, uint8_t b) {
    switch (b) {
        case '"': out.append("\\\"", 2); return true;
        case '\\': out.append("\\\\", 2); return true;
        case 8: out.append("\\b", 2); return true;
        case 12: out.append("\\f", 2); return true;
        case 10: out.append("\\n", 2); return true;
        case 13: out.append("\\r", 2); return true;
        case 9: out.append("\\t", 2); return true;
        default: break;
    }
    if (b < 32) {
        append_u00(out, b);
        return true;
    }
    return false;
}

// Text that is not valid UTF-8: every byte outside 32 to 126 as \u00XX.
// (Byte 11 is written \u000b: "\v" is not a JSON escape.)
str json_escape_bytes(const uint8_t* p, int n) {
    str out;
    out.reserve(n + n / 2);
    for (int i = 0; i < n; ++i) {
        if (append_common_escape(out, p[i])) continue;
        // Byte 127 is escaped on this path, though `json_escape` lets it through in valid text.
        if (p[i] > 126)
            append_u00(out, p[i]);
        else
            out += static_cast<char>(p[i]);
    }
    return out;
}

}  // namespace

str json_escape(const str& text) {
    const auto* p = reinterpret_cast<const uint8_t*>(text.view().data());
    int n = text.length();
    int i = 0;
    // Fast path: nothing to escape shares the input.
    while (i < n && p[i] >= 32 && p[i] < 128 && p[i] != '"' && p[i] != '\\') ++i;
    if (i == n) return text;
    str out;
    out.reserve(n + 16);
    out.append(reinterpret_cast<const char*>(p), i);
    while (i < n) {
        uint8_t b = p[i];
        if (b >= 128) {
            int len = utf8_sequence_length(p + i, n - i);
            if (len == 0) return json_escape_bytes(p, n);
            out.append(reinterpret_cast<const char*>(p + i), len);
            i += len;
            continue;
        }
        if (!append_common_escape(out, b)) out += static_cast<char>(b);
        ++i;
    }
    return out;
}

str xml_escape(const str& text) {
    const char* p = text.view().data();
    int n = text.length();
    int i = 0;
    // Must name the same characters as the switch below: a text in which this finds none is
    // returned unescaped.
    auto special = [](char c) { return c == '\'' || c == '"' || c == '&' || c == '<' || c == '>'; };
    while (i < n && !special(p[i])) ++i;
    if (i == n) return text;
    str out;
    out.reserve(n + 16);
    out.append(p, i);
    for (; i < n; ++i) {
        switch (p[i]) {
            case '\'': out += "&apos;"; break;
            case '"': out += "&quot;"; break;
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += p[i]; break;
        }
    }
    return out;
}

str xml_unescape(const str& text) {
    if (!text.contains_char('&')) return text;
    // `length` must equal the entity's own length, because `compare` sets that many characters
    // against the whole string; a wrong number would never match.
    static const struct {
        const char* entity;
        int length;
        char c;
    } entities[] = {{"&apos;", 6, '\''}, {"&quot;", 6, '"'}, {"&amp;", 5, '&'},
                    {"&lt;", 4, '<'},    {"&gt;", 4, '>'},   {"&aquot;", 7, '"'}};
    std::string_view v = text.view();
    str out;
    out.reserve(text.length());
    size_t i = 0;
    while (i < v.size()) {
        if (v[i] == '&') {
            bool replaced = false;
            for (const auto& e : entities) {
                // `compare` stops at the end of the text, so a cut-off "&am" just fails to match
                // and is copied.
                if (v.compare(i, static_cast<size_t>(e.length), e.entity) == 0) {
                    out += e.c;
                    // Steps past the entity without reading the result again, so "&amp;lt;"
                    // becomes "&lt;" and not "<".
                    i += static_cast<size_t>(e.length);
                    replaced = true;
                    break;
                }
            }
            if (replaced) continue;
        }
        out += v[i++];
    }
    return out;
}
