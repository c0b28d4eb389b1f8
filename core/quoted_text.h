// Quoted strings and name=value parameter lists of SIP, HTTP and mail
// headers.
//
// A separator or '=' inside double quotes, or after a backslash, is part of
// the text and does not split the list (quote_state_step).  The routines only
// read their inputs; none fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/str.h"

// A set of byte values: 256 bits in eight 32-bit words, byte b being bit
// (0x80000000 >> b % 32) of word b / 32.
struct char_set {
    uint32_t words[8] = {};

    constexpr char_set() = default;
    // The set of the bytes listed in `members` (a zero-terminated text).
    constexpr explicit char_set(const char* members) {
        for (const char* p = members; *p; ++p) add(static_cast<uint8_t>(*p));
    }
    constexpr void add(uint8_t b) { words[b / 32] |= 0x80000000u >> (b % 32); }
    constexpr bool contains(uint8_t b) const { return (words[b / 32] & (0x80000000u >> (b % 32))) != 0; }
};

// The token characters of SIP (RFC 3261, section 25.1).
extern const char_set sip_token_chars;

// Quote tracking over a text, one step per byte: 0 outside quotes, 1 inside
// quotes, 2 an escaped byte outside quotes, 3 an escaped byte inside quotes.
// A byte is structural (a separator, an '=') only when the state after it
// is 0.
// Inline: the parsers call it for every byte of a header.
constexpr int quote_state_step(int state, char byte) {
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

// The text between double quotes.  Bytes 32, 33, 35-91 and 93-126 stay as
// they are; a double quote, a backslash, a control byte other than CR and
// LF, 127 and every byte from 128 get a backslash in front.  CR and LF are
// left out: a quoted string cannot hold a line break, even escaped, and one
// would end the header line it is written into.
str quote_string(const str& text);
// Between double quotes with a backslash only before a double quote or a
// backslash.
str quote_simple(const str& text);
// The inverse of quoting: the first byte (the opening quote) is skipped, a
// backslash before a double quote is dropped, the first other double quote
// ends the text; other backslashes stay.  Without a closing quote, the rest
// after the first byte.
str unquote(const str& text);

// The value of the parameter `name` (compared ignoring ASCII case) in a list
// of name=value parameters split at `separator`, trimmed of blanks, tabs, CR
// and LF, and unquoted when it begins with a double quote; empty when the
// parameter is absent.  A parameter without '=' is judged by the name of the
// parameter before it.
str get_param_value(const str& list, const str& name, char separator);
// Where get_param_value finds the value: [from, to) of `list`, trimmed and
// still quoted; false when the parameter is absent.
bool param_value_bounds(std::string_view list, std::string_view name, char separator, size_t& from, size_t& to);
// Field n (from 0) of the list, trimmed; its quotes stay.  Empty when the
// list has fewer fields.
str get_list_field(const str& list, int n, char separator);
