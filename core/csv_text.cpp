/*
 * Splits CSV text by consuming it: `csv_next_record` shortens the text by one record, and
 * `csv_next_field` then shortens that record field by field. The separator comes from the caller,
 * who can get it from `csv_detect_separator` before the first record is taken off.
 * `csv_quote_field` goes the other way and doubles the quotes that the field reader folds back
 * into one.
 */
#include "core/csv_text.h"

#include "core/format.h"

namespace {
bool is_csv_separator(int c) { return c == '\t' || c == ',' || c == ';'; }
}  // namespace

str csv_next_record(str& text) {
    bool quoted = false;
    int n = text.length();
    int end = n, next = n;
    for (int i = 0; i < n; ++i) {
        int c = text.at(i);
        if (c == '"') {
            // A doubled quote would switch the state twice, so both characters are skipped and the
            // state stays as it is.
            if (i + 1 < n && text.at(i + 1) == '"') {
                ++i;
                continue;
            }
            quoted = !quoted;
        } else if (c == '\n' && !quoted) {
            end = i;
            next = i + 1;
            break;
        }
    }
    str record = text.substr(0, end).trim_set(str("\r\n"));
    text = text.mid(next);
    return record;
}

str csv_next_field(str& record, char separator) {
    int n = record.length();
    if (n == 0) return str();
    if (record.at(0) != '"') {
        int at = record.find_char(separator);
        if (at < 0) {
            str field = record;
            record = str();
            return field;
        }
        str field = record.substr(0, at);
        record = record.mid(at + 1);
        return field;
    }
    str field;
    int i = 1;
    for (; i < n; ++i) {
        int c = record.at(i);
        if (c != '"') {
            field += static_cast<char>(c);
        } else if (i + 1 < n && record.at(i + 1) == '"') {
            field += '"';
            ++i;
        } else {
            break;
        }
    }
    if (i >= n) {
        record = str();
        return field;
    }
    // The search runs on the text after the closing quote, so its result is relative to i + 1: in
    // "a"x;b the closing quote is at 2, the separator is found at 1, and the rest starts at 5.
    int at = record.mid(i + 1).find_char(separator);
    record = at < 0 ? str() : record.mid(i + 1 + at + 1);
    return field;
}

char csv_detect_separator(const str& text) {
    int n = text.length();
    if (n > 0 && text.at(0) == '"') {
        for (int i = 2; i < n; ++i) {
            int c = text.at(i);
            if (c == '\n') return ';';
            // The character before i is a closing quote unless a backslash precedes it; starting
            // at 2 keeps both look-backs inside the text.
            if (text.at(i - 1) == '"' && text.at(i - 2) != '\\') return is_csv_separator(c) ? static_cast<char>(c) : ';';
        }
        return ';';
    }
    for (int i = 0; i < n; ++i) {
        int c = text.at(i);
        if (c == '\n') return ';';
        if (is_csv_separator(c)) return static_cast<char>(c);
    }
    return ';';
}

str csv_quote_field(const str& field, char separator) {
    bool needs_quotes = false;
    for (int i = 0; i < field.length() && !needs_quotes; ++i) {
        int c = field.at(i);
        needs_quotes = c == separator || c == '"' || c == '\r' || c == '\n';
    }
    if (!needs_quotes) return field;
    return str("\"%s\"", format_arg_str(field.replace_all(str("\""), str("\"\""))));
}
