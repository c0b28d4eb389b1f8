#include "interfaces/email/header_encoding.h"

namespace {

constexpr int header_line_columns = 71;
// A new encoded word starts when the column passes this before a character.
constexpr int fold_after_column = 66;
// The column at which a continuation line's text starts: " =?UTF-8?Q?".
constexpr int continuation_column = 11;

bool q_encoded_byte(int byte) { return byte < 0x20 || byte > 0x7E || byte == '?' || byte == '=' || byte == '_'; }

int q_width(int byte) { return byte == ' ' || !q_encoded_byte(byte) ? 1 : 3; }

void append_q_byte(str& out, int byte) {
    static const char digits[] = "0123456789ABCDEF";
    if (byte == ' ') {
        out += '_';
    } else if (q_encoded_byte(byte)) {
        out += '=';
        out += digits[byte >> 4];
        out += digits[byte & 15];
    } else {
        out += static_cast<char>(byte);
    }
}

// The bytes of the character that starts at `at`: a lead byte and the
// continuation bytes (10xxxxxx) after it, at most four in all; a stray
// continuation byte stands alone.
int character_length(const str& text, int at) {
    int n = 1;
    if ((text.at(at) & 0xC0) != 0xC0) return 1;
    while (n < 4 && at + n < text.length() && (text.at(at + n) & 0xC0) == 0x80) ++n;
    return n;
}

}  // namespace

bool needs_header_encoding(const str& value) {
    for (int i = 0; i < value.length(); ++i) {
        int c = value.at(i);
        if (c < 0x20 || c > 0x7E) return true;
        if (c == '=' && value.at(i + 1) == '?') return true;
    }
    return false;
}

str mime_encoded_header_line(const str& name, const str& value, bool address) {
    str prefix = name + str(": ");
    if (!needs_header_encoding(value) && prefix.length() + value.length() <= header_line_columns) return prefix + value;
    str text = value;
    str address_part;
    if (address) {
        int lt = value.find_last(str("<"));
        if (lt >= 0 && !needs_header_encoding(value.mid(lt))) {
            // The blank before the address is written anyway.
            text = value.left(lt).trim_right(' ');
            address_part = value.mid(lt);
        }
    }
    str line = prefix;
    line += " =?UTF-8?Q?";
    int column = prefix.length() + 10;
    for (int i = 0; i < text.length();) {
        int n = character_length(text, i);
        int width = 0;
        for (int k = 0; k < n; ++k) width += q_width(text.at(i + k));
        // The word may close on column 71 at the latest ("?=" included).
        if (column > fold_after_column || column + width > header_line_columns - 2) {
            line += "?=\r\n =?UTF-8?Q?";
            column = continuation_column;
        }
        for (int k = 0; k < n; ++k) append_q_byte(line, text.at(i + k));
        column += width;
        i += n;
    }
    line += "?=";
    column += 2;
    if (!address_part.empty()) {
        if (address_part.length() + column + 1 > header_line_columns) line += "\r\n";
        line += ' ';
        line += address_part;
    }
    return line;
}
