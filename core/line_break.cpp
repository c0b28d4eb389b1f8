#include "core/line_break.h"

#include "core/format.h"
#include "core/log.h"

namespace {
// The index of the last blank at or below `from` and above 0, or 0.
int blank_before(const str& s, int from) {
    for (int p = from; p >= 1; --p)
        if (s.at(p) == ' ') return p;
    return 0;
}

int first_blank_after_start(const str& s) {
    for (int p = 1; p < s.length(); ++p)
        if (s.at(p) == ' ') return p;
    return s.length();
}
}  // namespace

str break_lines(const str& text, int width) {
    str out;
    str rest_of_text(text);
    while (!rest_of_text.empty()) {
        str line = rest_of_text.take_line();
        int indent = 0;
        while (line.at(indent) == ' ') ++indent;
        int hanging = indent;
        int lead = line.at(indent);
        if ((lead == '-' || lead == 'o') && line.at(indent + 1) == ' ') hanging = indent + 2;
        str rest = line.mid(indent);
        if (rest.empty()) {
            out += crlf_str;
            continue;
        }
        bool first = true;
        while (!rest.empty()) {
            int margin = first ? indent : hanging;
            int room = width - margin;
            int cut = rest.length();
            if (rest.length() > room) {
                cut = room > 0 ? blank_before(rest, room) : 0;
                if (cut == 0) {
                    log_message(log_category::general, 9, "Warning: Line break for %s was not possible",
                                format_arg_str(rest));
                    cut = first_blank_after_start(rest);
                }
            }
            if (margin > 0) out += str(' ', margin);
            out += rest.left(cut).trim_set(whitespace_str);
            out += crlf_str;
            rest = rest.mid(cut).trim_set(whitespace_str);
            first = false;
        }
    }
    return out;
}

str fold_line(const str& text, int width) {
    if (width < 3) width = 3;
    // The rest is `blanks` blanks followed by the text from `pos`.
    int blanks = 0, pos = 0;
    int n = text.length();
    str out;
    auto at = [&](int j) { return j < blanks ? ' ' : static_cast<char>(text.at(pos + j - blanks)); };
    auto put = [&](int count) {  // the first `count` bytes of the rest, count >= blanks
        if (blanks) out += str(' ', blanks);
        out += text.substr(pos, count - blanks);
    };
    // Text from i on that would make a continuation line of blanks only:
    // nothing, or blanks alone (trailing blanks are dropped).
    auto nothing_from = [&](int i) {
        while (i < n && text.at(i) == ' ') ++i;
        return i >= n;
    };
    while (blanks + n - pos > 0) {
        int length = blanks + n - pos;
        if (length < width) {
            put(length);
            break;
        }
        int p = width - 1;
        while (p >= 2 && at(p) != ' ') --p;
        if (p >= 2) {
            put(p);
            if (nothing_from(pos + p - blanks)) break;
            out += crlf_str;
            pos += p - blanks;  // the rest: one blank, then the text from the blank found
            blanks = 1;
        } else {
            put(width);
            if (nothing_from(pos + width - blanks)) break;
            out += crlf_str;
            pos += width - blanks;
            blanks = 2;
        }
    }
    return out;
}
