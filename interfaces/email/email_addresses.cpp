/*
 * Reads an address by peeling off one wrapper per recursive call, a quoted name or a pair of
 * brackets, until bare text is left. `parse_email_address` is the entry: it clears the outputs and
 * refuses control bytes before the recursion starts. `normalize_email_address` chains that parse
 * with `format_email_address`, so its result has a single layer of brackets.
 */
#include "interfaces/email/email_addresses.h"

#include "core/format.h"

namespace {

// Quotes and brackets nest at most this deep ("Name" <[a@b]> needs three).
constexpr int address_nesting_limit = 8;

// The display name is written after the inner call returns, so the outermost name wins. `"Bob"
// <[a@b]>` goes quote, angle, square, bare text and ends as Bob with a@b.
bool parse_address_form(const str& text, str& display_name, str& address, int depth) {
    str t = text.trim_set(whitespace_str);
    if (t.empty() || depth > address_nesting_limit) return false;
    if (t.at(0) == '"') {
        str name;
        int i = 1;
        for (; i < t.length() && t.at(i) != '"'; ++i) {
            // A backslash makes the next byte literal, so an escaped quote does not end the name.
            if (t.at(i) == '\\' && i + 1 < t.length()) ++i;
            name += static_cast<char>(t.at(i));
        }
        // The closing quote is missing.
        if (i >= t.length()) return false;
        if (!parse_address_form(t.mid(i + 1), display_name, address, depth + 1)) return false;
        display_name = name;
        return true;
    }
    int last = t.at(t.length() - 1);
    if (last == '>' || last == ']') {
        int open = t.find_char(last == '>' ? '<' : '[');
        if (open >= 0) {
            // For `Ann <a@b>`, length 9 with the bracket at 4, this takes 3 bytes from 5: `a@b`.
            if (!parse_address_form(t.substr(open + 1, t.length() - open - 2), display_name, address, depth + 1))
                return false;
            display_name = t.left(open).trim_set(whitespace_str);
            return true;
        }
    }
    int first = t.at(0);
    if ((first == '<' && last == '>') || (first == '[' && last == ']'))
        address = t.substr(1, t.length() - 2).trim_set(whitespace_str);
    else
        address = t;
    return !address.field(0, '@').empty() && !address.field(1, '@').empty();
}

}  // namespace

bool holds_control_byte(const str& text) {
    for (int i = 0; i < text.length(); ++i)
        if (text.at(i) < 0x20 || text.at(i) == 0x7F) return true;
    return false;
}

bool parse_email_address(const str& text, str& display_name, str& address) {
    display_name.clear();
    address.clear();
    // Nothing may follow an address in a command, nor hide behind a line
    // break in front of it.
    if (holds_control_byte(text.trim_set(whitespace_str))) return false;
    return parse_address_form(text, display_name, address, 0);
}

str format_email_address(const str& display_name, const str& address) {
    return str("%s<%s>", format_arg_str(display_name), format_arg_str(address));
}

str normalize_email_address(const str& text) {
    str name, address;
    if (!parse_email_address(text, name, address)) return str();
    return format_email_address(name, address);
}

// Looser than the parser: `a@` passes here but does not parse.
bool is_email_address(const str& text) { return text.mid(1).contains_char('@'); }
