// Fuzz target for the CSV reader of uploaded files.  Beyond not crashing:
// every record and every field is taken off the front of what is left, so
// the text shrinks with each call and the loops end; no field is longer
// than its record; the separator is one of the three; a field quoted for
// output reads back as the same field.
#include <cstdint>
#include <cstdlib>

#include "core/csv_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    str text(data, static_cast<int>(size));
    char separator = csv_detect_separator(text);
    if (separator != ';' && separator != ',' && separator != '\t') abort();
    while (!text.empty()) {
        int before = text.length();
        str record = csv_next_record(text);
        if (text.length() >= before || record.length() > before) abort();
        while (!record.empty()) {
            int left = record.length();
            str field = csv_next_field(record, separator);
            if (record.length() >= left || field.length() > left) abort();
            str line = csv_quote_field(field, separator) + str(&separator, 1);
            if (!(csv_next_field(line, separator) == field) || !line.empty()) abort();
        }
    }
    return 0;
}
